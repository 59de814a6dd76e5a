// Many requests, at once and one after the other, some aborted or timed out: each gets its own
// answer, and nothing is left behind.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PageCache.h"
#include "PageRunFixture.h"
#include "ServerModule.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;
using enginetest::ExpectTimedOut;
using enginetest::Handler;
using enginetest::Pages;

namespace {

// Requests from several threads at once, each thread pumping its own messages.
TEST_F(Pages, FiftyPagesAtOnceEachGetTheirOwnOutput) {
    Put("n.asp", "<% n = CInt(Request.QueryString(\"n\")) : For i = 1 To n : Response.Write n & \",\" : Next %>");
    const int kThreads = 5, kPerThread = 10;
    std::vector<std::string> results(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            ScopedCoInit com(COINIT_APARTMENTTHREADED);
            std::vector<std::unique_ptr<enginetest::PendingFetch>> pending;
            for (int i = 0; i < kPerThread; ++i) {
                const int n = t * kPerThread + i + 1;
                pending.emplace_back(new enginetest::PendingFetch("http://home/n.asp?n=" + std::to_string(n),
                                                                  FetchOptions()));
            }
            enginetest::PumpUntil(
                [&] {
                    for (auto& p : pending)
                        if (!p->done()) return false;
                    return true;
                },
                30000);
            for (int i = 0; i < kPerThread; ++i) results[t * kPerThread + i] = pending[i]->result().data;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int n = 1; n <= kThreads * kPerThread; ++n) {
        std::string expected;
        for (int i = 0; i < n; ++i) expected += std::to_string(n) + ",";
        EXPECT_EQ(expected, results[n - 1]) << n;
    }
}

TEST_F(Pages, AThousandRequestsLeaveNothingBehind) {
    ASSERT_EQ(S_OK, Handler()->put_Cache(0));
    Put("small.asp", "<html><% For i = 1 To 3 %><%= i %><% Next %></html>");
    EXPECT_EQ("<html>123</html>", Run("small.asp"));
    const unsigned long before = enginetest::HandleCount();
    for (int i = 0; i < 1000; ++i) {
        const FetchResult r = Fetch("http://home/small.asp?i=" + std::to_string(i));
        ASSERT_EQ("<html>123</html>", r.data) << i;
    }
    EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000));
    const unsigned long after = enginetest::HandleCount();
    EXPECT_LT(after, before + 20) << before << " handles before, " << after << " after";
    ASSERT_EQ(S_OK, Handler()->put_Cache(1));
}

using enginetest::FileCount;
using enginetest::ThreadCount;

