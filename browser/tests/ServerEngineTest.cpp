// Build mode's server settings against the real engine library, loaded into this process and
// offered to COM here (no registration): a confirmed page reaches the application key and a
// fresh handler at once, pages see the new home folder, and F2 and F8 in a browser window
// work the page and the session as a user would.
#include "BrowserContext.h"
#include "ModalDriver.h"
#include "QuillmarshDlg.h"
#include "RunFileSupport.h"
#include "ServerPage.h"
#include "TextConvert.h"
#include "UiLanguage.h"
#include "UrlmonClient.h"
#include "res/browser_resource.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

using namespace browser;

namespace {

// The class id handed to ScopedHttpNamespace together with the engine's factory.
const CLSID kNameSpaceClsid = {0xC3EFB019, 0x725A, 0x4035, {0x8E, 0xB0, 0x05, 0x02, 0x1A, 0x0D, 0x43, 0x91}};

// The engine library with its working folder in a folder of this process's own.
class EngineLibrary : public ::testing::Environment {
public:
    void SetUp() override {
        work_ = std::make_unique<runfile::TempFolder>("server-engine");
        // Set before the library is loaded, in this process's own environment, so the engine finds
        // its working folder inside the test's folder.
        _putenv(("ASPTEMP=" + work_->Path()).c_str());
        module_ = ::LoadLibraryA(QM_ENGINE_DLL);
        ASSERT_TRUE(module_) << QM_ENGINE_DLL;
    }
    void TearDown() override {
        // The library stays loaded: its threads may still be ending.
    }
    // Shared with the fixture, which takes DllGetClassObject from it.
    static HMODULE module_;

private:
    std::unique_ptr<runfile::TempFolder> work_;
};
HMODULE EngineLibrary::module_ = nullptr;
::testing::Environment* const g_engine = ::testing::AddGlobalTestEnvironment(new EngineLibrary);

std::string Fetched(const std::string& url) {
    enginetest::FetchResult r = enginetest::Fetch(url);
    // The data is returned even when the fetch did not stop, so the failure is reported next to
    // the comparison that uses it.
    EXPECT_TRUE(r.stopped) << url;
    return r.data;
}

class ServerEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // COM has to be initialised on this thread before the factory is taken and registered.
        ASSERT_TRUE(SUCCEEDED(coinit_.result()));
        SetUiLanguage(kLangEnglish);
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
        // The factory comes straight from the loaded library, and CoRegisterClassObject offers it
        // to this process only.
        auto get = reinterpret_cast<GetClassObject>(::GetProcAddress(EngineLibrary::module_, "DllGetClassObject"));
        ASSERT_TRUE(get);
        ASSERT_EQ(get(CLSID_ASPProtocol, IID_IClassFactory, factory_.put_void()), S_OK);
        ASSERT_EQ(::CoRegisterClassObject(CLSID_ASPProtocol, factory_.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                          &cookie_),
                  S_OK);
        // Kept in a member, so the namespace lasts until TearDown resets it, before the class
        // object is revoked.
        ns_ = std::make_unique<enginetest::ScopedHttpNamespace>(factory_.get(), kNameSpaceClsid);
        ASSERT_EQ(ns_->result(), S_OK);

