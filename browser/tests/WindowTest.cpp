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

#include <tuple>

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
    void Configure(const std::string& settingsLines, const std::string& buttonLines = std::string()) {
        runfile::WriteFile(folder_ / "ini.ini", "[Settings]\r\n\tTitle=" + title_ + "\r\n" + settingsLines +
                                                    (buttonLines.empty() ? "" : "\r\n[Buttons]\r\n" + buttonLines));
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
        ASSERT_TRUE(w->Toolbar()) << "the maker button keeps the toolbar";
        RECT bar{};
        ::GetWindowRect(w->Toolbar()->hwnd(), &bar);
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
        if (c.urlType == 0) EXPECT_EQ(r.top, bar.bottom - bar.top + 2) << "the control lies under the toolbar";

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

// The pixels of an image as 32-bit rows, with its size in front.
std::vector<DWORD> Pixels(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !::GetObjectA(bitmap, sizeof info, &info)) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(2 + info.bmWidth * info.bmHeight);
    pixels[0] = info.bmWidth;
    pixels[1] = info.bmHeight;
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, bitmap, 0, info.bmHeight, &pixels[2], &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    return pixels;
}

std::vector<DWORD> ResourcePixels(const std::string& name) {
    CBitmap bitmap;
    LoadLangBitmap(bitmap, name.c_str());
    return Pixels(bitmap);
}

std::vector<DWORD> FilePixels(const std::string& path) {
    CBitmap bitmap;
    bitmap.Attach(static_cast<HBITMAP>(::LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    return Pixels(bitmap);
}

// A 24-bit .bmp file of one colour with a diagonal line, w x h.
std::string BmpFile(int w, int h, COLORREF colour) {
    int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + stride * h;
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string data(reinterpret_cast<const char*>(&file), sizeof file);
    data.append(reinterpret_cast<const char*>(&info), sizeof info);
    for (int y = 0; y < h; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            COLORREF c = x == y ? RGB(0, 0, 0) : colour;
            row[x * 3] = static_cast<char>(GetBValue(c));
            row[x * 3 + 1] = static_cast<char>(GetGValue(c));
            row[x * 3 + 2] = static_cast<char>(GetRValue(c));
        }
        data += row;
    }
    return data;
}

// Spoils the stored data of the archive entry called name in the file at path.
void DamageEntry(const std::string& path, const std::string& name) {
    std::string data = runfile::ReadFile(path);
    size_t at = data.find(name);
    ASSERT_NE(at, std::string::npos);
    size_t header = at - 30;
    ASSERT_EQ(data.compare(header, 4, "PK\x03\x04"), 0);
    auto word = [&](size_t i) { return static_cast<unsigned char>(data[i]) | static_cast<unsigned char>(data[i + 1]) << 8; };
    size_t start = at + word(header + 26) + word(header + 28);
    for (size_t i = start + 4; i < start + 24; ++i) data[i] = static_cast<char>(data[i] ^ 0x5A);
    runfile::WriteFile(path, data);
}

TEST_F(Window, TheToolbarHoldsTheButtonsOfTheSettingsInSlotOrder) {
    std::string bmp = folder_ / "mine.bmp";
    runfile::WriteFile(bmp, BmpFile(30, 18, RGB(200, 40, 40)));
    struct Case {
        const char* what;
        bool buildMode;
        std::string buttons;
        // slot, text, command id, normal image source ("res:NAME" or "file")
        std::vector<std::tuple<int, std::string, UINT, std::string>> expected;
    };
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Configure("", c.buttons);
        if (c.buildMode) Context().settings = CSettingsReader(std::string(), true);
        TestWindow* w = Open();
        ASSERT_TRUE(w);
        CStatusPanel* bar = w->Toolbar();
        ASSERT_TRUE(bar);
        size_t next = 0;
        int lastRight = -1;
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
                    for (HBITMAP image : {button->m_bitmap.GetSafeHandle(), button->m_bitmapSel.GetSafeHandle(),
                                          button->m_bitmapDisabled.GetSafeHandle(), button->m_bitmapAlternate.GetSafeHandle()})
                        EXPECT_EQ(Pixels(image), file) << "one file for every state";
                } else {
                    std::string name = source.substr(4);
                    std::string stem = name.substr(0, name.size() - 1);
                    EXPECT_EQ(Pixels(button->m_bitmap), ResourcePixels(name));
                    EXPECT_EQ(Pixels(button->m_bitmapSel), ResourcePixels(stem + "D"));
                    EXPECT_EQ(Pixels(button->m_bitmapAlternate), ResourcePixels(stem + "U"));
                    EXPECT_EQ(Pixels(button->m_bitmapDisabled), ResourcePixels(stem == "USER" ? "USERF" : stem + "X"));
                }
                // In slot order, 2 pixels after the previous image (a button at the edge is cut).
                RECT r{};
                ::GetWindowRect(button->hwnd(), &r);
                ::MapWindowPoints(nullptr, bar->hwnd(), reinterpret_cast<POINT*>(&r), 2);
                if (lastRight >= 0) {
                    EXPECT_EQ(r.left, lastRight + 2);
                }
                lastRight = r.left + button->m_bitmap.GetSize().cx;
                EXPECT_LE(r.right, bar->GetClientRect().right - 4 < r.left ? r.left : bar->GetClientRect().right - 4);
            } else {
                EXPECT_FALSE(button) << "slot " << slot;
            }
        }
        EXPECT_EQ(next, c.expected.size());
        if (c.buildMode) {
            EXPECT_FALSE(::IsWindowEnabled(bar->Button(0)->hwnd())) << "Back starts disabled";
            VARIANT command = Long(CSC_NAVIGATEBACK);
            VARIANT enable;
            enable.vt = VT_BOOL;
            enable.boolVal = VARIANT_TRUE;
            EventArgs args({command, enable});
            w->OnBrowserEvent(DISPID_COMMANDSTATECHANGE, args.get());
            EXPECT_TRUE(::IsWindowEnabled(bar->Button(0)->hwnd()));
            EXPECT_FALSE(::IsWindowEnabled(bar->Button(1)->hwnd()));
        }
        CloseWindowOf(w);
    }
}

TEST_F(Window, ADamagedArchiveBitmapGivesWayToTheResourceImagesAndSetUpGoesOn) {
    std::string program = folder_ / "run.exe";
    std::string good = BmpFile(24, 20, RGB(20, 120, 220));
    runfile::MakeRunFile(program, {{"ini.ini", "x"}, {"crc", ""}, {"good.bmp", good}, {"bad.bmp", BmpFile(24, 20, RGB(1, 2, 3))}});
    DamageEntry(program, "bad.bmp");
    runfile::WriteFile(folder_ / "good.bmp", good);
    Configure("\tUrlType=2\r\n", "\tButton0=HOME\r\n\tBitmap0=3\r\n\tButton1=Mine\r\n\tBitmap1=2\r\n\tBitmapU1=3\r\n"
                                  "\tButton2=Good\r\n\tBitmap2=2\r\n\tButton3=Beyond\r\n\tBitmap3=40\r\n");
    Context().programPath = program;
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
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
    for (UINT id : {5020u, 5022u, 5035u, 5036u, 5050u, 5100u})
        EXPECT_EQ(::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0), 0) << id;
    EXPECT_EQ(OpenWindowCount(), before);
    EXPECT_TRUE(::IsWindow(w->hwnd()));
    CloseWindowOf(w);
}

}  // namespace
