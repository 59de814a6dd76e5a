/*
 * Tests the engine's page cache, which maps keys to output files with a content type, size and
 * optional expiry. The fixture writes files into a temporary folder and wraps Add, Lookup and the
 * counters. Tests cover eviction by file and byte limits in order of last add or hit, locks that
 * keep entries from eviction, retirement of locked entries on replacement, removal, clearing or
 * expiry, the deleter given dropped files, the disabled state, destruction, concurrent use, and
 * adds that run out of memory. Counters give live entries in files and data and retired locked
 * ones in lockedFiles and lockedData.
 */
#include "PageCache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "AllocationFailure.h"
#include "ScopedWin.h"
#include "TestSupport.h"

using enginetest::FileExists;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

class PageCacheTest : public ::testing::Test {
protected:
    // An output file of `size` bytes, as a finished page leaves it.
    std::string Output(const std::string& name, DWORD size = 10) {
        const std::string path = folder_.file(name);
        WriteFileBytes(path, std::string(size, 'x'));
        return path;
    }
    // Returns whether the cache took the entry; a disabled cache refuses unlocked ones.
    bool Add(const std::string& key, const std::string& path, DWORD size = 10, bool locked = false,
             const VARIANT* expiry = nullptr) {
        return cache_.Add(key.c_str(), path.c_str(), "text/html", size, expiry, true, locked);
    }
    // Only the path is kept; type and size are discarded.
    bool Hit(const std::string& key, std::string* path = nullptr) {
        std::string file, type;
        DWORD size = 0;
        const bool hit = cache_.Lookup(key.c_str(), &file, &type, &size);
        if (path) *path = file;
        return hit;
    }
    // files and data count entries that answer lookups, locked or not; lockedFiles and lockedData
    // count only retired entries still held by a lock.
    void ExpectCounts(DWORD files, DWORD data, DWORD lockedFiles, DWORD lockedData) {
        const engine::PageCache::Counters c = cache_.GetCounters();
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(lockedFiles, c.lockedFiles);
        EXPECT_EQ(lockedData, c.lockedData);
    }

    TempFolder folder_;
    engine::PageCache cache_;
};

TEST_F(PageCacheTest, HitGivesTheEntryAndMissingKeysMiss) {
    const std::string a = Output("a.htm", 123);
    ASSERT_TRUE(cache_.Add("http://home/a.asp#", a.c_str(), "text/plain", 123, nullptr, true, false));
    std::string file, type;
    DWORD size = 0;
    ASSERT_TRUE(cache_.Lookup("http://home/a.asp#", &file, &type, &size));
    EXPECT_EQ(a, file);
    EXPECT_EQ("text/plain", type);
    EXPECT_EQ(123u, size);
    // Keys compare exactly, case included; a null key neither matches nor can be added.
    EXPECT_FALSE(cache_.Lookup("HTTP://HOME/A.ASP#", &file, &type, &size)) << "keys compare exactly";
    EXPECT_FALSE(cache_.Lookup(nullptr, &file, &type, &size));
    EXPECT_FALSE(cache_.Add(nullptr, a.c_str(), nullptr, 1, nullptr, true, false));
}

TEST_F(PageCacheTest, FileLimitEvictsTheLeastRecentlyAddedOrHitEntry) {
    cache_.SetMaxFiles(2);
    const std::string a = Output("a"), b = Output("b"), c = Output("c"), d = Output("d");
    Add("a", a);
    Add("b", b);
    Add("c", c);
    // With a limit of 2, adding c drops a, the oldest by add or hit, and deletes its file.
    EXPECT_FALSE(FileExists(a)) << "first added goes first, with its file";
    EXPECT_FALSE(Hit("a"));
    ExpectCounts(2, 20, 0, 0);

    EXPECT_TRUE(Hit("b"));  // b becomes the newest; c is now the oldest
    Add("d", d);
    EXPECT_FALSE(FileExists(c));
    EXPECT_TRUE(Hit("b"));
    EXPECT_TRUE(Hit("d"));
}

TEST_F(PageCacheTest, ByteLimitEvictsUntilTheDataFitsButNeverForAnEntryLargerThanTheLimit) {
    cache_.SetMaxBytes(100);
    const std::string a = Output("a", 40), b = Output("b", 40), c = Output("c", 40), big = Output("big", 150);
    // Limit 100: a, b and c at 40 bytes make 120, so a goes and 80 remain.
    Add("a", a, 40);
    Add("b", b, 40);
    Add("c", c, 40);
    EXPECT_FALSE(FileExists(a));
    ExpectCounts(2, 80, 0, 0);

    // big alone exceeds the limit; it is kept and nothing else is evicted for it, leaving 230
    // bytes.
    Add("big", big, 150);
    EXPECT_TRUE(FileExists(b));
    EXPECT_TRUE(FileExists(c));
    ExpectCounts(3, 230, 0, 0);

    cache_.SetMaxBytes(102400);  // what CacheMaxKbytes 100 stores
    EXPECT_EQ(102400u, cache_.MaxBytes());
    cache_.SetMaxFiles(1);
    // With one file allowed, EnforceLimits drops b and c, the older entries, leaving only big.
    cache_.EnforceLimits();
    ExpectCounts(1, 150, 0, 0);
    EXPECT_TRUE(Hit("big"));
}