        // The shared context is pointed at this fixture's settings, with a timeout of 300, one
        // default page and the site folder as home. A handler is set up from them before each
        // test.
        Context().settings = CSettingsReader(std::string(), true);
        Context().homeFolder = site_.Path() + "\\";
        settings_.server.timeout = 300;
        settings_.defaultPages = {"index.asp"};
        Context().server = &settings_;
        ASSERT_EQ(settings_.SetupHandler(true), S_OK);
    }
    void TearDown() override {
        // The context is reset first so nothing keeps a pointer to settings_. The namespace goes
        // before the class object is revoked, and the key written by Apply is removed.
        Context() = BrowserContext();
        ns_.reset();
        if (cookie_) ::CoRevokeClassObject(cookie_);
        ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, settings_.Key().Path().c_str());
        // Scheduled dialog steps and queued messages are discarded so they cannot act on the next
        // test's windows.
        modal_driver::Steps().clear();
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    ServerPageValues Values() const {
        // Each value differs from the SetUp ones (timeout 45 against 300, two default pages
        // against one), so every check shows that the new value took.
        ServerPageValues v;
        v.server.timeout = 45;
        v.server.allowUI = false;
        v.server.cache = true;
        v.server.cacheMaxFiles = 12;
        v.server.cacheMaxKbytes = 345;
        v.homeFolder = other_.Path();
        v.homePage = "start.asp";
        v.defaultPages = {"main.asp", "index.htm"};
        return v;
    }

    ScopedCoInit coinit_;
    ComPtr<IClassFactory> factory_;
    DWORD cookie_ = 0;
    std::unique_ptr<enginetest::ScopedHttpNamespace> ns_;
    runfile::TempFolder site_{"server-site"};
    runfile::TempFolder other_{"server-other"};
    // The process id in the key name keeps runs that happen at the same time from sharing one key.
    CServerSettings settings_{CAppKey("QmServerEngine " + std::to_string(::GetCurrentProcessId()))};
};

// The page prints the physical path the engine maps its url to, which shows the home folder in
// use.
const char kPathPage[] = "<%= Request.ServerVariables(\"PATH_TRANSLATED\") %>";

TEST_F(ServerEngine, AConfirmedPageReachesTheKeyAndAFreshHandlerAtOnce) {
    ASSERT_EQ(settings_.Apply(Values()), S_OK);

    const CAppKey& key = settings_.Key();
    // DefaultPagesMax holds the number of default pages, and each page is stored under its 1-based
    // DefaultPage name.
    std::map<std::string, std::string> stored = {
        {"AllowUI", "0"}, {"TimeOut", "45"}, {"Cache", "1"}, {"CacheMaxFiles", "12"}, {"CacheMaxKbytes", "345"},
        {"Homedir", other_.Path()}, {"Homepage", "start.asp"}, {"DefaultPage1", "main.asp"},
        {"DefaultPage2", "index.htm"}, {"DefaultPagesMax", "2"}};
    for (const auto& v : stored) EXPECT_EQ(key.Read(v.first.c_str()), v.second) << v.first;
    EXPECT_EQ(Context().homeFolder, other_.Path());
    EXPECT_EQ(Context().homePage, "start.asp");

    ComPtr<IQuillmarshProtocolHandler> handler;
    // The handler is made after Apply, so matching numbers show the values reached a new handler
    // at once.
    ASSERT_EQ(NewHandler(&handler), S_OK);
    long n = 0;
    handler->get_Timeout(&n);
    EXPECT_EQ(n, 45);
    handler->get_AllowUI(&n);
    EXPECT_EQ(n, 0);
    handler->get_Cache(&n);
    EXPECT_EQ(n, 1);
    handler->get_CacheMaxFiles(&n);
    EXPECT_EQ(n, 12);
    handler->get_CacheMaxKbytes(&n);
    EXPECT_EQ(n, 345);
    // The home folder cannot be read back from the engine: pages show it (the next test).
    VARIANT missing;
    // A VT_ERROR variant holding DISP_E_PARAMNOTFOUND is COM's way of passing an omitted optional
    // argument; here it asks for the count.
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    ScopedVariant count;
    handler->get_DefaultPage(missing, &count);
    EXPECT_EQ(count.lVal, 2);
    // The engine's indexes start at 0, while the stored names start at 1.
    for (long i = 0; i < 2; ++i) {
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = i;
        ScopedVariant page;
        handler->get_DefaultPage(index, &page);
        EXPECT_EQ(page.vt, VT_BSTR);
        EXPECT_EQ(Ansi(page.bstrVal), i == 0 ? "main.asp" : "index.htm");
    }

    // Every page removed: the count 0 is stored, and the engine has none.
    ServerPageValues none = Values();
    none.defaultPages.clear();
    ASSERT_EQ(settings_.Apply(none), S_OK);
    EXPECT_EQ(key.Read("DefaultPagesMax"), "0");
    ScopedVariant zero;
    // The handler made before the second Apply is asked, so the clearing reached the engine and
    // not just the key.
    handler->get_DefaultPage(missing, &zero);
    EXPECT_EQ(zero.lVal, 0);
}

