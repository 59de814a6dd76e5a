/*
 * Checks the time-out watch. Arm(ms, callback, context) returns a nonzero ticket, Disarm cancels a
 * ticket once, and callbacks come in the order they are due, not the order they were armed.
 */
#include "TimeOutWatch.h"

#include <gtest/gtest.h>

#include <vector>

#include "ScopedWin.h"

namespace {

// What the watch called back, in order.
struct Calls {
    // Callbacks may run on a thread other than the test's, so order is only touched under this
    // lock.
    CriticalSection lock;
    std::vector<int> order;
    static void Record(void* context, unsigned) {
        auto* entry = static_cast<std::pair<Calls*, int>*>(context);
        ScopedLock hold(entry->first->lock);
        entry->first->order.push_back(entry->second);
    }
    std::vector<int> Taken() {
        ScopedLock hold(lock);
        return order;
    }
};

TEST(TimeOutWatch, CallsBackEachTimeOutWhenItPassesAndNeverOneDisarmed) {
    using namespace engine::timeoutwatch;
    Calls calls;
    // The ints 1, 2 and 3 record which time-out called back.
    std::pair<Calls*, int> late{&calls, 1}, early{&calls, 2}, disarmed{&calls, 3};
    const DWORD start = ::GetTickCount();
    ASSERT_NE(0u, Arm(600, &Calls::Record, &late));
    const unsigned gone = Arm(300, &Calls::Record, &disarmed);
    // Armed after a later one, due before it: the watch does not wait past it.
    ASSERT_NE(0u, Arm(150, &Calls::Record, &early));
    EXPECT_TRUE(Disarm(gone));
    EXPECT_FALSE(Disarm(gone));
    EXPECT_FALSE(Disarm(0));
    while (calls.Taken().size() < 1 && ::GetTickCount() - start < 5000) ::Sleep(5);
    // Early is due at 150 ms. The bounds allow timer slack but stay below late's 600.
    EXPECT_GE(::GetTickCount() - start, 140u);
    EXPECT_LT(::GetTickCount() - start, 550u) << "the earlier time-out waited for the later one";
    while (calls.Taken().size() < 2 && ::GetTickCount() - start < 5000) ::Sleep(5);
    EXPECT_GE(::GetTickCount() - start, 590u);
    ::Sleep(100);
    EXPECT_EQ((std::vector<int>{2, 1}), calls.Taken());
}

}  // namespace
