#include "QuillmarshDlg.h"

#include "BrowserContext.h"
#include "BrowserDialogs.h"
#include "DebugLog.h"
#include "UiLanguage.h"
#include "TextConvert.h"
#include "UrlBuilder.h"
#include "WindowPlacement.h"
#include "res/browser_resource.h"

#include <exdispid.h>

#include <cstdlib>
#include <ctime>

namespace browser {

namespace {

const UINT kAboutCommand = 16;
int g_openWindows = 0;

// Argument i of an event, counted from the first in the event's own order.
VARIANT* Arg(DISPPARAMS* p, UINT i) {
    if (!p || i >= p->cArgs) return nullptr;
    VARIANT* v = &p->rgvarg[p->cArgs - 1 - i];
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    return v;
}

std::string TextArg(DISPPARAMS* p, UINT i) {
    VARIANT* v = Arg(p, i);
    if (!v) return {};
    if (v->vt == VT_BSTR) return Ansi(v->bstrVal);
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal) return Ansi(*v->pbstrVal);
    return {};
}

long LongArg(DISPPARAMS* p, UINT i) {
    VARIANT* v = Arg(p, i);
    if (!v) return 0;
    ScopedVariant copy;
    if (FAILED(::VariantChangeType(&copy, v, 0, VT_I4))) return 0;
    return copy.lVal;
}

bool BoolArg(DISPPARAMS* p, UINT i) { return LongArg(p, i) != 0; }

bool IsChildOrSelf(HWND parent, HWND hwnd) { return parent && hwnd && (parent == hwnd || ::IsChild(parent, hwnd)); }

}  // namespace

BrowserContext& Context() {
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
        int i = static_cast<int>(::SendMessageA(GetDlgItem(IDC_URL_LIST), CB_GETCURSEL, 0, 0));
        PredefinedUrl entry;
        if (i >= 0 && Context().settings.PredefinedUrlAt(i + 1, &entry))
            Navigate(MapUrl(entry.url, Context().homeFolder));
    }, CBN_SELCHANGE);
    OnCommand(IDC_URL_COMBO, [this] {
        HWND combo = GetDlgItem(IDC_URL_COMBO);
        int i = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
        if (i < 0) return;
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
    if (--g_openWindows == 0) ::PostQuitMessage(0);
}

void CQuillmarshDlg::ReleaseBrowser() {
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
        MakeToolbar();

        addressKind_ = settings.UrlType();
        MyFile("Setting up url box/combo.\r\n");
        if (addressKind_ != AddressKind::PickList) ::DestroyWindow(GetDlgItem(IDC_URL_LIST));
        if (addressKind_ != AddressKind::FreeTyping) ::DestroyWindow(GetDlgItem(IDC_URL_COMBO));
        if (addressKind_ == AddressKind::None) ::DestroyWindow(GetDlgItem(IDC_ADDRESS_LABEL));

        MyFile("Setting up animation.\r\n");
        ::DestroyWindow(GetDlgItem(IDC_ANIMATION));
        MyFile("Setup full screen controls.\r\n");
        if (!settings.Status()) ::DestroyWindow(GetDlgItem(IDC_STATUS_LINE));

        MyFile("Setting up browser.\r\n");
        HRESULT hr = E_FAIL;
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
        if (!settings.BuildMode()) {
            LONG ex = ::GetWindowLongA(hwnd(), GWL_EXSTYLE);
            ::SetWindowLongA(hwnd(), GWL_EXSTYLE, ex & ~WS_EX_ACCEPTFILES);
        }
        Layout();

        if (aboutBlankFirst_) {
            MyFile("Navigating about:blank.\r\n");
            Navigate("about:blank");
        }
        if (addressKind_ == AddressKind::None && firstWindow_ && context.homePage.empty())
            ::MessageBoxA(hwnd(), LoadLangString(IDS_NO_HOMEPAGE).c_str(), context.title.c_str(), MB_ICONINFORMATION);
        if (addressKind_ == AddressKind::PickList) {
            PredefinedUrl entry;
            for (int n = 1; settings.PredefinedUrlAt(n, &entry); ++n)
                ::SendMessageA(GetDlgItem(IDC_URL_LIST), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name.c_str()));
        }
        if (addressKind_ == AddressKind::FreeTyping) {
            for (const std::string& url : context.history)
                ::SendMessageA(GetDlgItem(IDC_URL_COMBO), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(url.c_str()));
        }
        MyFile("Navigating home.\r\n");
        if (!context.homePage.empty() && (firstWindow_ || settings.BuildMode()))
            Navigate(MapUrl(context.homePage, context.homeFolder));
    } catch (...) {
        MyFile("Exception in dialog initialization!\r\n");
    }
    return TRUE;
}

