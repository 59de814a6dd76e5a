// The project file (*.wiz): INI text with the sections [title], [setup], [server], [buttons],
// [urls], [files], [install] and [odbc]. It is parsed in one pass and written in one piece,
// never key by key.
//
// Lists are numbered from 1 (buttons, default pages) or 001 (the others) and end at the first
// absent key; an empty value is an item like any other, so every item is written, empty or not.
// A file that is damaged or not a project (not text, a line too long, a key twice, an unknown
// section or key, a list item cut short, a choice out of range, an unknown button name, a last
// line without its line end) is refused as a whole: the caller's model stays as it was and the
// reason names the line.
#pragma once

#include "ProjectModel.h"

#include <string>

namespace formats {

// The file's text, lines ending in CR LF.
std::string FormatProject(const ProjectModel& project);

// Reads a project from text. On success every field the file keeps is replaced (the splash
// bitmap, the icon list and "Encrypt all ASP files" stay as they were); on failure *project is
// left as it was and *why (when given) says what is wrong.
bool ParseProject(const std::string& text, ProjectModel* project, std::string* why);

// Reads the file at path and parses it as above.
bool LoadProject(const std::string& path, ProjectModel* project, std::string* why);

// Checks the project (CheckProject), then writes it to a temporary file beside path and puts
// that in place of the old file only when every byte was written. On failure the old file is
// left as it was and *why says why.
bool SaveProject(const std::string& path, const ProjectModel& project, std::string* why);

}  // namespace formats
