// Start-up of the browser against a bare host of the browser control.
//
//   browser_startup_bench.exe [runs]
//
// Baseline: this program started as a bare host (it only hosts the browser control and
// navigates to about:blank), from process start to the end of that navigation. Measured: a run
// file of Quillmarsh whose home page is an ASP page, from process start to the page served (the
// page writes a file; its appearance is the moment). Both are medians of warm runs, measured in
// the same run; the browser's fixed splash pause is stated apart and subtracted. Then WM_CLOSE
// to the end of the process.
#include "OleContainer.h"
#include "RunFileSupport.h"

#include <exdisp.h>
#include <exdispid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace runfile;

namespace {

const char kBareDone[] = "Quillmarsh bench bare host done";
const DWORD kSplashPauseMs = 1000;  // the browser's own pause while its splash is up

// The bare host: the control in a window, about:blank, then the end of that navigation.
int BareHost() {
    ScopedCoInit com;
    HWND window = ::CreateWindowExA(0, "STATIC", "bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                    nullptr, nullptr, nullptr);
    ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, window, reinterpret_cast<HMENU>(1),
                      nullptr, nullptr);
    COleControlSite* site = CreateControlAtPlaceholder(window, 1, CLSID_WebBrowser);
    if (!site) return 3;
    bool done = false;
    auto* sink = new CEventSink(DIID_DWebBrowserEvents2, [&](DISPID id, DISPPARAMS*) {
        if (id == DISPID_NAVIGATEERROR || id == DISPID_DOCUMENTCOMPLETE) done = true;
    });
    site->ConnectEvents(DIID_DWebBrowserEvents2, sink);
    ComPtr<IWebBrowser2> browser;
    site->QueryControl(browser.put());
    ScopedBstr url(L"about:blank");
    VARIANT missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    browser->Navigate(url.get(), &missing, &missing, &missing, &missing);
    DWORD start = ::GetTickCount();
    while (!done && ::GetTickCount() - start < 30000) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        if (!done) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    ScopedHandle event(::OpenEventA(EVENT_MODIFY_STATE, FALSE, kBareDone));
    if (event) ::SetEvent(event.get());
    browser.reset();
    site->Destroy();
    site->Release();
    sink->Release();
    ::DestroyWindow(window);
    return done ? 0 : 4;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--bare") return BareHost();
    int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 11;
    if (!RegisterEngine(true)) {
        std::fprintf(stderr, "cannot register the engine\n");
        return 1;
    }
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof self);
    TempFolder site("bench-site"), temp("bench-temp");
    const std::string title = "QmBench " + std::to_string(::GetCurrentProcessId());
    WriteFile(site / "index.asp",
              "<% Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
              "p = Request.ServerVariables(\"PATH_TRANSLATED\")\r\n"
              "fso.CreateTextFile(Left(p, InStrRev(p, \"\\\")) & \"served.txt\", True).Close %>served");
    formats::BrowserSettings settings;
    settings.title = title;
    settings.urlType = 2;
    settings.home = "index.asp";
    const std::string program = site / "quillmarsh-bench.exe";
    MakeRunFile(program, {{"ini.ini", SettingsText(settings, BrowserVersion())}, {"crc", ""}});

    std::vector<double> bare, browser, closing;
    ScopedHandle bareDone(::CreateEventA(nullptr, TRUE, FALSE, kBareDone));
    // One cold round of each first: the timed rounds are warm.
    for (int round = -1; round < runs; ++round) {
        ::ResetEvent(bareDone.get());
        double t0 = Now();
        {
            Process p(self, "--bare", temp.Path());
            if (::WaitForSingleObject(bareDone.get(), 30000) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "the bare host did not finish\n");
                return 1;
            }
            if (round >= 0) bare.push_back(Now() - t0);
            p.Wait(30000, nullptr);
        }

        ::DeleteFileA((site / "served.txt").c_str());
        t0 = Now();
        Process p(program, "", temp.Path());
        while (!FileExists(site / "served.txt") && Now() - t0 < 30000) ::Sleep(1);
        double served = Now() - t0;
        HWND window = p.WaitForWindow(title, "#32770", 30000);
        if (!FileExists(site / "served.txt") || !window) {
            std::fprintf(stderr, "the browser did not serve its home page\n");
            return 1;
        }
        double c0 = Now();
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        DWORD code = 1;
        if (!p.Wait(30000, &code) || code != 0) {
            std::fprintf(stderr, "the browser did not end cleanly\n");
            return 1;
        }
        if (round >= 0) {
            browser.push_back(served);
            closing.push_back(Now() - c0);
        }
    }
    RegisterEngine(false);

    double b = Median(bare), q = Median(browser), c = Median(closing);
    double qNoPause = q - kSplashPauseMs;
    std::printf("runs: %d warm (after one cold round of each)\n", runs);
    std::printf("bare host, process start to about:blank navigated: median %.0f ms\n", b);
    std::printf("Quillmarsh, process start to the ASP home page served: median %.0f ms, of which %lu ms is the "
                "splash pause\n",
                q, static_cast<unsigned long>(kSplashPauseMs));
    std::printf("ratio without the pause: %.2f (%.0f ms / %.0f ms; bound 2.00)\n", qNoPause / b, qNoPause, b);
    std::printf("WM_CLOSE to process end: median %.0f ms (bound 1000 ms)\n", c);
    return 0;
}
