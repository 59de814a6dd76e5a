// One browser window: a modeless dialog that hosts the web browser control, with the address
// field and the status line around it, logs the control's events, navigates home and closes.
// Each window object deletes itself when its window is gone; the last one ends the program.
#pragma once

#include "BrowserSettings.h"
#include "EtchedDlg.h"
#include "OleContainer.h"
#include "ScopedWin.h"
#include "ToolbarPanel.h"

#include <exdisp.h>

#include <memory>
#include <string>

namespace browser {

class CQuillmarshDlg : public CEtchedDlg {
public:
    // firstWindow: the window made at start-up, which goes home and opens about:blank first.
    CQuillmarshDlg(CWnd* parent, bool firstWindow);
    ~CQuillmarshDlg() override;

    void SetMainWindow(bool main) { mainWindow_ = main; }
    bool IsMainWindow() const { return mainWindow_; }

    // Navigates this window's control (or the given one) to url; errors are swallowed.
    void Navigate(const std::string& url, IWebBrowser2* browser = nullptr);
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

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG* msg) override;
    void OnOK() override;
    void OnCancel() override {}
    void PostNcDestroy() override { delete this; }

    // A window for a page's window.open (NewWindow = 2); null when none could be made.
    virtual CQuillmarshDlg* CreatePageWindow();

private:
    void Layout();
    void MakeToolbar();
    // A toolbar command (built-in or user button); false for an id that is none of them.
    bool OnToolbarCommand(UINT id);
    CMyBitmapButton* BuiltinButton(int k) const;
    void Close();
    void ShowAbout(const std::string& suffix = std::string());
    void OnNewWindow(IDispatch** newDispatch, VARIANT_BOOL* cancel);
    void ReleaseBrowser();

    bool firstWindow_;
    bool mainWindow_ = false;
    bool aboutBlankFirst_;
    AddressKind addressKind_ = AddressKind::FreeTyping;
    std::string address_;
    bool editChanged_ = false;
    bool windowVisible_ = true;
    COleControlSite* site_ = nullptr;
    CEventSink* sink_ = nullptr;
    ComPtr<IWebBrowser2> browser_;
    RECT browserRect_{};
    std::unique_ptr<CStatusPanel> toolbar_;
    std::string searchUrl_;
};

}  // namespace browser