TEST_F(PageCacheTest, LockedEntriesAreNeverEvicted) {
    cache_.SetMaxFiles(1);
    const std::string a = Output("a"), b = Output("b");
    Add("a", a, 10, true);
    Add("b", b, 10, true);
    // Both stay despite the limit of 1; live locked entries count in files and data, not in the
    // retired counters.
    ExpectCounts(2, 20, 0, 0);
    EXPECT_TRUE(FileExists(a));
    EXPECT_TRUE(Hit("a"));
    EXPECT_TRUE(Hit("b"));
}

// The request that told its client of a file lets go: a locked entry that still answers
// lookups stays under the limits like any other, and one that no longer does goes with its file.
TEST_F(PageCacheTest, UnlockedEntriesStayUnderTheLimitsOrGoWithTheirFiles) {
    cache_.SetMaxFiles(2);
    const std::string a = Output("a"), b = Output("b"), old = Output("old"), newer = Output("newer");
    Add("a", a, 10, true);
    Add("b", b, 10, true);
    // Unlock needs the key and the entry's exact file; b then becomes an ordinary entry.
    EXPECT_TRUE(cache_.Unlock("b", b.c_str()));
    EXPECT_TRUE(FileExists(b)) << "a valid entry stays while the limits allow";
    EXPECT_TRUE(Hit("b"));
    cache_.SetMaxFiles(1);
    cache_.EnforceLimits();
    EXPECT_FALSE(FileExists(b)) << "an unlocked entry is evicted like any other";
    EXPECT_TRUE(Hit("a")) << "a locked one is not";
    // a stays, still locked and counted as live.
    ExpectCounts(1, 10, 0, 0);

    // A retired entry goes at once; unlocking it again, or a file the cache never had, finds nothing.
    cache_.SetMaxFiles(0);
    Add("k", old, 10, true);
    Add("k", newer, 20, true);
    // newer replaced the locked old, so old is retired: live a and newer make 2 files and 30
    // bytes, retired old 1 file and 10 bytes.
    ExpectCounts(2, 30, 1, 10);
    // Unlocking a retired file deletes it at once and clears the retired counters.
    EXPECT_TRUE(cache_.Unlock("k", old.c_str()));
    EXPECT_FALSE(FileExists(old));
    ExpectCounts(2, 30, 0, 0);
    EXPECT_FALSE(cache_.Unlock("k", old.c_str()));
    // a is not k's file, so nothing is unlocked.
    EXPECT_FALSE(cache_.Unlock("k", a.c_str()));
    EXPECT_TRUE(Hit("k"));

    // While the cache is disabled nothing it holds answers lookups: an unlocked entry goes.
    cache_.SetEnabled(false);
    EXPECT_TRUE(cache_.Unlock("k", newer.c_str()));
    EXPECT_FALSE(FileExists(newer));
}

// Each client told of an entry's file holds a lock of its own: the entry comes under the limits
// only once the last of them has let go.
TEST_F(PageCacheTest, EveryClientToldOfAFileHoldsItsOwnLock) {
    cache_.SetMaxFiles(1);
    const std::string a = Output("a"), b = Output("b"), c = Output("c");
    Add("a", a);
    // Lock needs both the key and the entry's current file; each success adds one lock.
    EXPECT_TRUE(cache_.Lock("a", a.c_str()));
    EXPECT_TRUE(cache_.Lock("a", a.c_str()));
    EXPECT_FALSE(cache_.Lock("a", b.c_str())) << "not the entry's file";
    EXPECT_FALSE(cache_.Lock("b", a.c_str())) << "no such entry";
    // One of the two locks is released; one remains.
    EXPECT_TRUE(cache_.Unlock("a", a.c_str()));
    // With the limit 1, a is still locked, so adding b makes b itself the entry that goes.
    Add("b", b);
    EXPECT_TRUE(FileExists(a)) << "one client still holds it";
    EXPECT_FALSE(FileExists(b)) << "the unlocked entry went instead";
    EXPECT_TRUE(cache_.Unlock("a", a.c_str()));
    // Unlocking more times than locked fails.
    EXPECT_FALSE(cache_.Unlock("a", a.c_str()));
    EXPECT_TRUE(Hit("a")) << "unlocked, it answers lookups as before";
    Add("c", c);
    EXPECT_FALSE(FileExists(a)) << "and is evicted like any other";
    ExpectCounts(1, 10, 0, 0);
}

