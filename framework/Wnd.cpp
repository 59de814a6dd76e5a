/*
 * Binds C++ objects to window handles. The object pointer is stored in a window property, and the
 * window procedure is replaced with FrameworkWndProc, which sends each message through Route.
 * Route offers a control's notification to that control's object first, then the registered
 * handler maps, then the virtual WindowProc, and finally the original procedure. On WM_NCDESTROY
 * the original procedure is put back and the object detached; if the object was the application's
 * main window, a quit message is posted. CWinApp runs InitInstance and a GetMessage loop, showing
 * each message to the window objects up the parent chain before dispatch, and reads INI settings.
 */
#include "Wnd.h"

#include <vector>

namespace {

// The property under which each attached window stores its object pointer. A window without this
// property maps to no object.
const char kObjectProp[] = "QmFrameworkWnd";

CWnd* ObjectOf(HWND hwnd) { return hwnd ? static_cast<CWnd*>(::GetPropA(hwnd, kObjectProp)) : nullptr; }

// The control that sent a parent notification, when the message carries one.
HWND SenderOf(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        // lParam carries the control's handle, or 0 for a menu or an accelerator, which then has
        // no sender.
        return reinterpret_cast<HWND>(lParam);
    case WM_NOTIFY:
        return reinterpret_cast<NMHDR*>(lParam)->hwndFrom;
    case WM_DRAWITEM:
        // A wParam of 0 means a menu item is being drawn, and hwndItem is then a menu handle, so
        // there is no sender.
        return wParam ? reinterpret_cast<DRAWITEMSTRUCT*>(lParam)->hwndItem : nullptr;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_HSCROLL:
    case WM_VSCROLL:
        // For a window's own scroll bars lParam is null, so only scroll bar controls are
        // reflected.
        return reinterpret_cast<HWND>(lParam);
    default:
        return nullptr;
    }
}

}  // namespace

CWinApp* CWinApp::current_ = nullptr;

CWnd::~CWnd() {
    if (!hwnd_) return;
    // A window this object created is destroyed with it; a window it only subclassed gets its old
    // procedure back and stays alive. During ~CWnd any WindowProc call resolves to CWnd's own
    // version, which reaches Default.
    if (created_) {
        DestroyFromDestructor();
    } else {
        UnsubclassWindow();
    }
}

CWnd* CWnd::FromHandle(HWND hwnd) { return ObjectOf(hwnd); }

std::string CWnd::WindowText(HWND hwnd) {
    int n = ::GetWindowTextLengthA(hwnd);
    // One extra char is left for the terminator. The length may overestimate, so the string is cut
    // to the count actually copied.
    std::string s(n > 0 ? n + 1 : 1, '\0');
    n = ::GetWindowTextA(hwnd, &s[0], static_cast<int>(s.size()));
    s.resize(n > 0 ? n : 0);
    return s;
}

const char* CWnd::FrameworkClassName() {
    static const char kName[] = "QmFrameworkWindow";
    // The class is registered once, on the first call. Static initialisation makes that one-time
    // step thread-safe.
    static bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        // Windows of this class start out with DefWindowProcA, which is stored as original_ when
        // they attach, so Default ends there.
        wc.lpfnWndProc = ::DefWindowProcA;  // replaced by the object when it attaches
        wc.hInstance = CWinApp::ResourceHandle();
        wc.hCursor = ::LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kName;
        return ::RegisterClassExA(&wc) != 0;
    }();
    (void)registered;
    return kName;
}

bool CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    const RECT& rect, HWND parent, UINT id) {
    if (hwnd_) return false;
    // For a child window, the menu parameter carries the control id; a top-level window is given
    // no menu.
    HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
    HWND hwnd = ::CreateWindowExA(exStyle, className ? className : FrameworkClassName(), windowName, style,
                                  rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, menu,
                                  CWinApp::ResourceHandle(), nullptr);
    if (!hwnd) return false;
    // The window is attached only after CreateWindowEx returns. WM_CREATE and the first WM_SIZE
    // therefore never reach the object, which is why a WM_SIZE is routed by hand below.
    SubclassWindow(hwnd);
    created_ = true;
    // The messages of creation went to the original procedure; the size is what matters.
    RECT client{};
    ::GetClientRect(hwnd, &client);
    // For example, a 300×200 client area routes WM_SIZE with lParam MAKELPARAM(300, 200).
    Route(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    return true;
}

bool CWnd::SubclassWindow(HWND hwnd) {
    // Attaching fails if this object already has a window, if the handle is null, or if another
    // object already owns the window.
    if (hwnd_ || !hwnd || ObjectOf(hwnd)) return false;
    WNDPROC original = reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    // The property is set before the procedure is swapped, so the first message that reaches
    // FrameworkWndProc already finds its object.
    Attach(hwnd, original);
    ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc));
    return true;
}

