// Pages that end early, all day. Per language (VBScript, then JScript): first each kind of page
// alone (500 requests each in VBScript, 50 in JScript, after 20 that make what every such page
// shares), with the committed private memory a request of that kind adds and the road its page
// takes (a script that cannot catch the failure of its first call after the end fails through
// its engine's own error road; one that could catch it leaves its run at that call); then
// `requests` of the whole mix (pages ended by Redirect then End, End then Write or Transfer then
// Write, with and without the script's own error handling, and ordinary pages), per block of
// 1,000 requests the block's time, the process's handles, threads and committed private memory,
// and at the end the memory the blocks after the second added. Goal: at most 2 MB for the
// VBScript mix, handles and threads flat, every answer right. The JScript mix runs at most
// 1,000 requests: under wine each JScript page left inside its engine keeps about 2.1 MB there,
// and more would not fit a 32-bit process.
//
// A page's output was once named to a client that needs a file before the page ran, so also
// when the page then redirected: urlmon held each such file open until the program ended. The
// engine names it with the page's data. Measured in one process, 10,000 VBScript requests of
// the mix each way (left engines closed both times), growth after the second 1,000: named
// before the page ran +2,560 KB and +2,286 handles; named with the data +1,856 KB and +0
// handles; threads +0 both ways.
//
//   ended_page_bench [requests] [vbscript | jscript]
//   ended_page_bench [most] wall
//
// The wall: a one-line JScript page that ends inside `try`, requested until an answer is wrong,
// with the free address space per 100 (the program is marked large-address-aware as the
// engine's hosts are).
//
// The engines of pages left at a call after their end were once given up instead of closed.
// Measured in one process, with outputs also named before the page ran in the old way: VBScript
// mix, 10,000 requests, growth after the second 1,000: given up +10,240 KB and +2,286 handles,
// closed +1,856 KB and +0 handles, threads +0 both ways; JScript mix, first 1,000 requests:
// about 910 MB both ways (handles 335 given up, 49 closed), since a JScript page left inside
// its engine keeps about 2.1 MB there either way.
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
#include "ScopedWin.h"
#include "ServerModule.h"
#include "SoakMix.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

using Mix = enginetest::EndedPageMix;

const int kBlock = 1000;
const int kMostJScriptRequests = 1000;
const int kPerKindWarmUp = 20;

const char* NameOf(Mix::Language language) { return language == Mix::kVBScript ? "VBScript" : "JScript"; }

// Protocol objects alive before the first request: the one that configures the engine.
LONG g_configuring = 0;

enginetest::ProcessFigures SettledFigures() {
    // The last requests' threads and protocol objects go before the figures are taken.
    enginetest::PumpUntil([] { return engine::LiveProtocolCount() <= g_configuring; }, 10000);
    return enginetest::SampleProcess();
}

// Each kind of page of the mix alone; false when a request got a wrong answer.
bool RunKinds(Mix::Language language) {
    const int kPerKind = language == Mix::kVBScript ? 500 : 50;
    printf("\n%s, each kind alone (%d requests): page, road, KB per request, handles, threads\n", NameOf(language),
           kPerKind);
    for (int kind = 0; kind < Mix::Kinds(); ++kind) {
        const Mix::Request first = Mix::Nth(language, kind);
        enginetest::ProcessFigures before;
        for (int n = 0; n < kPerKindWarmUp + kPerKind; ++n) {
            if (n == kPerKindWarmUp) before = SettledFigures();
            const int i = kind + n * Mix::Kinds();
            std::string failure;
            if (!Mix::Run(language, i, &failure)) {
                printf("  wrong answer: %s\n", failure.c_str());
                fflush(stdout);
                return false;
            }
        }
        const enginetest::ProcessFigures after = SettledFigures();
        const char* road = !first.ended ? "ordinary" : first.mayCatch ? "left at its call" : "its engine's error";
        printf("  %-34s %-20s %8.1f  %+5ld  %+3d\n", first.url.c_str() + 12, road,
               (static_cast<double>(after.privateKb) - static_cast<double>(before.privateKb)) / kPerKind,
               static_cast<long>(after.handles) - static_cast<long>(before.handles), after.threads - before.threads);
        fflush(stdout);
    }
    return true;
}