TEST_F(ServerEngine, PagesSeeTheHomeFolderOfTheConfirmedPageEvenADriveRoot) {
    runfile::WriteFile(site_ / "path.asp", kPathPage);
    runfile::WriteFile(other_ / "path.asp", kPathPage);
    // Before Apply, pages resolve under the site folder set in SetUp.
    EXPECT_EQ(Fetched("http://home/path.asp"), site_ / "path.asp");

    ASSERT_EQ(settings_.Apply(Values()), S_OK);
    EXPECT_EQ(Fetched("http://home/path.asp"), other_ / "path.asp") << "taken at once";

    // The drive root as the home folder: the page is reached by its path below the root.
    ServerPageValues root = Values();
    // The root keeps its trailing backslash, which is what the stored Homedir is expected to show.
    root.homeFolder = HomeFolderFromText("C:\\");
    ASSERT_TRUE(IsExistingFolder(root.homeFolder));
    ASSERT_EQ(settings_.Apply(root), S_OK);
    // The assertion that follows requires the folder to be on drive C.
    std::string below = other_.Path().substr(3);  // without "C:\"
    ASSERT_EQ(::lstrcmpiA(other_.Path().substr(0, 3).c_str(), "C:\\"), 0) << other_.Path();
    std::string url = "http://home/" + below + "/path.asp";
    // Backslashes become slashes so the path below the root reads as url segments.
    for (char& ch : url)
        if (ch == '\\') ch = '/';
    // Compared without regard to case.
    EXPECT_EQ(::lstrcmpiA(Fetched(url).c_str(), (other_ / "path.asp").c_str()), 0) << url;
    EXPECT_EQ(settings_.Key().Read("Homedir"), "C:\\");
}

// F2 in a build-mode window: the page opens with the program's values, and OK applies them.
TEST_F(ServerEngine, F2InABuildModeWindowOpensThePageAndOkAppliesIt) {
    runfile::WriteFile(other_ / "path.asp", kPathPage);
    auto* w = new CQuillmarshDlg(nullptr, false);
    // Modeless, so the test thread keeps running while the page is driven.
    ASSERT_TRUE(w->CreateModeless(10, 10, 300, 200, WS_CAPTION | WS_THICKFRAME, 0, false));

    std::string shownFolder, title;
    auto press = [&](bool ok) {
        // Scheduled before the key press: the page runs modally inside PreTranslate, and only the
        // scheduled step can work it.
        modal_driver::Schedule([&, ok] {
            HWND page = modal_driver::OwnedBy(w->hwnd());
            if (!page) return;
            title = modal_driver::Text(page);
            shownFolder = modal_driver::Text(::GetDlgItem(page, IDC_SERVER_HOMEDIR));
            modal_driver::SetText(page, IDC_SERVER_TIMEOUT, "61");
            modal_driver::SetText(page, IDC_SERVER_HOMEDIR, other_.Path() + "\\");
            modal_driver::Click(page, ok ? IDOK : IDCANCEL);
        });
        // The key is aimed at the browser control and passed through the application's message
        // filter, which must report it as handled.
        MSG msg{w->GetDlgItem(IDC_EXPLORER), WM_KEYDOWN, VK_F2, 0, 0, {}};
        EXPECT_TRUE(CWinApp::PreTranslate(&msg));
    };
    press(false);
    EXPECT_EQ(title, "Settings");
    EXPECT_EQ(shownFolder, site_.Path() + "\\");
    // An empty read means no TimeOut value was stored.
    EXPECT_EQ(settings_.Key().Read("TimeOut"), "") << "Cancel stores nothing";
    EXPECT_EQ(settings_.server.timeout, 300);

    press(true);
    EXPECT_EQ(settings_.Key().Read("TimeOut"), "61");
    EXPECT_EQ(settings_.Key().Read("Homedir"), other_.Path());
    ComPtr<IQuillmarshProtocolHandler> handler;
    ASSERT_EQ(NewHandler(&handler), S_OK);
    long timeout = 0;
    handler->get_Timeout(&timeout);
    EXPECT_EQ(timeout, 61);
    // Pages now resolve under the folder that was typed into the page.
    EXPECT_EQ(Fetched("http://home/path.asp"), other_ / "path.asp");

    ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
}

