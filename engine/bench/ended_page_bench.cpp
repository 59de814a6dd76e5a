// Pages that end early, all day: 10,000 requests of pages ended by Redirect then End, End then
// Write or Transfer then Write (with and without the script's own error handling), mixed with
// ordinary pages, first in VBScript, then in JScript; each language once as the engine once
// did (the engines of left pages abandoned) and once as the engine does now. Per block of
// 1,000 requests it prints the block's time, the process's handles, threads and committed
// private memory; at the end of each run the memory the blocks after the second added. Goal:
// at most 2 MB, handles and threads flat, every answer right.
//
// A page's output was once named to a client that needs a file before the page ran, so also
// when the page then redirected: urlmon held each such file open until the program ended. The
// engine names it with the page's data. Measured in one process, 10,000 VBScript requests of
// the mix each way (left engines closed both times), growth after the second 1,000: named
// before the page ran +2,560 KB and +2,286 handles; named with the data +1,856 KB and +0
// handles; threads +0 both ways.
//
//   ended_page_bench [requests] [vbscript | jscript]
#include <windows.h>
#include <urlmon.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "ASPProtocol.h"
#include "BenchEngine.h"
#include "EndedPageMix.h"
#include "EngineGlobals.h"
#include "ProtocolFactory.h"
#include "ScriptSite.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "SoakMix.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

const int kBlock = 1000;

// `requests` of the mix in one language; false when a request got a wrong answer.
bool RunLanguage(enginetest::EndedPageMix::Language language, bool keepLeftEngines, int requests) {
    engine::KeepLeftEnginesForTest(keepLeftEngines);
    printf("\n%s, %s: block, seconds, handles, threads, private KB\n",
           language == enginetest::EndedPageMix::kVBScript ? "VBScript" : "JScript",
           keepLeftEngines ? "before (engines of left pages abandoned)" : "now (engines of left pages closed)");
    enginetest::ProcessFigures second, last;
    for (int block = 0; block * kBlock < requests; ++block) {
        const double start = benchsupport::Seconds();
        for (int i = block * kBlock; i < std::min(requests, (block + 1) * kBlock); ++i) {
            std::string failure;
            if (!enginetest::EndedPageMix::Run(language, i, &failure)) {
                printf("  wrong answer: %s\n", failure.c_str());
                fflush(stdout);
                return false;
            }
        }
        // The last requests' threads and protocol objects go before the figures are taken.
        enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000);
        last = enginetest::SampleProcess();
        if (block == 1) second = last;
        printf("  %2d  %6.2f s  %5lu  %3d  %7lu\n", block + 1, benchsupport::Seconds() - start, last.handles, last.threads,
               last.privateKb);
    }
    if (requests > 2 * kBlock)
        printf("  after the second block: %+ld KB private (goal <= 2048), %+ld handles, %+d threads\n",
               static_cast<long>(last.privateKb) - static_cast<long>(second.privateKb),
               static_cast<long>(last.handles) - static_cast<long>(second.handles), last.threads - second.threads);
    fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? atoi(argv[1]) : 10000;
    const std::string only = argc > 2 ? argv[2] : "";
    benchsupport::BenchModule module;
    benchsupport::BenchSite site;
    const enginetest::EndedPageMix mix(site.path());
    bool ok = true;
    // Each run goes on after a wrong answer of another; the engine's way now comes first, so
    // that what the abandoned engines hold never starves it.
    for (auto language : {enginetest::EndedPageMix::kVBScript, enginetest::EndedPageMix::kJScript}) {
        if (!only.empty() && only != (language == enginetest::EndedPageMix::kVBScript ? "vbscript" : "jscript"))
            continue;
        for (bool keep : {false, true}) ok = RunLanguage(language, keep, requests) && ok;
    }
    return ok ? 0 : 1;
}