// 500 requests of every kind at once from five pumping threads, some aborted by their client
// while running or downloading, some ended by their time-out: each answer is the right one,
// and afterwards no protocol, thread or handle is left, and no output file but the cache's.
TEST_F(Pages, FiveHundredMixedRequestsWithAbortsAndTimeOuts) {
    const std::string big = std::string(4u << 20, 'b');
    Put("static.htm", std::string(2048, 's'));
    Put("big.bin", big);
    Put("n.asp", "n=<%= Request.QueryString(\"n\") %>");
    Put("post.asp", "v=<%= Request.Form(\"v\") %>");
    Put("inc.asp", "[<!-- #include file=\"part.inc\" -->]");
    Put("part.inc", "<%= 6 * 7 %>");
    Put("target.asp", "target");
    Put("transfer.asp", "<% Server.Transfer \"target.asp\" %>");
    Put("execute.asp", "A<% Server.Execute \"target.asp\" %>B");
    Put("redirect.asp", "<% Response.Redirect \"n.asp?n=7\" %>");
    Put("slow.asp", "<% Server.ScriptTimeout = 1 %>t<% Do : x = Server.ScriptTimeout : Loop %>");
    Put("endless.asp", "<% Server.ScriptTimeout = 60 %>e<% Do : x = Server.ScriptTimeout : Loop %>");

    // One kind of request: its url and options, when its client aborts it, and its check.
    struct Kind {
        std::function<std::string(int)> url;
        std::function<FetchOptions(int)> options;
        DWORD abortAfterMs;
        std::function<void(int, const FetchResult&)> check;
    };
    auto get = [](int) { return FetchOptions(); };
    auto ok = [](const std::string& expected) {
        return [expected](int, const FetchResult& r) {
            EXPECT_EQ(S_OK, r.stopResult);
            EXPECT_EQ(expected, r.data);
        };
    };
    auto invalid = [](int, const FetchResult& r) {
        EXPECT_EQ(INET_E_INVALID_URL, r.stopResult);
        EXPECT_EQ("", r.data);
    };
    const std::vector<Kind> kinds = {
        {[](int) { return "http://home/static.htm"; }, get, 0, ok(std::string(2048, 's'))},
        {[](int i) { return "http://home/n.asp?n=" + std::to_string(i); }, get, 0,
         [](int i, const FetchResult& r) {
             EXPECT_EQ(S_OK, r.stopResult);
             EXPECT_EQ("n=" + std::to_string(i), r.data);
         }},
        {[](int) { return "http://home/post.asp"; },
         [](int i) {
             FetchOptions o;
             o.verb = BINDVERB_POST;
             o.postBody = "v=" + std::to_string(i);
             return o;
         },
         0,
         [](int i, const FetchResult& r) {
             EXPECT_EQ(S_OK, r.stopResult);
             EXPECT_EQ("v=" + std::to_string(i), r.data);
         }},
        {[](int) { return "http://home/inc.asp"; }, get, 0, ok("[42]")},
        {[](int) { return "http://home/transfer.asp"; }, get, 0, ok("target")},
        {[](int) { return "http://home/execute.asp"; }, get, 0, ok("AtargetB")},
        {[](int) { return "http://home/redirect.asp"; }, get, 0, ok("n=7")},
        {[](int) { return "http://home/..%5cstatic.htm"; }, get, 0, invalid},
        {[](int) { return "http://home/missing.htm"; }, get, 0, invalid},
        {[](int) { return "http://home/big.bin"; },
         [](int) {
             FetchOptions o;
             o.abortAfterBytes = 64 * 1024;
             return o;
         },
         0,
         [&big](int, const FetchResult& r) {
             EXPECT_EQ(E_ABORT, r.stopResult);
             EXPECT_LT(r.data.size(), big.size());
             EXPECT_EQ(std::string::npos, r.data.find_first_not_of('b'));
         }},
        {[](int) { return "http://home/endless.asp"; }, get, 200,
         [](int, const FetchResult& r) {
             EXPECT_NE(S_OK, r.stopResult);
             EXPECT_EQ("", r.data);
         }},
        {[](int) { return "http://home/slow.asp"; }, get, 0,
         [](int, const FetchResult& r) {
             EXPECT_EQ(S_OK, r.stopResult);
             ExpectTimedOut(r.data, "slow.asp", "t");
         }},
    };

    EXPECT_EQ("n=1", Run("n.asp?n=1"));  // the engine's own threads and objects are up
    const int threadsBefore = ThreadCount();
    const unsigned long handlesBefore = enginetest::HandleCount();
    const std::string workFolder = engine::Module().WorkingFolder();
    // Wine's url handling opens the output file it is told of and, after a redirect, never
    // closes it: those files and handles are the platform's, not the engine's leftovers.
    const int filesBefore = FileCount(workFolder, "redirect");

    const int kThreads = 5, kPerThread = 100, kInFlight = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kinds] {
            ScopedCoInit com(COINIT_APARTMENTTHREADED);
            for (int wave = 0; wave < kPerThread / kInFlight; ++wave) {
                std::vector<FetchOptions> options;
                std::vector<int> numbers;
                for (int k = 0; k < kInFlight; ++k) {
                    const int i = (t * kPerThread + wave * kInFlight + k) * 7 + t;  // spreads the kinds
                    numbers.push_back(i);
                    options.push_back(kinds[i % kinds.size()].options(i));
                }
                std::vector<std::unique_ptr<enginetest::PendingFetch>> pending;
                const DWORD start = ::GetTickCount();
                for (int k = 0; k < kInFlight; ++k) {
                    const int i = numbers[k];
                    pending.emplace_back(new enginetest::PendingFetch(kinds[i % kinds.size()].url(i), options[k]));
                }
                const bool ended = enginetest::PumpUntil(
                    [&] {
                        bool all = true;
                        for (int k = 0; k < kInFlight; ++k) {
                            const Kind& kind = kinds[numbers[k] % kinds.size()];
                            if (kind.abortAfterMs && ::GetTickCount() - start >= kind.abortAfterMs) pending[k]->Abort();
                            all = all && pending[k]->done();
                        }
                        return all;
                    },
                    60000);
                EXPECT_TRUE(ended) << "thread " << t << ", wave " << wave;
                for (int k = 0; k < kInFlight; ++k) {
                    const int i = numbers[k];
                    SCOPED_TRACE(testing::Message() << "request " << i << ", kind " << i % kinds.size());
                    EXPECT_TRUE(pending[k]->result().stopped);
                    kinds[i % kinds.size()].check(i, pending[k]->result());
                }
            }
            // A page's end reaches urlmon through this thread's messages after the client may
            // have seen all its data: the thread pumps until the engine has let go of every
            // request, as a client's window thread does.
            enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 30000);
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 20000))
        << engine::LiveProtocolCount() << " protocol objects still alive: " << engine::LiveProtocolUrls();
    EXPECT_TRUE(enginetest::PumpUntil([&] { return ThreadCount() <= threadsBefore + 2; }, 20000))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    const unsigned long handlesAfter = enginetest::HandleCount();
    int redirects = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kPerThread; ++n) {
            const int i = (t * kPerThread + n) * 7 + t;
            if (kinds[i % kinds.size()].url(i) == "http://home/redirect.asp") ++redirects;
        }
    EXPECT_LT(handlesAfter, handlesBefore + 50 + redirects)
        << handlesBefore << " handles before, " << handlesAfter << " after";
    // Every output file left is the cache's or one kept for the client it was named to: those
    // stay locked until newer ones push them out or the cache ends (the engine's unload removes
    // them with the working folder).
    ASSERT_TRUE(engine::Module().Cache()->Clear());
    const engine::PageCache::Counters counters = engine::Module().Cache()->GetCounters();
    EXPECT_EQ(0u, counters.files);
    const int named = static_cast<int>(engine::Module().NamedFileCount());
    EXPECT_LE(FileCount(workFolder, "redirect"), filesBefore + static_cast<int>(counters.lockedFiles) + named)
        << counters.lockedFiles << " locked cache files, " << named << " files kept for their clients";
}

}  // namespace
