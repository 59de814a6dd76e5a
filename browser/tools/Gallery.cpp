// Shows the browser's splash, about box, server settings page and main window in one language
// and one resolution and saves a picture of each as a .bmp file, for a person to look at
// (scripts/screenshots-browser.sh).
//   browser_gallery.exe en|pl <dpi> <output folder>
#include "BrowserContext.h"
#include "BrowserDialogs.h"
#include "BrowserHost.h"
#include "QuillmarshDlg.h"
#include "ServerPage.h"
#include "WindowLayout.h"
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
// Counts failed saves, layout mismatches and main windows that could not be created; any count
// above zero makes the exit code 1.
int g_failures = 0;

// Lets the window paint, then saves it.
void Capture(HWND hwnd, const char* name) {
    ::ShowWindow(hwnd, SW_SHOW);
    // Five rounds of redraw, message draining and a 100 ms sleep give the dialog, its child
    // controls and the embedded browser about half a second to paint before the picture is taken.
    for (int i = 0; i < 5; ++i) {
        ::RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        CWinApp::DrainMessages();
        ::Sleep(100);
    }
    // Each picture goes to the output folder as name, language and dpi joined by dashes; for
    // example, folder "out", language "pl", dpi "120" and name "about" give out\about-pl-120.bmp.
    std::string path = g_outDir + "\\" + name + g_suffix + ".bmp";
    // A save that fails is reported on stderr and counted, and the remaining shots still run.
    if (!SaveWindow(hwnd, path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failures;
    }
}

// The window's parts stand where its layout puts them at this resolution: the same table the
// tests check, measured here at 96 and 120 dpi.
void CheckLayout(CQuillmarshDlg* window, const char* name) {
    // The expected rectangles come from ComputeLayout applied to the window's own measurements, so
    // this compares where the controls really stand with where that layout puts them.
    LayoutRects want = ComputeLayout(window->MeasureLayout());
    struct Part {
        HWND hwnd;
        bool shown;
        RECT rect;
    };
    // Only the close button is checked against the first window-button rectangle, and the browser
    // control is always expected to be shown.
    const Part parts[] = {{::GetDlgItem(window->hwnd(), IDC_TOOLBAR), want.toolbarShown, want.toolbar},
                          {::GetDlgItem(window->hwnd(), IDC_ANIMATION), want.animationShown, want.animation},
                          {::GetDlgItem(window->hwnd(), IDC_ADDRESS_LABEL), want.addressShown, want.label},
                          {::GetDlgItem(window->hwnd(), IDC_STATUS_LINE), want.statusShown, want.status},
                          {::GetDlgItem(window->hwnd(), IDC_CLOSE_BUTTON), want.windowButtonsShown, want.windowButtons[0]},
                          {::GetDlgItem(window->hwnd(), IDC_EXPLORER), true, want.browser}};
    for (const Part& part : parts) {
        // A control missing from the dialog, or one the layout hides, is skipped rather than
        // compared.
        if (!part.hwnd || !part.shown) continue;
        RECT r{};
        ::GetWindowRect(part.hwnd, &r);
        ::MapWindowPoints(nullptr, window->hwnd(), reinterpret_cast<POINT*>(&r), 2);
        if (!::EqualRect(&r, &part.rect)) {
            std::fprintf(stderr, "%s%s: control %d at %ld,%ld,%ld,%ld, laid out for %ld,%ld,%ld,%ld\n", name,
                         g_suffix.c_str(), ::GetDlgCtrlID(part.hwnd), r.left, r.top, r.right, r.bottom,
                         part.rect.left, part.rect.top, part.rect.right, part.rect.bottom);
            ++g_failures;
        }
    }
}

class Gallery : public CWinApp {
public:
    // Does all the work here and always returns false, with the result left in exitCode_: 2 for
    // too few arguments, otherwise 1 when anything failed and 0 when nothing did.
    bool InitInstance() override {
        if (__argc < 4) {
            std::fprintf(stderr, "usage: browser_gallery en|pl dpi folder\n");
            exitCode_ = 2;
            return false;
        }
        // Any first argument other than "pl" gives English, while the raw argument text still goes
        // into the file suffix.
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
            // Fixed values, so every run shows the same settings on the page.
            values.server.timeout = 90;
            values.server.cacheMaxFiles = 200;
            values.server.cacheMaxKbytes = 10240;
            values.homeFolder = "C:\\Marsh Guide";
            values.homePage = "index.asp";
            CQuillmarshServerPage page(values);
            if (page.Create(nullptr)) {
                // LB_SETCURSEL does not notify the parent, so the LBN_SELCHANGE sent next makes
                // the page act on entry 4 as it would after a click.
                HWND list = ::GetDlgItem(page.hwnd(), IDC_SERVER_PAGES);
                ::SendMessageA(list, LB_SETCURSEL, 4, 0);
                ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_SERVER_PAGES, LBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(list));
                Capture(page.hwnd(), "server");
            }
            page.DestroyWindow();
        }

        // The main window of a run file with each kind of address field, and full screen.
        char temp[MAX_PATH] = {};
        ::GetTempPathA(sizeof temp, temp);
        // One ini file in the temp folder is rewritten for each shot and deleted once the loop
        // ends.
        std::string ini = std::string(temp) + "browser-gallery.ini";
        BrowserContext& context = Context();
        context.title = "Marsh Guide";
        context.homeFolder = "C:\\Marsh Guide\\";
        context.history = {"http://home/index.asp", "http://home/birds/heron.asp"};
        context.icon = CAboutDlg::appIcon;
        CExternalDispatch external;
        HostPolicy policy;
        policy.external = &external;
        CHostOccManager manager(policy);
        AfxEnableControlContainer(&manager);
        const char* buttons =
            "[Buttons]\r\n\tButton0=BACK\r\n\tButton1=FORWARD\r\n\tButton2=HOME\r\n\tButton3=REFRESH\r\n"
            "\tButton4=STOP\r\n\tButton5=SEARCH\r\n\tButton6=PRINT\r\n\tButton7=Birds\r\n\tUrl7=birds.asp\r\n";
        struct Shot {
            const char* name;
            const char* settings;
            bool fullScreen;
        };
        const Shot shots[] = {
            {"main", "\tUrlType=2\r\n", false},
            {"main-list", "\tUrlType=1\r\n[ListUrl]\r\n\tApp001=Marsh birds\r\n\tUrl001=birds.asp\r\n", false},
            {"main-none", "\tUrlType=0\r\n", false},
            {"main-fullscreen", "\tUrlType=2\r\n", true},
        };
        for (const Shot& shot : shots) {
            FILE* f = std::fopen(ini.c_str(), "wb");
            if (f) {
                // Each file holds a Settings section with the shot's UrlType line, then the shared
                // Buttons section; the list shot adds its ListUrl section between the two.
                std::fprintf(f, "[Settings]\r\n\tTitle=Marsh Guide\r\n%s%s", shot.settings, buttons);
                std::fclose(f);
            }
            // Read only after the file is written, so each window is built from that shot's
            // settings.
            context.settings = CSettingsReader(ini, false);
            auto* window = new CQuillmarshDlg(nullptr, false);
            if (!window->CreateModeless(8, 8, 300, 200, WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                                        0, shot.fullScreen)) {
                // Only a window that failed to be created is deleted here; a created one is ended
                // through DestroyWindow after its shot.
                delete window;
                ++g_failures;
                continue;
            }
            ::SetWindowTextA(::GetDlgItem(window->hwnd(), IDC_URL_COMBO), "http://home/index.asp");
            ::SendMessageA(::GetDlgItem(window->hwnd(), IDC_URL_LIST), CB_SETCURSEL, 0, 0);
            // Polish letters in the code page of the Polish run (1250): "Załadowano stronę".
            window->SetStatusText(polish ? "Za\xb3" "adowano stron\xea" : "Done");
            Capture(window->hwnd(), shot.name);
            // The layout is checked after the capture, once the window has been shown and painted.
            CheckLayout(window, shot.name);
            window->DestroyWindow();
        }
        ::DeleteFileA(ini.c_str());
        // The container manager is unset before the local manager and policy go out of scope.
        AfxEnableControlContainer(nullptr);
        ::DeleteObject(bitmap);
        ::CoUninitialize();
        exitCode_ = g_failures ? 1 : 0;
        return false;
    }
};

}  // namespace

// The arguments here are ignored; InitInstance reads the command line through __argc and __argv.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Gallery app;
    return app.Main();
}