// The cache hands each file it lets go of to its deleter, which may keep one that a reader
// still holds open for later.
TEST_F(PageCacheTest, FilesGoThroughTheDeleter) {
    std::vector<std::string> deleted;
    // This deleter only records paths, so files it receives stay on disk.
    engine::PageCache cache([&deleted](const char* path) { deleted.push_back(path); });
    const std::string a = Output("a"), b = Output("b");
    ASSERT_TRUE(cache.Add("k", a.c_str(), nullptr, 10, nullptr, true, false));
    // Replacing k's unlocked entry hands its file a to the deleter.
    ASSERT_TRUE(cache.Add("k", b.c_str(), nullptr, 10, nullptr, true, false));
    EXPECT_EQ(std::vector<std::string>{a}, deleted);
    EXPECT_TRUE(FileExists(a)) << "the deleter decides";
}

TEST_F(PageCacheTest, SameKeyReplacesAnUnlockedEntryAndRetiresALockedOne) {
    const std::string v1 = Output("v1"), v2 = Output("v2", 20), v3 = Output("v3", 30);
    Add("k", v1);
    Add("k", v2, 20);
    EXPECT_FALSE(FileExists(v1)) << "the replaced entry's file is deleted";
    ExpectCounts(1, 20, 0, 0);

    // Re-adding the same path under the same key updates the size without deleting the file.
    Add("k", v2, 25);  // the same file again: it survives the replacement
    EXPECT_TRUE(FileExists(v2));
    ExpectCounts(1, 25, 0, 0);

    engine::PageCache locked;
    ASSERT_TRUE(locked.Add("k", v2.c_str(), nullptr, 20, nullptr, true, true));
    // The locked first entry is retired, not dropped: 30 live bytes in v3 and 20 retired in v2.
    ASSERT_TRUE(locked.Add("k", v3.c_str(), nullptr, 30, nullptr, true, false));
    const engine::PageCache::Counters c = locked.GetCounters();
    EXPECT_EQ(1u, c.files);
    EXPECT_EQ(30u, c.data);
    EXPECT_EQ(1u, c.lockedFiles);
    EXPECT_EQ(20u, c.lockedData);
    std::string file, type;
    DWORD size = 0;
    ASSERT_TRUE(locked.Lookup("k", &file, &type, &size));
    EXPECT_EQ(v3, file);
    EXPECT_TRUE(FileExists(v2)) << "a retired locked file is kept";
}

TEST_F(PageCacheTest, RemoveAndClearDropUnlockedEntriesAndRetireLockedOnes) {
    const std::string a = Output("a"), b = Output("b"), c = Output("c");
    Add("a", a);
    Add("b", b, 10, true);
    Add("c", c);
    EXPECT_TRUE(cache_.Remove("a"));
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(cache_.Remove("a"));
    // Removing a locked entry retires it: the file stays, lookups miss and a second Remove finds
    // nothing.
    EXPECT_TRUE(cache_.Remove("b"));
    EXPECT_TRUE(FileExists(b));
    EXPECT_FALSE(Hit("b"));
    EXPECT_FALSE(cache_.Remove("b")) << "a retired entry is no longer found";
    // c remains live; b is counted as retired.
    ExpectCounts(1, 10, 1, 10);

    const std::string d = Output("d");
    Add("d", d, 10, true);
    // Clear drops unlocked c with its file and retires locked d, leaving two retired entries.
    EXPECT_TRUE(cache_.Clear());
    EXPECT_FALSE(FileExists(c));
    EXPECT_TRUE(FileExists(d));
    ExpectCounts(0, 0, 2, 20);
}

TEST_F(PageCacheTest, ExpiredEntriesMissAndAreDroppedOrRetired) {
    ScopedVariant past, future, notADate;
    past.vt = VT_DATE;
    past.date = 36526.0;  // 2000-01-01
    future.vt = VT_DATE;
    future.date = 73051.0;  // 2100-01-01
    notADate.vt = VT_BSTR;
    // A string is no date, so this expiry never expires.
    notADate.bstrVal = ::SysAllocString(L"soon");

    const std::string a = Output("a"), b = Output("b"), c = Output("c"), d = Output("d"), e = Output("e");
    Add("past", a, 10, false, &past);
    Add("past-locked", b, 10, true, &past);
    Add("future", c, 10, false, &future);
    Add("never", d);
    Add("odd", e, 10, false, &notADate);

    // Expiry is checked at lookup: the expired unlocked entry is dropped with its file, the locked
    // one retired with its file kept.
    EXPECT_FALSE(Hit("past"));
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(Hit("past-locked"));
    EXPECT_TRUE(FileExists(b));
    EXPECT_TRUE(Hit("future"));
    EXPECT_TRUE(Hit("never"));
    EXPECT_TRUE(Hit("odd")) << "an expiry that is no date never expires";
    // Live: future, never and odd; retired: past-locked.
    ExpectCounts(3, 30, 1, 10);
}

