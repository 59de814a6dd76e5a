// A browser window in-process: the control in place at its placeholder, the address field by
// kind, and the control's events delivered as the control delivers them (the ones that only a
// page can raise are sent here with the same arguments).
#include "BrowserContext.h"
#include "ModalDriver.h"
#include "QuillmarshDlg.h"
#include "RunFileSupport.h"
#include "UiLanguage.h"
#include "WindowLayout.h"
#include "UrlBuilder.h"
#include "res/browser_resource.h"

#include <exdispid.h>
#include <gtest/gtest.h>
#include <dlgs.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstring>
#include <tuple>

using namespace browser;

namespace {

// A 64-byte buffer, enough for the class names compared here; longer names are cut.
std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// Event arguments in the event's own order, handed over reversed as DISPPARAMS holds them.
class EventArgs {
public:
    // DISPPARAMS keeps arguments last-first, so for {disp, url, frame, code, cancel} rgvarg[0] is
    // cancel; params_ points into args_, which lives as long as this object.
    explicit EventArgs(std::vector<VARIANT> args) : args_(args.rbegin(), args.rend()) {
        params_.rgvarg = args_.data();
        params_.cArgs = static_cast<UINT>(args_.size());
    }
    DISPPARAMS* get() { return &params_; }

private:
    // The VARIANTs are never cleared: strings and referenced values stay owned by the caller's
    // locals.
    std::vector<VARIANT> args_;
    DISPPARAMS params_{};
};

// Closes a window as its close box would; the quit message the last window posts is taken off
// the queue, so that no later window of the test meets it in a loop of its own.
void CloseWindowOf(CQuillmarshDlg* w) {
    ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
    // The window that closes last posts WM_QUIT; only that one message is removed here.
    MSG msg;
    ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// Wraps the string without copying it; the caller's ScopedBstr keeps ownership.
VARIANT Bstr(BSTR b) {
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = b;
    return v;
}
// Points at the caller's VARIANT, which must outlive the event call.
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

// A window whose page windows can be made to fail and whose navigations are recorded.
class TestWindow : public CQuillmarshDlg {
public:
    TestWindow() : CQuillmarshDlg(nullptr, false) {}
    // Makes CreatePageWindow answer nullptr, as a window that could not be made.
    bool failPageWindows = false;
    // The page window most recently made; left unchanged when creation is made to fail.
    CQuillmarshDlg* lastPageWindow = nullptr;
    std::vector<std::string> navigations;
    // The tests that only check which address was asked for set this, so no page actually loads.
    bool recordOnly = false;  // navigations are recorded and not made

    // Every url the window navigates to passes here, including ones it chooses itself, e.g. from
    // the pick list or a drop.
    void Navigate(const std::string& url, IWebBrowser2* browser = nullptr) override {
        navigations.push_back(url);
        if (!recordOnly) CQuillmarshDlg::Navigate(url, browser);
    }
    using CQuillmarshDlg::OnOK;

protected:
    CQuillmarshDlg* CreatePageWindow() override {
        if (failPageWindows) return nullptr;
        // The base class makes the real window; it is kept so the test can inspect and close it.
        lastPageWindow = CQuillmarshDlg::CreatePageWindow();
        return lastPageWindow;
    }
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // coinit_ is a member, so COM is started before SetUp runs and ended after TearDown.
        ASSERT_TRUE(SUCCEEDED(coinit_.result()));
        SetUiLanguage(kLangEnglish);
    }
    void TearDown() override {
        // Resets the shared context and deletes the registry key the window wrote under this
        // test's title.
        Context() = BrowserContext();
        ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kAppKeyRoot) + title_).c_str());
        // Whatever quit message the last window posted.
        MSG msg;
        // Empties the whole queue, not just WM_QUIT.
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Writes an ini with this test's title plus the given lines, and a [Buttons] section only when
    // buttonLines is given.
    void Configure(const std::string& settingsLines, const std::string& buttonLines = std::string()) {
        runfile::WriteFile(folder_ / "ini.ini", "[Settings]\r\n\tTitle=" + title_ + "\r\n" + settingsLines +
                                                    (buttonLines.empty() ? "" : "\r\n[Buttons]\r\n" + buttonLines));
        // The tests pass false here for a run file and true for build mode.
        Context().settings = CSettingsReader(folder_ / "ini.ini", false);
        Context().title = title_;
        // A trailing backslash, so MapUrl sees the home as a folder.
        Context().homeFolder = folder_.Path() + "\\";
    }
    // A window that fails to create is deleted here and nullptr returned; a created one deletes
    // itself when it closes.
    TestWindow* Open(bool recordOnly = false, bool fullScreen = false) {
        auto* w = new TestWindow();
        w->recordOnly = recordOnly;
        if (!w->CreateModeless(10, 10, 300, 200, WS_CAPTION | WS_THICKFRAME, 0, fullScreen)) {
            delete w;
            return nullptr;
        }
        return w;
    }

    ScopedCoInit coinit_;
    // The process id keeps the registry key of test processes running side by side apart.
    std::string title_ = "QmWindow " + std::to_string(::GetCurrentProcessId());
    runfile::TempFolder folder_{"window"};
};