void CQuillmarshDlg::MakeToolbar() {
    HWND placeholder = GetDlgItem(IDC_TOOLBAR);
    auto panel = std::make_unique<CStatusPanel>();
    int made = 0;
    if (placeholder && panel->SubclassWindow(placeholder)) {
        ::SetWindowLongA(placeholder, GWL_STYLE, ::GetWindowLongA(placeholder, GWL_STYLE) | WS_CLIPCHILDREN);
        made = panel->MakeButtons(Context().settings, Context().programPath);
    }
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
        if (k == kBack || k == kForward) ::EnableWindow(button->hwnd(), FALSE);
        if (k == kSearch) searchUrl_ = toolbar_->Url(slot);
    }
}

CMyBitmapButton* CQuillmarshDlg::BuiltinButton(int k) const {
    if (!toolbar_) return nullptr;
    for (int slot = 0; slot < kButtonSlots; ++slot) {
        CMyBitmapButton* button = toolbar_->Button(slot);
        if (button && BuiltinButtonIndex(button->GetName()) == k) return button;
    }
    return nullptr;
}

bool CQuillmarshDlg::OnToolbarCommand(UINT id) {
    if (id >= kFirstUserCommand && id <= kLastUserCommand) {
        // Only ids of user buttons that exist act; any other id in the range is ignored.
        int slot = static_cast<int>(id - kFirstUserCommand);
        if (!toolbar_ || !toolbar_->Button(slot) || toolbar_->Url(slot).empty()) return true;
        Navigate(MapUrl(toolbar_->Url(slot), Context().homeFolder));
        return true;
    }
    if (id < kFirstBuiltinCommand || id >= kFirstBuiltinCommand + kBuiltinButtons) return false;
    BrowserContext& context = Context();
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
    case kHome:
        if (!context.homePage.empty()) Navigate(MapUrl(context.homePage, context.homeFolder));
        break;
    case kRefresh:
        MyFile("Full refresh requested.\r\n");
        if (browser_) {
            VARIANT level;
            level.vt = VT_I4;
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
    case kMaker:
        OpenLink(kMakerPage);
        break;
    default:
        break;
    }
    return true;
}

void CQuillmarshDlg::Navigate(const std::string& url, IWebBrowser2* browser) {
    IWebBrowser2* target = browser ? browser : browser_.get();
    if (!target) return;
    try {
        std::wstring wide = Wide(url);
        ScopedBstr bstr(wide.c_str());
        VARIANT missing;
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
    if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, urlText.c_str(),
                         static_cast<int>(std::min<size_t>(urlText.size(), 6)), "about:", 6) == CSTR_EQUAL)
        return;
    std::string url = urlText.substr(0, 1023);
    if (HWND combo = GetDlgItem(IDC_URL_COMBO)) {
        for (int i;
             (i = static_cast<int>(::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(url.c_str())))) >= 0;)
            ::SendMessageA(combo, CB_DELETESTRING, i, 0);
        ::SendMessageA(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(url.c_str()));
    }
    browser::AddToHistory(&Context().history, url);
}

