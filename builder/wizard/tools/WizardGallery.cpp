// Shows each of the wizard's ten pages in one language and one resolution and saves a picture
// of each as a .bmp file, so that a person can look at them (scripts/screenshots-wizard.sh);
// the last picture shows the Build page while a build runs, with its Abort button.
//   packwright_gallery.exe en|pl <dpi> <output folder>
#include "PackwrightApp.h"
#include "PropertySheet.h"
#include "UiLanguage.h"
#include "WindowShot.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kPageNames[] = {"projects", "application", "server", "buttons", "urls",
                                  "installations", "odbc", "files", "setup", "build"};

// A project with something in every list, so that the pictures show filled pages.
ProjectModel SampleProject() {
    ProjectModel p = NewProject();
    p.settings.title = "Garden Shop";
    p.settings.urlType = formats::kUrlPredefinedOnly;
    p.settings.predefinedPages = {{"Home", "index.asp"}, {"Order form", "order.asp"}};
    p.settings.home = "index.asp";
    p.settings.buttons = {formats::DefaultButton("BACK"), formats::DefaultButton("HOME"), formats::DefaultButton("USER")};
    p.settings.buttons.back().url = "order.asp";
    p.files = {{"C:\\site\\index.asp", "<PROGRAM DIR>\\", false, true},
               {"C:\\site\\img\\", "<PROGRAM DIR>\\", false, false},
               {"C:\\site\\tools.dll", "<PROGRAM DIR>\\", true, false}};
    p.installs = {{"extras\\viewer.exe", "Install the picture viewer?"}};
    p.dataSources = {{"shop", "Microsoft Access Driver (*.mdb)", "DSN=shop\\0DESCRIPTION=Shop orders\\0DBQ=shop.mdb\\0\\0"}};
    p.licence = "C:\\site\\licence.txt";
    return p;
}

class Gallery : public CWinApp {
public:
    bool InitInstance() override {
        if (__argc < 4) {
            std::fprintf(stderr, "usage: packwright_gallery en|pl dpi folder\n");
            exitCode_ = 2;
            return false;
        }
        std::string lang = __argv[1];
        SetUiLanguageFromName(lang == "pl" ? "polski" : "english");
        SetScreenDpi(std::atoi(__argv[2]));
        outDir_ = __argv[3];
        suffix_ = "-" + lang + "-" + __argv[2];
        context_.FindFolders();
        context_.project = SampleProject();
        CPackwrightPropertySheet sheet(context_);
        sheet_ = &sheet;
        ::SetTimer(nullptr, 0, 700, &Gallery::Step);
        sheet.DoModal();
        exitCode_ = failures_ ? 1 : 0;
        return false;
    }

private:
    static void CALLBACK Step(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        auto* self = static_cast<Gallery*>(CWinApp::Current());
        self->Next();
    }

    // Shows the next page, lets it paint, and saves it; after the last page, the Build page
    // once more in the middle of a build.
    void Next() {
        if (page_ >= sheet_->GetPageCount()) {
            CPackwrightFinishPage& build = sheet_->BuildPage();
            build.SetBuildRunner([this](BuildKind, const std::string&, WizardContext&, COutputWnd& console) {
                console.AddLine("Compressing data files...");
                console.AddLine("Adding index.asp....");
                Shoot("11-build-running");
                return true;
            });
            build.Build(BuildKind::kSetupPackage, "Setup.exe");
            sheet_->EndDialog(IDCANCEL);
            return;
        }
        sheet_->SetActivePage(page_);
        if (page_ == CPackwrightPropertySheet::kBuild) {
            COutputWnd& console = sheet_->BuildPage().Console();
            console.AddLine("Generating application run file...");
            console.AddLine("Adding index.asp... done");
            // Long lines fill the console's width and are broken between words only.
            console.AddLine("Adding img\\plant-in-the-spring-garden.png.... done");
            console.AddLine("Generating configuration file for the application Garden Shop...");
            console.AppendText(" done");
            console.AddLine("File saved.");
        }
        char name[64];
        std::snprintf(name, sizeof name, "%02d-%s", page_ + 1, kPageNames[page_]);
        Shoot(name);
        ++page_;
        ::SetTimer(nullptr, 0, 200, &Gallery::Step);
    }

    // Lets the sheet paint and saves its picture under name.
    void Shoot(const std::string& name) {
        ::RedrawWindow(sheet_->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::GdiFlush();
        CWinApp::DrainMessages();
        ::Sleep(300);
        CWinApp::DrainMessages();
        std::string path = outDir_ + "\\" + name + suffix_ + ".bmp";
        if (!SaveWindow(sheet_->hwnd(), path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures_;
        }
    }

    WizardContext context_;
    CPackwrightPropertySheet* sheet_ = nullptr;
    std::string outDir_, suffix_;
    int page_ = 0;
    int failures_ = 0;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Gallery app;
    return app.Main();
}
