// Shows the browser's splash, about box, server settings page and main window in one language
// and one resolution and saves a picture of each as a .bmp file, for a person to look at
// (scripts/screenshots-browser.sh).
//   browser_gallery.exe en|pl <dpi> <output folder>
#include "BrowserContext.h"
#include "BrowserDialogs.h"
#include "BrowserHost.h"
#include "QuillmarshDlg.h"
#include "ServerPage.h"
#include "UiLanguage.h"
#include "WindowShot.h"
#include "res/browser_resource.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace browser;

namespace {

std::string g_outDir, g_suffix;
int g_failures = 0;

// Lets the window paint, then saves it.
void Capture(HWND hwnd, const char* name) {
    ::ShowWindow(hwnd, SW_SHOW);
    for (int i = 0; i < 5; ++i) {
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        CWinApp::DrainMessages();
        ::Sleep(100);
    }
    std::string path = g_outDir + "\\" + name + g_suffix + ".bmp";
    if (!SaveWindow(hwnd, path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failures;
    }
}

class Gallery : public CWinApp {
public:
    bool InitInstance() override {
        if (__argc < 4) {
            std::fprintf(stderr, "usage: browser_gallery en|pl dpi folder\n");
            exitCode_ = 2;
            return false;
        }
        bool polish = std::string(__argv[1]) == "pl";
        SetUiLanguageFromName(polish ? "polski" : "english");
        SetScreenDpi(std::atoi(__argv[2]));
        g_outDir = __argv[3];
        g_suffix = std::string("-") + __argv[1] + "-" + __argv[2];
        ::CoInitialize(nullptr);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS};
        ::InitCommonControlsEx(&controls);

        RECT desk{};
        ::GetClientRect(::GetDesktopWindow(), &desk);
        HBITMAP bitmap = static_cast<HBITMAP>(
            ::LoadImageA(ResourceHandle(), MAKEINTRESOURCEA(IDB_SPLASH), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        {
            CSplashDlg splash;
            if (splash.Show(bitmap, desk.right, desk.bottom)) Capture(splash.hwnd(), "splash");
            splash.DestroyWindow();
        }
        CAboutDlg::appIcon = ::LoadIconA(ResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
        {
            CAboutDlg about(nullptr);
            if (about.Create(nullptr)) Capture(about.hwnd(), "about");
            about.DestroyWindow();
        }
        {
            // Build mode's server settings page, with a default page selected.
            ServerPageValues values;
            values.server.timeout = 90;
            values.server.cacheMaxFiles = 200;
            values.server.cacheMaxKbytes = 10240;
            values.homeFolder = "C:\\Marsh Guide";
            values.homePage = "index.asp";
            CQuillmarshServerPage page(values);
            if (page.Create(nullptr)) {
                HWND list = ::GetDlgItem(page.hwnd(), IDC_SERVER_PAGES);
                ::SendMessageA(list, LB_SETCURSEL, 4, 0);
                ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SERVER_PAGES, LBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(list));
                Capture(page.hwnd(), "server");
            }
            page.DestroyWindow();
        }

        // The main window of a run file with a free-typing address field and a history.
        char temp[MAX_PATH] = {};
        ::GetTempPathA(sizeof temp, temp);
        std::string ini = std::string(temp) + "browser-gallery.ini";
        FILE* f = std::fopen(ini.c_str(), "wb");
        if (f) {
            std::fputs("[Settings]\r\n\tTitle=Marsh Guide\r\n\tUrlType=2\r\n", f);
            std::fclose(f);
        }
        BrowserContext& context = Context();
        context.settings = CSettingsReader(ini, false);
        context.title = "Marsh Guide";
        context.homeFolder = "C:\\Marsh Guide\\";
        context.history = {"http://home/index.asp", "http://home/birds/heron.asp"};
        context.icon = CAboutDlg::appIcon;
        CExternalDispatch external;
        HostPolicy policy;
        policy.external = &external;
        CHostOccManager manager(policy);
        AfxEnableControlContainer(&manager);
        auto* window = new CQuillmarshDlg(nullptr, false);
        if (window->CreateModeless(8, 8, 300, 200, WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0,
                                   false)) {
            ::SetWindowTextA(::GetDlgItem(window->hwnd(), IDC_URL_COMBO), "http://home/index.asp");
            window->SetStatusText(polish ? "Gotowe" : "Done");
            Capture(window->hwnd(), "main");
            window->DestroyWindow();
        } else {
            delete window;
            ++g_failures;
        }
        AfxEnableControlContainer(nullptr);
        ::DeleteFileA(ini.c_str());
        ::DeleteObject(bitmap);
        ::CoUninitialize();
        exitCode_ = g_failures ? 1 : 0;
        return false;
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Gallery app;
    return app.Main();
}
