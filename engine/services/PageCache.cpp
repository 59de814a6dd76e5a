/*
 * Keeps cached page output in a list ordered from least to most recently used, guarded by one
 * critical section that each public method takes and the private helpers expect held. Each entry
 * is counted in exactly one pair of counters: files_/data_ while valid, lockedFiles_/lockedData_
 * once retired. Every removal is Uncount then Destroy, and Destroy deletes the file only when the
 * entry owns it. Locked entries are skipped by eviction and retired instead of destroyed until
 * Unlock takes their last lock.
 */
#include "PageCache.h"

#include <string.h>

#include <new>
#include <utility>

namespace engine {

PageCache::PageCache(std::function<void(const char* path)> deleteFile) : deleteFile_(std::move(deleteFile)) {}

PageCache::~PageCache() {
    ScopedLock lock(lock_);
    while (!entries_.empty()) {
        Uncount(entries_.front());
        Destroy(entries_.begin());
    }
}

void PageCache::Count(const Entry& e) {
    if (e.valid) {
        ++files_;
        data_ += e.size;
    } else {
        ++lockedFiles_;
        lockedData_ += e.size;
    }
}

void PageCache::Uncount(const Entry& e) {
    if (e.valid) {
        --files_;
        data_ -= e.size;
    } else {
        --lockedFiles_;
        lockedData_ -= e.size;
    }
}

// Only a valid entry moves its size to the locked counters; from then on Lookup, Remove and Lock
// pass it by, and retiring it again changes nothing.
void PageCache::Retire(Entry& e) {
    if (!e.valid) return;
    Uncount(e);
    e.valid = false;
    Count(e);
}

void PageCache::Destroy(Iterator it) {
    // An entry without a path, or whose file a replacing entry of the same path took over, leaves
    // the file alone.
    if (it->ownsFile && !it->filePath.empty()) {
        if (deleteFile_)
            deleteFile_(it->filePath.c_str());
        else
            ::DeleteFileA(it->filePath.c_str());
    }
    ::VariantClear(&it->expiry);
    entries_.erase(it);
}

bool PageCache::Expired(const Entry& e) {
    if (e.expiry.vt == VT_EMPTY) return false;
    ScopedVariant date;
    // A value that does not convert to a date never expires.
    if (FAILED(::VariantChangeType(&date, const_cast<VARIANT*>(&e.expiry), 0, VT_DATE))) return false;
    SYSTEMTIME st;
    FILETIME expires, now;
    // A date these conversions reject never expires either; otherwise the entry expires once now
    // is strictly later.
    if (!::VariantTimeToSystemTime(date.date, &st) || !::SystemTimeToFileTime(&st, &expires)) return false;
    ::GetSystemTimeAsFileTime(&now);
    return ::CompareFileTime(&now, &expires) > 0;
}

bool PageCache::Add(const char* key, const char* filePath, const char* contentType, DWORD size,
                    const VARIANT* expiry, bool valid, bool locked) {
    if (!key) return false;
    ScopedLock lock(lock_);
    if (!enabled_ && !locked) return false;

    // Only a locked entry can be added already retired.
    if (!locked) valid = true;

    // The entry is made whole before the cache changes: a memory that runs out on the way
    // leaves the cache as it was (the expiry is copied last, when nothing can throw).
    std::list<Entry> made;
    try {
        // The list node and the three strings may throw; the node sits in its own list, so
        // entries_ is still untouched.
        made.emplace_back();
        Entry& fresh = made.back();
        ::VariantInit(&fresh.expiry);
        fresh.key = key;
        fresh.filePath = filePath ? filePath : "";
        fresh.contentType = contentType ? contentType : "";
    } catch (const std::bad_alloc&) {
        return false;
    }
    Entry& e = made.back();
    if (expiry && FAILED(::VariantCopy(&e.expiry, const_cast<VARIANT*>(expiry)))) ::VariantInit(&e.expiry);
    e.size = size;
    e.valid = valid;
    e.locks = locked ? 1 : 0;

    Iterator old = entries_.end();
    // Locked entries of the key met before the first unlocked one are retired; the scan stops at
    // that unlocked one, which the new entry replaces.
    for (Iterator it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->key != key) continue;
        if (!it->locked()) {
            old = it;
            break;
        }
        Retire(*it);
    }
    // splice moves the node without allocating, so `e` still refers to the entry, now at the
    // newest end.
    entries_.splice(entries_.end(), made);
    Count(e);

    if (old != entries_.end()) {
        // Same file in both: the old entry gives it up so destroying it cannot delete the new
        // entry's file.
        if (old->filePath == e.filePath) old->ownsFile = false;
        Uncount(*old);
        Destroy(old);
    }