TEST_F(Window, HostsTheControlAtItsPlaceholderWithTheAddressFieldOfItsKind) {
    struct Case {
        int urlType;
        bool list, combo, label;
    };
    // UrlType 0 gives no address field and no label, 1 the pick list, 2 the typed combo, each with
    // the label.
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
        ASSERT_TRUE(w->Toolbar()) << "the maker button keeps the toolbar";
        RECT bar{};
        ::GetWindowRect(w->Toolbar()->hwnd(), &bar);
        EXPECT_EQ(w->GetWindowText(), title_);

        // The control fills the width between the address row and the status line.
        RECT client = w->GetClientRect(), r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&r), 2);
        // The control's rectangle is mapped into client coordinates before it is compared.
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.right, client.right);
        RECT status{};
        ::GetWindowRect(w->GetDlgItem(IDC_STATUS_LINE), &status);
        ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&status), 2);
        EXPECT_LE(r.bottom, status.top);
        if (c.urlType == 0) {
            // With no address row the control starts 2 pixels below the toolbar's height.
            EXPECT_EQ(r.top, bar.bottom - bar.top + 2) << "the control lies under the toolbar";
        }

        // Held past the window's deletion so its count can be read; 1 means only this reference
        // remains.
        COleControlSite* site = w->Site();
        site->AddRef();
        CloseWindowOf(w);
        // The window deletes itself when it closes, so the open count drops back.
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
    // The status code is passed as a long VARIANT, as the control hands it over.
    VARIANT code = Long(static_cast<long>(0x800C0002));
    // Event order: dispatch (empty), url, frame, status code, cancel; all but the first by
    // reference.
    EventArgs args({VARIANT{}, ByRef(&urlValue), ByRef(&empty), ByRef(&code), cancelArg});
    w->OnBrowserEvent(DISPID_NAVIGATEERROR, args.get());
    EXPECT_EQ(CWnd::WindowText(w->GetDlgItem(IDC_STATUS_LINE)), "Page http://home/missing.asp not found.");

    // A later status text from the control replaces the error message.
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
    // PageTitle=1 shows the page title in the main window; PageTitle=0 keeps the main window's own
    // title but still lets other windows show it.
    for (const Case& c : {Case{"1", true, true}, Case{"0", true, false}, Case{"0", false, true}}) {
        Configure(std::string("\tPageTitle=") + c.pageTitle + "\r\n");
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        w->SetMainWindow(c.main);
        ScopedBstr title(L"Page title");
        EventArgs args({Bstr(title.get())});
        w->OnBrowserEvent(DISPID_TITLECHANGE, args.get());
        EXPECT_EQ(w->GetWindowText(), c.shown ? "Page title" : title_) << c.pageTitle << c.main;
        // Cleared before closing, so this window closes as a non-main one.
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
    // NewWindow=0 cancels the new window, 1 lets the control open its own, 2 gives one of ours; a
    // failing window of ours falls back to cancelling.
    for (const Case& c : {Case{0, false, true, false}, Case{1, false, false, false}, Case{2, false, false, true},
                          Case{2, true, true, false}}) {
        SCOPED_TRACE("NewWindow=" + std::to_string(c.newWindow) + (c.fail ? " failing" : ""));
        Configure("\tNewWindow=" + std::to_string(c.newWindow) + "\r\n");
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        w->failPageWindows = c.fail;
        int before = OpenWindowCount();
        // Out parameters of the event: the new window's dispatch and the cancel flag.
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
        // Only a window of ours is counted as open.
        EXPECT_EQ(OpenWindowCount(), before + (c.ours ? 1 : 0));
        if (c.ours) {
            ASSERT_TRUE(w->lastPageWindow);
            LONG style = ::GetWindowLongA(w->lastPageWindow->hwnd(), GWL_STYLE);
            EXPECT_TRUE(style & WS_THICKFRAME);
            EXPECT_TRUE(style & WS_CAPTION);
            // Drops the reference the event handed out to the test.
            newDispatch->Release();
            // Closing the first window leaves the program running until the second goes.
            ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
            MSG msg;
            // No quit yet: the page window is still open.
            EXPECT_FALSE(::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
            ::SendMessageA(w->lastPageWindow->hwnd(), WM_CLOSE, 0, 0);
        } else {
            ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
        }
        MSG msg;
        // The window closed last posts WM_QUIT; it is removed here so no later case meets it.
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
    // SaveSize=0 is configured, yet the main window still stores its rectangle.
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
    // Queues one click on the next message box and records its text; each WM_CLOSE that asks uses
    // one queued answer.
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

    // No keeps the second window open, so the count stays one below.
    answer(IDNO);
    ::SendMessageA(second->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(question, "Leave the marsh?");
    EXPECT_EQ(OpenWindowCount(), before - 1) << "No keeps the window";

    // Yes lets the last window close, so both are gone.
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
    // The Escape key is taken before the window sees it.
    EXPECT_TRUE(CWinApp::PreTranslate(&msg));
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_EQ(OpenWindowCount(), before);
    CloseWindowOf(w);
}

// The pixels of an image as 32-bit rows, with its size in front.
std::vector<DWORD> Pixels(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !::GetObjectA(bitmap, sizeof info, &info)) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks GetDIBits for rows from the top down.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    // Width and height go first, so images of different shapes but equal pixel counts differ, e.g.
    // 30x18 and 18x30 both have 540 pixels.
    std::vector<DWORD> pixels(2 + info.bmWidth * info.bmHeight);
    pixels[0] = info.bmWidth;
    pixels[1] = info.bmHeight;
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, bitmap, 0, info.bmHeight, &pixels[2], &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    return pixels;
}

// Loads the image of that resource name through the program's language-aware loader.
std::vector<DWORD> ResourcePixels(const std::string& name) {
    CBitmap bitmap;
    LoadLangBitmap(bitmap, name.c_str());
    return Pixels(bitmap);
}

// Loaded from disk as a DIB section, to compare with the button's images.
std::vector<DWORD> FilePixels(const std::string& path) {
    CBitmap bitmap;
    bitmap.Attach(static_cast<HBITMAP>(::LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    return Pixels(bitmap);
}

// Spoils the stored data of the archive entry called name in the file at path.
void DamageEntry(const std::string& path, const std::string& name) {
    std::string data = runfile::ReadFile(path);
    size_t at = data.find(name);
    ASSERT_NE(at, std::string::npos);
    // The name follows the fixed 30-byte local header, whose signature is checked first.
    size_t header = at - 30;
    ASSERT_EQ(data.compare(header, 4, "PK\x03\x04"), 0);
    // Reads a little-endian 16-bit field.
    auto word = [&](size_t i) { return static_cast<unsigned char>(data[i]) | static_cast<unsigned char>(data[i + 1]) << 8; };
    // Name length at 26 and extra-field length at 28 lead past the name to the entry's data.
    size_t start = at + word(header + 26) + word(header + 28);
    // XOR with a nonzero byte changes each of these 20 bytes of the stored data.
    for (size_t i = start + 4; i < start + 24; ++i) data[i] = static_cast<char>(data[i] ^ 0x5A);
    runfile::WriteFile(path, data);
}

TEST_F(Window, TheToolbarHoldsTheButtonsOfTheSettingsInSlotOrder) {
    std::string bmp = folder_ / "mine.bmp";
    // A 30x18 bitmap in one colour, used as a button image from a file.
    runfile::WriteFile(bmp, runfile::BmpFile(30, 18, RGB(200, 40, 40)));
    struct Case {
        const char* what;
        bool buildMode;
        std::string buttons;
        // slot, text, command id, normal image source ("res:NAME" or "file")
        std::vector<std::tuple<int, std::string, UINT, std::string>> expected;
    };
    // Built-in buttons get ids 5001 to 5009 by slot and the slot-15 button 5010; user buttons get
    // 5020 plus their slot, e.g. slot 3 gives 5023; a built-in name such as home keeps its own id
    // and images under the written text.
    const std::vector<Case> cases = {
        {"build mode", true, "",
         {{0, "BACK", 5001, "res:BACKF"}, {1, "FORWARD", 5002, "res:FORWARDF"}, {2, "OPEN", 5003, "res:OPENF"},
          {3, "SAVE", 5004, "res:SAVEF"}, {4, "HOME", 5005, "res:HOMEF"}, {5, "REFRESH", 5006, "res:REFRESHF"},
          {6, "STOP", 5007, "res:STOPF"}, {7, "SEARCH", 5008, "res:SEARCHF"}, {8, "PRINT", 5009, "res:PRINTF"},
          {15, "DOVRANE", 5010, "res:DOVRANEF"}}},
        {"no buttons", false, "", {{15, "DOVRANE", 5010, "res:DOVRANEF"}}},
        {"named buttons", false,
         "\tButton1=home\r\n\tButton3=Mine\r\n\tUrl3=x.htm\r\n\tBitmap3=" + bmp +
             "\r\n\tButton4=Plain\r\n\tButton5=STOP\r\n\tBitmapU5=" + bmp + "\r\n\tButton6=Missing\r\n\tBitmap6=" +
             (folder_ / "none.bmp") + "\r\n\tButton15=Never\r\n",
         {{1, "home", 5005, "res:HOMEF"}, {3, "Mine", 5023, "file"}, {4, "Plain", 5024, "res:USERF"},
          {6, "Missing", 5026, "res:USERF"}, {15, "DOVRANE", 5010, "res:DOVRANEF"}}},
    };
    // In the named case, slot 5 (STOP with only a hover image) and Button15 produce no button of
    // their own; slot 15 keeps its fixed button.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure("", c.buttons);
        // Build mode comes from the reader, which replaces the one just configured.
        if (c.buildMode) Context().settings = CSettingsReader(std::string(), true);
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        CStatusPanel* bar = w->Toolbar();
        ASSERT_TRUE(bar);
        size_t next = 0;
        int lastRight = -1;
        // The expected list is sorted by slot, so next only moves forward; every slot not in it
        // must be empty.
        for (int slot = 0; slot < kButtonSlots; ++slot) {
            CMyBitmapButton* button = bar->Button(slot);
            if (next < c.expected.size() && std::get<0>(c.expected[next]) == slot) {
                const auto& e = c.expected[next++];
                ASSERT_TRUE(button) << slot;
                EXPECT_EQ(button->GetWindowText(), std::get<1>(e));
                EXPECT_EQ(static_cast<UINT>(::GetDlgCtrlID(button->hwnd())), std::get<2>(e));
                const std::string& source = std::get<3>(e);
                if (source == "file") {
                    std::vector<DWORD> file = FilePixels(bmp);
                    // A button with a file image uses that one file for normal, pressed, disabled
                    // and hover.
                    for (HBITMAP image : {button->m_bitmap.GetSafeHandle(), button->m_bitmapSel.GetSafeHandle(),
                                          button->m_bitmapDisabled.GetSafeHandle(), button->m_bitmapAlternate.GetSafeHandle()})
                        EXPECT_EQ(Pixels(image), file) << "one file for every state";
                } else {
                    // "res:HOMEF" gives name HOMEF and stem HOME; the pressed image is HOMED,
                    // hover HOMEU and disabled HOMEX.
                    std::string name = source.substr(4);
                    std::string stem = name.substr(0, name.size() - 1);
                    EXPECT_EQ(Pixels(button->m_bitmap), ResourcePixels(name));
                    EXPECT_EQ(Pixels(button->m_bitmapSel), ResourcePixels(stem + "D"));
                    EXPECT_EQ(Pixels(button->m_bitmapAlternate), ResourcePixels(stem + "U"));
                    // USER has no disabled image of its own and uses USERF.
                    EXPECT_EQ(Pixels(button->m_bitmapDisabled), ResourcePixels(stem == "USER" ? "USERF" : stem + "X"));
                }
                // In slot order, 2 pixels after the previous image (a button at the edge is cut).
                RECT r{};
                ::GetWindowRect(button->hwnd(), &r);
                ::MapWindowPoints(nullptr, bar->hwnd(), reinterpret_cast<POINT*>(&r), 2);
                // Each button starts 2 pixels after the previous image's right edge, measured by
                // the image width, not the window.
                if (lastRight >= 0) {
                    EXPECT_EQ(r.left, lastRight + 2);
                }
                lastRight = r.left + button->m_bitmap.GetSize().cx;
                // The right edge stays 4 pixels inside the bar, unless the button starts past that
                // line.
                EXPECT_LE(r.right, bar->GetClientRect().right - 4 < r.left ? r.left : bar->GetClientRect().right - 4);
            } else {
                EXPECT_FALSE(button) << "slot " << slot;
            }
        }
        EXPECT_EQ(next, c.expected.size());
        if (c.buildMode) {
            // Back starts disabled in build mode.
            EXPECT_FALSE(::IsWindowEnabled(bar->Button(0)->hwnd())) << "Back starts disabled";
            VARIANT command = Long(CSC_NAVIGATEBACK);
            VARIANT enable;
            enable.vt = VT_BOOL;
            enable.boolVal = VARIANT_TRUE;
            // The command and its new state, in the event's order.
            EventArgs args({command, enable});
            w->OnBrowserEvent(DISPID_COMMANDSTATECHANGE, args.get());
            EXPECT_TRUE(::IsWindowEnabled(bar->Button(0)->hwnd()));
            // Only Back is enabled; Forward keeps its state.
            EXPECT_FALSE(::IsWindowEnabled(bar->Button(1)->hwnd()));
        }
        CloseWindowOf(w);
    }
}

TEST_F(Window, ADamagedArchiveBitmapGivesWayToTheResourceImagesAndSetUpGoesOn) {
    std::string program = folder_ / "run.exe";
    std::string good = runfile::BmpFile(24, 20, RGB(20, 120, 220));
    // Entries count from 0 in this order, so Bitmap0=3 names bad.bmp, Bitmap2=2 good.bmp, and 40
    // lies past the last entry.
    runfile::MakeRunFile(program, {{"ini.ini", "x"}, {"crc", ""}, {"good.bmp", good}, {"bad.bmp", runfile::BmpFile(24, 20, RGB(1, 2, 3))}});
    // Damages bad.bmp's data inside the program file that the window reads its images from.
    DamageEntry(program, "bad.bmp");
    // The same image as a plain file, so the expected pixels load without the archive.
    runfile::WriteFile(folder_ / "good.bmp", good);
    // Button0 takes a damaged entry, Button1 one good and one damaged state, Button2 a good entry,
    // Button3 an entry that does not exist.
    Configure("\tUrlType=2\r\n", "\tButton0=HOME\r\n\tBitmap0=3\r\n\tButton1=Mine\r\n\tBitmap1=2\r\n\tBitmapU1=3\r\n"
                                  "\tButton2=Good\r\n\tBitmap2=2\r\n\tButton3=Beyond\r\n\tBitmap3=40\r\n");
    Context().programPath = program;
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // Counts the temporary-folder files whose names start with "bmp", where the images are
    // unpacked.
    auto leftovers = [&] {
        size_t n = 0;
        for (const std::string& name : runfile::ListFolder(temp))
            if (name.compare(0, 3, "bmp") == 0) ++n;
        return n;
    };
    size_t before = leftovers();
    TestWindow* w = Open();
    ASSERT_TRUE(w);
    CStatusPanel* bar = w->Toolbar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(Pixels(bar->Button(0)->m_bitmap), ResourcePixels("HOMEF")) << "damaged entry: the button's own images";
    EXPECT_EQ(Pixels(bar->Button(0)->m_bitmapAlternate), ResourcePixels("HOMEU"));
    EXPECT_EQ(Pixels(bar->Button(1)->m_bitmap), ResourcePixels("USERF")) << "one damaged state: all from resources";
    EXPECT_EQ(Pixels(bar->Button(1)->m_bitmapAlternate), ResourcePixels("USERU"));
    std::vector<DWORD> file = FilePixels(folder_ / "good.bmp");
    ASSERT_GT(file.size(), 2u);
    EXPECT_EQ(Pixels(bar->Button(2)->m_bitmap), file) << "entry 2 for every state";
    EXPECT_EQ(Pixels(bar->Button(2)->m_bitmapSel), file);
    EXPECT_EQ(Pixels(bar->Button(2)->m_bitmapAlternate), file);
    EXPECT_EQ(Pixels(bar->Button(3)->m_bitmap), ResourcePixels("USERF")) << "an entry beyond the archive";
    EXPECT_TRUE(w->GetDlgItem(IDC_URL_COMBO)) << "the address field was still set up";
    EXPECT_TRUE(w->Browser());
    EXPECT_EQ(leftovers(), before) << "the temporary image file was deleted";
    CloseWindowOf(w);
}

TEST_F(Window, CommandsOfUserButtonsThatDoNotExistAreIgnored) {
    Configure("", "\tButton2=Go\r\n\tUrl2=\r\n");
    TestWindow* w = Open();
    ASSERT_TRUE(w);
    int before = OpenWindowCount();
    // Includes 5022, the id of the Go button whose Url is empty; each command must return 0 and
    // open nothing.
    for (UINT id : {5020u, 5022u, 5035u, 5036u, 5050u, 5100u})
        EXPECT_EQ(::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0), 0) << id;
    EXPECT_EQ(OpenWindowCount(), before);
    EXPECT_TRUE(::IsWindow(w->hwnd()));
    CloseWindowOf(w);
}

// ---------------------------------------------------------------------------------------------
// Layout, full screen and keys

RECT ClientRectOf(CQuillmarshDlg* w, HWND child) {
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, w->hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Rectangles as text, so one comparison checks all four sides and a failure prints them.
std::string Show(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

VARIANT Bool(bool on) {
    VARIANT v;
    v.vt = VT_BOOL;
    v.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

void SendBool(CQuillmarshDlg* w, DISPID id, bool on) {
    EventArgs args({Bool(on)});
    w->OnBrowserEvent(id, args.get());
}

// Every part of the window stands where the layout of its current sizes puts it, inside the
// client area: the control between the address row and the status line, the status line 2
// pixels above the bottom.
void ExpectLaidOut(TestWindow* w) {
    // The sizes the window measures must be those of its real client area, whatever the last
    // WM_SIZE carried.
    LayoutInput in = w->MeasureLayout();
    RECT client = w->GetClientRect();
    ASSERT_EQ(in.width, client.right);
    ASSERT_EQ(in.height, client.bottom);
    LayoutRects want = ComputeLayout(in);
    auto expect = [&](const char* name, HWND child, bool shown, const RECT& r, bool heightToo = true) {
        // A child the window never made is skipped, not treated as hidden.
        if (!child) return;
        EXPECT_EQ((::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE) != 0, shown) << name;
        if (!shown) return;
        RECT got = ClientRectOf(w, child);
        EXPECT_EQ(Show(RECT{got.left, got.top, got.right, heightToo ? got.bottom : r.bottom}), Show(r)) << name;
        EXPECT_GE(got.left, 0) << name;
        EXPECT_LE(got.right, client.right) << name;
        EXPECT_LE(got.bottom, client.bottom) << name;
    };
    expect("toolbar", w->Toolbar() ? w->Toolbar()->hwnd() : nullptr, want.toolbarShown, want.toolbar);
    expect("logo", w->GetDlgItem(IDC_ANIMATION), want.animationShown, want.animation);
    expect("label", w->GetDlgItem(IDC_ADDRESS_LABEL), want.addressShown, want.label);
    expect("combo", w->GetDlgItem(IDC_URL_COMBO), want.addressShown, want.combo);
    // The pick list stands in the combo's place and takes its rectangle.
    expect("list", w->GetDlgItem(IDC_URL_LIST), want.addressShown, want.combo);
    expect("status", w->GetDlgItem(IDC_STATUS_LINE), want.statusShown, want.status);
    // In the order of the layout's windowButtons array: close, restore, minimize.
    const UINT buttons[3] = {IDC_CLOSE_BUTTON, IDC_RESTORE_BUTTON, IDC_MINIMIZE_BUTTON};
    for (int i = 0; i < 3; ++i)
        expect("window button", w->GetDlgItem(buttons[i]), want.windowButtonsShown, want.windowButtons[i]);
    RECT control = ClientRectOf(w, w->GetDlgItem(IDC_EXPLORER));
    EXPECT_EQ(Show(control), Show(want.browser)) << "browser control";
    // The same, said without the layout's help.
    HWND status = w->GetDlgItem(IDC_STATUS_LINE);
    // A shown status line sits 2 pixels above the bottom and the control ends 2 pixels above it;
    // otherwise the control reaches the bottom.
    if (status && (::GetWindowLongA(status, GWL_STYLE) & WS_VISIBLE)) {
        EXPECT_EQ(ClientRectOf(w, status).bottom, client.bottom - 2);
        EXPECT_EQ(control.bottom, ClientRectOf(w, status).top - 2);
    } else {
        EXPECT_EQ(control.bottom, client.bottom);
    }
    EXPECT_EQ(control.right, client.right);
}

TEST_F(Window, LaysOutWithTheClientSizeInEveryToolbarStatusAndFullScreenState) {
    for (const char* urlType : {"2", "1", "0"}) {
        Configure(std::string("\tUrlType=") + urlType + "\r\n");
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        RECT normal = w->GetWindowRect();
        // The logo exists for every UrlType.
        ASSERT_TRUE(w->GetDlgItem(IDC_ANIMATION)) << "the logo stays beside a toolbar";
        for (bool toolbar : {true, false})
            for (bool status : {true, false})
                for (bool fullScreen : {false, true}) {
                    SCOPED_TRACE(std::string("UrlType ") + urlType + (toolbar ? " toolbar" : "") +
                                 (status ? " status" : "") + (fullScreen ? " full screen" : ""));
                    SendBool(w, DISPID_ONTOOLBAR, toolbar);
                    SendBool(w, DISPID_ONSTATUSBAR, status);
                    // SwitchFullScreen toggles, so it is called only when the state differs.
                    if (w->IsFullScreen() != fullScreen) w->SwitchFullScreen();
                    ExpectLaidOut(w);
                    if (fullScreen) {
                        // Full screen covers the whole desktop rectangle.
                        RECT desk{};
                        ::GetWindowRect(::GetDesktopWindow(), &desk);
                        EXPECT_EQ(Show(w->GetWindowRect()), Show(desk));
                    }
                }
        // The last case of the loop left the window in full screen, so this switch leaves it.
        w->SwitchFullScreen();
        EXPECT_FALSE(w->IsFullScreen());
        EXPECT_EQ(Show(w->GetWindowRect()), Show(normal)) << "leaving full screen puts the window back";

        // A size message that carries the window's size instead of the client's.
        SendBool(w, DISPID_ONTOOLBAR, true);
        SendBool(w, DISPID_ONSTATUSBAR, true);
        RECT outer = w->GetWindowRect();
        ::SendMessageA(w->hwnd(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(outer.right - outer.left + 40, outer.bottom - outer.top + 40));
        ExpectLaidOut(w);
        // A page that moves its window: the size message it brings is laid out with the client size.
        VARIANT left = Long(25);
        EventArgs args({left});
        // The page moves the window to left 25; the resize it causes is delivered by the message
        // pump.
        w->OnBrowserEvent(DISPID_WINDOWSETLEFT, args.get());
        CWinApp::DrainMessages();
        EXPECT_EQ(w->GetWindowRect().left, 25);
        ExpectLaidOut(w);
        CloseWindowOf(w);
    }
}

// The control's own moves are undone; only the window's resize changes its place.
TEST_F(Window, OnlyTheLayoutMovesTheBrowserControl) {
    Configure("");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    HWND control = w->GetDlgItem(IDC_EXPLORER);
    RECT before = ClientRectOf(w, control);
    ::SetWindowPos(control, nullptr, 5, 7, 50, 40, SWP_NOZORDER | SWP_NOACTIVATE);
    ::MoveWindow(control, 0, 0, 10, 10, TRUE);
    EXPECT_EQ(Show(ClientRectOf(w, control)), Show(before));
    ::SetWindowPos(w->hwnd(), nullptr, 0, 0, 520, 410, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_NE(Show(ClientRectOf(w, control)), Show(before));
    ExpectLaidOut(w);
    CloseWindowOf(w);
}

TEST_F(Window, AbsentControlsTakeNoRoom) {
    // No status line and no address field: the control reaches the bottom and starts under
    // the toolbar; with the toolbar hidden it fills the client area.
    Configure("\tStatus=0\r\n\tUrlType=0\r\n");
    TestWindow* w = Open();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->GetDlgItem(IDC_STATUS_LINE));
    ExpectLaidOut(w);
    RECT client = w->GetClientRect();
    RECT control = ClientRectOf(w, w->GetDlgItem(IDC_EXPLORER));
    EXPECT_EQ(control.bottom, client.bottom);
    // The control starts 2 pixels below the panel's measured height.
    EXPECT_EQ(control.top, w->MeasureLayout().panelHeight + 2);
    SendBool(w, DISPID_ONTOOLBAR, false);
    control = ClientRectOf(w, w->GetDlgItem(IDC_EXPLORER));
    // With the toolbar hidden the control takes the whole client area.
    EXPECT_EQ(Show(control), Show(client));
    CloseWindowOf(w);
}

TEST_F(Window, TheLogoPlaysBesideTheToolbarAndAClickOnItShowsTheAboutBox) {
    Configure("");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    HWND logo = w->GetDlgItem(IDC_ANIMATION);
    ASSERT_TRUE(logo);
    RECT r = ClientRectOf(w, logo);
    // The logo's size is 36x26.
    EXPECT_EQ(r.right - r.left, 36) << "sized to the animation's frames";
    EXPECT_EQ(r.bottom - r.top, 26);
    std::string title;
    modal_driver::Schedule([&] {
        HWND box = modal_driver::ActiveWindow();
        title = modal_driver::Text(box);
        modal_driver::Click(box, IDOK);
    });
    ::SendMessageA(w->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(r.left + 5, r.top + 5));
    EXPECT_EQ(title, "About \"" + title_ + "\"");
    title.clear();
    ::SendMessageA(w->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(r.left - 5, r.top + 5));
    EXPECT_EQ(title, "") << "a click beside the logo shows nothing";
    // Clears any step left unused, so it cannot answer a box in a later test.
    modal_driver::Steps().clear();
    CloseWindowOf(w);
}

TEST_F(Window, FullScreenKeysFollowAllowFullScreen) {
    struct Case {
        int allow;
        bool startsFullScreen, toggles, restoreButton;
    };
    // AllowFullScreen=0 never toggles, 1 toggles with F11, 2 starts full screen and has no restore
    // button.
    for (const Case& c : {Case{0, false, false, true}, Case{1, false, true, true}, Case{2, true, false, false}}) {
        SCOPED_TRACE("AllowFullScreen=" + std::to_string(c.allow));
        Configure("\tAllowFullScreen=" + std::to_string(c.allow) + "\r\n");
        // As start-up makes the main window: full screen from the start when it is always so.
        TestWindow* w = Open(true, c.allow == 2);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->IsFullScreen(), c.startsFullScreen);
        EXPECT_EQ(w->GetDlgItem(IDC_RESTORE_BUTTON) != nullptr, c.restoreButton);
        EXPECT_TRUE(w->GetDlgItem(IDC_CLOSE_BUTTON));
        ExpectLaidOut(w);
        MSG key{w->hwnd(), WM_KEYDOWN, VK_F11, 0, 0, {}};
        CWinApp::PreTranslate(&key);
        // e.g. AllowFullScreen=1: starts false, F11 toggles, so it is now full screen.
        EXPECT_EQ(w->IsFullScreen(), c.startsFullScreen != c.toggles);
        ExpectLaidOut(w);
        // The key is taken wherever the focus is in the window.
        MSG fromControl{w->GetDlgItem(IDC_EXPLORER), WM_KEYDOWN, VK_F11, 0, 0, {}};
        CWinApp::PreTranslate(&fromControl);
        // A second F11, sent from the control, brings every case back to its start state.
        EXPECT_EQ(w->IsFullScreen(), c.startsFullScreen);
        // The restore button toggles too, where it exists.
        if (w->IsFullScreen() || c.toggles) {
            bool before = w->IsFullScreen();
            ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_RESTORE_BUTTON, BN_CLICKED), 0);
            EXPECT_EQ(w->IsFullScreen(), c.restoreButton ? !before : before);
        }
        // A page that asks for full screen or back gets it.
        bool now = w->IsFullScreen();
        // A page's request is granted whatever AllowFullScreen says.
        SendBool(w, DISPID_ONFULLSCREEN, !now);
        EXPECT_EQ(w->IsFullScreen(), !now);
        ExpectLaidOut(w);
        SendBool(w, DISPID_ONFULLSCREEN, !now);
        SendBool(w, DISPID_ONFULLSCREEN, !now);
        EXPECT_EQ(w->IsFullScreen(), !now) << "asking for the state it is in changes nothing";
        ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_MINIMIZE_BUTTON, BN_CLICKED), 0);
        EXPECT_TRUE(::IsIconic(w->hwnd()));
        int before = OpenWindowCount();
        ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_CLOSE_BUTTON, BN_CLICKED), 0);
        // The close button's close completes only once the queue is pumped.
        CWinApp::DrainMessages();
        EXPECT_EQ(OpenWindowCount(), before - 1) << "the close button closes the window";
        MSG msg;
        ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    }
}