bool CWnd::SubclassDlgItem(UINT id, HWND parent) { return SubclassWindow(::GetDlgItem(parent, id)); }

void CWnd::Attach(HWND hwnd, WNDPROC original) {
    hwnd_ = hwnd;
    original_ = original;
    ::SetPropA(hwnd, kObjectProp, this);
}

void CWnd::Detach() {
    if (!hwnd_) return;
    ::RemovePropA(hwnd_, kObjectProp);
    // The tooltip window belongs to the attachment and is destroyed along with it.
    if (tooltip_) ::DestroyWindow(tooltip_);
    tooltip_ = nullptr;
    hwnd_ = nullptr;
    original_ = nullptr;
    created_ = false;
}

HWND CWnd::UnsubclassWindow() {
    HWND hwnd = hwnd_;
    if (!hwnd) return nullptr;
    // The old procedure is restored only if FrameworkWndProc is still the one installed. Otherwise
    // a later subclass would be cut out of the chain. Left in place, FrameworkWndProc finds no
    // object after Detach and falls back to DefWindowProcA.
    if (original_ &&
        reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)) == &CWnd::FrameworkWndProc)
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
    Detach();
    return hwnd;
}

void CWnd::DestroyWindow() {
    if (hwnd_) ::DestroyWindow(hwnd_);  // WM_NCDESTROY detaches
}

void CWnd::DestroyFromDestructor() {
    messageHandlers_.clear();
    commandHandlers_.clear();
    notifyHandlers_.clear();
    DestroyWindow();
}

LRESULT CWnd::Default(UINT message, WPARAM wParam, LPARAM lParam) {
    // original_ is null only when Attach was given null; DefWindowProcA then takes its place.
    if (original_) return ::CallWindowProcA(original_, hwnd_, message, wParam, lParam);
    return ::DefWindowProcA(hwnd_, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return Default(message, wParam, lParam); }

bool CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

bool CWnd::PreTranslateMessage(MSG*) { return false; }

bool CWnd::Reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    HWND sender = SenderOf(message, wParam, lParam);
    // A message that names this window as its own sender is not handed back to it.
    if (!sender || sender == hwnd_) return false;
    CWnd* child = ObjectOf(sender);
    return child && child->OnChildNotify(message, wParam, lParam, result);
}

LRESULT CWnd::Route(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (Reflect(message, wParam, lParam, &result)) return result;

    auto m = messageHandlers_.find(message);
    // A registered message handler consumes the message completely; neither WindowProc nor the
    // original procedure sees it.
    if (m != messageHandlers_.end()) return m->second(wParam, lParam);

    if (message == WM_COMMAND) {
        // For example, menu item 101 sends code 0, which is BN_CLICKED, and matches (101, 0)
        // directly. An accelerator sends code 1, misses (101, 1), and because lParam is 0 it falls
        // back to (101, 0).
        auto c = commandHandlers_.find({LOWORD(wParam), HIWORD(wParam)});
        // Menus and accelerators send code 0 or 1; both count as a click.
        if (c == commandHandlers_.end() && lParam == 0) c = commandHandlers_.find({LOWORD(wParam), BN_CLICKED});
        if (c != commandHandlers_.end()) {
            // A handler that re-registers its own key would destroy the stored function while it
            // is still running, so a copy is called instead.
            auto handler = c->second;  // the handler may register others
            handler();
            return 0;
        }
    } else if (message == WM_NOTIFY) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        auto n = notifyHandlers_.find({static_cast<UINT>(hdr->idFrom), hdr->code});
        if (n != notifyHandlers_.end()) return n->second(hdr);
    }
    return WindowProc(message, wParam, lParam);
}

