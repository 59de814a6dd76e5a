/*
 * Runs one browser window: a dialog that hosts the web browser control together with a toolbar, an
 * address field (pick list, free typing or none), its own close, restore and minimize buttons, and
 * a status line. The control's events reach OnBrowserEvent through an event sink and update the
 * address, the history, the buttons and the window itself. Layout measures the controls that still
 * exist, has ComputeLayout place them, and records the control's rectangle. A subclassed procedure
 * then lets only that rectangle move the control. Context() holds the settings and history shared
 * with the application. A count of open windows posts the quit message when the last one goes.
 */
#include "QuillmarshDlg.h"

#include "BrowserContext.h"
#include "BrowserDialogs.h"
#include "DebugLog.h"
#include "UiLanguage.h"
#include "TextConvert.h"
#include "UrlBuilder.h"
#include "WindowPlacement.h"
#include "res/browser_resource.h"

#include <commctrl.h>
#include <commdlg.h>
#include <exdispid.h>

#include <cstdlib>
#include <ctime>

namespace browser {

namespace {

// WM_SYSCOMMAND is matched after masking off the low four bits, so this id must keep them zero; 16
// (0x10) does.
const UINT kAboutCommand = 16;
// Each constructor adds one and each destructor takes one away; reaching zero ends the
// application's message loop.
int g_openWindows = 0;
// The name of the property on the control's window that holds the owning window object, which lets
// the static ControlProc find it.
const char kControlOwner[] = "QuillmarshWindow";
const char kCaption[] = "Quillmarsh";

// Argument i of an event, counted from the first in the event's own order.
VARIANT* Arg(DISPPARAMS* p, UINT i) {
    // Event arguments are stored last first: with cArgs 3, argument 0 is rgvarg[2]. A by-reference
    // variant is followed once.
    if (!p || i >= p->cArgs) return nullptr;
    VARIANT* v = &p->rgvarg[p->cArgs - 1 - i];
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return v;
}

std::string TextArg(DISPPARAMS* p, UINT i) {
    VARIANT* v = Arg(p, i);
    if (!v) return {};
    // Only a string, held directly or by reference, gives text; any other type gives an empty
    // string.
    if (v->vt == VT_BSTR) return Ansi(v->bstrVal);
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return Ansi(*v->pbstrVal);
    return {};
}

long LongArg(DISPPARAMS* p, UINT i) {
    VARIANT* v = Arg(p, i);
    if (!v) return 0;
    ScopedVariant copy;
    // Any type the conversion accepts is read as a long, such as VARIANT_TRUE as -1 or the string
    // "12" as 12; anything it cannot convert gives 0.
    if (FAILED(::VariantChangeType(&copy, v, 0, VT_I4))) return 0;
    return copy.lVal;
}

// Any nonzero value counts as true, so VARIANT_TRUE (-1) gives true.
bool BoolArg(DISPPARAMS* p, UINT i) { return LongArg(p, i) != 0; }

// The signed point packed into a mouse message's or a menu message's LPARAM.
POINT PointOf(LPARAM lParam) {
    // The casts to short keep negative coordinates, such as points left of the primary screen, and
    // the keyboard's 0xFFFF as -1.
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

bool IsChildOrSelf(HWND parent, HWND hwnd) { return parent && hwnd && (parent == hwnd || ::IsChild(parent, hwnd)); }

// A child's window size; 0 x 0 for a child that does not exist.
SIZE SizeOf(HWND hwnd) {
    RECT r{};
    if (!hwnd || !::GetWindowRect(hwnd, &r)) return SIZE{0, 0};
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The window is moved and shown or hidden in one call; a missing child is ignored.
void Place(HWND hwnd, const RECT& r, bool show) {
    if (!hwnd) return;
    ::SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

// The text of string id with its "%s" replaced by value.
std::string FormatString(UINT id, const std::string& value) {
    std::string format = LoadLangString(id);
    // Only the first "%s" is replaced: "Cannot find %s." with "a.htm" gives "Cannot find a.htm.",
    // and a text without "%s" is returned as it is, without the value.
    size_t at = format.find("%s");
    return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace

BrowserContext& Context() {
    // Built on first use and shared by the application and every window.
    static BrowserContext context;
    return context;
}

int OpenWindowCount() { return g_openWindows; }

CQuillmarshDlg::CQuillmarshDlg(CWnd* parent, bool firstWindow)
    : CEtchedDlg(IDD_QUILLMARSH_DIALOG, parent), firstWindow_(firstWindow), aboutBlankFirst_(firstWindow) {
    ++g_openWindows;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    OnMessage(WM_CLOSE, [this](WPARAM, LPARAM) -> LRESULT {
        Close();
        return 0;
    });
    OnCommand(IDC_URL_LIST, [this] {
        // The list's entries are numbered from 1 in the settings, so list position i is entry i +
        // 1; with no selection (-1), nothing happens.
        int i = static_cast<int>(::SendMessageA(GetDlgItem(IDC_URL_LIST), CB_GETCURSEL, 0, 0));
        PredefinedUrl entry;
        if (i >= 0 && Context().settings.PredefinedUrlAt(i + 1, &entry))
            Navigate(MapUrl(entry.url, Context().homeFolder));
    }, CBN_SELCHANGE);
    OnCommand(IDC_URL_COMBO, [this] {
        HWND combo = GetDlgItem(IDC_URL_COMBO);
        int i = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
        if (i < 0) return;
        // The buffer has room for the terminating zero, which is then cut off again, so the text
        // is exactly the item's length.
        int n = static_cast<int>(::SendMessageA(combo, CB_GETLBTEXTLEN, i, 0));
        std::string text(n > 0 ? n + 1 : 1, '\0');
        ::SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(n > 0 ? n : 0);
        Navigate(MapUrl(text, Context().homeFolder));
    }, CBN_SELCHANGE);
    OnCommand(IDC_URL_COMBO, [this] { editChanged_ = true; }, CBN_EDITUPDATE);
}

CQuillmarshDlg::~CQuillmarshDlg() {
    ReleaseBrowser();
    // The last window to go ends the program.
    if (--g_openWindows == 0) ::PostQuitMessage(0);
}

// Called from WM_DESTROY and from the destructor; every part is cleared after its release, so the
// second call finds nothing left to do.
void CQuillmarshDlg::ReleaseBrowser() {
    if (controlWindow_) {
        // The control's own procedure is put back before the control goes.
        if (controlProc_ && ::IsWindow(controlWindow_))
            ::SetWindowLongPtrA(controlWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(controlProc_));
        ::RemovePropA(controlWindow_, kControlOwner);
        controlWindow_ = nullptr;
        controlProc_ = nullptr;
    }
    // The browser interface is released before the site is destroyed, and the event sink is
    // detached last.
    browser_.reset();
    if (site_) {
        site_->Destroy();
        site_->Release();
        site_ = nullptr;
    }
    if (sink_) {
        sink_->Detach();
        sink_->Release();
        sink_ = nullptr;
    }
}

BOOL CQuillmarshDlg::OnInitDialog() {
    // The whole setup runs inside a try: a failing step is logged, the window keeps what was made,
    // and TRUE is returned either way.
    try {
        MyFile("Initializing dialog.\r\n");
        CEtchedDlg::OnInitDialog();
        BrowserContext& context = Context();
        const CSettingsReader& settings = context.settings;
        if (!context.title.empty()) SetWindowText(context.title);

        std::string about = LoadLangString(IDS_ABOUTBOX);
        HMENU system = ::GetSystemMenu(hwnd(), FALSE);
        if (!about.empty() && system) {
            ::AppendMenuA(system, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuA(system, MF_STRING, kAboutCommand, about.c_str());
        }

        MyFile("Setting up buttons.\r\n");
        // The toolbar is made before the animation, because SetUpAnimation keeps the animation
        // only when a visible toolbar exists.
        MakeToolbar();

        addressKind_ = settings.UrlType();
        MyFile("Setting up url box/combo.\r\n");
        // Controls that the address kind does not use are destroyed. GetDlgItem then finds nothing
        // for them, and measuring, layout and the handlers skip them.
        if (addressKind_ != AddressKind::PickList) ::DestroyWindow(GetDlgItem(IDC_URL_LIST));
        if (addressKind_ != AddressKind::FreeTyping) ::DestroyWindow(GetDlgItem(IDC_URL_COMBO));
        if (addressKind_ == AddressKind::None) ::DestroyWindow(GetDlgItem(IDC_ADDRESS_LABEL));

        MyFile("Setting up animation.\r\n");
        SetUpAnimation();
        MyFile("Setup full screen controls.\r\n");
        SetUpWindowButtons();
        if (!settings.Status()) ::DestroyWindow(GetDlgItem(IDC_STATUS_LINE));

        MyFile("Setting up browser.\r\n");
        HRESULT hr = E_FAIL;
        // Without a control the window still opens; every use of browser_ and site_ checks for
        // null.
        site_ = CreateControlAtPlaceholder(hwnd(), IDC_EXPLORER, CLSID_WebBrowser, &hr);
        if (site_) {
            site_->QueryControl(browser_.put());
            sink_ = new CEventSink(DIID_DWebBrowserEvents2,
                                   [this](DISPID id, DISPPARAMS* params) { OnBrowserEvent(id, params); });
            site_->ConnectEvents(DIID_DWebBrowserEvents2, sink_);
            if (HWND control = site_->GetControlWindow()) ::ShowWindow(control, SW_SHOW);
        } else {
            MyFile("Browser control not created: 0x%lx\r\n", static_cast<unsigned long>(hr));
        }
        if (browser_) browser_->put_Offline(settings.Offline() ? VARIANT_TRUE : VARIANT_FALSE);
        SubclassControl();
        // Only build mode takes dropped files; in run mode the window refuses them.
        if (!settings.BuildMode()) {
            LONG ex = ::GetWindowLongA(hwnd(), GWL_EXSTYLE);
            ::SetWindowLongA(hwnd(), GWL_EXSTYLE, ex & ~WS_EX_ACCEPTFILES);
        }
        // The control gets its rectangle before the first navigation.
        Layout();

        if (aboutBlankFirst_) {
            MyFile("Navigating about:blank.\r\n");
            Navigate("about:blank");
        }
        // With no address field and no home page, the first window tells the user that there is
        // nothing to show.
        if (addressKind_ == AddressKind::None && firstWindow_ && context.homePage.empty())
            ::MessageBoxA(hwnd(), LoadLangString(IDS_NO_HOMEPAGE).c_str(), context.title.c_str(), MB_ICONINFORMATION);
        if (addressKind_ == AddressKind::PickList) {
            PredefinedUrl entry;
            // Entries are added from number 1 until the first number that has none.
            for (int n = 1; settings.PredefinedUrlAt(n, &entry); ++n)
                ::SendMessageA(GetDlgItem(IDC_URL_LIST), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name.c_str()));
        }
        if (addressKind_ == AddressKind::FreeTyping) {
            for (const std::string& url : context.history)
                ::SendMessageA(GetDlgItem(IDC_URL_COMBO), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(url.c_str()));
        }
        MyFile("Navigating home.\r\n");
        // Page windows get their page from the control that asked for them, so in run mode only
        // the first window navigates home.
        if (!context.homePage.empty() && (firstWindow_ || settings.BuildMode()))
            Navigate(MapUrl(context.homePage, context.homeFolder));
    } catch (...) {
        MyFile("Exception in dialog initialization!\r\n");
    }
    return TRUE;
}

void CQuillmarshDlg::SetUpAnimation() {
    HWND animation = GetDlgItem(IDC_ANIMATION);
    if (!animation) return;
    // The animation sits on the toolbar, so without a visible toolbar it is destroyed and layout
    // leaves it out.
    if (!toolbar_ || !toolbarVisible_) {
        ::DestroyWindow(animation);
        return;
    }
    ::SendMessageA(animation, ACM_OPENA, reinterpret_cast<WPARAM>(CWinApp::ResourceHandle()),
                   reinterpret_cast<LPARAM>(MAKEINTRESOURCEA(IDR_LOGO_ANIMATION)));
    PlayAnimation();
    ::SetWindowPos(animation, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CQuillmarshDlg::PlayAnimation() {
    // Plays once, from the first frame to the last.
    if (HWND animation = GetDlgItem(IDC_ANIMATION))
        ::SendMessageA(animation, ACM_PLAY, 1, MAKELPARAM(0, 0xFFFF));
}

void CQuillmarshDlg::SetUpWindowButtons() {
    struct Images {
        UINT id, up, down, disabled;
    };
    const Images images[3] = {{IDC_CLOSE_BUTTON, IDB_CLOSE, IDB_CLOSE_PRESSED, IDB_CLOSE_DISABLED},
                              {IDC_RESTORE_BUTTON, IDB_RESTORE, IDB_RESTORE_PRESSED, IDB_RESTORE_DISABLED},
                              {IDC_MINIMIZE_BUTTON, IDB_MINIMIZE, IDB_MINIMIZE_PRESSED, IDB_MINIMIZE_DISABLED}};
    for (int i = 0; i < 3; ++i) {
        CMyBitmapButton& button = windowButtons_[i];
        // A button whose dialog item cannot be subclassed keeps no window, and later code skips
        // it.
        if (!button.SubclassDlgItem(images[i].id, hwnd())) continue;
        // Up, down, disabled; the hover image is the focused one, which is the up image.
        button.LoadBitmaps(images[i].up, images[i].down, images[i].disabled, images[i].up);
        // Each button is sized to its bitmap.
        SIZE size = button.m_bitmap.GetSize();
        ::SetWindowPos(button.hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A window that is always full screen has nothing to toggle.
    if (Context().settings.AllowFullScreen() == 2) windowButtons_[kRestoreButton].DestroyWindow();
}

void CQuillmarshDlg::MakeToolbar() {
    HWND placeholder = GetDlgItem(IDC_TOOLBAR);
    auto panel = std::make_unique<CStatusPanel>();
    int made = 0;
    // The placeholder becomes the panel, with WS_CLIPCHILDREN so that the panel's painting does
    // not cover its buttons.
    if (placeholder && panel->SubclassWindow(placeholder)) {
        ::SetWindowLongA(placeholder, GWL_STYLE, ::GetWindowLongA(placeholder, GWL_STYLE) | WS_CLIPCHILDREN);
        made = panel->MakeButtons(Context().settings, Context().programPath);
    }
    // With no buttons made, the placeholder's window is destroyed and toolbar_ stays null, which
    // also removes the animation.
    if (made == 0) {
        if (panel->hwnd()) panel->DestroyWindow();
        else if (placeholder) ::DestroyWindow(placeholder);
        return;
    }
    toolbar_ = std::move(panel);
    for (int slot = 0; slot < kButtonSlots; ++slot) {
        CMyBitmapButton* button = toolbar_->Button(slot);
        if (!button) continue;
        int k = BuiltinButtonIndex(button->GetName());
        // Back and forward start disabled; the control's command-state events enable them.
        if (k == kBack || k == kForward) ::EnableWindow(button->hwnd(), FALSE);
        if (k == kSearch) searchUrl_ = toolbar_->Url(slot);
    }
}

// Finds a built-in button by its name's index; null when the toolbar lacks it.
CMyBitmapButton* CQuillmarshDlg::BuiltinButton(int k) const {
    if (!toolbar_) return nullptr;
    for (int slot = 0; slot < kButtonSlots; ++slot) {
        CMyBitmapButton* button = toolbar_->Button(slot);
        if (button && BuiltinButtonIndex(button->GetName()) == k) return button;
    }
    return nullptr;
}

bool CQuillmarshDlg::OnToolbarCommand(UINT id) {
    // User buttons: for example, id kFirstUserCommand + 2 is slot 2. True means the command was
    // taken, even when it did nothing.
    if (id >= kFirstUserCommand && id <= kLastUserCommand) {
        // Only ids of user buttons that exist act; any other id in the range is ignored.
        int slot = static_cast<int>(id - kFirstUserCommand);
        if (!toolbar_ || !toolbar_->Button(slot) || toolbar_->Url(slot).empty()) return true;
        Navigate(MapUrl(toolbar_->Url(slot), Context().homeFolder));
        return true;
    }
    // Ids outside both ranges are left for OnWindowCommand.
    if (id < kFirstBuiltinCommand || id >= kFirstBuiltinCommand + kBuiltinButtons) return false;
    BrowserContext& context = Context();
    // Only a free-typing field shows the control's location after a move through the history.
    auto showLocation = [this] {
        if (addressKind_ != AddressKind::FreeTyping || !browser_) return;
        ScopedBstr location;
        if (SUCCEEDED(browser_->get_LocationURL(location.put()))) address_ = Ansi(location.get());
        if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SetWindowTextA(combo, address_.c_str());
    };
    switch (static_cast<int>(id - kFirstBuiltinCommand)) {
    case kBack:
        MyFile("History Back.\r\n");
        if (browser_) browser_->GoBack();
        showLocation();
        break;
    case kForward:
        MyFile("History forward.\r\n");
        if (browser_) browser_->GoForward();
        showLocation();
        break;
    case kOpen:
        OnOpen();
        break;
    case kSave:
        OnSave();
        break;
    case kHome:
        if (!context.homePage.empty()) Navigate(MapUrl(context.homePage, context.homeFolder));
        break;
    case kRefresh:
        MyFile("Full refresh requested.\r\n");
        if (browser_) {
            VARIANT level;
            level.vt = VT_I4;
            // REFRESH_COMPLETELY reloads without the cache.
            level.lVal = REFRESH_COMPLETELY;
            browser_->Refresh2(&level);
        }
        break;
    case kStop:
        if (browser_) browser_->Stop();
        break;
    case kSearch:
        if (!searchUrl_.empty()) Navigate(MapUrl(searchUrl_, context.homeFolder));
        else if (browser_) browser_->GoSearch();
        break;
    case kPrint:
        OnPrint();
        break;
    case kMaker:
        OpenLink(kMakerPage);
        break;
    default:
        break;
    }
    return true;
}

bool CQuillmarshDlg::OnWindowCommand(UINT id) {
    switch (id) {
    case IDC_CLOSE_BUTTON:
        ::PostMessageA(hwnd(), WM_CLOSE, 0, 0);
        return true;
    case IDC_RESTORE_BUTTON:
        // Only a window that has its toggle; a window that is always full screen has none.
        if (windowButtons_[kRestoreButton].hwnd()) SwitchFullScreen();
        return true;
    case IDC_MINIMIZE_BUTTON:
        ::ShowWindow(hwnd(), SW_MINIMIZE);
        return true;
    case kClearAddressListCommand:
        if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SendMessageA(combo, CB_RESETCONTENT, 0, 0);
        // Both the combo's entries and the stored history are cleared.
        Context().settings.ClearHistory(&Context().history);
        return true;
    default:
        return false;
    }
}

void CQuillmarshDlg::OnOpen() {
    const CSettingsReader& settings = Context().settings;
    // The dialog starts in the folder used last; the new folder is stored with its trailing
    // separator, so "C:\site\a.htm" stores "C:\site\".
    std::string path = AskPageFile(hwnd(), settings.AppKey().Read("Path"));
    if (path.empty()) return;
    size_t slash = path.find_last_of("\\/");
    if (slash != std::string::npos) settings.AppKey().Write("Path", path.substr(0, slash + 1));
    std::string url = MapUrl(path, Context().homeFolder);
    AddToHistory(url);
    address_ = url;
    if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SetWindowTextA(combo, address_.c_str());
    Navigate(url);
}

void CQuillmarshDlg::OnSave() {
    OLECMDF status = static_cast<OLECMDF>(0);
    const OLECMDF both = static_cast<OLECMDF>(OLECMDF_SUPPORTED | OLECMDF_ENABLED);
    // Save as is run only when the control reports it both supported and enabled; otherwise the
    // user gets a message.
    if (browser_ && SUCCEEDED(browser_->QueryStatusWB(OLECMDID_SAVEAS, &status)) && (status & both) == both) {
        browser_->ExecWB(OLECMDID_SAVEAS, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr);
        return;
    }
    CMessageDlg message(LoadLangString(IDS_SAVE_UNAVAILABLE), kCaption, 32513 /* IDI_HAND */, this,
                        kBrowserMessageLayout);
    message.DoModal();
}

void CQuillmarshDlg::OnDropFiles(HDROP drop) {
    // The name is taken whole, however long, and the drop is always finished.
    std::string name;
    // With no buffer, the first call returns the name's length without its zero; 0xFFFFFFFF asks
    // for the count of dropped files.
    UINT length = ::DragQueryFileA(drop, 0, nullptr, 0);
    if (length > 0 && ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        name.assign(length + 1, '\0');
        name.resize(::DragQueryFileA(drop, 0, &name[0], length + 1));
    }
    ::DragFinish(drop);
    // The name is read before the mode check, so DragFinish always runs; only build mode navigates
    // to it.
    if (name.empty() || !Context().settings.BuildMode()) return;
    std::string url = MapUrl(name, Context().homeFolder);
    AddToHistory(url);
    address_ = url;
    if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SetWindowTextA(combo, address_.c_str());
    Navigate(url);
}

void CQuillmarshDlg::OnAddressMenu(LPARAM point) {
    HMENU menu = ::CreatePopupMenu();
    if (!menu) return;
    ::AppendMenuA(menu, MF_STRING, kClearAddressListCommand, LoadLangString(IDS_CLEAR_ADDRESS_LIST).c_str());
    POINT at = PointOf(point);
    // (-1, -1) means the menu was asked for from the keyboard; the menu then opens at the combo's
    // lower left corner.
    if (at.x == -1 && at.y == -1) {
        RECT r = GetWindowRect();
        ::GetWindowRect(GetDlgItem(IDC_URL_COMBO), &r);
        at = POINT{r.left, r.bottom};
    }
    ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd(), nullptr);
    ::DestroyMenu(menu);
}

void CQuillmarshDlg::Navigate(const std::string& url, IWebBrowser2* browser) {
    // Another window's control can be passed in; otherwise this window's own control is used.
    IWebBrowser2* target = browser ? browser : browser_.get();
    if (!target) return;
    if (url.size() > kMaxNavigationUrl) {
        // Refused with a message rather than handed to a control that would break on it: a
        // settings text made by hand or by an older build may hold such a url.
        MyFile("Url of %u characters refused.\r\n", static_cast<unsigned>(url.size()));
        // The message shows the first 60 characters followed by "...".
        CMessageDlg message(FormatString(IDS_URL_TOO_LONG, url.substr(0, 60) + "..."), kCaption, 32513 /* IDI_HAND */, this, kBrowserMessageLayout);
        message.DoModal();
        return;
    }
    try {
        std::wstring wide = Wide(url);
        ScopedBstr bstr(wide.c_str());
        VARIANT missing;
        // A VT_ERROR with DISP_E_PARAMNOTFOUND marks each optional argument as omitted.
        missing.vt = VT_ERROR;
        missing.scode = DISP_E_PARAMNOTFOUND;
        target->Navigate(bstr.get(), &missing, &missing, &missing, &missing);
    } catch (...) {
    }
}

void CQuillmarshDlg::SetStatusText(const std::string& text) {
    if (HWND status = GetDlgItem(IDC_STATUS_LINE)) ::SetWindowTextA(status, text.c_str());
}

void CQuillmarshDlg::AddToHistory(const std::string& urlText) {
    if (addressKind_ != AddressKind::FreeTyping) return;
    // "about:" pages, in any letter case, never enter the history.
    if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, urlText.c_str(),
                         static_cast<int>(std::min<size_t>(urlText.size(), 6)), "about:", 6) == CSTR_EQUAL)
        return;
    // Stored texts are limited to their first 1023 characters.
    std::string url = urlText.substr(0, 1023);
    if (HWND combo = GetDlgItem(IDC_URL_COMBO)) {
        // Every existing exact match, in any letter case, is removed before the url is inserted at
        // the top, so the list runs newest first without duplicates.
        for (int i;
             (i = static_cast<int>(::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(url.c_str())))) >= 0;)
            ::SendMessageA(combo, CB_DELETESTRING, i, 0);
        ::SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(url.c_str()));
    }
    browser::AddToHistory(&Context().history, url);
}

// ---------------------------------------------------------------------------------------------
// Layout and full screen

LayoutInput CQuillmarshDlg::MeasureLayout() const {
    LayoutInput in;
    // Always the client area, whatever size a WM_SIZE carried.
    RECT client = GetClientRect();
    // The client rectangle's left and top are 0, so its right and bottom are the width and height.
    in.width = client.right;
    in.height = client.bottom;
    in.fullScreen = IsFullScreen();
    in.toolbarVisible = toolbarVisible_;
    in.statusVisible = statusVisible_;
    in.panelHeight = toolbar_ ? toolbar_->PanelHeight() : 0;
    in.animation = SizeOf(GetDlgItem(IDC_ANIMATION));
    // The close button's size stands for all three window buttons.
    in.windowButton = SizeOf(windowButtons_[kCloseButton].hwnd());
    HWND combo = GetDlgItem(IDC_URL_COMBO);
    if (!combo) combo = GetDlgItem(IDC_URL_LIST);
    // The label is measured only when an address box exists.
    if (combo) {
        in.label = SizeOf(GetDlgItem(IDC_ADDRESS_LABEL));
        in.comboHeight = SizeOf(combo).cy;
    }
    in.statusHeight = SizeOf(GetDlgItem(IDC_STATUS_LINE)).cy;
    in.scrollBarWidth = ::GetSystemMetrics(SM_CXVSCROLL);
    return in;
}

void CQuillmarshDlg::Layout() {
    if (!hwnd()) return;
    MyFile("Resizing controls.\r\n");
    LayoutRects r = ComputeLayout(MeasureLayout());
    if (toolbar_) Place(toolbar_->hwnd(), r.toolbar, r.toolbarShown);
    Place(GetDlgItem(IDC_ANIMATION), r.animation, r.animationShown);
    const UINT buttonIds[3] = {IDC_CLOSE_BUTTON, IDC_RESTORE_BUTTON, IDC_MINIMIZE_BUTTON};
    for (int i = 0; i < 3; ++i) {
        Place(GetDlgItem(buttonIds[i]), r.windowButtons[i], r.windowButtonsShown);
        // Above the toolbar and the control they stand over.
        if (r.windowButtonsShown && GetDlgItem(buttonIds[i]))
            ::SetWindowPos(GetDlgItem(buttonIds[i]), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    Place(GetDlgItem(IDC_ADDRESS_LABEL), r.label, r.addressShown);
    for (UINT id : {IDC_URL_COMBO, IDC_URL_LIST}) {
        HWND combo = GetDlgItem(id);
        if (!combo) continue;
        // A combo's window height is its dropped height: keep the list as long as it was.
        RECT dropped{};
        ::SendMessageA(combo, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
        RECT at = r.combo;
        // The larger of the dropped height and the layout's height is kept: a dropped height of
        // 200 with a layout height of 22 gives 200.
        at.bottom = at.top + std::max<LONG>(dropped.bottom - dropped.top, r.combo.bottom - r.combo.top);
        Place(combo, at, r.addressShown);
    }
    Place(GetDlgItem(IDC_STATUS_LINE), r.status, r.statusShown);
    // ControlProc lets only this rectangle move the control, so it is stored before the site is
    // moved.
    browserRect_ = r.browser;
    if (site_) site_->Move(browserRect_);
}

void CQuillmarshDlg::SwitchFullScreen() {
    ToggleFullScreen();
    Layout();
}

// ---------------------------------------------------------------------------------------------
// Hover and the hand cursor

bool CQuillmarshDlg::OnSetCursor() {
    // The flag keeps a WM_SETCURSOR that arrives during this one from running the hover tracking
    // again.
    if (inSetCursor_) return false;
    inSetCursor_ = true;
    POINT at{};
    ::GetCursorPos(&at);
    bool hand = toolbar_ && toolbar_->TrackHover(at);
    const UINT timers[3] = {kCloseHoverTimer, kRestoreHoverTimer, kMinimizeHoverTimer};
    for (int i = 0; i < 3; ++i) {
        CMyBitmapButton& button = windowButtons_[i];
        if (!button.hwnd()) continue;
        RECT r = button.GetWindowRect();
        bool inside = ::IsWindowVisible(button.hwnd()) && ::PtInRect(&r, at);
        if (inside) {
            hand = true;
            // A button just entered shows its alternate image, and a 100 ms timer watches for the
            // cursor leaving.
            if (!button.IsAlternate()) {
                button.SetAlternate(true);
                button.Invalidate(false);
                ::SetTimer(hwnd(), timers[i], 100, nullptr);
            }
        } else if (button.IsAlternate()) {
            button.SetAlternate(false);
            button.Invalidate(false);
        }
    }
    if (HWND animation = GetDlgItem(IDC_ANIMATION)) {
        RECT r{};
        ::GetWindowRect(animation, &r);
        if (::IsWindowVisible(animation) && ::PtInRect(&r, at)) hand = true;
    }
    // Returning true makes WindowProc answer TRUE, so the default handling does not put its own
    // cursor back over the hand.
    if (hand) ::SetCursor(Context().handCursor ? Context().handCursor : ::LoadCursorA(nullptr, IDC_ARROW));
    inSetCursor_ = false;
    return hand;
}

void CQuillmarshDlg::OnHoverTimer(UINT id) {
    // Only the three hover timers reach this method.
    int i = id == kCloseHoverTimer ? kCloseButton : id == kRestoreHoverTimer ? kRestoreButton : kMinimizeButton;
    CMyBitmapButton& button = windowButtons_[i];
    POINT at{};
    ::GetCursorPos(&at);
    RECT r = button.hwnd() ? button.GetWindowRect() : RECT{};
    // The timer keeps running while the cursor stays inside; once the cursor has left, or the
    // button is gone, the image goes back and the timer stops.
    if (button.hwnd() && ::PtInRect(&r, at)) return;
    if (button.hwnd()) {
        button.SetAlternate(false);
        button.Invalidate(false);
    }
    ::KillTimer(hwnd(), id);
}

// ---------------------------------------------------------------------------------------------
// The browser control's own window: only the layout moves it

void CQuillmarshDlg::SubclassControl() {
    HWND control = site_ ? site_->GetControlWindow() : nullptr;
    if (!control) return;
    ::SetPropA(control, kControlOwner, reinterpret_cast<HANDLE>(this));
    controlProc_ = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CQuillmarshDlg::ControlProc)));
    controlWindow_ = control;
}

LRESULT CALLBACK CQuillmarshDlg::ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CQuillmarshDlg*>(::GetPropA(hwnd, kControlOwner));
    // With no owner, or no saved procedure, the default procedure handles the message.
    if (!self || !self->controlProc_) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    WNDPROC own = self->controlProc_;
    if (message == WM_WINDOWPOSCHANGING && lParam) {
        auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
        const RECT& given = self->browserRect_;
        // Only a change that both moves and sizes the control to exactly browserRect_ passes. With
        // a rectangle of 0,60,800,560, a request for x 0, y 60, cx 800, cy 500 goes through, while
        // 0,0,800,600 keeps the control in place.
        bool layout = !(pos->flags & SWP_NOMOVE) && !(pos->flags & SWP_NOSIZE) && pos->x == given.left &&
                      pos->y == given.top && pos->cx == given.right - given.left &&
                      pos->cy == given.bottom - given.top;
        // Anything but the layout's own rectangle would move the control out from under the
        // window's parts: the control stays where the layout put it.
        if (!layout) pos->flags |= SWP_NOMOVE | SWP_NOSIZE;
    }
    return ::CallWindowProcA(own, hwnd, message, wParam, lParam);
}

void CQuillmarshDlg::ShowAbout(const std::string& suffix) {
    CAboutDlg about(this, suffix);
    about.DoModal();
}

LRESULT CQuillmarshDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command, so they are masked off before
            // comparing.
            if ((wParam & 0xFFF0) == kAboutCommand) {
                ShowAbout();
                return 0;
            }
            break;
        case WM_COMMAND:
            // Menu and accelerator commands (lParam 0) and button clicks go to the toolbar first
            // and then to the window buttons.
            if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
                if (OnToolbarCommand(LOWORD(wParam)) || OnWindowCommand(LOWORD(wParam))) return 0;
            }
            break;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(Context().icon);
        case WM_PAINT:
            if (::IsIconic(hwnd())) {
                MyFile("Painting iconic.\r\n");
                PAINTSTRUCT ps;
                HDC dc = ::BeginPaint(hwnd(), &ps);
                ::SendMessageA(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
                RECT r = GetClientRect();
                ::DrawIcon(dc, (r.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2,
                           (r.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2, Context().icon);
                ::EndPaint(hwnd(), &ps);
                return 0;
            }
            break;
        case WM_SIZE: {
            // The base handles the resize first; Layout then measures the new client area.
            LRESULT r = CEtchedDlg::WindowProc(message, wParam, lParam);
            Layout();
            return r;
        }
        case WM_KEYDOWN:
            if (OnKey(static_cast<UINT>(wParam))) return 0;
            break;
        case WM_SETCURSOR:
            if (OnSetCursor()) return TRUE;
            break;
        case WM_TIMER:
            if (wParam == kCloseHoverTimer || wParam == kRestoreHoverTimer || wParam == kMinimizeHoverTimer) {
                OnHoverTimer(static_cast<UINT>(wParam));
                return 0;
            }
            break;
        case WM_LBUTTONUP: {
            LRESULT r = CEtchedDlg::WindowProc(message, wParam, lParam);
            HWND animation = GetDlgItem(IDC_ANIMATION);
            RECT a{};
            POINT at = PointOf(lParam);
            if (animation && ::GetWindowRect(animation, &a)) {
                ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&a), 2);
                if (::PtInRect(&a, at)) {
                    PlayAnimation();
                    ShowAbout(Context().title);
                }
            }
            return r;
        }
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_CONTEXTMENU:
            if (IsChildOrSelf(GetDlgItem(IDC_URL_COMBO), reinterpret_cast<HWND>(wParam))) {
                OnAddressMenu(lParam);
                return 0;
            }
            break;
        case WM_WINDOWPOSCHANGING:
            return 0;
        case WM_DESTROY:
            // The control and its sink are let go while the window still exists.
            ReleaseBrowser();
            break;
        default:
            break;
        }
        return CEtchedDlg::WindowProc(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

bool CQuillmarshDlg::OnKey(UINT key) {
    const CSettingsReader& settings = Context().settings;
    switch (key) {
    case VK_ESCAPE:
        return true;  // never closes the window
    case VK_F11:
        // F11 switches only when the setting is 1; with the window always full screen (2) there is
        // nothing to switch.
        if (settings.AllowFullScreen() != 1) return false;
        SwitchFullScreen();
        return true;
    case VK_F1:
        ShowAbout();
        return true;
    case VK_F2:
        // F2 and F8 act only in build mode; otherwise the key goes on as usual.
        if (!settings.BuildMode()) return false;
        OnServerSettings();
        return true;
    case VK_F8:
        if (!settings.BuildMode()) return false;
        OnAbandonSession();
        return true;
    default:
        return false;
    }
}

bool CQuillmarshDlg::PreTranslateMessage(MSG* msg) {
    // Key presses in this window or any child, the control included, reach OnKey first; the
    // control's accelerators come next.
    if (msg->message == WM_KEYDOWN && IsChildOrSelf(hwnd(), msg->hwnd) && OnKey(static_cast<UINT>(msg->wParam)))
        return true;
    if (site_ && site_->TranslateAccelerator(msg)) return true;
    return CEtchedDlg::PreTranslateMessage(msg);
}

void CQuillmarshDlg::OnOK() {
    // Enter navigates only from the address field.
    HWND focus = ::GetFocus();
    HWND combo = GetDlgItem(IDC_URL_COMBO);
    // Enter in any other control, or with no free-typing field, does nothing.
    if (addressKind_ != AddressKind::FreeTyping || !IsChildOrSelf(combo, focus)) return;
    address_ = CWnd::WindowText(combo);
    Navigate(MapUrl(address_, Context().homeFolder));
}

void CQuillmarshDlg::Close() {
    BrowserContext& context = Context();
    // Only the last open window asks before closing.
    if (g_openWindows == 1 && context.settings.ExitConfirmation()) {
        CQuestionDlg question(context.settings.ExitText(), context.title, this, kBrowserQuestionLayout);
        if (question.DoModal() != IDYES) return;
    }
    if (mainWindow_) {
        RECT r{};
        if (IsFullScreen()) {
            // In full screen, the rectangle from before full screen is stored, converted to the
            // work-area coordinates in which rcNormalPosition is given, so both cases store alike.
            r = ScreenToWorkArea(FullScreenSavedRect());
        } else {
            WINDOWPLACEMENT wp{};
            wp.length = sizeof wp;
            ::GetWindowPlacement(hwnd(), &wp);
            r = wp.rcNormalPosition;
        }
        context.settings.StoreWindowRect(r);
    }
    DestroyWindow();
}

bool CQuillmarshDlg::CreatePlaced(const Placement& p, const RECT& dlu, bool fullScreen) {
    // dlu holds left, top, width and height in dialog units.
    if (!CreateModeless(dlu.left, dlu.top, dlu.right, dlu.bottom, p.add, p.remove, false)) return false;
    // Dialog units round, and the template knows the client area only: the window goes to
    // its rectangle in pixels, so that a stored rectangle brings it back exactly.
    ::SetWindowPos(hwnd(), nullptr, p.window.left, p.window.top, p.window.right - p.window.left,
                   p.window.bottom - p.window.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Full screen is switched on only after the window stands at its rectangle, so that rectangle
    // is the one it returns to.
    if (fullScreen) ToggleFullScreen();
    return true;
}

CQuillmarshDlg* CQuillmarshDlg::CreatePageWindow() {
    BrowserContext& context = Context();
    const CSettingsReader& settings = context.settings;
    PlacementInput in;
    // A page window is placed from the screen's size and this window's dialog units; it uses no
    // stored rectangle.
    MeasureScreen(&in, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    in.fixedX = settings.FixedX();
    in.fixedY = settings.FixedY();
    in.typeX = settings.TypeX();
    in.typeY = settings.TypeY();
    HWND metrics = hwnd();
    UseDialogUnitsOf(&in, metrics);
    Placement p = PlaceNewWindow(in);
    auto* window = new CQuillmarshDlg(nullptr, false);
    RECT dlu = PixelsToDialogUnits(RECT{p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top});
    if (!window->CreatePlaced(p, dlu, false)) {
        delete window;
        return nullptr;
    }
    return window;
}

void CQuillmarshDlg::OnNewWindow(IDispatch** newDispatch, VARIANT_BOOL* cancel) {
    int mode = Context().settings.NewWindow();
    // Mode 1 leaves cancel untouched, so the control goes on to open the system's window.
    if (mode == 1) return;  // the control opens the system's own window
    if (mode == 2) {
        CQuillmarshDlg* window = CreatePageWindow();
        if (window && window->Browser() && newDispatch) {
            HICON icon = Context().icon;
            ::SendMessageA(window->hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            ::SendMessageA(window->hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
            ::ShowWindow(window->hwnd(), SW_SHOW);
            ::SetFocus(window->hwnd());
            IDispatch* application = nullptr;
            // Handing the new control's application object back makes the page open in our window.
            if (SUCCEEDED(window->Browser()->get_Application(&application)) && application) {
                *newDispatch = application;
                return;
            }
        }
        if (window) window->DestroyWindow();
        MyFile("New window could not be created.\r\n");
    }
    // Refused, or no window of ours could be made: a kiosk never lets the system open one.
    if (cancel) *cancel = VARIANT_TRUE;
}

void CQuillmarshDlg::OnBrowserEvent(DISPID id, DISPPARAMS* p) {
    try {
        switch (id) {
        case DISPID_BEFORENAVIGATE2: {
            std::string url = TextArg(p, 1);
            MyFile("BeforeNavigate %s\r\n", url.c_str());
            // A page of script plays the logo once.
            std::string path = url.substr(0, url.find('?'));
            if (path.size() >= 4 && ::lstrcmpiA(path.c_str() + path.size() - 4, ".asp") == 0) PlayAnimation();
            break;
        }
        case DISPID_NAVIGATECOMPLETE2: {
            VARIANT* disp = Arg(p, 0);
            MyFile("NavigateComplete2 0x%x, %s\r\n",
                   static_cast<unsigned>(reinterpret_cast<UINT_PTR>(disp && disp->vt == VT_DISPATCH ? disp->pdispVal : nullptr)),
                   TextArg(p, 1).c_str());
            break;
        }
        case DISPID_DOCUMENTCOMPLETE: {
            VARIANT* disp = Arg(p, 0);
            MyFile("DocumentComplete 0x%x, %s\r\n",
                   static_cast<unsigned>(reinterpret_cast<UINT_PTR>(disp && disp->vt == VT_DISPATCH ? disp->pdispVal : nullptr)),
                   TextArg(p, 1).c_str());
            // Focus goes to the control once a page has loaded, so its keys work without a click.
            if (site_ && site_->GetControlWindow()) ::SetFocus(site_->GetControlWindow());
            if (addressKind_ == AddressKind::FreeTyping && browser_) {
                ScopedBstr location;
                if (SUCCEEDED(browser_->get_LocationURL(location.put()))) address_ = Ansi(location.get());
                AddToHistory(address_);
                if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SetWindowTextA(combo, address_.c_str());
            }
            break;
        }
        case DISPID_NAVIGATEERROR: {
            std::string url = TextArg(p, 1);
            SetStatusText(FormatString(IDS_PAGE_NOT_FOUND, url));
            MyFile("NavigateError with %s\r\n", url.c_str());
            if (addressKind_ == AddressKind::FreeTyping && browser_) {
                ScopedBstr location;
                // After an error, the field shows the location as a path.
                if (SUCCEEDED(browser_->get_LocationURL(location.put()))) address_ = UrlToPath(Ansi(location.get()));
                if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SetWindowTextA(combo, address_.c_str());
            }
            break;
        }
        case DISPID_NEWWINDOW2: {
            // The arguments are read directly and stored last first, so rgvarg[1] is the dispatch
            // slot and rgvarg[0] the cancel flag; any count other than 2 passes nulls.
            VARIANT* ppDisp = p && p->cArgs == 2 ? &p->rgvarg[1] : nullptr;
            VARIANT* pCancel = p && p->cArgs == 2 ? &p->rgvarg[0] : nullptr;
            OnNewWindow(ppDisp && ppDisp->vt == (VT_BYREF | VT_DISPATCH) ? ppDisp->ppdispVal : nullptr,
                        pCancel && pCancel->vt == (VT_BYREF | VT_BOOL) ? pCancel->pboolVal : nullptr);
            break;
        }
        case DISPID_COMMANDSTATECHANGE: {
            long command = LongArg(p, 0);
            // Only the back and forward commands change a button; other commands are ignored.
            int k = command == CSC_NAVIGATEBACK ? kBack : command == CSC_NAVIGATEFORWARD ? kForward : -1;
            if (CMyBitmapButton* button = k >= 0 ? BuiltinButton(k) : nullptr)
                ::EnableWindow(button->hwnd(), BoolArg(p, 1) ? TRUE : FALSE);
            break;
        }
        case DISPID_WINDOWCLOSING:
            ::PostMessageA(hwnd(), WM_CLOSE, 0, 0);
            break;
        case DISPID_WINDOWSETRESIZABLE: {
            LONG style = ::GetWindowLongA(hwnd(), GWL_STYLE);
            ::SetWindowLongA(hwnd(), GWL_STYLE, BoolArg(p, 0) ? style | WS_THICKFRAME : style & ~WS_THICKFRAME);
            break;
        }
        case DISPID_WINDOWSETLEFT:
        case DISPID_WINDOWSETTOP: {
            long v = LongArg(p, 0);
            // A value of 0 is ignored.
            if (v == 0) break;
            bool left = id == DISPID_WINDOWSETLEFT;
            MyFile(left ? "Set window left %d\r\n" : "Set window top %d\r\n", static_cast<int>(v));
            RECT r = GetWindowRect();
            ::SetWindowPos(hwnd(), nullptr, left ? v : r.left, left ? r.top : v, 0, 0,
                           SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            ::PostMessageA(hwnd(), WM_SIZE, SIZE_RESTORED,
                           MAKELPARAM(GetClientRect().right, GetClientRect().bottom));
            break;
        }
        case DISPID_CLIENTTOHOSTWINDOW: {
            VARIANT* cx = Arg(p, 0);
            VARIANT* cy = Arg(p, 1);
            // Sizes come by reference or by value. The window grows by the difference from the
            // control's size: a window of 820x640 around a control of 800x500, asked for 640x480,
            // becomes 660x620.
            long w = cx && cx->vt == (VT_BYREF | VT_I4) ? *cx->plVal : LongArg(p, 0);
            long h = cy && cy->vt == (VT_BYREF | VT_I4) ? *cy->plVal : LongArg(p, 1);
            MyFile("ClientToHostWindow, size %dx%d\r\n", static_cast<int>(w), static_cast<int>(h));
            RECT r = GetWindowRect();
            int bw = browserRect_.right - browserRect_.left, bh = browserRect_.bottom - browserRect_.top;
            ::SetWindowPos(hwnd(), nullptr, 0, 0, r.right - r.left + w - bw, r.bottom - r.top + h - bh,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case DISPID_ONVISIBLE:
            windowVisible_ = BoolArg(p, 0);
            ::ShowWindow(hwnd(), windowVisible_ ? SW_SHOW : SW_HIDE);
            break;
        case DISPID_ONTOOLBAR:
            toolbarVisible_ = BoolArg(p, 0);
            Layout();
            break;
        case DISPID_ONSTATUSBAR:
            statusVisible_ = BoolArg(p, 0);
            Layout();
            break;
        case DISPID_ONFULLSCREEN:
            // Switches only when the asked state differs from the current one.
            if (BoolArg(p, 0) != IsFullScreen()) SwitchFullScreen();
            break;
        case DISPID_STATUSTEXTCHANGE:
            SetStatusText(TextArg(p, 0));
            break;
        case DISPID_TITLECHANGE:
            // Page windows always take the page's title; the main window does so only when
            // PageTitle is set.
            if (Context().settings.PageTitle() || !mainWindow_) SetWindowText(TextArg(p, 0));
            break;
        default:
            break;
        }
    } catch (...) {
    }
}

}  // namespace browser
