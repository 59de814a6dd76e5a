// The site file CRC registry: the CRC-32 that each listed file of a packaged site had when
// the package was built. A file whose content no longer matches is refused before it is
// served; files the package did not list are always served.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "FileCrc.h"
#include "ScopedWin.h"

namespace engine {

struct CrcEntry {
    std::string name;
    DWORD crc;
};

class CrcRegistry {
public:
    // Appends a copy of the name; duplicates are kept (the first one counts). False for null.
    bool AddFile(const char* name, DWORD crc);
    // The first entry whose name equals `name` without regard to ASCII letter case.
    bool Find(const char* name, DWORD* crc) const;
    size_t Count() const;

private:
    // The browser registers its list before the first page, but a late registration must not
    // move the list under a check running on another thread.
    mutable CriticalSection lock_;
    std::vector<CrcEntry> entries_;
};

// The module's registry (ServerModule owns it): none until the first registration, destroyed
// at unload. Creates it on first use; null when it cannot be allocated (nothing is registered).
CrcRegistry* CrcRegistryForAdding();
// The registry if one exists, else null.
CrcRegistry* CurrentCrcRegistry();
void DestroyCrcRegistry();

// Pass (true) or fail (false) for a file about to be served: fails only when the file is
// listed, could be read, and its CRC-32 differs from the first registered value.
bool CheckFile(const char* path);

// The CRC-32 itself lives in the file_crc library, shared with the package builder.
using filecrc::ComputeFileCrc;
using filecrc::Crc32;
using filecrc::kCrcCannotOpen;
using filecrc::kCrcOk;
using filecrc::kCrcReadError;

}  // namespace engine
