// Small text helpers of Setup and Uninstall: folder separators, running programs,
// strings of the programs' string tables with their "%s" and "%d" filled in.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);


inline bool EndsWithSlash(const std::string& s) { return !s.empty() && (s.back() == '\\' || s.back() == '/'); }
inline std::string WithSlash(std::string s) {
    if (!EndsWithSlash(s)) s += '\\';
    return s;
}
// The file name of a path (what follows its last separator).
std::string FileNamePart(const std::string& path);
// The folder of a path, with its separator ("C:\a\b.txt" gives "C:\a\").
std::string FolderPart(const std::string& path);

// Clears the read-only, hidden and system attributes of a file.
void ClearSpecialAttributes(const std::string& path);
// The longest full path of a file that Windows creates (MAX_PATH less its end).
constexpr size_t kMaxFilePath = 259;
// A name in folder that no file there has, of this process: a new file is written under it
// and takes its own name only once it is whole. "~name.<pid>-<n>.tmp", or a name of at most 11
// characters where that one would make a path longer than the file's own may be.
std::string UnusedTemporaryName(const std::string& folder, const std::string& name);
// Moves a whole file over target, also over a read-only file in the way.
bool MoveIntoPlace(const std::string& from, const std::string& target);

// The system and Windows folders.
std::string SystemFolder();
std::string WindowsFolder();

// A string of the program's string table in the UI language with every "%s" replaced by arg.
std::string LoadWithArg(UINT id, const std::string& arg);

// Runs a command line and waits for it; false when it could not be started.
bool RunAndWait(const std::string& commandLine, DWORD* exitCode);
// The same; beforeStart, when given, is called with the process id of the program started
// suspended, before it runs, and the handle it returns is closed once the program has ended.
bool RunAndWaitWith(const std::string& commandLine, DWORD* exitCode, const std::function<HANDLE(DWORD)>& beforeStart);
// The command line that starts program with the given arguments, each in double quotes.
std::string QuotedCommandLine(const std::string& program, const std::string& arguments = std::string());
// The parts of text between separators, empty parts included (one more than the separators).
std::vector<std::string> SplitAt(const std::string& text, char separator);
