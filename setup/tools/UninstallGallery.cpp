// Shows Uninstall's dialogs and its progress window with a report in one language and one
// resolution and saves a picture of each as a .bmp file, so that a person can look at them
// (scripts/screenshots-setup.sh).
//   uninstall_gallery.exe en|pl <dpi> <output folder>
#include "GalleryShots.h"
#include "SetupText.h"
#include "UninstallDialogs.h"
#include "res/uninstall_resource.h"

#include "UiLanguage.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Gallery : public CWinApp {
public:
    bool InitInstance() override {
        if (__argc < 4) {
            std::fprintf(stderr, "usage: uninstall_gallery en|pl dpi folder\n");
            exitCode_ = 2;
            return false;
        }
        bool polish = std::string(__argv[1]) == "pl";
        LANGID language = polish ? kLangPolish : kLangEnglish;
        SetUiLanguage(language);
        ::SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
        SetScreenDpi(std::atoi(__argv[2]));
        g_outDir = __argv[3];
        g_suffix = std::string("-") + __argv[1] + "-" + __argv[2];

        Capture("uninstall-info", IDOK);
        CUninstallInfoDlg().DoModal();
        Capture("uninstall-confirm", IDNO);
        CConfirmRemoveDlg(polish ? "Sklep" : "Shop").DoModal();
        Capture("uninstall-message", IDOK);
        UninstallMessage(LoadLangString(IDS_ALREADY_RUNNING), 32513);

        // The report of a removal with two lines that could not be undone.
        const std::string f = polish ? "C:\\Program Files\\Sklep\\" : "C:\\Program Files\\Shop\\";
        const std::string key = std::string("HKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\\") + (polish ? "Sklep" : "Shop");
        CUninstallDlg window;
        if (!window.Open(polish ? "Sklep" : "Shop")) {
            exitCode_ = 1;
            return false;
        }
        const std::pair<int, std::string> lines[] = {
            {17, key + "\\Language"}, {17, key + "\\InstallDir"}, {15, key}, {11, "Qm Test Driver"},
            {13, f + "shopfix.dll"}, {9, "C:\\users\\Public\\Desktop\\Shop.lnk"}, {7, f + "uninstall.exe"},
            {7, f + "shopfix.dll"}, {7, f + "site\\default.asp"}, {6, f + "site\\img\\logo.gif"},
            {5, f + "site\\img\\"}, {3, f + "site\\"}, {5, f}, {18, ""}};
        for (const auto& [message, arg] : lines) window.Report(LoadWithArg(message, arg));
        window.EndReport();
        // As a person sees the report: the removal has ended and Close is enabled.
        window.EndRemoval();
        Capture("uninstall-progress", IDCANCEL);
        window.WaitForClose();
        exitCode_ = g_failures ? 1 : 0;
        return false;
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Gallery app;
    return app.Main();
}
