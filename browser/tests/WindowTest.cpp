// A browser window in-process: the control in place at its placeholder, the address field by
// kind, and the control's events delivered as the control delivers them (the ones that only a
// page can raise are sent here with the same arguments).
#include "BrowserContext.h"
#include "ModalDriver.h"
#include "QuillmarshDlg.h"
#include "RunFileSupport.h"
#include "UiLanguage.h"
#include "res/browser_resource.h"

#include <exdispid.h>
#include <gtest/gtest.h>
#include <shlwapi.h>

using namespace browser;

namespace {

std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// Event arguments in the event's own order, handed over reversed as DISPPARAMS holds them.
class EventArgs {
public:
    explicit EventArgs(std::vector<VARIANT> args) : args_(args.rbegin(), args.rend()) {
        params_.rgvarg = args_.data();
        params_.cArgs = static_cast<UINT>(args_.size());
    }
    DISPPARAMS* get() { return &params_; }

private:
    std::vector<VARIANT> args_;
    DISPPARAMS params_{};
};

// Closes a window as its close box would; the quit message the last window posts is taken off
// the queue, so that no later window of the test meets it in a loop of its own.
void CloseWindowOf(CQuillmarshDlg* w) {
    ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
    MSG msg;
    ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

VARIANT Bstr(BSTR b) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = b;
    return v;
}
VARIANT ByRef(VARIANT* inner) {
    VARIANT v;
    v.vt = VT_BYREF | VT_VARIANT;
    v.pvarVal = inner;
    return v;
}
VARIANT Long(long n) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

// A window whose page windows can be made to fail.
class TestWindow : public CQuillmarshDlg {
public:
    TestWindow() : CQuillmarshDlg(nullptr, false) {}
    bool failPageWindows = false;
    CQuillmarshDlg* lastPageWindow = nullptr;

protected:
    CQuillmarshDlg* CreatePageWindow() override {
        if (failPageWindows) return nullptr;
        lastPageWindow = CQuillmarshDlg::CreatePageWindow();
        return lastPageWindow;
    }
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(coinit_.result()));
        SetUiLanguage(kLangEnglish);
    }
    void TearDown() override {
        Context() = BrowserContext();
        ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kAppKeyRoot) + title_).c_str());
        // Whatever quit message the last window posted.
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void Configure(const std::string& settingsLines) {
        runfile::WriteFile(folder_ / "ini.ini", "[Settings]\r\n\tTitle=" + title_ + "\r\n" + settingsLines);
        Context().settings = CSettingsReader(folder_ / "ini.ini", false);
        Context().title = title_;
        Context().homeFolder = folder_.Path() + "\\";
    }
    TestWindow* Open() {
        auto* w = new TestWindow();
        if (!w->CreateModeless(10, 10, 300, 200, WS_CAPTION | WS_THICKFRAME, 0, false)) {
            delete w;
            return nullptr;
        }
        return w;
    }

    ScopedCoInit coinit_;
    std::string title_ = "QmWindow " + std::to_string(::GetCurrentProcessId());
    runfile::TempFolder folder_{"window"};
};

TEST_F(Window, HostsTheControlAtItsPlaceholderWithTheAddressFieldOfItsKind) {
    struct Case {
        int urlType;
        bool list, combo, label;
    };
    for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, true}, Case{2, false, true, true}}) {
        Configure("\tUrlType=" + std::to_string(c.urlType) + "\r\n");
        int before = OpenWindowCount();
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        EXPECT_EQ(OpenWindowCount(), before + 1);
        HWND control = w->GetDlgItem(IDC_EXPLORER);
        ASSERT_TRUE(control);
        EXPECT_EQ(ClassOf(control), "Shell Embedding");
        EXPECT_TRUE(w->Browser());
        EXPECT_EQ(w->GetDlgItem(IDC_URL_LIST) != nullptr, c.list) << c.urlType;
        EXPECT_EQ(w->GetDlgItem(IDC_URL_COMBO) != nullptr, c.combo) << c.urlType;
        EXPECT_EQ(w->GetDlgItem(IDC_ADDRESS_LABEL) != nullptr, c.label) << c.urlType;
        EXPECT_FALSE(w->GetDlgItem(IDC_TOOLBAR)) << "no toolbar buttons, no toolbar";
        EXPECT_EQ(w->GetWindowText(), title_);

        // The control fills the width between the address row and the status line.
        RECT client = w->GetClientRect(), r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, client.right);
        RECT status{};
        ::GetWindowRect(w->GetDlgItem(IDC_STATUS_LINE), &status);
        ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&status), 2);
        EXPECT_LE(r.bottom, status.top);
        if (c.urlType == 0) EXPECT_EQ(r.top, 0);

        COleControlSite* site = w->Site();
        site->AddRef();
        CloseWindowOf(w);
        EXPECT_EQ(OpenWindowCount(), before) << "the object deleted itself";
        EXPECT_EQ(site->RefCount(), 1u) << "the control let go of its site";
        site->Release();
    }
}

TEST_F(Window, AFailedNavigationShowsInTheStatusLineAndTheLog) {
    Configure("");
    TestWindow* w = Open();
    ASSERT_TRUE(w);
    ScopedBstr url(L"http://home/missing.asp");
    VARIANT urlValue = Bstr(url.get());
    VARIANT empty{};
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT cancelArg;
    cancelArg.vt = VT_BYREF | VT_BOOL;
    cancelArg.pboolVal = &cancel;
    VARIANT code = Long(static_cast<long>(0x800C0002));
    EventArgs args({VARIANT{}, ByRef(&urlValue), ByRef(&empty), ByRef(&code), cancelArg});
    w->OnBrowserEvent(DISPID_NAVIGATEERROR, args.get());
    EXPECT_EQ(CWnd::WindowText(w->GetDlgItem(IDC_STATUS_LINE)), "Page http://home/missing.asp not found.");

    ScopedBstr status(L"Done");
    EventArgs statusArgs({Bstr(status.get())});
    w->OnBrowserEvent(DISPID_STATUSTEXTCHANGE, statusArgs.get());
    EXPECT_EQ(CWnd::WindowText(w->GetDlgItem(IDC_STATUS_LINE)), "Done");
    CloseWindowOf(w);
}

