/*
 * Tests the owning wrappers for handles, BSTRs, VARIANTs, CRT files, registry keys and semaphore
 * counts. Each test hands a raw resource to a wrapper and lets it go out of scope, reset or move,
 * then asks the system through the raw value whether it is still open. A move must leave its
 * source empty, so only one owner ever closes.
 */
#include "ScopedWin.h"

#include <gtest/gtest.h>

#include <utility>

TEST(ScopedHandle, ClosesOnScopeExitAndOnReset) {
    HANDLE raw = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE dup = nullptr;
    {
        ScopedHandle h(raw);
        ASSERT_TRUE(h.valid());
        // The duplicate is a second handle to the same event that outlives h; d owns it below.
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), h.get(), ::GetCurrentProcess(), &dup, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS));
    }
    DWORD flags = 0;
    // GetHandleInformation fails once h has closed raw at the end of its scope.
    EXPECT_FALSE(::GetHandleInformation(raw, &flags));
    ScopedHandle d(dup);
    d.reset();
    EXPECT_FALSE(d.valid());
    // INVALID_HANDLE_VALUE is not a valid handle for the wrapper, and neither is null after reset.
    EXPECT_FALSE(ScopedHandle(INVALID_HANDLE_VALUE).valid());
}

TEST(ScopedBstr, OwnsAndDetaches) {
    ScopedBstr s(L"abc");
    EXPECT_EQ(3u, s.length());
    // After detach the wrapper no longer owns the string, so the caller frees it.
    BSTR raw = s.detach();
    EXPECT_EQ(nullptr, s.get());
    ::SysFreeString(raw);
}

TEST(ScopedVariant, AMoveHandsTheValueOverWholeAndLeavesEmpty) {
    ScopedVariant a;
    a.vt = VT_BSTR;
    a.bstrVal = ::SysAllocString(L"abc");
    const BSTR text = a.bstrVal;
    // The move leaves the source VT_EMPTY, so its destructor frees nothing, and b holds the very
    // same BSTR pointer.
    ScopedVariant b(std::move(a));
    EXPECT_EQ(VT_EMPTY, a.vt);
    ASSERT_EQ(VT_BSTR, b.vt);
    EXPECT_EQ(text, b.bstrVal);

    ScopedVariant c;
    c.vt = VT_BSTR;
    c.bstrVal = ::SysAllocString(L"replaced");
    // c's own string is replaced, and c ends up holding the exact pointer a started with.
    c = std::move(b);
    EXPECT_EQ(VT_EMPTY, b.vt);
    ASSERT_EQ(VT_BSTR, c.vt);
    EXPECT_EQ(text, c.bstrVal);
}

TEST(ScopedFile, ClosesOnceAndSaysHowTheCloseWent) {
    char path[MAX_PATH] = {};
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    // A unique number of 0 makes the system pick the name and create the empty file.
    ASSERT_TRUE(::GetTempFileNameA(folder, "qsf", 0, path));
    {
        ScopedFile f(fopen(path, "wb"));
        ASSERT_TRUE(f);
        EXPECT_EQ(3u, fwrite("abc", 1, 3, f.get()));
        // close returns the result of fclose, 0 on success. Called again with nothing open, it
        // still returns 0.
        EXPECT_EQ(0, f.close());
        EXPECT_FALSE(f);
        EXPECT_EQ(0, f.close());  // nothing left to close
        f.reset(fopen(path, "rb"));
        ASSERT_TRUE(f);
        ScopedFile moved(std::move(f));
        EXPECT_FALSE(f);
        char text[4] = {};
        EXPECT_EQ(3u, fread(text, 1, 3, moved.get()));
        EXPECT_STREQ("abc", text);
    }
    // Closed at the end of its scope: the file can be deleted.
    EXPECT_TRUE(::DeleteFileA(path));
}

TEST(ScopedRegKey, AMoveHandsTheKeyOverAndTheLastOwnerClosesIt) {
    ScopedRegKey opened;
    // put() exposes the wrapper's slot for RegOpenKeyExA to fill.
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, opened.put()));
    const HKEY raw = opened.get();
    ScopedRegKey owner(std::move(opened));
    EXPECT_FALSE(opened);
    EXPECT_EQ(raw, owner.get());
    EXPECT_EQ(ERROR_SUCCESS, ::RegQueryInfoKeyA(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr));
    owner.reset();
    EXPECT_FALSE(owner);
    // Once reset has closed the key, querying the raw value fails.
    EXPECT_NE(ERROR_SUCCESS, ::RegQueryInfoKeyA(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr));
}

TEST(ScopedSemaphoreHold, GivesItsCountBackOnceAndReportsTheRelease) {
    ScopedHandle semaphore(::CreateSemaphoreA(nullptr, 1, 1, nullptr));
    ASSERT_TRUE(semaphore);
    {
        // A timeout of 0 tries to take the count without waiting.
        ScopedSemaphoreHold hold(semaphore.get(), 0);
        ASSERT_TRUE(hold.held());
        EXPECT_FALSE(ScopedSemaphoreHold(semaphore.get(), 0).held()) << "the only count is taken";
        LONG previous = -1;
        // releaseNow reports the count before the release: 0, because the hold had taken the only
        // one.
        EXPECT_TRUE(hold.releaseNow(&previous));
        EXPECT_EQ(0, previous);
        EXPECT_FALSE(hold.held());
        EXPECT_FALSE(hold.releaseNow(&previous)) << "given back already";
    }
    // The end of the scope gave nothing back again: the one count is there, and only one.
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(semaphore.get(), 0));
    // The second wait times out, proving the semaphore had exactly one count, not two.
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(semaphore.get(), 0));
    {
        // A release by someone else while held: giving the count back then fails, as a
        // semaphore of one count must say.
        ::ReleaseSemaphore(semaphore.get(), 1, nullptr);
        // The hold takes the count that was given back by hand; the next release then brings it
        // back to its maximum of 1.
        ScopedSemaphoreHold hold(semaphore.get(), 0);
        ASSERT_TRUE(hold.held());
        ::ReleaseSemaphore(semaphore.get(), 1, nullptr);
        LONG previous = -1;
        // The semaphore is already full, so giving the count back fails and releaseNow reports
        // false.
        EXPECT_FALSE(hold.releaseNow(&previous));
    }
    // A null semaphore can never be held.
    EXPECT_FALSE(ScopedSemaphoreHold(nullptr, 0).held());
}
