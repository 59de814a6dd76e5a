// A kiosk runs all day: thousands of requests through the system's url handling, with the
// page cache off and on, leave the engine's working folder small and the process's handles
// and threads where they were, and every request gets its answer.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <string>

#include "ASPProtocol.h"
#include "EngineModuleEnvironment.h"
#include "Fennoway2Lib.h"
#include "PageCache.h"
#include "ProtocolFactory.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "SoakMix.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

enginetest::EngineModuleEnvironment* const g_environment = enginetest::AddEngineModuleEnvironment("soak-tests");

// At most this many files in the working folder beyond those the cache holds.
const int kMaxFiles = 100;
const int kRequests = 1500;

class Soak : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ns.result());
        engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
        ScopedBstr home(std::wstring(site.path().begin(), site.path().end()).c_str());
        ASSERT_EQ(S_OK, handler->put_HomeDir(home.get()));
        ASSERT_EQ(S_OK, handler->put_AllowUI(0));
    }

    ScopedCoInit com{COINIT_APARTMENTTHREADED};
    enginetest::TempFolder site;
    enginetest::ProtocolFactory factory;
    enginetest::ScopedHttpNamespace ns{&factory, CLSID_ASPProtocol};
    ComPtr<IQuillmarshProtocolHandler> handler;
};

TEST_P(Soak, TheWorkingFolderStaysSmallAndNothingGrows) {
    const bool cacheOn = GetParam();
    ASSERT_EQ(S_OK, handler->put_Cache(cacheOn ? 1 : 0));
    ASSERT_EQ(S_OK, handler->put_CacheMaxFiles(cacheOn ? 50 : 0));
    handler.reset();  // the settings are the module's; no protocol object stays alive
    const enginetest::SoakMix mix(site.path());
    const std::string folder = engine::Module().WorkingFolder();
    engine::PageCache* cache = engine::Module().Cache();

    // Files the cache holds are the cache's; everything else must go once its reader is done.
    int mostBeyondCache = 0, mostFiles = 0;
    auto sample = [&] {
        const engine::PageCache::Counters c = cache->GetCounters();
        const int files = enginetest::FileCount(folder);
        mostFiles = std::max(mostFiles, files);
        mostBeyondCache = std::max(mostBeyondCache, files - static_cast<int>(c.files + c.lockedFiles));
    };

    enginetest::ProcessFigures settled;
    for (int i = 0; i < kRequests; ++i) {
        std::string failure;
        ASSERT_TRUE(mix.Run(i, cacheOn, &failure)) << failure;
        if (i % 5 == 0) sample();
        // The engine's own threads and objects are up after the first few hundred requests.
        if (i == 300) settled = enginetest::SampleProcess();
    }
    ASSERT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000))
        << engine::LiveProtocolCount() << " protocol objects still alive: " << engine::LiveProtocolUrls();
    sample();
    EXPECT_LE(mostBeyondCache, kMaxFiles) << mostFiles << " files at most";
    if (!cacheOn) {
        EXPECT_LE(mostFiles, kMaxFiles);
    }
    const enginetest::ProcessFigures end = enginetest::SampleProcess();
    EXPECT_LT(end.handles, settled.handles + 30) << settled.handles << " handles after 300 requests";
    EXPECT_TRUE(enginetest::PumpUntil([&] { return enginetest::ThreadCount() <= settled.threads + 2; }, 10000))
        << enginetest::ThreadCount() << " threads, " << settled.threads << " after 300 requests";
    // The last outputs their readers held go at the next request.
    engine::Module().RetryHeldFiles();
    EXPECT_EQ(0u, engine::Module().HeldFileCount());
}

INSTANTIATE_TEST_SUITE_P(CacheOffAndOn, Soak, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "CacheOn" : "CacheOff"; });

}  // namespace
