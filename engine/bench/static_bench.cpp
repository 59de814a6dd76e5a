// Static file delivery through the system's url handling, measured against a floor: a minimal
// protocol handler of this program that answers the same bytes from memory. Both run in the
// same process, through the same client, one after the other, so that the ratio shows what
// the engine adds to urlmon's own cost.
//
//   static_bench [rounds]
#include <windows.h>
#include <urlmon.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"
#include "TestSupport.h"
#include "MemoryProtocol.h"
#include "UrlmonClient.h"

namespace {

const size_t kLargeSize = 20u << 20;
const size_t kSmallSize = 2048;
const int kSmallCount = 1000;

const CLSID kFloorClsid = {0x5e1d0b7a, 0x3c2f, 0x4f0e, {0x9a, 0x11, 0x42, 0x6b, 0x1c, 0x7d, 0x0e, 0x21}};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

struct Figures {
    double largeMBs = 0;
    double smallPerSecond = 0;
    bool ok = true;
};

// One measurement of both loads through whatever handler is registered now.
Figures Measure(const std::map<std::wstring, std::string>& files, int largeRepeats) {
    Figures f;
    const std::string& large = files.at(L"http://home/large.png");
    LARGE_INTEGER t0, t1;
    ::QueryPerformanceCounter(&t0);
    for (int i = 0; i < largeRepeats; ++i) {
        const enginetest::FetchResult r = enginetest::Fetch("http://home/large.png");
        if (r.stopResult != S_OK || r.data.size() != large.size()) f.ok = false;
    }
    ::QueryPerformanceCounter(&t1);
    f.largeMBs = largeRepeats * (kLargeSize / 1048576.0) / Seconds(t0, t1);

    ::QueryPerformanceCounter(&t0);
    for (int i = 0; i < kSmallCount; ++i) {
        char url[64];
        sprintf(url, "http://home/small/f%04d.gif", i);
        const enginetest::FetchResult r = enginetest::Fetch(url);
        if (r.stopResult != S_OK || r.data.size() != kSmallSize) f.ok = false;
    }
    ::QueryPerformanceCounter(&t1);
    f.smallPerSecond = kSmallCount / Seconds(t0, t1);
    return f;
}


// The file calls no request for a file on disk can do without, alone, for the same small files:
// the handler's open, size and read, and urlmon's own open of the file named to it. The floor
// plus these calls bounds the ratio any handler that reads the disk could reach here.
double FileCallsPerSecond(const std::string& folder) {
    char bytes[kSmallSize];
    LARGE_INTEGER t0, t1;
    ::QueryPerformanceCounter(&t0);
    for (int i = 0; i < kSmallCount; ++i) {
        char name[64];
        sprintf(name, "\\f%04d.gif", i);
        const std::string path = folder + name;
        ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        const DWORD size = ::GetFileSize(file.get(), nullptr);
        DWORD got = 0;
        ::ReadFile(file.get(), bytes, size < sizeof bytes ? size : sizeof bytes, &got, nullptr);
        ScopedHandle again(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
    }
    ::QueryPerformanceCounter(&t1);
    return kSmallCount / Seconds(t0, t1);
}

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 3;
    const int largeRepeats = 5;
    ScopedCoInit com(COINIT_APARTMENTTHREADED);

    // The site on disk for the engine, the same bytes in memory for the floor.
    enginetest::TempFolder site;
    std::map<std::wstring, std::string> files;
    files[L"http://home/large.png"] = Pattern(kLargeSize, 1);
    enginetest::WriteFileBytes(site.file("large.png"), files[L"http://home/large.png"]);
    ::CreateDirectoryA(site.file("small").c_str(), nullptr);
    for (int i = 0; i < kSmallCount; ++i) {
        char name[64];
        sprintf(name, "f%04d.gif", i);
        const std::string bytes = Pattern(kSmallSize, 100 + i);
        enginetest::WriteFileBytes(site.file("small\\") + name, bytes);
        files[L"http://home/small/" + std::wstring(name, name + strlen(name))] = bytes;
    }

    HMODULE library = ::LoadLibraryA(enginetest::EngineDllPath().c_str());
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto getClassObject =
        library ? reinterpret_cast<GetClassObjectFn>(::GetProcAddress(library, "DllGetClassObject")) : nullptr;
    ComPtr<IClassFactory> engineFactory;
    if (!getClassObject || FAILED(getClassObject(CLSID_ASPProtocol, IID_IClassFactory, engineFactory.put_void()))) {
        fprintf(stderr, "Cannot load the engine library %s\n", enginetest::EngineDllPath().c_str());
        return 1;
    }
    {
        ComPtr<IQuillmarshProtocolHandler> handler;
        engineFactory->CreateInstance(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
        const std::wstring home(site.path().begin(), site.path().end());
        handler->put_HomeDir(ScopedBstr(home.c_str()).get());
    }
    benchsupport::MemoryFactory floorFactory(&files);
    const benchsupport::HeldBinding heldBinding;

    // Rounds alternate between the two handlers; the best round of each counts.
    Figures floorBest, engineBest;
    double callsBest = 0;
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        Figures floor, engine;
        {
            enginetest::ScopedHttpNamespace ns(&floorFactory, kFloorClsid);
            floor = Measure(files, largeRepeats);
        }
        {
            enginetest::ScopedHttpNamespace ns(engineFactory.get(), CLSID_ASPProtocol);
            engine = Measure(files, largeRepeats);
        }
        ok = ok && floor.ok && engine.ok;
        const double callsPerSecond = FileCallsPerSecond(site.file("small"));
        if (callsPerSecond > callsBest) callsBest = callsPerSecond;
        if (floor.largeMBs > floorBest.largeMBs) floorBest.largeMBs = floor.largeMBs;
        if (floor.smallPerSecond > floorBest.smallPerSecond) floorBest.smallPerSecond = floor.smallPerSecond;
        if (engine.largeMBs > engineBest.largeMBs) engineBest.largeMBs = engine.largeMBs;
        if (engine.smallPerSecond > engineBest.smallPerSecond) engineBest.smallPerSecond = engine.smallPerSecond;
        printf("round %d: 20 MB file  engine %7.1f MB/s   floor %7.1f MB/s\n", round + 1, engine.largeMBs,
               floor.largeMBs);
        printf("round %d: 2 KB files  engine %7.0f req/s  floor %7.0f req/s  ratio %.2f  file calls alone %7.0f/s\n",
               round + 1, engine.smallPerSecond, floor.smallPerSecond, engine.smallPerSecond / floor.smallPerSecond,
               callsPerSecond);
    }
    printf("\nstatic delivery through urlmon, best of %d rounds\n", rounds);
    printf("  20 MB file:      %7.1f MB/s   floor %7.1f MB/s   ratio %.2f (target 0.80)\n", engineBest.largeMBs,
           floorBest.largeMBs, engineBest.largeMBs / floorBest.largeMBs);
    printf("  1000 x 2 KB:     %7.0f req/s  floor %7.0f req/s  ratio %.2f (target 0.50)\n", engineBest.smallPerSecond,
           floorBest.smallPerSecond, engineBest.smallPerSecond / floorBest.smallPerSecond);
    // Time per request: a handler that only made the file calls would take the floor's plus theirs.
    const double floorOnly = 1 / floorBest.smallPerSecond, withCalls = floorOnly + 1 / callsBest;
    printf("  floor + file calls: %6.0f req/s  ratio %.2f (the bound for a handler that reads the disk)\n",
           1 / withCalls, floorOnly / withCalls);
    if (!ok) printf("  WARNING: some requests did not deliver their bytes\n");
    engineFactory.reset();
    return ok ? 0 : 2;
}
