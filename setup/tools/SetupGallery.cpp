// Shows every step and dialog of Setup in one language and one resolution and saves a
// picture of each as a .bmp file, so that a person can look at them
// (scripts/screenshots-setup.sh).
//   setup_gallery.exe en|pl <dpi> <output folder>
#include "SetupDialogs.h"
#include "SetupPages.h"
#include "SetupStrings.h"
#include "SetupText.h"
#include "SetupWizard.h"
#include "TestPackage.h"
#include "GalleryShots.h"
#include "OutputWnd.h"

#include "Administrator.h"
#include "UiLanguage.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

namespace {

// Thirty numbered CRLF lines, so the licence step has a long text to show.
std::string LicenceText() {
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += std::to_string(i) + ". The licensee may install and use the program on one computer.\r\n";
    return text;
}

class Gallery : public CWinApp {
public:
    // All pictures are taken inside this call through the modal loops it runs; it returns false on
    // every path and leaves the outcome in exitCode_: 2 for too few arguments, 1 when the wizard
    // cannot start or a picture was not written, else 0.
    bool InitInstance() override {
        // __argc counts the program itself, so three arguments are needed.
        if (__argc < 4) {
            std::fprintf(stderr, "usage: setup_gallery en|pl dpi folder\n");
            exitCode_ = 2;
            return false;
        }
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        // Any language other than pl gives the English package, language 0 in the script.
        bool polish = std::string(__argv[1]) == "pl";
        SetScreenDpi(std::atoi(__argv[2]));
        g_outDir = __argv[3];
        // For pl at 144 dpi the suffix is -pl-144, so the first picture becomes
        // 1-intro-pl-144.bmp.
        g_suffix = std::string("-") + __argv[1] + "-" + __argv[2];

        // A small package whose script chooses the language and carries a licence and two
        // icons for the program (the icon files built beside this program).
        char self[MAX_PATH] = {};
        ::GetModuleFileNameA(nullptr, self, MAX_PATH);
        // The two icon files are read from the folder of this executable.
        std::string here = FolderPart(self);
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        std::string package = std::string(temp) + "setup-gallery.exe";
        std::string script = std::string("[setup]\r\ntitle=Shop\r\nlanguage=") + (polish ? "1" : "0") +
                             "\r\ninstalldir=<PROGRAM FILES>\\<PROJECT NAME>\\\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n"
                             "[setup]\r\nlicence=1\r\nicon1=2\r\nicon2=3\r\n";
        BuildPackage(package, "MZ",
                     {{"index.asp", std::string(300000, 'x')},
                      {".licence", LicenceText()},
                      {"first.ico", ReadWhole(here + "program3.ico")},
                      {"second.ico", ReadWhole(here + "other2.ico")}},
                     script);
        SetAdministratorCheck([] { return true; });
        SetupWizard wizard;
        bool started = wizard.Start(package);
        // The temporary package is removed before failing with 1.
        if (!started) {
            ::DeleteFileA(package.c_str());
            exitCode_ = 1;
            return false;
        }

        // Each Capture is queued before the DoModal it pictures, since the shot's timer only fires
        // inside that modal loop; the button given is pressed after the picture to close the step.
        Capture("1-intro", IDC_NEXT);
        CSetupIntroPage(wizard).DoModal();
        Capture("2-licence", IDCANCEL);
        // Taken on the window active 600 ms after Cancel on the licence step, then closed with OK.
        Capture("exit", IDOK);
        CSetupLicencePage(wizard).DoModal();
        Capture("3-destination", IDC_BACK);
        CSetupDestinationPage(wizard).DoModal();
        Capture("4-install", IDC_BACK);
        CSetupInstallPage(wizard).DoModal();
        // The step's console after an installation's long lines: they fill its width and are
        // broken between words only.
        Capture("4-install-report", IDC_BACK, [](HWND page) {
            // The child window titled Outputwnd; when the cast yields no COutputWnd, the page is
            // pictured unchanged.
            auto* console = dynamic_cast<COutputWnd*>(CWnd::FromHandle(::FindWindowExA(page, nullptr, nullptr, "Outputwnd")));
            if (!console) return;
            const std::string folder = "C:\\Program Files\\Garden Shop\\";
            console->AddLine(LoadLangString(IDS_INSTALL_STARTED));
            // Each line is the quote text, the folder, the file name and the extracted text; the
            // middle name is long.
            for (const char* file : {"index.asp", "img\\plant-in-the-spring-garden.png", "style.css"})
                console->AddLine(LoadLangString(IDS_FILE_QUOTE) + folder + file + LoadLangString(IDS_EXTRACTED));
            console->AddLine(LoadLangString(IDS_INSTALL_SUCCESS));
        });
        // The install step is shown a second time for the report picture, after 4-install left the
        // first through Back.
        CSetupInstallPage(wizard).DoModal();
        Capture("5-icons", IDCANCEL);
        Capture("exit-from-icons", IDOK);
        CSetupIconsPage(wizard).DoModal();
        ::DeleteFileA(package.c_str());

        // The messages follow after the package is deleted; each is closed with the button of its
        // Capture.
        Capture("message", IDOK);
        SetupMessage(LoadLangString(IDS_TOO_LITTLE_SPACE), 32515, LoadLangString(IDS_INVALID_INPUT));
        Capture("root-message", IDOK);
        SetupMessage(LoadLangString(IDS_DRIVE_ROOT), 32515, LoadLangString(IDS_INVALID_INPUT));
        Capture("icon-message", IDOK);
        SetupMessage(ReplaceAll(LoadLangString(IDS_ICON_NOT_STAMPED_ERROR), "%X", "78"), 32515);
        Capture("another-running", IDOK);
        SetupMessage(LoadLangString(IDS_ANOTHER_RUNNING), 32515);
        Capture("path-too-long", IDOK);
        SetupMessage(ReplaceAll(LoadLangString(IDS_PATH_TOO_LONG), "%s",
                                "C:\\Program Files\\Garden Shop\\site\\images\\products\\catalogue\\2024\\spring\\"
                                "large-photo-of-the-week-in-the-garden.jpg"),
                     32515, LoadLangString(IDS_INVALID_INPUT));
        std::vector<std::string> files;
        // Fourteen paths, page1.asp to page14.asp, for a long list in the not-whole message.
        for (int i = 1; i <= 14; ++i) files.push_back("C:\\Program Files\\Garden Shop\\site\\page" + std::to_string(i) + ".asp");
        Capture("not-whole", IDOK);
        SetupMessage(LoadLangString(IDS_NOT_WHOLE) + SetupWizard::FileListText(files, "\r\n"), 32515);
        Capture("not-restored", IDOK);
        // Only the first two of those paths.
        SetupMessage(SetupWizard::NotRestoredText({files[0], files[1]}), 32515);
        Capture("steps-failed", IDOK);
        // The steps-failed text gets a list of three filled step descriptions, joined by CRLF.
        SetupMessage(ReplaceAll(LoadLangString(IDS_STEPS_FAILED), "%s",
                                SetupWizard::FileListText({ReplaceAll(LoadLangString(IDS_STEP_REGISTRATION), "%s",
                                                                      "C:\\Program Files\\Garden Shop\\Fennoway2.dll"),
                                                           ReplaceAll(LoadLangString(IDS_STEP_SOURCE), "%s", "GardenShop"),
                                                           ReplaceAll(LoadLangString(IDS_STEP_EXTRA), "%s",
                                                                      "C:\\Program Files\\Garden Shop\\driver.exe")},
                                                          "\r\n")),
                     32515);
        Capture("folders-kept", IDOK);
        SetupMessage(LoadLangString(IDS_CHANGES_UNDONE) +
                         SetupWizard::KeptFoldersText({"C:\\Program Files\\Garden Shop\\site\\img"}),
                     32516);
        Capture("removal-finished", IDOK);
        SetupMessage(ReplaceAll(LoadLangString(IDS_REMOVAL_FINISHED), "%s", "Garden Shop"), 32516);
        Capture("removal-not-finished", IDOK);
        SetupMessage(ReplaceAll(LoadLangString(IDS_REMOVAL_NOT_FINISHED), "%s", "Garden Shop"), 32515);
        Capture("question", IDNO);
        SetupQuestion(LoadLangString(IDS_FOLDER_NOT_EMPTY));
        Capture("retry", IDNO);
        // The file name sits between the start and the end of the retry text.
        CRetryDlg(LoadLangString(IDS_CANNOT_CREATE_RETRY) + "default.asp" + LoadLangString(IDS_CANNOT_CREATE_RETRY_END))
            .DoModal();
        Capture("overwrite", IDNO);
        // A long path in the overwrite question.
        COverwriteDlg("C:\\Program Files\\Shop\\site\\images\\products\\catalogue\\2024\\spring\\large-photo-of-the-week.jpg")
            .DoModal();
        // Any picture that could not be written makes the run end with 1.
        exitCode_ = g_failures ? 1 : 0;
        return false;
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Gallery app;
    return app.Main();
}
