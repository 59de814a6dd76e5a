/*
 * Gives each test its own temporary folder and whole-file read and write helpers. The constructor
 * reserves a unique name with GetTempFileNameA, deletes that file and creates a directory under
 * the same name. The destructor deletes the plain files that Files reports, then removes the
 * folder. Files returns names in sorted order, so tests can compare lists directly. PutFile
 * replaces any existing file, and GetFile returns an empty string when the file cannot be opened.
 */
#include "Scratch.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

Scratch::Scratch() {
    char temp[MAX_PATH], name[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    // With a zero unique value, GetTempFileNameA creates an empty file to claim the name. The next
    // line deletes it so the directory can be created under that name.
    if (!::GetTempFileNameA(temp, "fmt", 0, name)) throw std::runtime_error("no temporary name");
    ::DeleteFileA(name);
    if (!::CreateDirectoryA(name, nullptr)) throw std::runtime_error("no scratch folder");
    path_ = name;
}

Scratch::~Scratch() {
    for (const std::string& f : Files()) {
        std::string p = path_ + "\\" + f;
        ::SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(p.c_str());
    }
    ::RemoveDirectoryA(path_.c_str());
}

std::vector<std::string> Scratch::Files() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((path_ + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        // The search also returns "." and "..", which carry the directory attribute, so this test
        // drops them along with any subfolders.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (::FindNextFileA(h, &fd));
    ::FindClose(h);
    // Sorting makes the result independent of the order the file system returns entries in.
    std::sort(names.begin(), names.end());
    return names;
}

void PutFile(const std::string& path, const std::string& bytes) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
    DWORD put = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    ::CloseHandle(h);
}

std::string GetFile(const std::string& path) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A missing or locked file gives the same empty result as an empty file.
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes(::GetFileSize(h, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty()) ::ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(h);
    // Trimming to the count actually read means a failed or short read returns only what arrived;
    // a failed read leaves got at 0 and returns empty.
    bytes.resize(got);
    return bytes;
}