// `requests` of the mix in one language; false when a request got a wrong answer.
bool RunMix(Mix::Language language, int requests) {
    printf("\n%s, the mix: block, seconds, handles, threads, private KB\n", NameOf(language));
    const enginetest::ProcessFigures first = SettledFigures();
    printf("   0            %5lu  %3d  %7lu\n", first.handles, first.threads, first.privateKb);
    enginetest::ProcessFigures second, last;
    for (int block = 0; block * kBlock < requests; ++block) {
        const double start = benchsupport::Seconds();
        for (int i = block * kBlock; i < std::min(requests, (block + 1) * kBlock); ++i) {
            std::string failure;
            if (!Mix::Run(language, i, &failure)) {
                printf("  wrong answer: %s\n", failure.c_str());
                fflush(stdout);
                return false;
            }
        }
        last = SettledFigures();
        if (block == 1) second = last;
        printf("  %2d  %6.2f s  %5lu  %3d  %7lu\n", block + 1, benchsupport::Seconds() - start, last.handles, last.threads,
               last.privateKb);
    }
    if (requests > 2 * kBlock)
        printf("  after the second block: %+ld KB private (goal <= 2048), %+ld handles, %+d threads\n",
               static_cast<long>(last.privateKb) - static_cast<long>(second.privateKb),
               static_cast<long>(last.handles) - static_cast<long>(second.handles), last.threads - second.threads);
    printf("  the whole mix: %+ld KB private, %+ld handles, %+d threads\n",
           static_cast<long>(last.privateKb) - static_cast<long>(first.privateKb),
           static_cast<long>(last.handles) - static_cast<long>(first.handles), last.threads - first.threads);
    fflush(stdout);
    return true;
}

// The largest free block of address space and the whole free space, in MB.
void FreeAddressSpace(unsigned long* largestMb, unsigned long* totalMb) {
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    const UINT_PTR top = reinterpret_cast<UINT_PTR>(system.lpMaximumApplicationAddress);
    unsigned long long largest = 0, total = 0;
    for (UINT_PTR at = 0x10000; at < top;) {
        MEMORY_BASIC_INFORMATION info;
        if (::VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info) {
            at += 0x10000;
            continue;
        }
        if (info.State == MEM_FREE) {
            total += info.RegionSize;
            largest = std::max<unsigned long long>(largest, info.RegionSize);
        }
        const UINT_PTR next = reinterpret_cast<UINT_PTR>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    *largestMb = static_cast<unsigned long>(largest >> 20);
    *totalMb = static_cast<unsigned long>(total >> 20);
}

// A one-line JScript page that ends inside `try`, requested until its answer is wrong (at most
// `most`): how many such pages fit in the process, and what the first wrong answer said.
void RunWall(const std::string& siteFolder, int most) {
    enginetest::WriteFileBytes(siteFolder + "wall.asp", "<%@ LANGUAGE=\"JScript\" %><% try { Response.Write(\"b\");"
                                                        " Response.End(); Response.Write(\"c\"); } finally { } %>");
    enginetest::WriteFileBytes(siteFolder + "wall_after.asp", "<%= 6 * 7 %>");
    unsigned long largest = 0, total = 0;
    FreeAddressSpace(&largest, &total);
    printf("\nthe wall: a JScript page that ends inside try, until a wrong answer (at most %d)\n", most);
    printf("  free address space at the start: %lu MB (largest block %lu MB)\n", total, largest);
    fflush(stdout);
    const double start = benchsupport::Seconds();
    int served = 0;
    for (; served < most; ++served) {
        const enginetest::FetchResult r = enginetest::Fetch("http://home/wall.asp");
        if (r.stopResult != S_OK || r.data != "b") {
            printf("  request %d: result 0x%08lX, answer \"%s\"\n", served + 1, static_cast<unsigned long>(r.stopResult),
                   r.data.substr(0, 300).c_str());
            break;
        }
        if ((served + 1) % 100 == 0) {
            FreeAddressSpace(&largest, &total);
            printf("  %5d  %6.1f s  free %5lu MB (largest block %lu MB)\n", served + 1, benchsupport::Seconds() - start,
                   total, largest);
            fflush(stdout);
        }
    }
    const enginetest::FetchResult after = enginetest::Fetch("http://home/wall_after.asp");
    printf("  served %d such pages; then an ordinary page: result 0x%08lX, answer \"%s\"\n", served,
           static_cast<unsigned long>(after.stopResult), after.data.substr(0, 300).c_str());
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? atoi(argv[1]) : 10000;
    const std::string only = argc > 2 ? argv[2] : "";
    benchsupport::BenchModule module;
    benchsupport::BenchSite site;
    const Mix mix(site.path());
    g_configuring = engine::LiveProtocolCount();
    if (only == "wall") {
        RunWall(site.path(), requests);
        return 0;
    }
    bool ok = true;
    // Each run goes on after a wrong answer of another.
    for (auto language : {Mix::kVBScript, Mix::kJScript}) {
        if (!only.empty() && only != (language == Mix::kVBScript ? "vbscript" : "jscript")) continue;
        ok = RunKinds(language) && ok;
        ok = RunMix(language, language == Mix::kJScript ? std::min(requests, kMostJScriptRequests) : requests) && ok;
    }
    return ok ? 0 : 1;
}
