// Uninstall's windows: its message, the confirmation, the information dialog and the progress
// window with the output console. Each has a template for 120 dpi and more and one below, and
// bitmap buttons in the UI language (res/uninstall.rc).
#pragma once

#include "OutputWnd.h"
#include "StandardDialogs.h"

#include <string>

// Uninstall's message with a system icon (IDI_HAND for the relaunch failure).
void UninstallMessage(const std::string& text, UINT icon, CWnd* parent = nullptr);

// "Are you sure you want to remove '<title>' from your computer?": IDYES or IDNO.
class CConfirmRemoveDlg : public CQuestionDlg {
public:
    explicit CConfirmRemoveDlg(const std::string& title, CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
};

// Shown when Uninstall is started without its two arguments.
class CUninstallInfoDlg : public CMessageDlg {
public:
    explicit CUninstallInfoDlg(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
};

// The modeless progress window: the console over the frame, Close (and the close box) posts
// the quit message that ends the program's message pump.
class CUninstallDlg : public CEtchedDlg {
public:
    CUninstallDlg();
    // Creates the window with the caption "Uninstall <title>"; false when it cannot.
    bool Open(const std::string& title);
    // One line of the report; the window shows it within 50 ms, or at EndReport.
    void Report(const std::string& line);
    // Shows every line reported so far.
    void EndReport();
    // Runs the message pump until Close, then destroys the window.
    void WaitForClose();
    COutputWnd console;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override { ::PostQuitMessage(0); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CMyBitmapButton close_;
    bool painted_ = false;
    DWORD lastPaint_ = 0;
};
