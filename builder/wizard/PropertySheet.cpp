/*
 * Builds and runs the wizard's property sheet. The constructor adds the ten pages in PageIndex
 * order. OnInitSheet swaps the stock buttons for three owner-drawn bitmap buttons, takes over the
 * tab control and opens pages so that their windows exist. GoBack and GoNext move the active index
 * by one, and the Files, Buttons and Urls pages can refuse to be left. The shared context's busy
 * flag, set by SetBusy, blocks navigation and closing, and WindowProc turns a close request during
 * a build into an abort of the Build page.
 */
#include "PropertySheet.h"

#include "UiLanguage.h"
#include "res/wizard_resource.h"

namespace {

const int kButtonGap = 10;   // between Next and Close
const int kEdgeGap = 5;      // Close from the right edge (and from the bottom at 120 dpi and more)

// Creates an owner-drawn child button with an empty caption, bound to the given control id, at a
// 75×23 placeholder size that PlaceButtons later replaces with the bitmap's size.
HWND MakeButton(HWND sheet, UINT id) {
    return ::CreateWindowExA(0, "BUTTON", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, 0, 75, 23, sheet,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), CWinApp::ResourceHandle(), nullptr);
}

}  // namespace

// Null when the page's sheet is not a CPackwrightPropertySheet, since the dynamic_cast fails then;
// callers must check the result.
CPackwrightPropertySheet* WizardSheetOf(CPropertyPage& page) {
    return dynamic_cast<CPackwrightPropertySheet*>(page.GetSheet());
}

// Every page gets the same context, so all of them read and write one shared project; the brush is
// made once and serves every background and control colour in WindowProc.
CPackwrightPropertySheet::CPackwrightPropertySheet(WizardContext& context)
    : CPropertySheet(LoadLangString(IDS_SHEET_CAPTION).c_str()),
      context_(context),
      projects_(context),
      application_(context),
      server_(context),
      buttons_(context),
      urls_(context),
      installations_(context),
      odbc_(context),
      files_(context),
      setup_(context),
      build_(context),
      brush_(::CreateSolidBrush(kEtchedColor)) {
    // The AddPage order must match PageIndex, because active indices are compared against
    // kProjects through kBuild everywhere; a new page needs an enum entry in the same place.
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&projects_, &application_, &server_, &buttons_,
                                                                     &urls_, &installations_, &odbc_, &files_, &setup_,
                                                                     &build_})
        AddPage(page);
}

CPackwrightPropertySheet::~CPackwrightPropertySheet() {
    // The window is destroyed first while the member pages and buttons it contains still exist;
    // icon_ is null when OnInitSheet never ran or the load failed, hence its check.
    if (hwnd()) DestroyFromDestructor();
    if (icon_) ::DestroyIcon(icon_);
}

void CPackwrightPropertySheet::OnInitSheet() {
    // One icon loaded at the system default size fills both the big and the small icon slot.
    icon_ = static_cast<HICON>(::LoadImageA(CWinApp::ResourceHandle(), MAKEINTRESOURCEA(IDI_PACKWRIGHT), IMAGE_ICON, 0, 0,
                                            LR_DEFAULTSIZE));
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
    ::SetWindowLongA(hwnd(), GWL_STYLE, ::GetWindowLongA(hwnd(), GWL_STYLE) | WS_MINIMIZEBOX);
    // Both entries go in at position 0, so Restore, inserted last, ends up above Minimize; a null
    // menu skips the insertion.
    if (HMENU menu = ::GetSystemMenu(hwnd(), FALSE)) {
        ::InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, SC_MINIMIZE, LoadLangString(IDS_MINIMIZE).c_str());
        ::InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, SC_RESTORE, LoadLangString(IDS_RESTORE).c_str());
    }
    tabs_.SubclassWindow(GetTabControl());
    tabs_.SetOwnerDraw();

    // The new buttons carry the ids the command handlers below are bound to.
    back_.SubclassWindow(MakeButton(hwnd(), IDC_SHEET_BACK));
    next_.SubclassWindow(MakeButton(hwnd(), IDC_SHEET_NEXT));
    close_.SubclassWindow(MakeButton(hwnd(), IDC_SHEET_CLOSE));
    back_.LoadBitmaps(IDB_BACK, IDB_BACK_PRESSED, IDB_BACK_DISABLED);
    next_.LoadBitmaps(IDB_NEXT, IDB_NEXT_PRESSED, IDB_NEXT_DISABLED);
    close_.LoadBitmaps(IDB_CLOSE, IDB_CLOSE_PRESSED);
    // Must follow LoadBitmaps, because PlaceButtons sizes each button from its loaded bitmap.
    PlaceButtons();

    OnCommand(IDC_SHEET_BACK, [this] { GoBack(); });
    OnCommand(IDC_SHEET_NEXT, [this] { GoNext(); });
    OnCommand(IDC_SHEET_CLOSE, [this] { Close(); });

    // Every page but Projects, Application and Build is opened once, so that its window and
    // its lists exist even if the user never opens it.
    for (int i : {kServer, kButtons, kUrls, kInstallations, kOdbc, kFiles, kSetup}) SetActivePage(i);
    // Projects is made active after the other pages have been opened, and Back and Next are set
    // for it directly.
    SetActivePage(kProjects);
    UpdateNavigation(kProjects);
}

