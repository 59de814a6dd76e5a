// A run file made by the run-file build itself, with its site beside it, starts, passes its
// settings check, binds the engine, checks the page's CRC and serves its ASP home page (the
// page proves it ran by the marker it writes: nothing is rendered here), and ends on WM_CLOSE.
#include "BuildTestSupport.h"
#include "PackageBuild.h"
#include "RunFileSupport.h"
#include "UiLanguage.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

namespace {

const DWORD kWait = 30000;

const char kPage[] =
    "<%\r\n"
    "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
    "p = Request.ServerVariables(\"PATH_TRANSLATED\")\r\n"
    "Set f = fso.OpenTextFile(Left(p, InStrRev(p, \"\\\")) & \"marker.txt\", 8, True)\r\n"
    "f.WriteLine \"served \" & Request.QueryString(\"who\") & \" in \" & Request.ServerVariables(\"HTTP_PRODUCT_NAME\")\r\n"
    "f.Close\r\n"
    "%>\r\n"
    "<html><body>served</body></html>\r\n";

bool WaitForText(const std::string& path, DWORD ms) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        if (!runfile::ReadFile(path).empty()) return true;
        Sleep(100);
    }
    return false;
}

TEST(BuiltRunFile, StartsAndServesItsHomePage) {
    SetUiLanguage(kLangEnglish);
    ASSERT_TRUE(runfile::RegisterEngine(true));
    runfile::TempFolder site("built-site");
    runfile::TempFolder temp("built-temp");
    runfile::WriteFile(site / "index.asp", kPage);

    formats::ProjectModel project;
    project.settings.title = "QmBuilt " + std::to_string(GetCurrentProcessId());
    project.settings.home = "index.asp?who=wizard";
    formats::FileItem item;
    item.path = site.Path() + "\\";
    item.target = "<PROGRAM DIR>\\";
    item.crc = true;  // the engine checks the page against the list before it runs it
    project.files.push_back(item);

    RecordingConsole console;
    TestResources resources;
    BuildRequest request;
    request.project = &project;
    request.destination = site / "shop.exe";
    request.console = &console;
    request.resources = &resources;
    ASSERT_TRUE(BuildRunFile(request).saved) << console.Text();

    {
        runfile::Process p(request.destination, "", temp.Path());
        ASSERT_TRUE(p.Started());
        HWND window = p.WaitForWindow(project.settings.title, "#32770", kWait);
        ASSERT_TRUE(window) << "no main window titled " << project.settings.title;
        ASSERT_TRUE(WaitForText(site / "marker.txt", kWait)) << "the home page did not run";
        EXPECT_EQ(runfile::ReadFile(site / "marker.txt"), "served wizard in " + project.settings.title + "\r\n");
        PostMessageA(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(p.Wait(10000, &code));
        EXPECT_EQ(code, 0u);
    }
    SHDeleteKeyA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Dovrane\\" + project.settings.title).c_str());
    runfile::RegisterEngine(false);
}

}  // namespace