TEST_F(Window, APageTitleReachesOnlyTheWindowsThatShowIt) {
    struct Case {
        const char* pageTitle;
        bool main;
        bool shown;
    };
    for (const Case& c : {Case{"1", true, true}, Case{"0", true, false}, Case{"0", false, true}}) {
        Configure(std::string("\tPageTitle=") + c.pageTitle + "\r\n");
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        w->SetMainWindow(c.main);
        ScopedBstr title(L"Page title");
        EventArgs args({Bstr(title.get())});
        w->OnBrowserEvent(DISPID_TITLECHANGE, args.get());
        EXPECT_EQ(w->GetWindowText(), c.shown ? "Page title" : title_) << c.pageTitle << c.main;
        w->SetMainWindow(false);
        CloseWindowOf(w);
    }
}

TEST_F(Window, AWindowAPageOpensIsOursOrNoneAtAll) {
    struct Case {
        int newWindow;
        bool fail;
        bool cancelled, ours;
    };
    for (const Case& c : {Case{0, false, true, false}, Case{1, false, false, false}, Case{2, false, false, true},
                          Case{2, true, true, false}}) {
        SCOPED_TRACE("NewWindow=" + std::to_string(c.newWindow) + (c.fail ? " failing" : ""));
        Configure("\tNewWindow=" + std::to_string(c.newWindow) + "\r\n");
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        w->failPageWindows = c.fail;
        int before = OpenWindowCount();
        IDispatch* newDispatch = nullptr;
        VARIANT_BOOL cancel = VARIANT_FALSE;
        VARIANT dispArg;
        dispArg.vt = VT_BYREF | VT_DISPATCH;
        dispArg.ppdispVal = &newDispatch;
        VARIANT cancelArg;
        cancelArg.vt = VT_BYREF | VT_BOOL;
        cancelArg.pboolVal = &cancel;
        EventArgs args({dispArg, cancelArg});
        w->OnBrowserEvent(DISPID_NEWWINDOW2, args.get());
        EXPECT_EQ(cancel == VARIANT_TRUE, c.cancelled);
        EXPECT_EQ(newDispatch != nullptr, c.ours);
        EXPECT_EQ(OpenWindowCount(), before + (c.ours ? 1 : 0));
        if (c.ours) {
            ASSERT_TRUE(w->lastPageWindow);
            LONG style = ::GetWindowLongA(w->lastPageWindow->hwnd(), GWL_STYLE);
            EXPECT_TRUE(style & WS_THICKFRAME);
            EXPECT_TRUE(style & WS_CAPTION);
            newDispatch->Release();
            // Closing the first window leaves the program running until the second goes.
            ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
            MSG msg;
            EXPECT_FALSE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
            ::SendMessageA(w->lastPageWindow->hwnd(), WM_CLOSE, 0, 0);
        } else {
            ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
        }
        MSG msg;
        EXPECT_TRUE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the last window ends the program";
    }
}

TEST_F(Window, TheMainWindowStoresItsRectangleWhenItCloses) {
    Configure("\tSaveSize=0\r\n");
    TestWindow* w = Open();
    ASSERT_TRUE(w);
    w->SetMainWindow(true);
    ::SetWindowPos(w->hwnd(), nullptr, 30, 40, 400, 300, SWP_NOZORDER);
    CloseWindowOf(w);
    WindowRect stored = Context().settings.ReadWindowRect();
    ASSERT_TRUE(stored.stored) << "stored whatever SaveSize says";
    EXPECT_EQ(stored.left, 30);
    EXPECT_EQ(stored.top, 40);
    EXPECT_EQ(stored.right, 430);
    EXPECT_EQ(stored.bottom, 340);
}

TEST_F(Window, OnlyTheLastWindowAsksBeforeItCloses) {
    Configure("\tExitConfirmation=1\r\n\tExitText=Leave the marsh?\r\n");
    TestWindow* first = Open();
    TestWindow* second = Open();
    ASSERT_TRUE(first && second);
    int before = OpenWindowCount();
    int asked = 0;
    std::string question;
    auto answer = [&](int button) {
        modal_driver::Schedule([&, button] {
            HWND box = modal_driver::ActiveWindow();
            ++asked;
            question = modal_driver::Text(::GetDlgItem(box, IDC_MESSAGE_TEXT));
            modal_driver::Click(box, button);
        });
    };
    ::SendMessageA(first->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 0) << "another window is still open";
    EXPECT_EQ(OpenWindowCount(), before - 1);

    answer(IDNO);
    ::SendMessageA(second->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, "Leave the marsh?");
    EXPECT_EQ(OpenWindowCount(), before - 1) << "No keeps the window";

    answer(IDYES);
    CloseWindowOf(second);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(OpenWindowCount(), before - 2);
}

TEST_F(Window, EscapeNeverClosesTheWindow) {
    Configure("");
    TestWindow* w = Open();
    ASSERT_TRUE(w);
    int before = OpenWindowCount();
    MSG msg{w->hwnd(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    EXPECT_TRUE(CWinApp::PreTranslate(&msg));
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(OpenWindowCount(), before);
    CloseWindowOf(w);
}

}  // namespace