    // An entry larger than the whole byte limit would empty the cache for nothing.
    if (!(maxBytes_ && size > maxBytes_)) EnforceLimitsLocked();
    return true;
}

bool PageCache::Lookup(const char* key, std::string* filePath, std::string* contentType, DWORD* size) {
    if (!key) return false;
    ScopedLock lock(lock_);
    if (!enabled_) return false;

    // The oldest valid entry of the key answers; retired entries of the same key are passed over.
    Iterator it = entries_.begin();
    while (it != entries_.end() && !(it->valid && it->key == key)) ++it;
    if (it == entries_.end()) return false;

    if (Expired(*it)) {
        if (it->locked()) {
            Retire(*it);
        } else {
            Uncount(*it);
            Destroy(it);
        }
        return false;
    }

    // Splicing within one list keeps `it` valid, so the copies below read the entry just hit.
    entries_.splice(entries_.end(), entries_, it);  // now the most recently used
    if (filePath) *filePath = it->filePath;
    if (contentType) *contentType = it->contentType;
    if (size) *size = it->size;
    return true;
}

bool PageCache::Remove(const char* key) {
    if (!key) return false;
    ScopedLock lock(lock_);
    for (Iterator it = entries_.begin(); it != entries_.end(); ++it) {
        if (!it->valid || it->key != key) continue;
        if (it->locked()) {
            Retire(*it);
        } else {
            Uncount(*it);
            Destroy(it);
        }
        return true;
    }
    return false;
}

bool PageCache::Unlock(const char* key, const char* filePath) {
    if (!key || !filePath) return false;
    ScopedLock lock(lock_);
    for (Iterator it = entries_.begin(); it != entries_.end(); ++it) {
        // Retired entries match as well as valid ones, since a client may still hold the file of a
        // replaced entry.
        if (!it->locked() || it->key != key || it->filePath != filePath) continue;
        // Each client told of the file holds a lock of its own.
        if (--it->locks > 0) return true;
        // A valid entry becomes evictable again where it stands; with maxFiles 2, three valid
        // entries and this one oldest, it goes at once.
        if (it->valid && enabled_) {
            EnforceLimitsLocked();
        } else {
            Uncount(*it);
            Destroy(it);
        }
        return true;
    }
    return false;
}

bool PageCache::Lock(const char* key, const char* filePath) {
    if (!key || !filePath) return false;
    ScopedLock lock(lock_);
    for (Entry& e : entries_) {
        // Only a valid entry can gain a lock; a retired one can only lose the ones it has.
        if (!e.valid || e.key != key || e.filePath != filePath) continue;
        ++e.locks;
        return true;
    }
    return false;
}

bool PageCache::Clear() {
    ScopedLock lock(lock_);
    for (Iterator it = entries_.begin(); it != entries_.end();) {
        // Taken before Destroy, which erases the current node.
        Iterator next = std::next(it);
        if (it->locked()) {
            Retire(*it);
        } else {
            Uncount(*it);
            Destroy(it);
        }
        it = next;
    }
    return true;
}

void PageCache::EnforceLimits() {
    ScopedLock lock(lock_);
    EnforceLimitsLocked();
}

void PageCache::EnforceLimitsLocked() {
    // The counters include locked valid entries, so they weigh on the limits without being
    // evictable; with maxFiles 3, files_ 5 and only the two oldest unlocked, both go and the loop
    // stops at 3.
    while ((maxFiles_ && files_ > maxFiles_) || (maxBytes_ && data_ > maxBytes_)) {
        Iterator it = entries_.begin();
        while (it != entries_.end() && it->locked()) ++it;
        if (it == entries_.end()) return;  // locked entries are never evicted
        Uncount(*it);
        Destroy(it);
    }
}

bool PageCache::Enabled() const {
    ScopedLock lock(lock_);
    return enabled_;
}
void PageCache::SetEnabled(bool enabled) {
    ScopedLock lock(lock_);
    enabled_ = enabled;
}
DWORD PageCache::MaxFiles() const {
    ScopedLock lock(lock_);
    return maxFiles_;
}
void PageCache::SetMaxFiles(DWORD maxFiles) {
    ScopedLock lock(lock_);
    maxFiles_ = maxFiles;
}
DWORD PageCache::MaxBytes() const {
    ScopedLock lock(lock_);
    return maxBytes_;
}
void PageCache::SetMaxBytes(DWORD maxBytes) {
    ScopedLock lock(lock_);
    maxBytes_ = maxBytes;
}

PageCache::Counters PageCache::GetCounters() const {
    ScopedLock lock(lock_);
    // One lock for all fields, so limits and counters come from the same moment.
    return Counters{enabled_, maxFiles_, maxBytes_, files_, data_, lockedFiles_, lockedData_};
}

}  // namespace engine
