/*
 * Small shared helpers for Setup and Uninstall: path splitting, text replacement and splitting,
 * attribute clearing, temporary names, replacing a file by moving, system folder lookup, and
 * starting a program and waiting for it. `RunAndWait` and `RunAndWaitWith` share one path; the
 * other helpers stand alone.
 */
#include "SetupText.h"

#include "UiLanguage.h"

#include "ScopedWin.h"

#include <cstdio>

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty pattern would match at every position and never advance, so the text comes back
    // unchanged.
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // The search resumes after the inserted text, so a replacement that contains the pattern
        // is not scanned again: "aa" with "a"→"aa" gives "aaaa".
        pos += to.size();
    }
    return text;
}


std::string FileNamePart(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The trailing separator is kept: "C:\App\x.log" gives "C:\App\". A path with no separator gives
// an empty folder.
std::string FolderPart(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void ClearSpecialAttributes(const std::string& path) {
    DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return;
    DWORD plain = attr & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    // Once read-only, hidden and system are removed, an empty set is written as
    // `FILE_ATTRIBUTE_NORMAL`.
    if (plain != attr) ::SetFileAttributesA(path.c_str(), plain ? plain : FILE_ATTRIBUTE_NORMAL);
}

std::string UnusedTemporaryName(const std::string& folder, const std::string& name) {
    // The counter is shared by every call in the process. Together with the process id it makes
    // each candidate differ, and the loop only ends at a name that nothing in the folder has yet.
    static unsigned counter = 0;
    const std::string base = WithSlash(folder);
    for (;;) {
        ++counter;
        std::string candidate = "~" + name + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                                std::to_string(counter) + ".tmp";
        // Beside a file whose path is as long as Windows allows, the name is no longer than 11
        // characters ("~" and 6 digits, ".tmp"): a folder that holds files is at most 247 long,
        // so the path fits wherever the file's own fits.
        if (base.size() + candidate.size() > kMaxFilePath) {
            char digits[8];
            // The short form holds six hex digits taken from the process id and counter, masked to
            // 24 bits.
            std::snprintf(digits, sizeof digits, "%06x",
                          static_cast<unsigned>((::GetCurrentProcessId() * 4099u + counter) & 0xffffffu));
            candidate = std::string("~") + digits + ".tmp";
        }
        if (::GetFileAttributesA((base + candidate).c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
    }
}

bool MoveIntoPlace(const std::string& from, const std::string& target) {
    if (::MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // Only a refused replacement is retried, once, after the target's read-only, hidden and system
    // attributes are cleared.
    if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
    ClearSpecialAttributes(target);
    return ::MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string SystemFolder() {
    char buf[MAX_PATH] = {};
    UINT n = ::GetSystemDirectoryA(buf, MAX_PATH);
    // n excludes the terminator. A result that does not fit the buffer gives an empty string.
    return n && n < MAX_PATH ? std::string(buf, n) : std::string();
}

std::string WindowsFolder() {
    char buf[MAX_PATH] = {};
    UINT n = ::GetWindowsDirectoryA(buf, MAX_PATH);
    return n && n < MAX_PATH ? std::string(buf, n) : std::string();
}

std::string LoadWithArg(UINT id, const std::string& arg) { return ReplaceAll(LoadLangString(id), "%s", arg); }

bool RunAndWait(const std::string& commandLine, DWORD* exitCode) { return RunAndWaitWith(commandLine, exitCode, nullptr); }

bool RunAndWaitWith(const std::string& commandLine, DWORD* exitCode, const std::function<HANDLE(DWORD)>& beforeStart) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    // With `beforeStart`, the process starts suspended and is resumed only after `beforeStart`
    // returns.
    if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, beforeStart ? CREATE_SUSPENDED : 0, nullptr,
                          nullptr, &si, &pi))
        return false;
    ScopedHandle process(pi.hProcess), thread(pi.hThread);
    // What the program must find at its start is made for its process id before it runs.
    ScopedHandle given(beforeStart ? beforeStart(pi.dwProcessId) : nullptr);
    if (beforeStart) ::ResumeThread(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    // If the exit code cannot be read, 1 is reported. True only means the program started and
    // ended.
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    if (exitCode) *exitCode = code;
    return true;
}

std::string QuotedCommandLine(const std::string& program, const std::string& arguments) {
    std::string line = "\"" + program + "\"";
    if (!arguments.empty()) line += " " + arguments;
    return line;
}

// Empty parts are kept: "a||b" gives three parts and "" gives one empty part.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}
