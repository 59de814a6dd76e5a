#include "ScopedWin.h"

#include <gtest/gtest.h>

#include <utility>

TEST(ScopedHandle, ClosesOnScopeExitAndOnReset) {
    HANDLE raw = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE dup = nullptr;
    {
        ScopedHandle h(raw);
        ASSERT_TRUE(h.valid());
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), h.get(), ::GetCurrentProcess(), &dup, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS));
    }
    DWORD flags = 0;
    EXPECT_FALSE(::GetHandleInformation(raw, &flags));
    ScopedHandle d(dup);
    d.reset();
    EXPECT_FALSE(d.valid());
    EXPECT_FALSE(ScopedHandle(INVALID_HANDLE_VALUE).valid());
}

TEST(ScopedBstr, OwnsAndDetaches) {
    ScopedBstr s(L"abc");
    EXPECT_EQ(3u, s.length());
    BSTR raw = s.detach();
    EXPECT_EQ(nullptr, s.get());
    ::SysFreeString(raw);
}

TEST(ScopedVariant, AMoveHandsTheValueOverWholeAndLeavesEmpty) {
    ScopedVariant a;
    a.vt = VT_BSTR;
    a.bstrVal = ::SysAllocString(L"abc");
    const BSTR text = a.bstrVal;
    ScopedVariant b(std::move(a));
    EXPECT_EQ(VT_EMPTY, a.vt);
    ASSERT_EQ(VT_BSTR, b.vt);
    EXPECT_EQ(text, b.bstrVal);

    ScopedVariant c;
    c.vt = VT_BSTR;
    c.bstrVal = ::SysAllocString(L"replaced");
    c = std::move(b);
    EXPECT_EQ(VT_EMPTY, b.vt);
    ASSERT_EQ(VT_BSTR, c.vt);
    EXPECT_EQ(text, c.bstrVal);
}

TEST(ScopedFile, ClosesOnceAndSaysHowTheCloseWent) {
    char path[MAX_PATH] = {};
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    ASSERT_TRUE(::GetTempFileNameA(folder, "qsf", 0, path));
    {
        ScopedFile f(fopen(path, "wb"));
        ASSERT_TRUE(f);
        EXPECT_EQ(3u, fwrite("abc", 1, 3, f.get()));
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
