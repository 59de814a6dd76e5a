// Forced ends of loops that allocate, in one process: pages whose class terminators loop at the
// close of a page ended by End, Transfer or its time-out, and pages whose own loops are ended
// after their time-out or their client's Abort, in VBScript and JScript, every loop building
// strings, arrays, dictionaries and objects (ForcedEndMix.h), eight requests at a time; then
// 100 ordinary pages in the same process. Per block of 100 requests its time, wrong answers, and
// the looks the forced ends took (each look suspends the thread and ends it only while it runs
// its script engine's own code); times as ratios against an ordinary page measured first in the
// same run. A thread once ended wherever it stood died inside a system library's lock often
// enough that the process hung within the first requests; a guard here says after how many
// requests nothing moved for two minutes, and ends the program.
//
// The waits before a forced end are shortened (200 ms after a time-out or Abort, 200 ms for a
// close) so that 1,000 ends take minutes rather than hours; the forced end itself is the
// product's.
//
//   forced_end_bench [requests]
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "DebugLog.h"
#include "ForcedEndMix.h"
#include "ScriptSite.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

using Mix = enginetest::ForcedEndMix;

volatile LONG g_done = 0;  // requests finished, for the hang guard

DWORD WINAPI HangGuard(void*) {
    LONG seen = -1;
    for (;;) {
        const LONG now = g_done;
        if (now == seen) {
            printf("HUNG: nothing moved for 120 s after %ld requests\n", static_cast<long>(now));
            fflush(stdout);
            ::TerminateProcess(::GetCurrentProcess(), 3);
        }
        seen = now;
        ::Sleep(120000);
    }
}

double OrdinaryPages(int first, int count, int* wrong) {
    const double start = benchsupport::Seconds();
    for (int i = first; i < first + count; ++i) {
        std::string failure;
        if (!Mix::RunOrdinary(i, &failure)) {
            if (!*wrong) printf("  wrong: %s\n", failure.c_str());
            ++*wrong;
        }
        ::InterlockedIncrement(&g_done);
    }
    return (benchsupport::Seconds() - start) * 1000.0 / count;
}

std::vector<int> LooksIn(const std::string& text) {
    std::vector<int> looks;
    const std::string marker = "script engine's code (look ";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1))
        looks.push_back(atoi(text.c_str() + at + marker.size()));
    return looks;
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? atoi(argv[1]) : 1000;
    benchsupport::BenchModule module;
    enginetest::TempFolder logFolder;
    const std::string log = logFolder.path() + "forced.log";
    char semaphore[64];
    _snprintf(semaphore, sizeof semaphore, "forced end bench %lu", ::GetCurrentProcessId());
    engine::DebugLogSetFilePathForTest(log.c_str());
    engine::DebugLogSetSemaphoreNameForTest(semaphore);
    engine::DebugLogInit(true, 0);
    engine::SetPageStopWaitForTest(200);
    engine::SetClosingLimitForTest(200);
    int exitCode = 0;
    {
        benchsupport::BenchSite site;
        const Mix mix(site.path());
        ::CloseHandle(::CreateThread(nullptr, 0, &HangGuard, nullptr, 0, nullptr));
        int wrong = 0;
        OrdinaryPages(0, 20, &wrong);
        const double baseline = OrdinaryPages(20, 100, &wrong);
        printf("ordinary page: %.1f ms (baseline 1.00)\n", baseline);
        printf("%d requests of %d kinds of forced end, 8 at a time:\n", requests, Mix::Kinds());
        const double start = benchsupport::Seconds();
        size_t looksSeen = 0;
        for (int first = 0; first < requests; first += 100) {
            const int count = std::min(100, requests - first);
            std::string failure;
            const double blockStart = benchsupport::Seconds();
            const int blockWrong = Mix::Run(first, count, 8, &failure, &g_done);
            const double ms = (benchsupport::Seconds() - blockStart) * 1000.0 / count;
            const std::vector<int> looks = LooksIn(enginetest::ReadFileBytes(log));
            printf("  %5d-%5d: %.0f ms a request (%.1f), %d wrong, %u forced ends%s%s\n", first, first + count - 1, ms,
                   ms / baseline, blockWrong, static_cast<unsigned>(looks.size() - looksSeen),
                   failure.empty() ? "" : ": ", failure.c_str());
            looksSeen = looks.size();
            wrong += blockWrong;
            fflush(stdout);
        }
        enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 60000);
        printf("all %d: %.1f s\n", requests, benchsupport::Seconds() - start);
        std::vector<int> looks = LooksIn(enginetest::ReadFileBytes(log));
        std::sort(looks.begin(), looks.end());
        if (!looks.empty())
            printf("forced ends: %u; looks each: median %d, 90%% %d, most %d\n", static_cast<unsigned>(looks.size()),
                   looks[looks.size() / 2], looks[looks.size() * 9 / 10], looks.back());
        int afterWrong = 0;
        const double after = OrdinaryPages(100000, 100, &afterWrong);
        printf("then 100 ordinary pages: %d wrong, %.1f ms a page (%.2f)\n", afterWrong, after, after / baseline);
        exitCode = wrong + afterWrong ? 1 : 0;
    }
    engine::DebugLogInit(false, 0);
    engine::DebugLogSetFilePathForTest(nullptr);
    engine::DebugLogSetSemaphoreNameForTest(nullptr);
    return exitCode;
}