TEST_F(ServerEngine, F8WithYesAbandonsTheSessionAndNoKeepsIt) {
    // set.asp stores a value in the session and get.asp prints it in brackets, so "[]" means the
    // session was abandoned.
    runfile::WriteFile(site_ / "set.asp", "<% Set c = Session.Contents : c(\"bird\") = \"heron\" %>set");
    runfile::WriteFile(site_ / "get.asp", "<% Set c = Session.Contents %>[<%= c(\"bird\") %>]");
    EXPECT_EQ(Fetched("http://home/set.asp"), "set");
    EXPECT_EQ(Fetched("http://home/get.asp"), "[heron]");

    auto* w = new CQuillmarshDlg(nullptr, false);
    ASSERT_TRUE(w->CreateModeless(10, 10, 300, 200, WS_CAPTION | WS_THICKFRAME, 0, false));
    std::string question;
    // Each answer schedules the click on the owned box before F8 is sent, because the question
    // runs modally.
    auto answer = [&](int button) {
        modal_driver::Schedule([&, button] {
            HWND box = modal_driver::OwnedBy(w->hwnd());
            if (!box) return;
            question = modal_driver::Text(::GetDlgItem(box, IDC_MESSAGE_TEXT));
            modal_driver::Click(box, button);
        });
        MSG msg{w->hwnd(), WM_KEYDOWN, VK_F8, 0, 0, {}};
        EXPECT_TRUE(CWinApp::PreTranslate(&msg));
    };
    answer(IDNO);
    EXPECT_EQ(question, "Do you really wish to abandon session?");
    EXPECT_EQ(Fetched("http://home/get.asp"), "[heron]") << "No keeps the session";
    answer(IDYES);
    EXPECT_EQ(Fetched("http://home/get.asp"), "[]") << "Yes abandons it";
    ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
}

TEST_F(ServerEngine, InRunModeF2AndF8OpenNothing) {
    runfile::WriteFile(site_ / "run.ini", "[Settings]\r\n\tTitle=QmRunMode\r\n");
    // The context now reads a settings file that holds only a title, which sets up run mode.
    Context().settings = CSettingsReader(site_ / "run.ini", false);
    auto* w = new CQuillmarshDlg(nullptr, false);
    ASSERT_TRUE(w->CreateModeless(10, 10, 300, 200, WS_CAPTION | WS_THICKFRAME, 0, false));
    for (WPARAM key : {VK_F2, VK_F8}) {
        bool looked = false, opened = false;
        // The step records that it ran. A dialog owned by the window could only come from the key
        // press; it gets both Cancel and No so that no kind of box stays open.
        modal_driver::Schedule([&] {
            looked = true;
            if (HWND shown = modal_driver::OwnedBy(w->hwnd())) {
                opened = true;
                ::SendMessageA(shown, WM_COMMAND, IDCANCEL, 0);
                ::SendMessageA(shown, WM_COMMAND, IDNO, 0);
            }
        });
        MSG msg{w->GetDlgItem(IDC_EXPLORER), WM_KEYDOWN, key, 0, 0, {}};
        CWinApp::PreTranslate(&msg);
        // Messages are pumped until the step has run, for up to ten seconds.
        enginetest::PumpUntil([&] { return looked; }, 10000);
        EXPECT_TRUE(looked);
        EXPECT_FALSE(opened) << key;
    }
    // The fixture's key must still have no TimeOut value.
    EXPECT_EQ(settings_.Key().Read("TimeOut"), "");
    ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
}

}  // namespace
