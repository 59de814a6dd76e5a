// One browser window: a modeless dialog that hosts the web browser control, with the toolbar
// and its animated logo, the address field, the status line and the window buttons of full
// screen around it; it logs the control's events, navigates home and closes. Each window
// object deletes itself when its window is gone; the last one ends the program.
#pragma once

#include "BrowserSettings.h"
#include "EtchedDlg.h"
#include "OleContainer.h"
#include "ScopedWin.h"
#include "ToolbarPanel.h"
#include "WindowLayout.h"
#include "WindowPlacement.h"

#include <exdisp.h>
#include <shellapi.h>

#include <memory>
#include <string>

namespace browser {

// Commands of the window beside the toolbar's.
constexpr UINT kClearAddressListCommand = 1150;
// Hover timers: the toolbar's (on its panel), and one per window button.
constexpr UINT kCloseHoverTimer = 178, kMinimizeHoverTimer = 179, kRestoreHoverTimer = 180;

class CQuillmarshDlg : public CEtchedDlg {
public:
    // firstWindow: the window made at start-up, which goes home and opens about:blank first.
    CQuillmarshDlg(CWnd* parent, bool firstWindow);
    ~CQuillmarshDlg() override;

    // Creates the window modeless from the placement's client rectangle in dialog units (dlu:
    // x, y, width, height), moves it to the placement's window rectangle to the pixel, and
    // then enters full screen when asked.
    bool CreatePlaced(const Placement& p, const RECT& dlu, bool fullScreen);

    void SetMainWindow(bool main) { mainWindow_ = main; }
    bool IsMainWindow() const { return mainWindow_; }

    // Navigates this window's control (or the given one) to url; errors are swallowed.
    virtual void Navigate(const std::string& url, IWebBrowser2* browser = nullptr);
    void SetStatusText(const std::string& text);
    void AddToHistory(const std::string& url);

    // The browser control's events, as its connection delivers them (arguments in the
    // reversed order of DISPPARAMS).
    void OnBrowserEvent(DISPID id, DISPPARAMS* params);

    IWebBrowser2* Browser() const { return browser_.get(); }
    COleControlSite* Site() const { return site_; }
    const std::string& AddressText() const { return address_; }
    // The toolbar panel; null when no button was made.
    CStatusPanel* Toolbar() const { return toolbar_.get(); }
    CMyBitmapButton* WindowButton(WindowButton which) { return windowButtons_[which].hwnd() ? &windowButtons_[which] : nullptr; }
    // Enters or leaves full screen and lays the window out again.
    void SwitchFullScreen();
    // The sizes the layout starts from: the client area and every control that exists.
    LayoutInput MeasureLayout() const;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override {}
    void PostNcDestroy() override { delete this; }

    // A window for a page's window.open (NewWindow = 2); null when none could be made.
    virtual CQuillmarshDlg* CreatePageWindow();
    // Build mode's F2 (the server settings page), F8 (abandoning the session) and the PRINT
    // command: each lives in a file of its own.
    void OnServerSettings();
    void OnAbandonSession();
    void OnPrint();

private:
    void Layout();
    void MakeToolbar();
    void SetUpAnimation();
    void SetUpWindowButtons();
    void PlayAnimation();
    // A toolbar command (built-in or user button); false for an id that is none of them.
    bool OnToolbarCommand(UINT id);
    // The window's own commands (window buttons, clearing the address list); false for others.
    bool OnWindowCommand(UINT id);
    // A key the window acts on before the dialog sees it; true when it was taken.
    bool OnKey(UINT key);
    void OnOpen();
    void OnSave();
    void OnDropFiles(HDROP drop);
    bool OnSetCursor();
    void OnHoverTimer(UINT id);
    void OnAddressMenu(LPARAM point);
    CMyBitmapButton* BuiltinButton(int k) const;
    void Close();
    void ShowAbout(const std::string& suffix = std::string());
    void OnNewWindow(IDispatch** newDispatch, VARIANT_BOOL* cancel);
    void SubclassControl();
    static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void ReleaseBrowser();

    bool firstWindow_;
    bool mainWindow_ = false;
    bool aboutBlankFirst_;
    AddressKind addressKind_ = AddressKind::FreeTyping;
    std::string address_;
    bool editChanged_ = false;
    bool toolbarVisible_ = true;
    bool statusVisible_ = true;
    bool windowVisible_ = true;
    COleControlSite* site_ = nullptr;
    CEventSink* sink_ = nullptr;
    ComPtr<IWebBrowser2> browser_;
    RECT browserRect_{};
    HWND controlWindow_ = nullptr;
    WNDPROC controlProc_ = nullptr;
    std::unique_ptr<CStatusPanel> toolbar_;
    std::string searchUrl_;
    CMyBitmapButton windowButtons_[3];
    bool inSetCursor_ = false;
};

}  // namespace browser