// Close takes the place of the removed Cancel button, in the bottom right corner; Next stands
// left of it and Back beside Next.
void CPackwrightPropertySheet::PlaceButtons() {
    // Fallback size for Close, replaced by the stock Cancel button's screen rectangle when that
    // button exists; only width and height are read, so screen coordinates do no harm.
    RECT cancel{0, 0, 75, 23};
    // Every stock button found is destroyed, leaving only the three bitmap buttons.
    for (UINT id : {IDOK, IDCANCEL, 0x3021 /* Apply */, IDHELP}) {
        HWND button = GetDlgItem(id);
        if (!button) continue;
        if (id == IDCANCEL) ::GetWindowRect(button, &cancel);
        ::DestroyWindow(button);
    }
    RECT client = GetClientRect();
    close_.SizeToContent();
    back_.SizeToContent();
    next_.SizeToContent();
    SIZE closeSize = close_.m_bitmap.GetSize(), nextSize = next_.m_bitmap.GetSize(), backSize = back_.m_bitmap.GetSize();
    if (closeSize.cx == 0) closeSize = {cancel.right - cancel.left, cancel.bottom - cancel.top};
    // At 120 dpi and above the buttons are lifted kEdgeGap off the bottom edge; below that they
    // sit on it.
    int bottom = client.bottom - (GetScreenDpi() >= 120 ? kEdgeGap : 0);
    // Example: client right 500 and all bitmaps 80 wide give closeLeft 500-5-80 = 415, nextLeft
    // 415-10-80 = 325 and Back at 245, flush against Next.
    int closeLeft = client.right - kEdgeGap - closeSize.cx;
    ::MoveWindow(close_.hwnd(), closeLeft, bottom - closeSize.cy, closeSize.cx, closeSize.cy, TRUE);
    int nextLeft = closeLeft - kButtonGap - nextSize.cx;
    ::MoveWindow(next_.hwnd(), nextLeft, bottom - nextSize.cy, nextSize.cx, nextSize.cy, TRUE);
    ::MoveWindow(back_.hwnd(), nextLeft - backSize.cx, bottom - backSize.cy, backSize.cx, backSize.cy, TRUE);
}

void CPackwrightPropertySheet::ShowCaption(const std::string& fileName) {
    std::string caption = LoadLangString(IDS_SHEET_CAPTION);
    // An empty name, as for an unsaved project, leaves the plain caption with no ": " suffix.
    if (!fileName.empty()) caption += ": " + fileName;
    SetTitle(caption);
}

void CPackwrightPropertySheet::RefreshPages() {
    // Pages that are not CWizardPage are skipped.
    for (int i = 0; i < GetPageCount(); ++i)
        if (auto* page = dynamic_cast<CWizardPage*>(GetPage(i))) page->Refresh();
}

void CPackwrightPropertySheet::UpdateNavigation(int index) {
    // While busy SetBusy owns the button states and recomputes them afterwards. Example: kProjects
    // (0) disables Back, kBuild disables Next, and -1 (no active page) disables both.
    if (context_.busy) return;
    ::EnableWindow(back_.hwnd(), index > kProjects);
    ::EnableWindow(next_.hwnd(), index >= 0 && index < kBuild);
}

void CPackwrightPropertySheet::SetBusy(bool busy) {
    // The flag is set first so navigation and Close refuse at once; when leaving busy, Back and
    // Next are re-derived from the active page instead of simply being enabled.
    context_.busy = busy;
    ::EnableWindow(GetTabControl(), !busy);
    for (HWND button : {back_.hwnd(), next_.hwnd(), close_.hwnd()}) ::EnableWindow(button, !busy);
    if (!busy) UpdateNavigation(GetActiveIndex());
}

bool CPackwrightPropertySheet::Close() {
    if (context_.busy) return false;
    // False leaves the sheet open; the dialog always ends with IDCANCEL.
    if (!projects_.SavePrompt()) return false;
    EndDialog(IDCANCEL);
    return true;
}

void CPackwrightPropertySheet::GoBack() {
    int index = GetActiveIndex();
    // Index 0 has no previous page, and -1 (no active page) is ignored too.
    if (!context_.busy && index > 0) SetActivePage(index - 1);
}

void CPackwrightPropertySheet::GoNext() {
    int index = GetActiveIndex();
    // The Files page's Next refuses an item that Setup would not install, naming it and why;
    // the Buttons and Urls pages' Next a url longer than the browser takes.
    if (index == kFiles && !context_.busy && !files_.ReadyForNext()) return;
    if (index == kButtons && !context_.busy && !buttons_.ReadyForNext()) return;
    if (index == kUrls && !context_.busy && !urls_.ReadyForNext()) return;
    // On the last page, index GetPageCount()-1, Next stays put.
    if (!context_.busy && index >= 0 && index < GetPageCount() - 1) SetActivePage(index + 1);
}

LRESULT CPackwrightPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT colour = 0;
    // Control-colour messages are answered with the etched brush before anything else.
    if (EtchedControlColor(message, wParam, brush_.get(), &colour)) return colour;
    switch (message) {
    // The whole client area is painted with the brush; TRUE reports the background as erased.
    case WM_ERASEBKGND: {
        RECT r = GetClientRect();
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, brush_.get());
        return TRUE;
    }
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing; other system
        // commands go on to the base handler.
        if ((wParam & 0xFFF0) != SC_CLOSE) break;
        [[fallthrough]];
    case WM_CLOSE:
        // While a build runs, closing the window means stopping the build.
        if (context_.busy) {
            build_.Abort();
        } else {
            Close();
        }
        // The message never reaches CPropertySheet::WindowProc, so the sheet ends only through
        // Close's EndDialog.
        return 0;
    case WM_COMMAND:
        // Enter and Escape do nothing: only Close ends the wizard.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) return 0;
        break;
    default:
        break;
    }
    // Everything not consumed above goes to the base sheet.
    return CPropertySheet::WindowProc(message, wParam, lParam);
}
