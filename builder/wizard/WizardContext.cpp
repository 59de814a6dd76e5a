/*
 * Path helpers and the shared context's folder lookups. FindFolders fills the three start folders,
 * and each is left empty when its call fails or its path fills the whole buffer. RememberFolder
 * keeps the folder of the last dialog.
 */
#include "WizardContext.h"

#include <windows.h>

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    // The separator stays with the folder: "C:\a\b.txt" gives "C:\a\", and a bare "b.txt" gives
    // "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithBackslash(std::string path) {
    if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
    return path;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    // Only the first prefix.size() characters of text are compared, so "C:\Wiz\x" starts with
    // "c:\wiz\"; an empty prefix never matches.
    return !prefix.empty() && text.size() >= prefix.size() &&
           ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(), static_cast<int>(prefix.size()),
                            prefix.data(), static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

void WizardContext::FindFolders() {
    char buffer[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    programFolder = n > 0 && n < MAX_PATH ? FolderOf(buffer) : std::string();
    n = ::GetSystemDirectoryA(buffer, MAX_PATH);
    systemFolder = n > 0 && n < MAX_PATH ? WithBackslash(buffer) : std::string();
    n = ::GetWindowsDirectoryA(buffer, MAX_PATH);
    windowsFolder = n > 0 && n < MAX_PATH ? WithBackslash(buffer) : std::string();
}

void WizardContext::RememberFolder(const std::string& path) {
    std::string folder = FolderOf(path);
    if (!folder.empty()) lastFolder = folder;
}