TEST_F(Window, EnterNavigatesOnlyFromTheFreeTypingAddressField) {
    Configure("\tUrlType=2\r\n");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    HWND combo = w->GetDlgItem(IDC_URL_COMBO);
    ::SetWindowTextA(combo, "birds\\heron.htm");
    w->navigations.clear();
    ::SetFocus(w->GetDlgItem(IDC_EXPLORER));
    w->OnOK();
    EXPECT_TRUE(w->navigations.empty()) << "focus in the page";
    ::SetFocus(combo);
    // The focus may land on the combo's edit child, which counts as the combo.
    ASSERT_TRUE(IsChild(combo, ::GetFocus()) || ::GetFocus() == combo);
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_EQ(w->navigations.size(), 1u);
    // Typed text is mapped under the home folder before navigating.
    EXPECT_EQ(w->navigations[0], MapUrl("birds\\heron.htm", Context().homeFolder));
    CloseWindowOf(w);

    // The pick list needs at least one entry for the window to make it.
    Configure("\tUrlType=1\r\n[ListUrl]\r\n\tApp001=One\r\n\tUrl001=one.htm\r\n");
    w = Open(true);
    ASSERT_TRUE(w);
    ::SetFocus(w->GetDlgItem(IDC_URL_LIST));
    w->OnOK();
    EXPECT_TRUE(w->navigations.empty()) << "the pick list navigates by its choice only";
    CloseWindowOf(w);
}

