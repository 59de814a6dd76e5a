// Pages stopped from outside: by their time-out, by force when their script no longer calls
// the engine's objects, and by their client's Abort.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "DebugLog.h"
#include "PageRunFixture.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;
using enginetest::AbortOutcome;
using enginetest::AbortRunningPage;
using enginetest::ExpectTimedOut;
using enginetest::ForcedEnds;
using enginetest::Handler;
using enginetest::PageTestWorkBase;
using enginetest::Pages;

namespace {

TEST_F(Pages, APageLoopingPastItsTimeOutEndsWithTheReport) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(2));
    Put("loop.asp", "<% Do : Response.Write \"x\" : Loop %>");
    const DWORD start = ::GetTickCount();
    const std::string out = Run("loop.asp");
    const DWORD took = ::GetTickCount() - start;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 4000u);
    ExpectTimedOut(out, "loop.asp", "x");
}

TEST_F(Pages, SettingScriptTimeoutInAPageRestartsTheCount) {
    // The first limit is far away: the page's clock starts at its first statement, the first
    // limit's when its Server object is made, and a busy machine can put half a second between
    // the two, so a near first limit could pass before the new one is set.
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    // 1.5 s of work, then a new limit of 2 s that counts from there: the page ends about 3.5 s
    // after its start, where a limit counted from the start would end it at 2 s and a limit
    // not taken at all at 60 s.
    Put("restart.asp", "<% t = Timer : Do While Timer - t < 1.5 : Response.Write \"a\" : Loop\r\n"
                       "Server.ScriptTimeout = 2\r\nDo : Response.Write \"b\" : Loop %>");
    const DWORD start = ::GetTickCount();
    const std::string out = Run("restart.asp");
    const DWORD took = ::GetTickCount() - start;
    EXPECT_GE(took, 3300u);
    EXPECT_LT(took, 30000u);
    ExpectTimedOut(out, "restart.asp", "ab");
}

// The time-outs of pages running at once are watched by one thread of the module: a page
// costs its script thread and no watchdog thread of its own, and each page still ends with the
// report at its own time-out.
TEST_F(Pages, PagesRunningAtOnceHaveNoWatchdogThreadsOfTheirOwn) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    Put("busy.asp", "<% Server.ScriptTimeout = CInt(Request.QueryString(\"s\"))\r\n"
                    "Do : Response.Write \"b\" : Loop %>");
    Put("warm.asp", "<% Server.ScriptTimeout = 30 %>warm");
    EXPECT_EQ("warm", Run("warm.asp"));  // the module's own threads are up
    const int before = enginetest::ThreadCount();
    const int kPages = 5;
    std::vector<std::unique_ptr<enginetest::PendingFetch>> pending;
    for (int i = 0; i < kPages; ++i)
        pending.emplace_back(new enginetest::PendingFetch("http://home/busy.asp?s=" + std::to_string(2 + i % 2),
                                                          FetchOptions()));
    // Sampled while every page runs (their time-outs are two and three seconds away).
    int most = 0;
    enginetest::PumpUntil(
        [&] {
            most = std::max(most, enginetest::ThreadCount() - before);
            return false;
        },
        1200);
    EXPECT_TRUE(enginetest::PumpUntil(
        [&] {
            for (auto& p : pending)
                if (!p->done()) return false;
            return true;
        },
        20000));
    EXPECT_LE(most, kPages + 2) << "threads more than before while " << kPages << " pages ran";
    for (auto& p : pending) {
        EXPECT_EQ(S_OK, p->result().stopResult);
        ExpectTimedOut(p->result().data, "busy.asp", "b");
    }
}

TEST_F(Pages, AVeryLongScriptTimeoutIsNoShortOne) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    // 4294968 seconds in milliseconds is just past what 32 bits hold.
    Put("long_limit.asp", "<% Server.ScriptTimeout = 4294968 : t = Timer\r\n"
                          "Do While Timer - t < 1.2 : Response.Write \"\" : Loop %>done");
    EXPECT_EQ("done", Run("long_limit.asp"));
}

