/*
 * Builds the test packages and reads or writes whole files. BuildPackage opens a new archive at
 * path, writes the head bytes into its storage before any entry, adds each item in order and then
 * the script as ".index", last. Any refused entry or thrown exception closes the archive
 * after-exception and returns false.
 */
#include "TestPackage.h"

#include "ZipContainer.h"

#include <windows.h>

namespace {

bool AddFromMemory(CZipContainer& zip, const std::string& name, const std::string& data, int level) {
    CZipMemoryFile file;
    if (!data.empty()) file.Write(data.data(), static_cast<UINT>(data.size()));
    // Rewound so the archive reads the entry from its first byte; empty data gives an empty entry.
    file.Seek(0, CFile::begin);
    return zip.AddEntryFromFile(file, name, level);
}

}  // namespace

bool BuildPackage(const std::string& path, const std::string& head, const std::vector<PackageItem>& items,
                  const std::string& script, int level) {
    CZipContainer zip;
    try {
        zip.Open(path, CZipContainer::zipCreate);
        if (!head.empty()) zip.GetStorage().Write(head.data(), static_cast<DWORD>(head.size()), false);
        for (const PackageItem& item : items)
            if (!AddFromMemory(zip, item.name, item.data, level)) {
                zip.Close(CZipContainer::closeAfterException);
                return false;
            }
        if (!AddFromMemory(zip, ".index", script, level)) {
            zip.Close(CZipContainer::closeAfterException);
            return false;
        }
        zip.Close();
    } catch (CException* e) {
        e->Delete();
        zip.Close(CZipContainer::closeAfterException);
        return false;
    }
    return true;
}

std::string ReadWhole(const std::string& path) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr);
    // A file that cannot be opened reads as "", like an empty one.
    if (h == INVALID_HANDLE_VALUE) return std::string();
    std::string data;
    char buf[65536];
    // Reading stops at a failed read or a zero-byte read at the end, keeping what came before.
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n) data.append(buf, n);
    ::CloseHandle(h);
    return data;
}

void WriteWhole(const std::string& path, const std::string& data) {
    // CREATE_ALWAYS empties an existing file first; a failure to open writes nothing and reports
    // nothing.
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    ::WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
    ::CloseHandle(h);
}
