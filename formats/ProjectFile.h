// The project file (*.wiz): INI text with the sections [title], [setup], [server], [buttons],
// [urls], [files], [install] and [odbc]. It is parsed in one pass and written in one piece,
// never key by key.
//
// Lists are numbered from 1 (buttons, default pages) or 001 (the others) and end at the first
// absent key; an empty value is an item like any other, so every item is written, empty or not.
// A file is read leniently, as a person may have edited it: a key is found only at the start of
// its line, the first of two equal keys wins, a number is its leading decimal digits ("640px" is
// 640), a missing key takes its default, and the last line needs no line end. What is read
// differently from what it says (an unknown section or key, a key twice or with blanks before
// it, "640px", a choice out of range, an unknown button or size unit) is noted with its line
// and otherwise passed over. Only a file that cannot be read at all is refused as a whole, the
// caller's model then left as it was and the reason naming the line: text that is not 8-bit
// text (UTF-16, NUL bytes, control characters), a line longer than kMaxProjectLine, a number
// beyond 32 bits.
#pragma once

#include "ProjectModel.h"

#include <string>
#include <vector>

namespace formats {

// The file's text, lines ending in CR LF.
std::string FormatProject(const ProjectModel& project);

// Reads a project from text. On success every field the file keeps is replaced (the splash
// bitmap, the icon list, "Encrypt all ASP files" and the folder stay as they were) and *notes
// (when given) receives one line per line of the file passed over or read differently, as
// "line 7: ..."; on failure *project is left as it was and *why (when given) says what is wrong.
bool ParseProject(const std::string& text, ProjectModel* project, std::string* why,
                  std::vector<std::string>* notes = nullptr);

// Reads the file at path and parses it as above; the project's folder becomes the file's folder.
bool LoadProject(const std::string& path, ProjectModel* project, std::string* why,
                 std::vector<std::string>* notes = nullptr);

// The folder of a project file at path, absolute and with its trailing backslash.
std::string ProjectFolderOf(const std::string& path);

// Checks the project (CheckProject), then writes it to a temporary file beside path and puts
// that in place of the old file only when every byte was written. On failure the old file is
// left as it was and *why says why.
bool SaveProject(const std::string& path, const ProjectModel& project, std::string* why);

}  // namespace formats