TEST_F(ForcedEnds, AScriptThatNeverCallsTheEngineIsEndedWithTheReport) {
    ExpectTimedOut(Run("spin.asp"), "spin.asp", "x");
}

TEST_F(ForcedEnds, ObjectsAForcedPageKeptInTheSessionAreDetachedNotDestroyed) {
    Put("keep_spin.asp", "<% Set c = Session.Contents : Set c(\"r\") = Response : Set c(\"s\") = Server\r\n"
                         "Response.Write \"x\" : Do : n = n + 1 : Loop %>");
    Put("use.asp", "<% Set c = Session.Contents : Set r = c(\"r\") : Set s = c(\"s\")\r\n"
                   "r.Write \"old\" : s.Execute \"inner.asp\" : r.End %>own");
    Put("inner.asp", "inner");
    ExpectTimedOut(Run("keep_spin.asp"), "keep_spin.asp", "x");
    EXPECT_EQ("own", Run("use.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(ForcedEnds, NoScriptThreadIsEndedWhileTheLogSemaphoreIsHeld) {
    // Logging on, to a file and semaphore of this test's own.
    const std::string log = PageTestWorkBase() + "forced.log";
    char name[64];
    _snprintf(name, sizeof name, "forced end test %lu", ::GetCurrentProcessId());
    engine::DebugLogSetFilePathForTest(log.c_str());
    engine::DebugLogSetSemaphoreNameForTest(name);
    engine::DebugLogInit(true, 0);
    ScopedHandle semaphore(::OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name));
    ASSERT_TRUE(semaphore);

    {
        enginetest::PendingFetch page("http://home/spin.asp", FetchOptions());
        // The page runs; its time-out comes while the semaphore is held, far longer than any
        // writer holds it: the page goes on all that time.
        EXPECT_FALSE(enginetest::PumpUntil([&] { return page.done(); }, 500));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(semaphore.get(), 5000));
        EXPECT_FALSE(enginetest::PumpUntil([&] { return page.done(); }, 12000));
        ::ReleaseSemaphore(semaphore.get(), 1, nullptr);
        EXPECT_TRUE(enginetest::PumpUntil([&] { return page.done(); }, 5000));
        ExpectTimedOut(page.result().data, "spin.asp", "x");
    }

    engine::DebugLogSetFilePathForTest(nullptr);
    engine::DebugLogSetSemaphoreNameForTest(nullptr);
    engine::DebugLogInit(false, 0);
    ::DeleteFileA(log.c_str());
}

TEST_F(Pages, AbortEndsARunningPage) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    Put("endless.asp", "<% Set c = Session.Contents : Do : c(\"beat\") = Timer : Loop %>");
    const AbortOutcome aborted = AbortRunningPage(L"http://home/endless.asp");
    EXPECT_TRUE(aborted.stopped);
    EXPECT_NE(S_OK, aborted.result);
    EXPECT_LT(aborted.stopMs, 3000u);
    // The page has stopped: its heartbeat no longer moves.
    Put("beat.asp", "<% Set c = Session.Contents %><%= c(\"beat\") %>");
    const std::string first = Run("beat.asp");
    ::Sleep(200);
    EXPECT_EQ(first, Run("beat.asp"));
}

TEST_F(Pages, AbortOfAPageInAPureScriptLoopReturnsAtOnceWithoutABox) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    // The script never calls the page's objects, so nothing but its thread's end stops it.
    // With AllowUI off no box may wait for a person, and the client is not held for long.
    Put("spinning.asp", "<% Do : n = n + 1 : Loop %>");
    const AbortOutcome aborted = AbortRunningPage(L"http://home/spinning.asp");
    EXPECT_LT(aborted.abortMs, 5000u);
    EXPECT_TRUE(aborted.stopped);
    EXPECT_NE(S_OK, aborted.result);
    Put("after.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("after.asp"));
}

}  // namespace
