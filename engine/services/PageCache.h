// The page cache: output files of pages already produced, so that a later request for the
// same url and posted data is answered from the file without running the page again. It
// also keeps output files that a client was told of ("locked"), which survive eviction,
// removal, expiry and clearing until every client told of them has let go (Unlock); the
// entry then either stays as an ordinary entry or, when it no longer answers lookups, goes
// with its file. The cache owns every file it holds:
// destroying an entry deletes its file.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <list>
#include <string>

#include "ScopedWin.h"

namespace engine {

class PageCache {
public:
    // Enabled, empty, without limits. `deleteFile` deletes an entry's file (null: DeleteFileA);
    // the module's deletes a file later that a reader still holds open.
    explicit PageCache(std::function<void(const char* path)> deleteFile = nullptr);
    // Destroys every entry, locked or not, and so deletes every file still held.
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // Adds an entry at the newest end; an unlocked entry of the same key is replaced, a valid
    // locked one is retired. `expiry` null or VT_EMPTY: never expires. False without a key,
    // for an unlocked entry while the cache is disabled, and when memory runs out (the cache
    // then stays as it was).
    bool Add(const char* key, const char* filePath, const char* contentType, DWORD size,
             const VARIANT* expiry, bool valid, bool locked);
    // A hit makes the entry the newest and gives its file, content type ("" for none) and
    // size. Misses while disabled; an expired entry misses and is dropped or retired.
    bool Lookup(const char* key, std::string* filePath, std::string* contentType, DWORD* size);
    // Drops (or retires, when locked) the valid entry of the key. False when there is none.
    bool Remove(const char* key);
    // A client is told of the file of the key's valid entry (a hit for a client that needs a
    // file): the entry is locked once more. False when there is no such entry.
    bool Lock(const char* key, const char* filePath);
    // A client told of `filePath` has let go: the entry of the key with that file loses one
    // lock. Once it holds none, one that still answers lookups stays, under the limits like
    // any other; a retired one, or any while the cache is disabled, goes with its file. False
    // when there is no such locked entry.
    bool Unlock(const char* key, const char* filePath);
    // Drops every unlocked entry and retires every locked valid one.
    bool Clear();
    // Evicts unlocked entries, oldest first, until both limits hold or none is left.
    void EnforceLimits();

    // The limits take effect at the next Add or EnforceLimits; 0 means no limit.
    bool Enabled() const;
    void SetEnabled(bool enabled);
    DWORD MaxFiles() const;
    void SetMaxFiles(DWORD maxFiles);
    DWORD MaxBytes() const;
    void SetMaxBytes(DWORD maxBytes);

    // The values the page set-up publishes as server variables, read together.
    struct Counters {
        bool enabled;
        DWORD maxFiles, maxBytes;
        DWORD files, data;              // valid entries
        DWORD lockedFiles, lockedData;  // locked entries no longer valid
    };
    Counters GetCounters() const;

private:
    struct Entry {
        std::string key;
        std::string filePath;
        std::string contentType;
        DWORD size = 0;
        VARIANT expiry;  // VT_EMPTY: never expires
        bool valid = true;
        int locks = 0;  // clients told of the file that have not let go yet
        bool locked() const { return locks > 0; }
        bool ownsFile = true;  // cleared when a replacing entry names the same file
    };
    using Iterator = std::list<Entry>::iterator;

    void Count(const Entry& e);
    void Uncount(const Entry& e);
    void Retire(Entry& e);
    void Destroy(Iterator it);  // Uncount first
    static bool Expired(const Entry& e);
    void EnforceLimitsLocked();

    // Requests start, finish and change settings on several threads at once.
    std::function<void(const char* path)> deleteFile_;
    mutable CriticalSection lock_;
    std::list<Entry> entries_;  // front: added or hit longest ago
    bool enabled_ = true;
    DWORD maxFiles_ = 0, maxBytes_ = 0;
    DWORD files_ = 0, data_ = 0, lockedFiles_ = 0, lockedData_ = 0;
};

}  // namespace engine
