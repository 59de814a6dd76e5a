#include "TestSupport.h"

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

}  // namespace enginetest
