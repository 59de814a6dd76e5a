// packtool's "run" and "setup" commands: the wizard's builds from the command line.
//
//   packtool run <project.wiz> <out.exe> [--icon <file.ico>] [--encrypt]
//   packtool setup <project.wiz> <out.exe> [--encrypt]
//
// The icon and the scrambling of ASP pages are choices of the wizard's pages that the project
// file does not keep, hence the options. Exit 0 when the output was saved without errors, 3
// when it was saved with items reported as errors, 1 when nothing was saved, 2 on bad usage.
#pragma once

#include <string>
#include <vector>

namespace formats {
struct ProjectModel;
}

// True when args (the command line after the program's name, in the ANSI code page) name one
// of the two commands; the exit code is then in *exitCode.
bool RunPacktoolBuildCommand(const std::vector<std::string>& args, int* exitCode);

extern const char kPacktoolBuildUsage[];

// One line of packtool's on stderr, "packtool: " and the text (ANSI), in the terminal's encoding.
void PacktoolError(const std::string& text);

// Loads a project for a packtool command: the lines the reader passed over or read
// differently are printed to stderr, one "packtool: <path>: line n: ..." each. False with the
// reason in *why when the file cannot be loaded.
bool LoadPacktoolProject(const char* path, formats::ProjectModel* project, std::string* why);