TEST_F(Window, ThePickListNavigatesToTheUrlOfThePickedEntryInItsOwnOrder) {
    Configure("\tUrlType=1\r\n[ListUrl]\r\n\tApp001=Zebra marsh\r\n\tUrl001=zebra.htm\r\n\tApp002=Alder\r\n"
              "\tUrl002=http://home/alder.asp\r\n\tApp003=Coot\r\n\tUrl003=birds\\coot.htm\r\n\tApp005=Never\r\n"
              "\tUrl005=never.htm\r\n");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    HWND list = w->GetDlgItem(IDC_URL_LIST);
    ASSERT_TRUE(list);
    // App004 is missing, so listing stops there and App005 is left out.
    ASSERT_EQ(::SendMessageA(list, CB_GETCOUNT, 0, 0), 3) << "up to the first entry that is missing";
    char text[64] = {};
    ::SendMessageA(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
    // Entries keep the order of the file, so Zebra marsh comes first.
    EXPECT_STREQ(text, "Zebra marsh") << "not sorted";
    const char* urls[] = {"zebra.htm", "http://home/alder.asp", "birds\\coot.htm"};
    // Picks out of order, so each url must belong to the picked entry, not to the count of picks
    // so far.
    for (int i : {1, 0, 2}) {
        w->navigations.clear();
        ::SendMessageA(list, CB_SETCURSEL, i, 0);
        ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(IDC_URL_LIST, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
        ASSERT_EQ(w->navigations.size(), 1u) << i;
        EXPECT_EQ(w->navigations[0], MapUrl(urls[i], Context().homeFolder));
    }
    CloseWindowOf(w);
}

// A drop of one file name, as the shell hands it over.
HGLOBAL DropOf(const std::string& name) {
    // GHND zeroes the block: the 2 extra bytes end the name and the list that follows it.
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + name.size() + 2);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    // pFiles is the offset from the start of the block to the names.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), name.c_str(), name.size());
    ::GlobalUnlock(memory);
    return memory;
}

TEST_F(Window, ADroppedFileIsTakenWholeInBuildModeAndTheDropIsAlwaysFinished) {
    // 3 + 150 + 1 + 150 + 4 gives a 308-character name, longer than 255.
    std::string longName = "C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b') + ".htm";
    ASSERT_GT(longName.size(), 255u);
    for (bool buildMode : {true, false}) {
        SCOPED_TRACE(buildMode ? "build mode" : "run mode");
        Configure("\tUrlType=2\r\n");
        if (buildMode) Context().settings = CSettingsReader(std::string(), true);
        TestWindow* w = Open(true);
        ASSERT_TRUE(w);
        w->navigations.clear();
        HGLOBAL drop = DropOf(longName);
        ::SendMessageA(w->hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        // The drop handle is freed after handling, so its size reads 0.
        EXPECT_EQ(::GlobalSize(drop), 0u) << "the drop was finished and its memory freed";
        if (buildMode) {
            std::string url = MapUrl(longName, Context().homeFolder);
            // The last 154 characters are the 150 b's and ".htm", so the name was not cut.
            EXPECT_EQ(url.substr(url.size() - 154), std::string(150, 'b') + ".htm") << "the whole name";
            ASSERT_EQ(w->navigations.size(), 1u);
            EXPECT_EQ(w->navigations[0], url);
            EXPECT_EQ(w->AddressText(), url);
            EXPECT_EQ(CWnd::WindowText(w->GetDlgItem(IDC_URL_COMBO)), url);
            ASSERT_FALSE(Context().history.empty());
            EXPECT_EQ(Context().history.front(), url);
        } else {
            EXPECT_TRUE(w->navigations.empty()) << "a run file takes no files";
            // Without build mode the window does not accept dropped files.
            EXPECT_FALSE(::GetWindowLongA(w->hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
        }
        CloseWindowOf(w);
    }
}

TEST_F(Window, ClearingTheAddressListEmptiesTheFieldsListAndTheHistory) {
    Configure("\tUrlType=2\r\n");
    Context().history = {"http://home/a.htm", "http://home/b.htm"};
    // Saved, so the window loads the two entries into its combo.
    Context().settings.SaveHistory(Context().history);
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    HWND combo = w->GetDlgItem(IDC_URL_COMBO);
    EXPECT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(kClearAddressListCommand, 0), 0);
    EXPECT_EQ(::SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_TRUE(Context().history.empty());
    EXPECT_TRUE(Context().settings.LoadHistory().empty());

    // The field's context menu offers the command.
    std::string item;
    UINT command = 0;
    modal_driver::Schedule([&] {
        // This process's menu: test processes running side by side share the desktop.
        HWND menuWindow = nullptr;
        // "#32768" is the class of popup menus; only this process's menu is taken, as the desktop
        // is shared.
        for (HWND m = ::FindWindowExA(nullptr, nullptr, "#32768", nullptr); m && !menuWindow;
             m = ::FindWindowExA(nullptr, m, "#32768", nullptr)) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(m, &process);
            if (process == ::GetCurrentProcessId()) menuWindow = m;
        }
        // MN_GETHMENU asks the menu window for its menu.
        HMENU menu = menuWindow ? reinterpret_cast<HMENU>(::SendMessageA(menuWindow, MN_GETHMENU, 0, 0)) : nullptr;
        char text[128] = {};
        // With no menu found, item stays empty and command 0.
        if (menu) {
            ::GetMenuStringA(menu, 0, text, sizeof text, MF_BYPOSITION);
            command = ::GetMenuItemID(menu, 0);
        }
        item = text;
        ::EndMenu();
    });
    RECT r{};
    ::GetWindowRect(combo, &r);
    ::SendMessageA(w->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(combo), MAKELPARAM(r.left + 5, r.top + 5));
    EXPECT_EQ(item, "Clear address list");
    EXPECT_EQ(command, kClearAddressListCommand);
    modal_driver::Steps().clear();
    CloseWindowOf(w);
}

// ---------------------------------------------------------------------------------------------
// Events a page raises

TEST_F(Window, APageThatSizesItsWindowGetsExactlyTheAreaItAskedFor) {
    Configure("");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    // Each size is applied in turn to the same window, so both growing and shrinking are checked.
    for (auto [cx, cy] : {std::make_pair(400L, 300L), std::make_pair(333L, 222L), std::make_pair(520L, 410L)}) {
        long width = cx, height = cy;
        VARIANT a, b;
        a.vt = VT_BYREF | VT_I4;
        a.plVal = &width;
        b.vt = VT_BYREF | VT_I4;
        b.plVal = &height;
        RECT before = w->GetWindowRect();
        EventArgs args({a, b});
        w->OnBrowserEvent(DISPID_CLIENTTOHOSTWINDOW, args.get());
        RECT control = ClientRectOf(w, w->GetDlgItem(IDC_EXPLORER));
        EXPECT_EQ(control.right - control.left, cx);
        EXPECT_EQ(control.bottom - control.top, cy);
        // The by-reference values must come back unchanged.
        EXPECT_EQ(width, cx) << "the values are not changed";
        EXPECT_EQ(height, cy);
        EXPECT_EQ(w->GetWindowRect().left, before.left) << "the window keeps its place";
        EXPECT_EQ(w->GetWindowRect().top, before.top);
    }
    CloseWindowOf(w);
}

TEST_F(Window, APageThatClosesItsWindowClosesIt) {
    Configure("");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    int before = OpenWindowCount();
    EventArgs args({Bool(false), VARIANT{}});
    w->OnBrowserEvent(DISPID_WINDOWCLOSING, args.get());
    // The close is posted, not done while the event runs; the pump then closes the window.
    EXPECT_EQ(OpenWindowCount(), before) << "closed from the message loop, not inside the event";
    CWinApp::DrainMessages();
    EXPECT_EQ(OpenWindowCount(), before - 1);
    // Takes away the quit posted by the last window.
    MSG msg;
    ::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// ---------------------------------------------------------------------------------------------
// The toolbar's remaining commands and the hover images

TEST_F(Window, SaveOnAPageThatCannotBeSavedSaysSo) {
    Configure("");
    // Build mode, where the toolbar has its Save button.
    Context().settings = CSettingsReader(std::string(), true);
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    std::string text, title;
    modal_driver::Schedule([&] {
        HWND box = modal_driver::ActiveWindow();
        title = modal_driver::Text(box);
        text = modal_driver::Text(::GetDlgItem(box, IDC_MESSAGE_TEXT));
        modal_driver::Click(box, IDOK);
    });
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(kFirstBuiltinCommand + kSave, BN_CLICKED), 0);
    EXPECT_EQ(text, "Save is not available for current page.");
    // The box carries the program's own title, not this test's title.
    EXPECT_EQ(title, "Quillmarsh");
    modal_driver::Steps().clear();
    CloseWindowOf(w);
}

TEST_F(Window, OpenNavigatesToTheChosenFileAndKeepsItsFolder) {
    runfile::WriteFile(folder_ / "heron.htm", "<p>heron</p>");
    Configure("\tUrlType=2\r\n");
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    w->navigations.clear();
    std::string filter;
    modal_driver::Schedule([&] {
        HWND box = modal_driver::ActiveWindow();
        // cmb1 is the file-type list of the common open dialog; the name field is cmb13 in newer
        // dialogs and edt1 in older ones.
        HWND types = ::GetDlgItem(box, cmb1);
        char first[128] = {};
        ::SendMessageA(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
        filter = first;
        HWND name = ::GetDlgItem(box, cmb13);
        if (!name) name = ::GetDlgItem(box, edt1);
        ::SetWindowTextA(name, (folder_ / "heron.htm").c_str());
        modal_driver::Click(box, IDOK);
    });
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(kFirstBuiltinCommand + kOpen, BN_CLICKED), 0);
    EXPECT_EQ(filter, "HTML files (*.htm;*.html;*.asp)");
    ASSERT_EQ(w->navigations.size(), 1u);
    // A file in the home folder maps to a home url.
    EXPECT_EQ(w->navigations[0], "http://home/heron.htm");
    EXPECT_EQ(w->AddressText(), "http://home/heron.htm");
    // The chosen file's folder is stored with a trailing backslash.
    EXPECT_EQ(Context().settings.AppKey().Read("Path"), folder_.Path() + "\\");
    ASSERT_FALSE(Context().history.empty());
    EXPECT_EQ(Context().history.front(), "http://home/heron.htm");
    modal_driver::Steps().clear();
    CloseWindowOf(w);
}

TEST_F(Window, AButtonUnderTheCursorShowsItsHoverImageUntilTheCursorLeaves) {
    Configure("");
    Context().settings = CSettingsReader(std::string(), true);
    // A system cursor set as the hand cursor, so GetCursor can be compared with it.
    Context().handCursor = ::LoadCursorA(nullptr, IDC_CROSS);
    TestWindow* w = Open(true);
    ASSERT_TRUE(w);
    ::ShowWindow(w->hwnd(), SW_SHOW);
    CStatusPanel* bar = w->Toolbar();
    ASSERT_TRUE(bar);
    // In build mode slot 4 holds HOME and slot 5 REFRESH.
    CMyBitmapButton* home = bar->Button(4);
    ASSERT_TRUE(home);
    RECT r = home->GetWindowRect();
    POINT saved{};
    ::GetCursorPos(&saved);
    // 3 pixels inside the button's screen rectangle.
    ASSERT_TRUE(::SetCursorPos(r.left + 3, r.top + 3));
    ::SendMessageA(w->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(home->hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(bar->HoveredSlot(), 4);
    EXPECT_TRUE(home->IsAlternate());
    EXPECT_EQ(::GetCursor(), Context().handCursor) << "the hand over a button";
    // While hovered, the normal image is the hover image.
    EXPECT_EQ(home->ImageFor(0), home->m_bitmapAlternate.GetSafeHandle());

    // Onto the next button: the hover moves with the cursor.
    CMyBitmapButton* refresh = bar->Button(5);
    RECT next = refresh->GetWindowRect();
    ::SetCursorPos(next.left + 3, next.top + 3);
    ::SendMessageA(w->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(refresh->hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(bar->HoveredSlot(), 5);
    // Hover passes from one button to the next, never lying on two.
    EXPECT_FALSE(home->IsAlternate());
    EXPECT_TRUE(refresh->IsAlternate());

    // Away from the toolbar without another message: the timer takes the hover back.
    RECT control{};
    ::GetWindowRect(w->GetDlgItem(IDC_EXPLORER), &control);
    ::SetCursorPos(control.left + 20, control.top + 20);
    // Pumps messages for up to 10 seconds, so the window's timer can run and see the cursor gone.
    for (DWORD start = ::GetTickCount(); refresh->IsAlternate() && ::GetTickCount() - start < 10000;) {
        CWinApp::DrainMessages();
        ::Sleep(20);
    }
    EXPECT_FALSE(refresh->IsAlternate());
    // kButtonSlots, one past the last slot, means no button is hovered.
    EXPECT_EQ(bar->HoveredSlot(), kButtonSlots);

    // The window buttons of full screen.
    w->SwitchFullScreen();
    // In full screen the window gets its own close, restore and minimize buttons, which hover like
    // the toolbar's.
    CMyBitmapButton* close = w->WindowButton(kCloseButton);
    ASSERT_TRUE(close);
    RECT c = close->GetWindowRect();
    ::SetCursorPos(c.left + 2, c.top + 2);
    ::SendMessageA(w->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(close->hwnd()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_TRUE(close->IsAlternate());
    EXPECT_EQ(::GetCursor(), Context().handCursor);
    ::SetCursorPos(control.left + 20, control.top + 60);
    for (DWORD start = ::GetTickCount(); close->IsAlternate() && ::GetTickCount() - start < 10000;) {
        CWinApp::DrainMessages();
        ::Sleep(20);
    }
    EXPECT_FALSE(close->IsAlternate());
    ::SetCursorPos(saved.x, saved.y);
    CloseWindowOf(w);
}

}  // namespace