void CQuillmarshDlg::Layout() {
    if (!hwnd()) return;
    MyFile("Resizing controls.\r\n");
    RECT client = GetClientRect();
    int W = client.right, H = client.bottom;
    int T = toolbar_ ? toolbar_->PanelHeight() : 0;
    if (toolbar_) ::SetWindowPos(toolbar_->hwnd(), nullptr, 2, 0, std::max(0, W - 8), T, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND label = GetDlgItem(IDC_ADDRESS_LABEL);
    HWND combo = GetDlgItem(IDC_URL_COMBO);
    if (!combo) combo = GetDlgItem(IDC_URL_LIST);
    // Without an address row the control starts under the toolbar.
    int C = T ? T + 2 : 0;
    if (label && combo) {
        RECT lr{}, cr{};
        ::GetWindowRect(label, &lr);
        ::GetWindowRect(combo, &cr);
        int lw = lr.right - lr.left, lh = lr.bottom - lr.top;
        ::SetWindowPos(label, nullptr, 4, T + 3, lw, lh, SWP_NOZORDER | SWP_NOACTIVATE);
        ::SetWindowPos(combo, nullptr, lw + 6, T, W - lw - 8, cr.bottom - cr.top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::GetWindowRect(combo, &cr);
        C = cr.bottom - cr.top + T;
        if (C) C += 2;
    }
    HWND status = GetDlgItem(IDC_STATUS_LINE);
    int S = 0;
    if (status) {
        RECT sr{};
        ::GetWindowRect(status, &sr);
        S = sr.bottom - sr.top;
        ::SetWindowPos(status, nullptr, 0, H - S - 2, W, S, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    browserRect_ = RECT{0, C, W, H - S - (status ? 4 : 0)};
    if (browserRect_.bottom < browserRect_.top) browserRect_.bottom = browserRect_.top;
    if (site_) site_->Move(browserRect_);
}

void CQuillmarshDlg::ShowAbout(const std::string& suffix) {
    CAboutDlg about(this, suffix);
    about.DoModal();
}

LRESULT CQuillmarshDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        switch (message) {
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == kAboutCommand) {
                ShowAbout();
                return 0;
            }
            break;
        case WM_COMMAND:
            if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
                if (OnToolbarCommand(LOWORD(wParam))) return 0;
            }
            break;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<LRESULT>(Context().icon);
        case WM_SIZE: {
            LRESULT r = CEtchedDlg::WindowProc(message, wParam, lParam);
            Layout();
            return r;
        }
        case WM_KEYDOWN:
            if (wParam == VK_F1) {
                ShowAbout();
                return 0;
            }
            break;
        case WM_DESTROY:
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

bool CQuillmarshDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && IsChildOrSelf(hwnd(), msg->hwnd)) {
        if (msg->wParam == VK_ESCAPE) return true;  // never closes the window
        if (msg->wParam == VK_F1) {
            ShowAbout();
            return true;
        }
    }
    if (site_ && site_->TranslateAccelerator(msg)) return true;
    return CEtchedDlg::PreTranslateMessage(msg);
}

void CQuillmarshDlg::OnOK() {
    // Enter navigates only from the address field.
    HWND focus = ::GetFocus();
    HWND combo = GetDlgItem(IDC_URL_COMBO);
    if (addressKind_ != AddressKind::FreeTyping || !IsChildOrSelf(combo, focus)) return;
    address_ = CWnd::WindowText(combo);
    Navigate(MapUrl(address_, Context().homeFolder));
}

void CQuillmarshDlg::Close() {
    BrowserContext& context = Context();
    if (g_openWindows == 1 && context.settings.ExitConfirmation()) {
        CQuestionDlg question(context.settings.ExitText(), context.title, this, kBrowserQuestionLayout);
        if (question.DoModal() != IDYES) return;
    }
    if (mainWindow_) {
        RECT r{};
        if (IsFullScreen()) {
            r = FullScreenSavedRect();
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

CQuillmarshDlg* CQuillmarshDlg::CreatePageWindow() {
    BrowserContext& context = Context();
    const CSettingsReader& settings = context.settings;
    PlacementInput in;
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
    if (!window->CreateModeless(dlu.left, dlu.top, dlu.right, dlu.bottom, p.add, 0, false)) {
        delete window;
        return nullptr;
    }
    return window;
}

void CQuillmarshDlg::OnNewWindow(IDispatch** newDispatch, VARIANT_BOOL* cancel) {
    int mode = Context().settings.NewWindow();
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
        case DISPID_BEFORENAVIGATE2:
            MyFile("BeforeNavigate %s\r\n", TextArg(p, 1).c_str());
            break;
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
            std::string format = LoadLangString(IDS_PAGE_NOT_FOUND);
            std::string text = format;
            size_t at = format.find("%s");
            if (at != std::string::npos) text = format.substr(0, at) + url + format.substr(at + 2);
            SetStatusText(text);
            MyFile("NavigateError with %s\r\n", url.c_str());
            if (addressKind_ == AddressKind::FreeTyping && browser_) {
                ScopedBstr location;
                if (SUCCEEDED(browser_->get_LocationURL(location.put()))) address_ = UrlToPath(Ansi(location.get()));
                if (HWND combo = GetDlgItem(IDC_URL_COMBO)) ::SetWindowTextA(combo, address_.c_str());
            }
            break;
        }
        case DISPID_NEWWINDOW2: {
            VARIANT* ppDisp = p && p->cArgs == 2 ? &p->rgvarg[1] : nullptr;
            VARIANT* pCancel = p && p->cArgs == 2 ? &p->rgvarg[0] : nullptr;
            OnNewWindow(ppDisp && ppDisp->vt == (VT_BYREF | VT_DISPATCH) ? ppDisp->ppdispVal : nullptr,
                        pCancel && pCancel->vt == (VT_BYREF | VT_BOOL) ? pCancel->pboolVal : nullptr);
            break;
        }
        case DISPID_COMMANDSTATECHANGE: {
            long command = LongArg(p, 0);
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
        case DISPID_STATUSTEXTCHANGE:
            SetStatusText(TextArg(p, 0));
            break;
        case DISPID_TITLECHANGE:
            if (Context().settings.PageTitle() || !mainWindow_) SetWindowText(TextArg(p, 0));
            break;
        default:
            break;
        }
    } catch (...) {
    }
}

}  // namespace browser
