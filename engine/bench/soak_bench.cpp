// A kiosk's day in miniature: 10,000 requests of pages, a static file and an include page
// through the system's url handling, first with the page cache off, then on (at most 50
// files). Per block of 1,000 requests it prints the block's time as a ratio against the
// second block (the first one warms up), the files in the engine's working folder (at the
// block's end and the most seen, sampled every 10 requests), and the process's handles,
// threads and committed private memory. Goal: the last block at most 1.2 x the second.
//
//   soak_bench [requests]
#include <windows.h>
#include <urlmon.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "ASPProtocol.h"
#include "BenchEngine.h"
#include "EngineGlobals.h"
#include "PageCache.h"
#include "ProtocolFactory.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "SoakMix.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

const int kBlock = 1000;

// One session of `requests`; false when a request got a wrong answer.
bool RunSession(const enginetest::SoakMix& mix, int requests, bool cacheOn) {
    const std::string folder = engine::Module().WorkingFolder();
    printf("\ncache %s: block, seconds, ratio to block 2, files at end / most (cache holds), "
           "handles, threads, private KB\n", cacheOn ? "on (50 files)" : "off");
    double second = 0, last = 0;
    for (int block = 0; block * kBlock < requests; ++block) {
        int most = 0;
        const double start = benchsupport::Seconds();
        for (int i = block * kBlock; i < std::min(requests, (block + 1) * kBlock); ++i) {
            std::string failure;
            if (!mix.Run(i, cacheOn, &failure)) {
                fprintf(stderr, "%s\n", failure.c_str());
                return false;
            }
            if (i % 10 == 0) most = std::max(most, enginetest::FileCount(folder));
        }
        last = benchsupport::Seconds() - start;
        if (block == 1) second = last;
        const engine::PageCache::Counters c = engine::Module().Cache()->GetCounters();
        const enginetest::ProcessFigures p = enginetest::SampleProcess();
        const int files = enginetest::FileCount(folder);
        printf("  %2d  %6.2f s  %5.2f   %4d / %4d (%lu)  %5lu  %3d  %7lu\n", block + 1, last,
               second > 0 ? last / second : 1.0, files, std::max(most, files),
               static_cast<unsigned long>(c.files + c.lockedFiles), p.handles, p.threads, p.privateKb);
    }
    if (second > 0) printf("  last block / second block = %.2f (goal <= 1.2)\n", last / second);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? atoi(argv[1]) : 10000;
    benchsupport::BenchModule module;
    benchsupport::BenchSite site;
    const enginetest::SoakMix mix(site.path());
    bool ok = RunSession(mix, requests, false);
    site.handler()->put_Cache(1);
    site.handler()->put_CacheMaxFiles(50);
    ok = ok && RunSession(mix, requests, true);
    return ok ? 0 : 1;
}
