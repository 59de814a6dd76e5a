// The window object of the class framework: a C++ object attached to a window handle, whose
// messages, commands and notifications are routed to handler methods.
//
// Routing order for a message that reaches an attached window:
//   1. a control's own notification (WM_COMMAND, WM_NOTIFY, WM_DRAWITEM, WM_CTLCOLOR*,
//      WM_HSCROLL/WM_VSCROLL from a control) is first offered to the control's object, if it
//      has one (OnChildNotify), so that self-drawing controls draw themselves;
//   2. handlers registered with OnMessage / OnCommand / OnNotify;
//   3. the virtual WindowProc of the class (derived classes override it for their messages);
//   4. the window's original procedure (DefWindowProc of the framework).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <utility>

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return hwnd_; }
    HWND hwnd() const { return hwnd_; }
    explicit operator bool() const { return hwnd_ != nullptr; }

    // The object attached to a window, or null.
    static CWnd* FromHandle(HWND hwnd);

    // Creates a window of the framework's own window class (className null) or of a system
    // class, attached to this object.
    bool CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                  const RECT& rect, HWND parent, UINT id);
    // Attaches this object to an existing window by replacing its window procedure.
    bool SubclassWindow(HWND hwnd);
    bool SubclassDlgItem(UINT id, HWND parent);
    // Puts the original window procedure back and detaches; returns the window.
    HWND UnsubclassWindow();
    void DestroyWindow();

    // Registered handlers; a later registration for the same key replaces the earlier one.
    using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
    using NotifyHandler = std::function<LRESULT(NMHDR*)>;
    void OnMessage(UINT message, MessageHandler handler) { messageHandlers_[message] = std::move(handler); }
    // A command from a menu, accelerator or control with this id; code is the notification
    // code of the control (BN_CLICKED for buttons and menus).
    void OnCommand(UINT id, std::function<void()> handler, UINT code = BN_CLICKED) {
        commandHandlers_[{id, code}] = std::move(handler);
    }
    void OnNotify(UINT id, UINT code, NotifyHandler handler) { notifyHandlers_[{id, code}] = std::move(handler); }

    // Small conveniences over the handle.
    HWND GetDlgItem(UINT id) const { return ::GetDlgItem(hwnd_, id); }
    std::string GetWindowText() const { return WindowText(hwnd_); }
    void SetWindowText(const std::string& text) { ::SetWindowTextA(hwnd_, text.c_str()); }
    RECT GetClientRect() const { RECT r{}; ::GetClientRect(hwnd_, &r); return r; }
    RECT GetWindowRect() const { RECT r{}; ::GetWindowRect(hwnd_, &r); return r; }
    LRESULT SendMessage(UINT m, WPARAM w = 0, LPARAM l = 0) const { return ::SendMessageA(hwnd_, m, w, l); }
    void Invalidate(bool erase = true) const { ::InvalidateRect(hwnd_, nullptr, erase); }
    static std::string WindowText(HWND hwnd);

    // Offered every queued message whose target is this window or one of its descendants
    // before it is dispatched; true when it was consumed (dialogs use IsDialogMessage here).
    virtual bool PreTranslateMessage(MSG* msg);

    // Tooltips for every child control, each identified by its window handle; the texts come
    // from TTN_NEEDTEXT notifications to this window. Takes effect for the children that exist.
    void EnableToolTips(bool enable);
    HWND GetToolTips() const { return tooltip_; }

protected:
    // The class's handling of a message; the default is the window's original procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);
    // A notification that the parent received from this control; true when handled.
    virtual bool OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called after the window is gone and detached; objects that own themselves delete here.
    virtual void PostNcDestroy() {}
    // Destroys the window from a destructor. The parts of the object that its handlers use
    // may already be gone, so the handlers are dropped first and hear nothing of it.
    void DestroyFromDestructor();

    // Used by dialogs, which are attached at WM_INITDIALOG.
    void Attach(HWND hwnd, WNDPROC original);
    static LRESULT CALLBACK FrameworkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static const char* FrameworkClassName();

private:
    LRESULT Route(UINT message, WPARAM wParam, LPARAM lParam);
    bool Reflect(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void Detach();

    HWND hwnd_ = nullptr;
    WNDPROC original_ = nullptr;  // the procedure replaced when subclassing
    bool created_ = false;        // created by this object, so destroyed with it
    HWND tooltip_ = nullptr;
    std::map<UINT, MessageHandler> messageHandlers_;
    std::map<std::pair<UINT, UINT>, std::function<void()>> commandHandlers_;
    std::map<std::pair<UINT, UINT>, NotifyHandler> notifyHandlers_;
};

// The application object: one per program. Its InitInstance runs the program; when it
// returns true the message loop runs until the quit message. The window set as the main
// window ends the loop when it is destroyed.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    static CWinApp* Current() { return current_; }
    static HINSTANCE ResourceHandle() { return ::GetModuleHandleA(nullptr); }

    // Runs InitInstance, then the message loop when it asked for one; returns the exit code.
    int Main();
    virtual bool InitInstance() = 0;
    virtual int ExitInstance() { return exitCode_; }
    // The message loop until WM_QUIT; its wParam becomes the exit code.
    virtual int Run();
    // Takes one message from the queue and dispatches it; false at WM_QUIT.
    bool PumpMessage();
    // Dispatches what is queued without waiting (keeps windows alive during long work).
    static void DrainMessages();
    // Offers a message to the window objects from its target up to the top-level window.
    static bool PreTranslate(MSG* msg);

    CWnd* m_pMainWnd = nullptr;

    // The profile file that GetProfileInt/GetProfileString read (an INI file).
    void SetProfileFile(const std::string& path) { profile_ = path; }
    const std::string& GetProfileFile() const { return profile_; }
    int GetProfileInt(const char* section, const char* key, int def) const;
    std::string GetProfileString(const char* section, const char* key, const char* def) const;

protected:
    int exitCode_ = 0;

private:
    static CWinApp* current_;
    std::string profile_;
};