LRESULT CALLBACK CWnd::FrameworkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = ObjectOf(hwnd);
    if (!wnd) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    if (message != WM_NCDESTROY) return wnd->Route(message, wParam, lParam);

    // The message is routed while the object is still attached, so its handlers see WM_NCDESTROY.
    // PostNcDestroy comes last because it may delete the object; result and original are taken out
    // before that happens.
    LRESULT result = wnd->Route(message, wParam, lParam);
    WNDPROC original = wnd->original_;
    if (original && reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)) == &CWnd::FrameworkWndProc)
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    wnd->Detach();
    CWinApp* app = CWinApp::Current();
    // The main window clears itself from the application, so no pointer to a gone window is left
    // behind, and ends the message loop.
    if (app && app->m_pMainWnd == wnd) {
        app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    wnd->PostNcDestroy();
    return result;
}

void CWnd::EnableToolTips(bool enable) {
    if (!enable) {
        if (tooltip_) ::DestroyWindow(tooltip_);
        tooltip_ = nullptr;
        return;
    }
    if (!hwnd_ || tooltip_) return;
    // The tooltip is owned by this window. TTS_ALWAYSTIP shows tips even when the window is
    // inactive.
    tooltip_ = ::CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                                 CWinApp::ResourceHandle(), nullptr);
    if (!tooltip_) return;
    // Only the children that exist now become tools; a child created later gets no tip unless
    // tooltips are turned off and on again.
    for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        TOOLINFOA ti{};
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        // TTF_IDISHWND makes the child's handle the tool. TTF_SUBCLASS lets the tooltip watch the
        // child's mouse messages by itself.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = hwnd_;
        ti.uId = reinterpret_cast<UINT_PTR>(child);
        ti.lpszText = LPSTR_TEXTCALLBACKA;
        ::SendMessageA(tooltip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti));
    }
}

// ---------------------------------------------------------------------------------------------

CWinApp::CWinApp() { current_ = this; }

// The static pointer is cleared only if it still points to this object, so a newer application
// object stays registered.
CWinApp::~CWinApp() {
    if (current_ == this) current_ = nullptr;
}

int CWinApp::Main() {
    // ExitInstance runs either way. The exit code comes from Run only when InitInstance returned
    // true; otherwise it stays 0 unless InitInstance set it.
    if (InitInstance()) exitCode_ = Run();
    return ExitInstance();
}

bool CWinApp::PreTranslate(MSG* msg) {
    // The walk climbs parents only while the window has WS_CHILD. For example, a button in a
    // dialog is offered to the button, then to the dialog, and the walk stops at the dialog, which
    // is not a child.
    for (HWND h = msg->hwnd; h; h = (::GetWindowLongA(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr) {
        CWnd* wnd = CWnd::FromHandle(h);
        if (wnd && wnd->PreTranslateMessage(msg)) return true;
    }
    return false;
}

bool CWinApp::PumpMessage() {
    MSG msg;
    // GetMessageA returns 0 at WM_QUIT and -1 on an error. Both end the loop, but only WM_QUIT
    // sets the exit code.
    if (::GetMessageA(&msg, nullptr, 0, 0) <= 0) {
        if (msg.message == WM_QUIT) exitCode_ = static_cast<int>(msg.wParam);
        return false;
    }
    if (!PreTranslate(&msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return true;
}

int CWinApp::Run() {
    while (PumpMessage()) {
    }
    return exitCode_;
}

void CWinApp::DrainMessages() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the real loop
            return;
        }
        if (!PreTranslate(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
}

int CWinApp::GetProfileInt(const char* section, const char* key, int def) const {
    // The default is returned when the key or the file is missing.
    return static_cast<int>(::GetPrivateProfileIntA(section, key, def, profile_.c_str()));
}

std::string CWinApp::GetProfileString(const char* section, const char* key, const char* def) const {
    // Longer values are cut to 4095 chars. n counts the copied characters without the terminator.
    std::vector<char> buf(4096);
    DWORD n = ::GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<DWORD>(buf.size()),
                                         profile_.c_str());
    return std::string(buf.data(), n);
}
