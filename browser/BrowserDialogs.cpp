/*
 * Supplies the browser's dialog layouts and link targets, the Open dialog for page files, and the
 * splash and about windows. The splash is created, fitted to its bitmap and centred from a desktop
 * size the caller passes. The about box binds each link static to a shell open in its constructor,
 * fills its icon, pictures and version text in OnInitDialog, and sets the hand cursor over the
 * links in WindowProc. Its static icon, cursor and mode fields are read at those two points, so a
 * change reaches only dialogs that initialise or handle the cursor afterwards.
 */
#include "BrowserDialogs.h"

#include "BrowserVersion.h"
#include "UiLanguage.h"
#include "res/browser_resource.h"

#include <commdlg.h>
#include <shellapi.h>

namespace browser {

// Browser resource ids handed to the shared dialogs, in the field order of each layout struct.
const MessageDlgLayout kBrowserMessageLayout = {IDD_MESSAGE_LARGE, IDD_MESSAGE_SMALL, IDC_MESSAGE_TEXT,
                                                IDC_MESSAGE_ICON,  IDOK,              IDB_OK,
                                                IDB_OK_PRESSED};
const QuestionDlgLayout kBrowserQuestionLayout = {IDD_QUESTION_LARGE, IDD_QUESTION_SMALL, IDC_MESSAGE_TEXT,
                                                  IDC_QUESTION_ICON,  IDB_YES,            IDB_YES_PRESSED,
                                                  IDB_NO,             IDB_NO_PRESSED};
const InputDlgLayout kBrowserInputLayout = {IDD_INPUT_LARGE, IDD_INPUT_SMALL, IDC_INPUT_EDIT,   IDB_OK,
                                            IDB_OK_PRESSED,  IDB_CANCEL,      IDB_CANCEL_PRESSED};

const char kProductPage[] = "http://quillmarsh.dovrane.example/";
const char kMakerPage[] = "http://www.dovrane.example/";
const char kProductMail[] = "mailto:quillmarsh@dovrane.example";

// Defaults until the application sets them: a null icon loads the resource icon, a null cursor
// leaves cursor handling to the base, and false shows the maker picture.
HICON CAboutDlg::appIcon = nullptr;
HCURSOR CAboutDlg::handCursor = nullptr;
bool CAboutDlg::buildMode = false;

// The Open dialog wants its filter as NUL-separated pairs ending in a double NUL; the language
// string uses '|' for each NUL, and the loop swaps them back in place. The closing double NUL
// comes from a final '|' plus the string's own terminator.
std::string AskPageFile(HWND owner, const std::string& folder) {
    std::string filter = LoadLangString(IDS_OPEN_FILTER);
    for (char& c : filter)
        if (c == '|') c = '\0';
    // nMaxFile counts characters; with char, sizeof gives 4096, the longest path the dialog may
    // return.
    char file[4096] = {};
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // Cancel and a dialog error both give the empty string, so callers cannot tell them apart.
    return ::GetOpenFileNameA(&ofn) ? std::string(file) : std::string();
}

// No owner window is given, and the shell's result is not checked.
void OpenLink(const char* target) { ::ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL); }

// ---------------------------------------------------------------------------------------------

CSplashDlg::CSplashDlg() : CEtchedDlg(IDD_SPLASH) {}

