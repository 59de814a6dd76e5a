#include "CrcRegistry.h"

#include <string.h>

#include <memory>
#include <new>

#include "ServerModule.h"

namespace engine {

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

CrcRegistry* CrcRegistryForAdding() { return Module().CrcRegistryForAdding(); }
CrcRegistry* CurrentCrcRegistry() { return Module().CurrentCrcRegistry(); }
void DestroyCrcRegistry() { Module().DestroyCrcRegistry(); }

bool CheckFile(const char* path) {
    DWORD expected = 0;
    // The file itself is read without the registry's lock.
    if (!Module().FindRegisteredCrc(path, &expected)) return true;
    DWORD actual = 0;
    // A file that cannot be read passes here and fails, if at all, where it is opened.
    if (ComputeFileCrc(path, &actual) != kCrcOk) return true;
    return actual == expected;
}

}  // namespace engine
