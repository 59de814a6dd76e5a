#include "TestSupport.h"

#include <tlhelp32.h>

#include <io.h>
#include <stdio.h>

#include <string>

namespace enginetest {

TempFolder::TempFolder() {
    char base[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, base);
    // Test cases run as parallel processes. A temporary file name reserved and then swapped for
    // a folder can be handed to another process in between; a name made of our process id and
    // taken by CreateDirectory itself is never shared.
    static volatile LONG counter = 0;
    for (;;) {
        const std::string name = std::string(base) + "qmt" + std::to_string(::GetCurrentProcessId()) + "-" +
                                 std::to_string(::InterlockedIncrement(&counter));
        if (::CreateDirectoryA(name.c_str(), nullptr) || ::GetLastError() != ERROR_ALREADY_EXISTS) {
            path_ = name + "\\";
            break;
        }
    }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

void RemoveTree(const std::string& folder) {
    std::string base = folder;
    if (!base.empty() && base.back() != '\\') base += '\\';
    _finddata_t entry;
    const intptr_t h = _findfirst((base + "*").c_str(), &entry);
    if (h != -1) {
        do {
            const std::string name = entry.name;
            if (name == "." || name == "..") continue;
            if (entry.attrib & _A_SUBDIR)
                RemoveTree(base + name);
            else {
                ::SetFileAttributesA((base + name).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA((base + name).c_str());
            }
        } while (_findnext(h, &entry) == 0);
        _findclose(h);
    }
    ::RemoveDirectoryA(base.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string ReadFileBytes(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

bool FileExists(const std::string& path) {
    const DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    const DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string EngineDllPath() {
    // The build passes the host path; the host's root is drive Z: under wine.
    std::string path = "Z:" QM_ENGINE_DLL;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

int FileCount(const std::string& folder, const std::string& except) {
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (except.empty() || _strnicmp(found.cFileName, except.c_str(), except.size()) != 0))
            ++count;
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return count;
}

int ThreadCount() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    ::CloseHandle(snapshot);
    return count;
}

unsigned long HandleCount() {
    // Handle values are multiples of 4, given out from the lowest free one: past a long run of
    // values that name nothing there is none.
    unsigned long count = 0;
    int misses = 0;
    for (ULONG_PTR value = 4; misses < 1024; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            misses = 0;
        } else {
            ++misses;
        }
    }
    return count;
}

}  // namespace enginetest
