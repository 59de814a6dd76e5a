// The browser's small windows: the splash shown while it starts, the about box with its
// links, and the browser's own templates of the shared message, question and input dialogs.
#pragma once

#include "BitmapButton.h"
#include "EtchedDlg.h"
#include "StandardDialogs.h"

#include <string>

namespace browser {

extern const MessageDlgLayout kBrowserMessageLayout;
extern const QuestionDlgLayout kBrowserQuestionLayout;
extern const InputDlgLayout kBrowserInputLayout;

// Targets of the about box's links and of the toolbar's maker button.
extern const char kProductPage[];
extern const char kMakerPage[];
extern const char kProductMail[];

class CSplashDlg : public CEtchedDlg {
public:
    CSplashDlg();
    // Creates the window, sizes it to the bitmap, centres it on a desktop of the given size,
    // shows it and paints it at once. False when the window cannot be made.
    bool Show(HBITMAP bitmap, int desktopWidth, int desktopHeight);
};

class CAboutDlg : public CEtchedDlg {
public:
    // captionSuffix: when not empty, the title becomes "About "<suffix>"".
    CAboutDlg(CWnd* parent, const std::string& captionSuffix = std::string());
    // Set by the application: the icon shown, the hand cursor over the links, the run mode.
    static HICON appIcon;
    static HCURSOR handCursor;
    static bool buildMode;

    // The text of the version control: version, line break, date.
    static std::string VersionText();

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    std::string suffix_;
    CMyBitmapButton ok_;
    CTransparentStatic links_[6];
};

// The Open dialog for a page file, with the HTML filter in the UI language, starting in folder
// when it is not empty; the chosen path, or empty when none was chosen.
std::string AskPageFile(HWND owner, const std::string& folder);

// Opens a link target with the shell; failures are ignored.
void OpenLink(const char* target);

}  // namespace browser