bool CSplashDlg::Show(HBITMAP bitmap, int desktopWidth, int desktopHeight) {
    // A failed Create returns before the bitmap is read.
    if (!Create(nullptr)) return false;
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    // A 1024x768 desktop and a 400x300 bitmap give left 512 - 200 = 312 and top 384 - 150 = 234.
    int left = desktopWidth / 2 - info.bmWidth / 2;
    int top = desktopHeight / 2 - info.bmHeight / 2;
    ::SetWindowPos(hwnd(), nullptr, left, top, info.bmWidth, info.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // The picture control is optional in the template; when present it is placed at the window's
    // origin and sized to the bitmap too.
    HWND picture = GetDlgItem(IDC_SPLASH_PICTURE);
    if (picture) {
        ::SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        ::SetWindowPos(picture, nullptr, 0, 0, info.bmWidth, info.bmHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(hwnd(), SW_SHOW);
    ::UpdateWindow(hwnd());
    return true;
}

// ---------------------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(CWnd* parent, const std::string& captionSuffix)
    : CEtchedDlg(PickTemplate(IDD_ABOUT_LARGE, IDD_ABOUT_SMALL), parent), suffix_(captionSuffix) {
    // One target per link control, indexed by id minus IDC_LINK_FIRST: three to the product page,
    // two to the maker page, and the last a mail link. The loop needs IDC_LINK_FIRST through
    // IDC_LINK_LAST to be six consecutive ids, matching this array and links_.
    const char* targets[6] = {kProductPage, kProductPage, kProductPage, kMakerPage, kMakerPage, kProductMail};
    for (UINT id = IDC_LINK_FIRST; id <= IDC_LINK_LAST; ++id) {
        const char* target = targets[id - IDC_LINK_FIRST];
        // Each lambda copies the pointer; the targets are namespace-scope arrays, so the pointer
        // outlives the dialog.
        OnCommand(id, [target] { OpenLink(target); }, STN_CLICKED);
    }
}

std::string CAboutDlg::VersionText() {
    // The labels come from the language string table and the numbers from BrowserVersion.h; "\r\n"
    // is the line break a multi-line control shows.
    return LoadLangString(IDS_VERSION) + kBuildVersionText + "\r\n" + LoadLangString(IDS_DATE) + kBuildDateText;
}

BOOL CAboutDlg::OnInitDialog() {
    // The base runs first so the controls exist before they are filled.
    CEtchedDlg::OnInitDialog();
    // With suffix "Demo", the caption becomes the IDS_ABOUT text, a space, and "Demo" in quotes.
    if (!suffix_.empty()) SetWindowText(LoadLangString(IDS_ABOUT) + " \"" + suffix_ + "\"");
    HICON icon = appIcon ? appIcon : ::LoadIconA(CWinApp::ResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ::SendMessageA(GetDlgItem(IDC_ABOUT_ICON), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    auto setPicture = [this](UINT control, UINT bitmap) {
        HBITMAP image = static_cast<HBITMAP>(
            ::LoadImageA(CWinApp::ResourceHandle(), MAKEINTRESOURCEA(bitmap), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        // A bitmap missing from the resources leaves the control's picture as the template has it.
        if (image) ::SendMessageA(GetDlgItem(control), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image));
    };
    setPicture(IDC_ABOUT_LOGO, IDB_ABOUT_LOGO);
    if (!buildMode) setPicture(IDC_ABOUT_MAKER, IDB_ABOUT_MAKER);
    ::SetWindowTextA(GetDlgItem(IDC_ABOUT_VERSION), VersionText().c_str());
    // Subclassing each link static gives it the transparent drawing; ids map to links_ the same
    // way as to the targets.
    for (UINT id = IDC_LINK_FIRST; id <= IDC_LINK_LAST; ++id) links_[id - IDC_LINK_FIRST].SubclassDlgItem(id, hwnd());
    // The bitmaps are set only when the template has an IDOK control to attach to.
    if (ok_.AutoLoad(IDOK, hwnd())) {
        ok_.LoadBitmaps(IDB_ABOUT_OK, IDB_ABOUT_OK_PRESSED);
        ok_.SizeToContent();
    }
    return TRUE;
}

LRESULT CAboutDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // For WM_SETCURSOR, wParam is the window under the cursor; returning TRUE over a link keeps
    // default processing from restoring the arrow.
    if (message == WM_SETCURSOR && handCursor) {
        UINT id = ::GetDlgCtrlID(reinterpret_cast<HWND>(wParam));
        if (id >= IDC_LINK_FIRST && id <= IDC_LINK_LAST) {
            ::SetCursor(handCursor);
            return TRUE;
        }
    }
    return CEtchedDlg::WindowProc(message, wParam, lParam);
}

}  // namespace browser