TEST_F(PageCacheTest, DisabledCacheMissesAndTakesOnlyLockedEntries) {
    const std::string a = Output("a"), b = Output("b");
    Add("a", a);
    cache_.SetEnabled(false);
    EXPECT_FALSE(cache_.Enabled());
    EXPECT_FALSE(Hit("a"));
    EXPECT_TRUE(FileExists(a)) << "switching off keeps the entries";
    // A disabled cache refuses unlocked adds but takes locked ones, counting them as live.
    EXPECT_FALSE(Add("b", b));
    EXPECT_TRUE(Add("b", b, 10, true));
    ExpectCounts(2, 20, 0, 0);
    cache_.SetEnabled(true);
    EXPECT_TRUE(Hit("a"));
}

TEST_F(PageCacheTest, DestroyingTheCacheDeletesEveryFileItHolds) {
    const std::string a = Output("a"), b = Output("b"), c = Output("c");
    {
        engine::PageCache cache;
        cache.Add("a", a.c_str(), nullptr, 10, nullptr, true, false);
        cache.Add("b", b.c_str(), nullptr, 10, nullptr, true, true);
        // b is retired by c's replacement, yet destruction still deletes its file along with the
        // live ones.
        cache.Add("b", c.c_str(), nullptr, 10, nullptr, true, false);
    }
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(FileExists(b));
    EXPECT_FALSE(FileExists(c));
}

// Requests add, look up and remove from several threads at once; the counters must stay
// consistent with the entries.
TEST_F(PageCacheTest, ConcurrentUseKeepsTheCountersRight) {
    cache_.SetMaxFiles(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string key = "k" + std::to_string((t * 7 + i) % 20);
                // Every entry is 5 bytes with an empty path, so each counter pair must keep data
                // at 5 times files; one add in 50 is locked and never unlocked.
                cache_.Add(key.c_str(), "", nullptr, 5, nullptr, true, i % 50 == 0);
                std::string f, ct;
                DWORD size;
                cache_.Lookup(key.c_str(), &f, &ct, &size);
                if (i % 3 == 0) cache_.Remove(key.c_str());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    const engine::PageCache::Counters c = cache_.GetCounters();
    EXPECT_EQ(c.files * 5, c.data);
    EXPECT_EQ(c.lockedFiles * 5, c.lockedData);
    cache_.Clear();
    // Clear leaves no live data, whatever locked entries it retires.
    EXPECT_EQ(0u, cache_.GetCounters().data);
}

// A memory that runs out while an entry is made leaves the cache as it was: no half-made
// entry, the same counts, the key's old entry still answering.
TEST_F(PageCacheTest, AnAddThatRunsOutOfMemoryChangesNothing) {
    const std::string a = Output("a.asp"), b = Output("b.asp", 20);
    const std::string key = "http://home/" + std::string(64, 'k') + ".asp";  // held outside the string
    ASSERT_TRUE(Add(key, a));
    bool added = false;
    LONG allowed = 0;
    // Each pass raises by one the count given to ScopedAllocationFailure, so the failure falls at
    // a later step of the add, until the add succeeds or 32 passes are spent.
    for (; !added && allowed < 32; ++allowed) {
        {
            enginetest::ScopedAllocationFailure noMemory(allowed);
            added = Add(key, b, 20);
        }
        if (added) break;
        std::string path;
        EXPECT_TRUE(Hit(key, &path)) << allowed;
        EXPECT_EQ(a, path) << allowed;
        EXPECT_FALSE(Hit("")) << allowed << ": a half-made entry";
        ExpectCounts(1, 10, 0, 0);
    }
    // The break skips the increment, so allowed is the count that let the add through; above 1
    // means the add failed with both 0 and 1.
    EXPECT_GT(allowed, 1) << "the add failed at more than one step";
    ASSERT_TRUE(added);
    std::string path;
    EXPECT_TRUE(Hit(key, &path));
    EXPECT_EQ(b, path);
    ExpectCounts(1, 20, 0, 0);
}

}  // namespace
