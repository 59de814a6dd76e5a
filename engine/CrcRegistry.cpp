#include "CrcRegistry.h"

#include <string.h>

#include <memory>
#include <new>

namespace engine {

namespace {

struct Crc32Table {
    DWORD entry[256];
    constexpr Crc32Table() : entry() {
        for (DWORD n = 0; n < 256; ++n) {
            DWORD c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[n] = c;
        }
    }
};
// Built by the compiler: shared by concurrent checks without any set-up.
constexpr Crc32Table kCrcTable;

CriticalSection g_registryLock;
CrcRegistry* g_registry = nullptr;

}  // namespace

DWORD Crc32(DWORD crc, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    DWORD c = ~crc;
    for (size_t i = 0; i < size; ++i) c = kCrcTable.entry[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

bool CrcRegistry::AddFile(const char* name, DWORD crc) {
    if (!name) return false;
    try {
        ScopedLock lock(lock_);
        entries_.push_back(CrcEntry{name, crc});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool CrcRegistry::Find(const char* name, DWORD* crc) const {
    if (!name) return false;
    ScopedLock lock(lock_);
    for (const CrcEntry& e : entries_) {
        if (_stricmp(e.name.c_str(), name) == 0) {
            if (crc) *crc = e.crc;
            return true;
        }
    }
    return false;
}

size_t CrcRegistry::Count() const {
    ScopedLock lock(lock_);
    return entries_.size();
}

CrcRegistry* CrcRegistryForAdding() {
    ScopedLock lock(g_registryLock);
    if (!g_registry) g_registry = new (std::nothrow) CrcRegistry();
    return g_registry;
}

CrcRegistry* CurrentCrcRegistry() {
    ScopedLock lock(g_registryLock);
    return g_registry;
}

void DestroyCrcRegistry() {
    ScopedLock lock(g_registryLock);
    delete g_registry;
    g_registry = nullptr;
}

int ComputeFileCrc(const char* path, DWORD* crc) {
    if (!path) return kCrcCannotOpen;
    // Others may read and write the file meanwhile, as a C runtime open for reading allows.
    ScopedHandle file(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return kCrcCannotOpen;
    DWORD c = 0;
    unsigned char block[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), block, sizeof block, &got, nullptr)) return kCrcReadError;
        if (got == 0) break;
        c = Crc32(c, block, got);
    }
    if (crc) *crc = c;
    return kCrcOk;
}

bool CheckFile(const char* path) {
    DWORD expected = 0;
    {
        // The registry lives until unload; the lock only keeps its creation and destruction
        // apart from this look-up. The file itself is read without it.
        ScopedLock lock(g_registryLock);
        if (!g_registry || !g_registry->Find(path, &expected)) return true;
    }
    DWORD actual = 0;
    // A file that cannot be read passes here and fails, if at all, where it is opened.
    if (ComputeFileCrc(path, &actual) != kCrcOk) return true;
    return actual == expected;
}

}  // namespace engine
