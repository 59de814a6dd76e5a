// A kiosk's day of navigations: the browser control, hosted with the browser program's own
// control-site manager and bound to the engine library as the browser program binds it,
// navigates to the site's pages many times; the engine's working folder must stay bounded. Per
// block of 1,000 navigations it prints the block's time as a ratio against the second block
// (the first one warms up) and the files in the working folder (at the block's end and the
// most seen, sampled every 10 navigations; the page cache may hold up to 50 of them). With
// "/debug" the engine logs, and the bind flags of the control's requests are printed from the
// log at the end.
//
//   browser_navigation_bench [navigations] [/debug]
#include "BrowserHost.h"
#include "OleContainer.h"
#include "RunFileSupport.h"

#include <exdisp.h>
#include <exdispid.h>
#include <urlmon.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "Fennoway2Lib.h"

using namespace runfile;

namespace {

const int kBlock = 1000;
const char kLogFile[] = "C:\\Quillmarsh.log";

double Now() {
    LARGE_INTEGER f, c;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// Files below `folder`, in its sub-folders too (the engine's working folder is one of them).
int FilesBelow(const std::string& folder) {
    int count = 0;
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, "..")) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            count += FilesBelow(folder + "\\" + found.cFileName);
        else
            ++count;
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return count;
}

// The bind flags of every request the engine logged, with how often each came.
void PrintBindFlags() {
    std::map<std::string, int> seen;
    FILE* log = fopen(kLogFile, "rb");
    if (!log) {
        printf("no engine log at %s\n", kLogFile);
        return;
    }
    char line[2048];
    const char marker[] = "Request Bindinfo operation: ";
    while (fgets(line, sizeof line, log)) {
        const char* at = strstr(line, marker);
        if (!at) continue;
        std::string flags = at + sizeof marker - 1;
        flags = flags.substr(0, flags.find(','));
        ++seen[flags];
    }
    fclose(log);
    printf("bind flags of the control's requests (count):\n");
    for (const auto& s : seen) {
        const unsigned long value = strtoul(s.first.c_str(), nullptr, 16);
        printf("  %s (%d)%s\n", s.first.c_str(), s.second, value & BINDF_NEEDFILE ? " NEEDFILE" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int navigations = 10000;
    bool debug = false;
    for (int i = 1; i < argc; ++i) {
        if (!_stricmp(argv[i], "/debug"))
            debug = true;
        else
            navigations = std::max(1, atoi(argv[i]));
    }
    if (debug) ::DeleteFileA(kLogFile);

    TempFolder site("nav-site"), work("nav-work");
    WriteFile(site / "page.asp", "<html><% For i = 1 To 3 %><%= i %><% Next %></html>");
    WriteFile(site / "other.asp", "<html><%= Request.QueryString(\"n\") %></html>");
    // The library makes its working folder below ASPTEMP when it loads.
    _putenv(("ASPTEMP=" + work.Path()).c_str());

    ScopedCoInit com;
    HMODULE engine = ::LoadLibraryA(QM_ENGINE_DLL);
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto get = engine ? reinterpret_cast<GetClassObject>(::GetProcAddress(engine, "DllGetClassObject")) : nullptr;
    ComPtr<IClassFactory> factory;
    if (!get || FAILED(get(CLSID_ASPProtocol, IID_IClassFactory, factory.put_void()))) {
        fprintf(stderr, "cannot load the engine library\n");
        return 1;
    }
    // Bound as the browser binds it: the namespace with its patterns, then the server values.
    ComPtr<IInternetSession> session;
    const wchar_t* patterns[] = {L"disk-*", L"network-*", L"home"};
    if (FAILED(::CoInternetGetSession(0, session.put(), 0)) ||
        FAILED(session->RegisterNameSpace(factory.get(), CLSID_ASPProtocol, L"http", 3, patterns, 0))) {
        fprintf(stderr, "cannot register the namespace\n");
        return 1;
    }
    {
        ComPtr<IQuillmarshProtocolHandler> handler;
        factory->CreateInstance(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
        const std::wstring home(site.Path().begin(), site.Path().end());
        if (!handler || FAILED(handler->put_HomeDir(ScopedBstr((home + L"\\").c_str()).get()))) {
            fprintf(stderr, "cannot set the home folder\n");
            return 1;
        }
        handler->put_AllowUI(0);
        handler->put_Cache(1);
        handler->put_CacheMaxFiles(50);
    }

    // The program's own control-site manager, as the browser installs it.
    browser::CExternalDispatch external;
    browser::HostPolicy policy;
    policy.external = &external;
    browser::CHostOccManager manager(policy);
    AfxEnableControlContainer(&manager);
    HWND window = ::CreateWindowExA(0, "STATIC", "navigation bench", WS_POPUP | WS_VISIBLE, 0, 0, 400,
                                    300, nullptr, nullptr, nullptr, nullptr);
    ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, window, reinterpret_cast<HMENU>(1),
                      nullptr, nullptr);
    HRESULT hosted = E_FAIL;
    COleControlSite* control = CreateControlAtPlaceholder(window, 1, CLSID_WebBrowser, &hosted);
    if (!control) {
        fprintf(stderr, "cannot host the browser control (0x%08lX)\n", static_cast<unsigned long>(hosted));
        return 1;
    }
    // The control ends each navigation of a served page with NavigateError (it has no
    // document class for it) or, where it can show the page, DocumentComplete.
    bool done = false;
    auto* sink = new CEventSink(DIID_DWebBrowserEvents2, [&](DISPID id, DISPPARAMS*) {
        if (id == DISPID_NAVIGATEERROR || id == DISPID_DOCUMENTCOMPLETE) done = true;
    });
    control->ConnectEvents(DIID_DWebBrowserEvents2, sink);
    ComPtr<IWebBrowser2> browser;
    control->QueryControl(browser.put());

    printf("%d navigations, page cache on (50 files): block, seconds, ratio to block 2, "
           "files at end / most\n", navigations);
    double second = 0, last = 0;
    int mostEver = 0, failures = 0;
    for (int block = 0; block * kBlock < navigations; ++block) {
        int most = 0;
        const double start = Now();
        for (int i = block * kBlock; i < std::min(navigations, (block + 1) * kBlock); ++i) {
            // Mostly one page again and again, as a kiosk's start page; every third a page
            // with a query of its own.
            const std::string url =
                i % 3 ? "http://home/page.asp" : "http://home/other.asp?n=" + std::to_string(i);
            ScopedBstr target(std::wstring(url.begin(), url.end()).c_str());
            VARIANT missing;
            missing.vt = VT_ERROR;
            missing.scode = DISP_E_PARAMNOTFOUND;
            done = false;
            browser->Navigate(target.get(), &missing, &missing, &missing, &missing);
            const DWORD begin = ::GetTickCount();
            while (!done && ::GetTickCount() - begin < 30000) {
                MSG msg;
                while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageA(&msg);
                }
                if (!done) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            }
            if (!done) ++failures;
            if (i % 10 == 0) most = std::max(most, FilesBelow(work.Path()));
        }
        last = Now() - start;
        if (block == 1) second = last;
        const int files = FilesBelow(work.Path());
        mostEver = std::max({mostEver, most, files});
        printf("  %2d  %6.2f s  %5.2f   %4d / %4d\n", block + 1, last, second > 0 ? last / second : 1.0, files,
               std::max(most, files));
        fflush(stdout);
    }
    if (second > 0) printf("  last block / second block = %.2f\n", last / second);
    printf("  most files in the working folder: %d; navigations that did not end: %d\n", mostEver, failures);

    browser.reset();
    control->Destroy();
    control->Release();
    sink->Release();
    ::DestroyWindow(window);
    AfxEnableControlContainer(nullptr);
    session->UnregisterNameSpace(factory.get(), L"http");
    factory.reset();
    if (debug) PrintBindFlags();
    return failures ? 1 : 0;
}
