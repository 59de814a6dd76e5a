// Shows each of the wizard's ten pages in one language and one resolution and saves a picture
// of each as a .bmp file, so that a person can look at them (scripts/screenshots-wizard.sh);
// then the Build page while a build runs, with its Abort button, and after a real setup build
// of a small site made in the temporary folder, its console in the wizard's language.
//   packwright_gallery.exe en|pl <dpi> <output folder>
#include "PackwrightApp.h"
#include "BuildStrings.h"
#include "PropertySheet.h"
#include "UiLanguage.h"
#include "WindowShot.h"
#include "WizardBuild.h"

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

void WriteBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(h);
}

// A small site that exists, in a folder of the temporary folder, for the real build: two pages
// (one guarded by its CRC), a folder of pictures and a licence.
ProjectModel RealProject(std::string* folder) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    *folder = std::string(temp) + "packwright-gallery-" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(folder->c_str(), nullptr);
    ::CreateDirectoryA((*folder + "img").c_str(), nullptr);
    WriteBytes(*folder + "index.asp", "<% Response.Write \"Garden Shop\" %>\r\n");
    WriteBytes(*folder + "order.asp", "<form method=\"post\" action=\"thanks.asp\"></form>\r\n");
    WriteBytes(*folder + "img\\fern.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    WriteBytes(*folder + "img\\plant-in-the-spring-garden.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    WriteBytes(*folder + "licence.txt", "Use it well.\r\n");
    ProjectModel p = SampleProject();
    p.files = {{*folder + "index.asp", "<PROGRAM DIR>\\", false, true},
               {*folder + "order.asp", "<PROGRAM DIR>\\", false, false},
               {*folder + "img\\", "<PROGRAM DIR>\\", false, false}};
    p.installs.clear();
    p.dataSources.clear();
    p.licence = *folder + "licence.txt";
    p.folder = *folder;
    return p;
}

void RemoveFolder(const std::string& folder) {
    for (const char* name : {"index.asp", "order.asp", "img\\fern.gif", "img\\plant-in-the-spring-garden.gif",
                             "licence.txt", "Setup.exe"})
        ::DeleteFileA((folder + name).c_str());
    ::RemoveDirectoryA((folder + "img").c_str());
    ::RemoveDirectoryA(folder.c_str());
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
    // once more in the middle of a build, and once after a real build.
    void Next() {
        if (page_ >= sheet_->GetPageCount()) {
            CPackwrightFinishPage& build = sheet_->BuildPage();
            build.SetBuildRunner([this](BuildKind, const std::string&, WizardContext&, COutputWnd& console) {
                console.Clear();
                console.AddLine(LoadLangString(IDS_BUILD_DATA_FILES));
                std::string adding = LoadLangString(IDS_BUILD_ADDING);
                console.AddLine(adding.replace(adding.find("%s"), 2, "index.asp") + ".");
                Shoot("11-build-running");
                return true;
            });
            build.Build(BuildKind::kSetupPackage, "Setup.exe");

            // The setup package of a site that exists, built by the very code of the Build
            // page: every line in the wizard's language, long lines broken between words.
            std::string folder;
            context_.project = RealProject(&folder);
            build.Console().Clear();
            build.SetBuildRunner([this](BuildKind kind, const std::string& path, WizardContext& c, COutputWnd& console) {
                return RunPackageBuild(kind, path, c, console, sheet_);
            });
            if (!build.Build(BuildKind::kSetupPackage, folder + "Setup.exe")) {
                std::fprintf(stderr, "the gallery's setup build failed\n");
                ++failures_;
            }
            Shoot("12-build-done");
            RemoveFolder(folder);
            sheet_->EndDialog(IDCANCEL);
            return;
        }
        sheet_->SetActivePage(page_);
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
