// Uninstall's windows: its message, the confirmation, the information dialog and the progress
// window with the output console. Each has a template for 120 dpi and more and one below, and
// bitmap buttons in the UI language (res/uninstall.rc).
#pragma once

#include "OutputWnd.h"
#include "StandardDialogs.h"

#include <string>
#include <vector>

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

// A report line cut into pieces of at most perLine characters, for a console that would
// otherwise cut it wherever a line is full. The line's field (a path, a key, a name) starts at
// fieldAt and holds fieldLength characters (fieldAt npos: none). A piece ends at a blank (which
// the cut takes) or after a path separator ("\\" or "/"), as late as it fits: a field that fits
// a line is not broken (where it does not fit the rest of a line it starts the next one), and a
// longer one only after its separators. Where no such place fits, a piece ends at a blank or
// separator inside the field, and where none does either, where the line is full.
std::vector<std::string> ReportPieces(const std::string& line, size_t fieldAt, size_t fieldLength, size_t perLine);

// The modeless progress window: the console over the frame, Close (and the close box) posts
// the quit message that ends the program's message pump.
class CUninstallDlg : public CEtchedDlg {
public:
    CUninstallDlg();
    // Creates the window with the caption "Uninstall <title>"; false when it cannot.
    bool Open(const std::string& title);
    // One line of the report, broken into whole lines by ReportPieces (its field, a path or a
    // key, starting at fieldAt); the window shows it within 50 ms, or at EndReport.
    void Report(const std::string& line, size_t fieldAt = std::string::npos, size_t fieldLength = 0);
    // Shows every line reported so far.
    void EndReport();
    // The removal has ended: Close, disabled while it runs (the window answers nothing then),
    // is enabled.
    void EndRemoval();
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
