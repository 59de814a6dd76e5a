#include "ScopedWin.h"

#include <gtest/gtest.h>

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
