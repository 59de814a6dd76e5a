/*
 * Runs Setup's pages, each as a modal dialog that ends with a command id, which
 * SetupWizard::RunSteps turns into the next page: 2 ends Setup, IDC_BACK goes back, and
 * IDC_LANGUAGE_CHANGED opens the intro again. The shared base sets the page's caption and icon,
 * loads its bitmap buttons and asks the exit dialog before Cancel ends anything. The pages hand
 * data forward through the wizard: the destination page stores the checked folder in
 * wizard_.destination. The install page runs InstallEngine, with the page itself as the engine's
 * host, and leaves the engine's lists of failures in the wizard. The icons page then adds its own
 * failures, writes the log with its seal and sets wizard_.completed.
 */
#include "SetupPages.h"

#include "Destination.h"
#include "SetupDialogs.h"
#include "SetupStrings.h"
#include "SetupText.h"
#include "SetupWizard.h"

#include "UiLanguage.h"

#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace {

// The step's template text of a control.
std::string ControlText(HWND dialog, UINT id) { return CWnd::WindowText(::GetDlgItem(dialog, id)); }

// The last step's word on an installation that is not whole: the files not installed and the
// steps that failed, each list after its own head, one a line.
std::string NotCompleteMessage(const std::vector<std::string>& files, const std::vector<std::string>& steps) {
    // With no files and no steps the text stays empty; with only steps it starts directly with the
    // steps' head, with no blank lines before it.
    std::string text;
    // FileListText puts the line break before each name, so the head runs straight into the first
    // name; past twelve names the rest become one "and more" line.
    if (!files.empty()) text = LoadLangString(IDS_NOT_WHOLE) + SetupWizard::FileListText(files, "\r\n");
    // The blank line between the two lists is added only when the file list came first.
    if (!steps.empty())
        text += (text.empty() ? "" : "\r\n\r\n") +
                ReplaceAll(LoadLangString(IDS_STEPS_FAILED), "%s", SetupWizard::FileListText(steps, "\r\n"));
    return text;
}

}  // namespace

// The buttons are only kept here: their controls exist once the dialog window does, so
// OnInitDialog loads them.
CSetupStep::CSetupStep(UINT largeTemplate, UINT smallTemplate, SetupWizard& wizard, int number,
                       std::vector<Button> buttons)
    : CEtchedDlg(PickTemplate(largeTemplate, smallTemplate)), wizard_(wizard), number_(number),
      buttons_(std::move(buttons)) {}

CSetupStep::~CSetupStep() { DestroyFromDestructor(); }

BOOL CSetupStep::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    // StepCaption puts the title for "%s", this number for the first "%d" and the wizard's step
    // count for the second, giving for instance step 2 of 5.
    SetWindowText(wizard_.StepCaption(number_));
    // When the program has no such icon, the window keeps its default one.
    HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM));
    if (icon) SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    for (const Button& b : buttons_) {
        auto button = std::make_unique<CMyBitmapButton>();
        // An id the template lacks is dropped here, so a page may list a button that one of its
        // two templates does not have.
        if (!button->AutoLoad(b.id, hwnd())) continue;
        button->LoadBitmaps(b.normal, b.pressed);
        button->SizeToContent();
        // controls_ keeps each button object alive as long as the page, since the control stays
        // tied to it.
        controls_.push_back(std::move(button));
    }
    return TRUE;
}

// True only for Exit Setup, which ends with IDOK; Resume, Escape and the close box all give
// IDCANCEL.
bool CSetupStep::ConfirmExit() {
    CExitSetupDlg exit(this);
    return exit.DoModal() == IDOK;
}

// RunSteps takes 2 as the end of Setup and then rolls back whatever is not finished.
void CSetupStep::OnCancel() {
    if (ConfirmExit()) EndDialog(2);
}

// The control's current text is read and rewritten, so after a second call on the same control
// there is no "%s" left to replace; each control is filled once, in OnInitDialog.
void CSetupStep::PutTitleInto(UINT id) {
    ::SetWindowTextA(GetDlgItem(id), ReplaceAll(ControlText(hwnd(), id), "%s", wizard_.Title()).c_str());
}

// --- Intro --------------------------------------------------------------------------------------

CSetupIntroPage::CSetupIntroPage(SetupWizard& wizard)
    : CSetupStep(IDD_INTRO_LARGE, IDD_INTRO_SMALL, wizard, 1,
                 {{IDC_NEXT, IDB_NEXT, IDB_NEXT_PRESSED},
                  {IDCANCEL, IDB_CANCEL, IDB_CANCEL_PRESSED},
                  {IDC_ENGLISH, IDB_ENGLISH, 0},
                  {IDC_POLISH, IDB_POLISH, 0}}) {
    // RunSteps goes on to the licence page when the package has a licence, otherwise to the
    // destination page.
    OnCommand(IDC_NEXT, [this] { EndDialog(IDC_NEXT); });
    // The intro ends with IDC_LANGUAGE_CHANGED, and RunSteps builds a fresh intro page so that
    // every string loads in the new language.
    OnCommand(IDC_ENGLISH, [this] { ChooseLanguage(kLangEnglish); });
    OnCommand(IDC_POLISH, [this] { ChooseLanguage(kLangPolish); });
}

BOOL CSetupIntroPage::OnInitDialog() {
    CSetupStep::OnInitDialog();
    PutTitleInto(IDC_WELCOME);
    // The script's "language" value (3 when absent): 0 shows only the English button, 1 only the
    // Polish one, 2 both, and 3 or any other value neither.
    long choice = wizard_.LanguageChoice();
    Show(IDC_ENGLISH, choice == 0 || choice == 2);
    Show(IDC_POLISH, choice == 1 || choice == 2);
    return TRUE;
}

void CSetupIntroPage::ChooseLanguage(LANGID language) {
    // Sets the same two things Start sets for a fixed language: the language of the loaded strings
    // and the thread locale.
    SetUiLanguage(language);
    ::SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    EndDialog(IDC_LANGUAGE_CHANGED);
}

// --- Licence ------------------------------------------------------------------------------------

CSetupLicencePage::CSetupLicencePage(SetupWizard& wizard)
    : CSetupStep(IDD_LICENCE_LARGE, IDD_LICENCE_SMALL, wizard, 2,
                 {{IDC_NEXT, IDB_NEXT, IDB_NEXT_PRESSED}, {IDCANCEL, IDB_CANCEL, IDB_CANCEL_PRESSED}}) {
    // The page ends only once one of the two radio buttons is checked.
    OnCommand(IDC_NEXT, [this] { OnNext(); });
}

BOOL CSetupLicencePage::OnInitDialog() {
    CSetupStep::OnInitDialog();
    // The edit control wants CR LF line ends.
    std::string text = ReplaceAll(ReplaceAll(wizard_.LicenceToShow(), "\r\n", "\n"), "\n", "\r\n");
    HWND edit = GetDlgItem(IDC_LICENCE_TEXT);
    ::SetWindowTextA(edit, text.c_str());
    // The text opens at its start, nothing selected; the focus waits on the choice.
    ::SendMessageA(edit, EM_SETSEL, 0, 0);
    ::SendMessageA(edit, EM_SCROLLCARET, 0, 0);
    ::SetFocus(GetDlgItem(IDC_AGREE));
    // FALSE because the focus was set above; TRUE would let the dialog manager move it to the
    // first control.
    return FALSE;
}

void CSetupLicencePage::OnNext() {
    bool agree = ::IsDlgButtonChecked(hwnd(), IDC_AGREE) == BST_CHECKED;
    bool disagree = ::IsDlgButtonChecked(hwnd(), IDC_DISAGREE) == BST_CHECKED;
    // With neither choice made, the page warns and stays open.
    if (!agree && !disagree) {
        SetupMessage(LoadLangString(IDS_AGREE_OR_DISAGREE), 32515 /* IDI_EXCLAMATION */, kSetupCaption, this);
        return;
    }
    // Disagreeing ends the page with 2, which RunSteps takes as the end of Setup.
    if (disagree) {
        SetupMessage(LoadLangString(IDS_DISAGREED), 32516 /* IDI_ASTERISK */, kSetupCaption, this);
        EndDialog(2);
        return;
    }
    EndDialog(IDC_NEXT);
}

// --- Destination --------------------------------------------------------------------------------

CSetupDestinationPage::CSetupDestinationPage(SetupWizard& wizard)
    : CSetupStep(IDD_DESTINATION_LARGE, IDD_DESTINATION_SMALL, wizard, wizard.Steps() - 2,
                 {{IDC_NEXT, IDB_NEXT, IDB_NEXT_PRESSED},
                  {IDCANCEL, IDB_CANCEL, IDB_CANCEL_PRESSED},
                  {IDC_BACK, IDB_BACK, IDB_BACK_PRESSED},
                  {IDC_BROWSE, IDB_BROWSE, IDB_BROWSE_PRESSED}}) {
    // Every check and the folder's creation happen in OnNext, so the page ends only with a usable
    // folder.
    OnCommand(IDC_NEXT, [this] { OnNext(); });
    OnCommand(IDC_BACK, [this] {
        // Back stores the typed text unchecked, so the page shows it again when the user returns
        // from the licence.
        wizard_.destination = CWnd::WindowText(GetDlgItem(IDC_FOLDER));
        EndDialog(IDC_BACK);
    });
    OnCommand(IDC_BROWSE, [this] { OnBrowse(); });
    // Each change to the folder text updates the free-space figure.
    OnCommand(IDC_FOLDER, [this] { ShowAvailable(); }, EN_CHANGE);
}

BOOL CSetupDestinationPage::OnInitDialog() {
    CSetupStep::OnInitDialog();
    PutTitleInto(IDC_DEST_TEXT1);
    PutTitleInto(IDC_DEST_TEXT2);
    // Back leads to the licence page, so it is shown only when there is one.
    Show(IDC_BACK, wizard_.HasLicence());
    // On the first visit the folder is proposed from the script's install folder, the title and
    // Program Files; on a later visit the earlier text comes back with a trailing slash.
    std::string folder = wizard_.destination.empty()
                             ? ProposedFolder(wizard_.InstallDirSetting(), wizard_.Title(), ProgramFilesFolder())
                             : WithSlash(wizard_.destination);
    ::SetWindowTextA(GetDlgItem(IDC_FOLDER), folder.c_str());
    ::SetWindowTextA(GetDlgItem(IDC_REQUIRED), KilobytesText(wizard_.RequiredBytes()).c_str());
    ShowAvailable();
    return TRUE;
}

// Reads the folder from the edit control, not from wizard_.destination, so it follows what is
// typed now.
void CSetupDestinationPage::ShowAvailable() {
    std::string folder = CWnd::WindowText(GetDlgItem(IDC_FOLDER));
    // Reset first, so a folder that is not absolute, or whose free space cannot be read, leaves 0
    // for OnNext's space check and an empty label.
    available_ = 0;
    bool known = IsAbsoluteFolder(folder) && FreeBytesFor(folder, &available_);
    ::SetWindowTextA(GetDlgItem(IDC_AVAILABLE), known ? KilobytesText(available_).c_str() : "");
}

namespace {
// On opening, selects the folder whose text pointer arrives in data (the edit's current text); on
// each change of selection, shows that folder's path in the status line that BIF_STATUSTEXT asks
// for.
int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM lParam, LPARAM data) {
    if (message == BFFM_INITIALIZED)
        ::SendMessageA(window, BFFM_SETSELECTIONA, TRUE, data);
    else if (message == BFFM_SELCHANGED) {
        char path[MAX_PATH] = {};
        if (::SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            ::SendMessageA(window, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
    return 0;
}
}  // namespace

void CSetupDestinationPage::OnBrowse() {
    std::string current = CWnd::WindowText(GetDlgItem(IDC_FOLDER));
    std::string title = LoadLangString(IDS_CHOOSE_FOLDER);
    BROWSEINFOA info{};
    info.hwndOwner = hwnd();
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    info.lpfn = &BrowseCallback;
    // The pointer stays valid because current outlives the modal browse call that uses it.
    info.lParam = reinterpret_cast<LPARAM>(current.c_str());
    LPITEMIDLIST chosen = ::SHBrowseForFolderA(&info);
    // A cancelled browse returns null and leaves the folder text as it was.
    if (!chosen) return;
    char path[MAX_PATH] = {};
    if (::SHGetPathFromIDListA(chosen, path)) ::SetWindowTextA(GetDlgItem(IDC_FOLDER), path);
    ::CoTaskMemFree(chosen);
    ShowAvailable();
}

// The checks run in a fixed order; the first one to fail shows its message and keeps the page
// open, so the folder is created only after the cheaper checks have passed.
void CSetupDestinationPage::OnNext() {
    std::string typed = CWnd::WindowText(GetDlgItem(IDC_FOLDER));
    std::string caption = LoadLangString(IDS_INVALID_INPUT);
    DestinationProblem problem = DestinationProblem::none;
    std::string folder = NormalizeDestination(typed, &problem);
    if (problem != DestinationProblem::none) {
        // Maps the problem to its text: a drive root, an unusable name, or else a relative folder.
        UINT text = problem == DestinationProblem::root      ? IDS_DRIVE_ROOT
                    : problem == DestinationProblem::badName ? IDS_FOLDER_NAME_UNUSABLE
                                                             : IDS_RELATIVE_FOLDER;
        SetupMessage(LoadLangString(text), 32515, caption, this);
        return;
    }
    // The title names the programs-list entry, the settings key and the log's seal: an
    // installation of it elsewhere would lose them to this one.
    std::string other = wizard_.OtherInstallation(folder);
    // OtherInstallation names the programs list's folder only when it differs from this one and
    // still holds an uninstall.log; the message puts the title in "%1" and that folder in "%2".
    if (!other.empty()) {
        std::string text = ReplaceAll(LoadLangString(IDS_INSTALLED_ELSEWHERE), "%1", wizard_.Title());
        SetupMessage(ReplaceAll(text, "%2", other), 32515, caption, this);
        return;
    }
    // Every path the installation makes must fit in this folder; a shorter one is the way out.
    std::string overlong = wizard_.OverlongPath(folder);
    // OverlongPath gives the longest path that does not fit, so the message names the worst case.
    if (!overlong.empty()) {
        SetupMessage(LoadWithArg(IDS_PATH_TOO_LONG, overlong), 32515, caption, this);
        return;
    }
    // What an earlier Setup left unfinished in the folder is finished before anything else.
    if (!wizard_.FinishUnfinishedIn(folder, this)) return;
    // Free space is read again here, after any unfinished work was finished, rather than taken
    // from the last edit.
    ShowAvailable();
    if (!EnoughSpace(available_, wizard_.RequiredBytes())) {
        SetupMessage(LoadLangString(IDS_TOO_LITTLE_SPACE), 32515, caption, this);
        return;
    }
    DWORD attr = ::GetFileAttributesA(folder.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        // Declining to create the missing folder keeps the page open.
        if (!SetupQuestion(LoadLangString(IDS_FOLDER_MISSING), this)) return;
        // Level by level below the root.
        std::string path = WithSlash(folder);
        // Skips the parts that cannot be created: for "C:\A\B\" the first level made is "C:\A";
        // for "\\srv\share\d\" the search starts after the share's slash, so the first level is
        // "\\srv\share\d".
        size_t start = path.compare(0, 2, "\\\\") == 0 ? path.find_first_of("\\/", path.find_first_of("\\/", 2) + 1)
                                                       : 2;
        // WithSlash ends the path with a slash, so the last level found is the folder itself.
        for (size_t i = path.find_first_of("\\/", start + 1); i != std::string::npos;
             i = path.find_first_of("\\/", i + 1)) {
            std::string level = path.substr(0, i);
            // Levels that already exist are neither created nor logged, so the undo removes only
            // what Setup made.
            if (::GetFileAttributesA(level.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
            if (!::CreateDirectoryA(level.c_str(), nullptr)) {
                SetupMessage(LoadLangString(IDS_CANNOT_CREATE_FOLDER), 32515, caption, this);
                return;
            }
            // Setup made it, so its removal (or Setup's own undo) takes it away again when
            // it is empty.
            wizard_.Log().CreateDir(level);
        }
        // Read again so the directory check below sees the folder just made.
        attr = ::GetFileAttributesA(folder.c_str());
    }
    // A file under the folder's name cannot be installed into.
    if (attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY)) {
        SetupMessage(LoadLangString(IDS_PATH_IS_FILE), 32515, caption, this);
        return;
    }
    WIN32_FIND_DATAA found{};
    HANDLE find = ::FindFirstFileA((WithSlash(folder) + "*").c_str(), &found);
    // A folder that cannot be searched counts as empty.
    bool empty = true;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            // The loop stops at the first entry other than "." and "..", so a large folder is not
            // listed in full.
            if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) empty = false;
        } while (empty && ::FindNextFileA(find, &found));
        ::FindClose(find);
    }
    // Installing into a folder that holds files needs the user's yes.
    if (!empty && !SetupQuestion(LoadLangString(IDS_FOLDER_NOT_EMPTY), this)) return;
    // Only the normalized, fully checked folder is stored.
    wizard_.destination = folder;
    EndDialog(IDC_NEXT);
}

// --- Install ------------------------------------------------------------------------------------

CSetupInstallPage::CSetupInstallPage(SetupWizard& wizard)
    : CSetupStep(IDD_INSTALL_LARGE, IDD_INSTALL_SMALL, wizard, wizard.Steps() - 1,
                 {{IDC_NEXT, IDB_NEXT, IDB_NEXT_PRESSED},
                  {IDCANCEL, IDB_CANCEL, IDB_CANCEL_PRESSED},
                  {IDC_BACK, IDB_BACK, IDB_BACK_PRESSED},
                  {IDC_INSTALL, IDB_INSTALL, IDB_INSTALL_PRESSED}}) {
    OnCommand(IDC_NEXT, [this] { EndDialog(IDC_NEXT); });
    OnCommand(IDC_BACK, [this] { EndDialog(IDC_BACK); });
    // Any result other than 2 or IDC_BACK, this one included, takes RunSteps to the icons page.
    OnCommand(IDC_FINISHED, [this] { EndDialog(IDC_FINISHED); });
    OnCommand(IDC_INSTALL, [this] { OnInstall(); });
}

CSetupInstallPage::~CSetupInstallPage() { DestroyFromDestructor(); }

BOOL CSetupInstallPage::OnInitDialog() {
    CSetupStep::OnInitDialog();
    // The template's control only marks the place: the console is created over its rectangle,
    // mapped from screen to dialog coordinates, and the control is hidden; adding 1000 keeps the
    // console's id from clashing with it.
    HWND place = GetDlgItem(IDC_CONSOLE);
    RECT r{};
    ::GetWindowRect(place, &r);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    ::ShowWindow(place, SW_HIDE);
    console_.Create(hwnd(), r, IDC_CONSOLE + 1000);
    LOGFONTA font{};
    // WM_GETFONT gives null when the dialog uses the system font, so the stock GUI font stands in;
    // only the face is changed, and the size follows the dialog.
    HFONT dialogFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    ::GetObjectA(dialogFont ? dialogFont : ::GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    lstrcpynA(font.lfFaceName, ConsoleFontFace(), LF_FACESIZE);
    console_.SetFont(font);
    console_.SetBackgroundColor(RGB(236, 233, 216));
    console_.AddLine(LoadLangString(IDS_PRESS_INSTALL));
    ::SendMessageA(GetDlgItem(IDC_PROGRESS), PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    // Next appears only after a successful installation.
    Show(IDC_NEXT, false);
    return TRUE;
}

// While the engine runs, Cancel only sets the flag the engine polls through AbortRequested, so the
// engine itself stops and the failure path below rolls back; the page stays open meanwhile.
void CSetupInstallPage::OnCancel() {
    if (!ConfirmExit()) return;
    if (busy_)
        abort_ = true;
    else
        EndDialog(2);
}

// Back and Install are hidden first and stay hidden, so an installation can run only once and the
// folder cannot change after it.
void CSetupInstallPage::OnInstall() {
    Show(IDC_BACK, false);
    Show(IDC_INSTALL, false);
    console_.Clear();
    ::SetWindowTextA(GetDlgItem(IDC_PERCENT), "");
    busy_ = true;
    abort_ = false;
    InstallTarget target;
    target.packagePath = wizard_.PackagePath();
    target.destination = wizard_.destination;
    target.title = wizard_.Title();
    target.language = GetUiLanguage();
    target.setupFolder = FolderPart(wizard_.PackagePath());
    const MachineLock& lock = wizard_.Lock();
    // The lock belongs to the wizard, which outlives both the page and the engine that uses this
    // function.
    target.lendLock = [&lock](DWORD processId) { return lock.LendTo(processId); };
    // The earlier log is taken before the journal opens and before the engine changes anything.
    wizard_.TakeEarlierLog();
    wizard_.OpenJournal();
    InstallEngine engine(wizard_.Script(), wizard_.Log(), *this);
    // Runs on the dialog's own thread; Progress drains messages, so the window repaints and Cancel
    // is handled during the run.
    HRESULT result = engine.Install(target);
    ::SendMessageA(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, 100, 0);
    if (abort_) ::SetWindowTextA(GetDlgItem(IDC_PERCENT), LoadLangString(IDS_ABORTED).c_str());
    busy_ = false;
    // On success the engine's lists go into the wizard, so the icons page can report them in its
    // final message.
    if (SUCCEEDED(result)) {
        wizard_.notInstalled = engine.NotInstalled();
        wizard_.failedSteps = engine.FailedSteps();
        Show(IDC_NEXT, true);
        return;
    }
    // Nothing of a failed installation stays behind; what cannot be put back now is named.
    if (wizard_.RollBack(this)) Console(LoadLangString(IDS_CHANGES_UNDONE));
    else Console(LoadLangString(IDS_NOT_RESTORED_LINE));
    // A damaged package ends Setup with 2, after the roll-back.
    if (engine.Damaged()) {
        // A damaged package cannot be installed whatever the user does: Setup ends.
        SetupMessage(LoadLangString(IDS_SETUP_CORRUPTED), 32513, kSetupCaption, this);
        EndDialog(2);
        return;
    }
    // For any other failure the page stays with only Cancel left, because Back, Install and Next
    // are all hidden.
    SetupMessage(LoadLangString(IDS_INSTALL_FAILED), 32515, kSetupCaption, this);
}

void CSetupInstallPage::Console(const std::string& line) {
    console_.AddLine(line);
    console_.KeepAlive();
}

// With a text of "%d%% done" and 42, the "%d" gives "42%% done" and the "%%" gives "42% done";
// only the first "%d" is replaced.
void CSetupInstallPage::Progress(int percent) {
    ::SendMessageA(GetDlgItem(IDC_PROGRESS), PBM_SETPOS, percent, 0);
    std::string text = LoadLangString(IDS_PERCENT);
    size_t d = text.find("%d");
    if (d != std::string::npos) text.replace(d, 2, std::to_string(percent));
    text = ReplaceAll(text, "%%", "%");
    ::SetWindowTextA(GetDlgItem(IDC_PERCENT), text.c_str());
    CWinApp::DrainMessages();
}

// Returns the button's id: Yes 6, No 7, Overwrite All 4, Skip All 3 or Abort 2.
int CSetupInstallPage::AskOverwrite(const std::string& path) {
    COverwriteDlg dialog(path, this);
    return static_cast<int>(dialog.DoModal());
}

// Returns Yes 6, No 7 or Abort 2.
int CSetupInstallPage::AskRetry(const std::string& text) {
    CRetryDlg dialog(text, this);
    return static_cast<int>(dialog.DoModal());
}

bool CSetupInstallPage::AskYesNo(const std::string& text) { return SetupQuestion(text, this); }

// Errors show the hand icon, unlike the exclamation of warnings.
void CSetupInstallPage::ShowError(const std::string& text, const std::string& caption) {
    SetupMessage(text, 32513, caption, this);
}

void CSetupInstallPage::HideWindow(bool hidden) {
    ::ShowWindow(hwnd(), hidden ? SW_HIDE : SW_SHOW);
    // Drains messages on showing again, so the page repaints before the engine goes on.
    if (!hidden) CWinApp::DrainMessages();
}

// --- Icons --------------------------------------------------------------------------------------

CSetupIconsPage::CSetupIconsPage(SetupWizard& wizard)
    : CSetupStep(IDD_ICONS_LARGE, IDD_ICONS_SMALL, wizard, wizard.Steps(),
                 {{IDC_NEXT, IDB_FINISH, IDB_FINISH_PRESSED}, {IDCANCEL, IDB_CANCEL, IDB_CANCEL_PRESSED}}) {
    OnCommand(IDC_NEXT, [this] { OnFinish(); });
    // Only changes that select an item inside icons_ count; deselection notices are ignored. Items
    // were inserted in icons_ order, so iItem indexes icons_.
    OnNotify(IDC_ICON_LIST, LVN_ITEMCHANGED, [this](NMHDR* header) -> LRESULT {
        auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED) && change->iItem >= 0 &&
            static_cast<size_t>(change->iItem) < icons_.size()) {
            chosenIcon_ = icons_[change->iItem].entry;
            ShowIcon(icons_[change->iItem].icon);
        }
        return 0;
    });
}

// The icons are destroyed only after the window is gone, so no control still shows them.
CSetupIconsPage::~CSetupIconsPage() {
    DestroyFromDestructor();
    for (const IconChoice& choice : icons_) ::DestroyIcon(choice.icon);
}

BOOL CSetupIconsPage::OnInitDialog() {
    CSetupStep::OnInitDialog();
    ::CheckDlgButton(hwnd(), IDC_DESKTOP_ICON, BST_CHECKED);
    ::CheckDlgButton(hwnd(), IDC_MENU_ICON, BST_CHECKED);
    // There is no way back from the last step.
    Show(IDC_BACK, false);
    FillIconList();
    return TRUE;
}

void CSetupIconsPage::ShowIcon(HICON icon) {
    ::SendMessageA(GetDlgItem(IDC_CHOSEN_ICON), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
}

// No choices: -1 and the program's own icon. One choice: it is taken without showing the list.
// Several: the list shows them all, with the first selected.
void CSetupIconsPage::FillIconList() {
    icons_ = LoadIconChoices(wizard_.Script(), wizard_.PackagePath());
    bool several = icons_.size() > 1;
    Show(IDC_ICON_LIST, several);
    Show(IDC_ICON_LABEL, several);
    if (icons_.empty()) {
        chosenIcon_ = -1;
        ShowIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_PROGRAM)));
        return;
    }
    chosenIcon_ = icons_.front().entry;
    ShowIcon(icons_.front().icon);
    if (!several) return;
    HWND list = GetDlgItem(IDC_ICON_LIST);
    // Room for every icon from the start (32 by 32, colour with mask) and no growth, since the
    // count is known.
    HIMAGELIST images = ::ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, static_cast<int>(icons_.size()), 0);
    for (const IconChoice& choice : icons_) ::ImageList_AddIcon(images, choice.icon);
    ListView_SetImageList(list, images, LVSIL_NORMAL);
    for (size_t i = 0; i < icons_.size(); ++i) {
        LVITEMA item{};
        item.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.iImage = static_cast<int>(i);
        item.lParam = icons_[i].entry;
        // The list shows the icons alone, with no labels.
        item.pszText = const_cast<char*>("");
        ::SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Selecting the first item raises LVN_ITEMCHANGED, which sets the same choice that is already
    // set.
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Returns Yes 6, No 7 or Abort 2.
int CSetupIconsPage::AskRetry(const std::string& text) {
    CRetryDlg dialog(text, this);
    return static_cast<int>(dialog.DoModal());
}

void CSetupIconsPage::Warn(const std::string& text) { SetupMessage(text, 32515, kSetupCaption, this); }

// On success the shortcut step's failures join the install page's, the log is written and sealed,
// and exactly one message is shown: the first problem in that order, or else success.
void CSetupIconsPage::OnFinish() {
    FinishChoice choice;
    choice.packagePath = wizard_.PackagePath();
    choice.destination = wizard_.destination;
    choice.title = wizard_.Title();
    choice.chosenIcon = chosenIcon_;
    choice.desktop = ::IsDlgButtonChecked(hwnd(), IDC_DESKTOP_ICON) == BST_CHECKED;
    choice.startMenu = ::IsDlgButtonChecked(hwnd(), IDC_MENU_ICON) == BST_CHECKED;
    ProgramFile program(wizard_.Script(), wizard_.Log(), *this);
    // A failure here rolls back the whole installation and ends Setup with 2.
    if (!program.CreateShortcuts(choice, ShellFolders::OfCurrentUser())) {
        // Abort in the retry question, or a damaged package: the installation goes as a whole,
        // and "undone" is said only when the earlier state is back whole.
        bool whole = wizard_.RollBack(this);
        if (program.Damaged())
            SetupMessage(LoadLangString(IDS_SETUP_CORRUPTED), 32513, kSetupCaption, this);
        else if (whole)
            SetupMessage(LoadLangString(IDS_CHANGES_UNDONE), 32515, kSetupCaption, this);
        EndDialog(2);
        return;
    }
    // Appended, so the final message covers the failures of both the install page and this page.
    wizard_.notInstalled.insert(wizard_.notInstalled.end(), program.NotInstalled().begin(),
                                program.NotInstalled().end());
    wizard_.failedSteps.insert(wizard_.failedSteps.end(), program.FailedSteps().begin(), program.FailedSteps().end());
    DWORD error = 0;
    bool sealed = false;
    // Finish marks the installation as finished, so RunSteps does not roll it back, even when the
    // log could not be written.
    bool written = wizard_.Finish(&error, &sealed);
    char code[16];
    // The error code becomes decimal text for the message, for instance 5 gives "5".
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(error));
    if (!written)
        SetupMessage(LoadWithArg(IDS_LOG_NOT_WRITTEN, code), 32515, kSetupCaption, this);
    else if (!sealed)
        SetupMessage(LoadWithArg(IDS_LOG_NOT_SEALED, code), 32515, kSetupCaption, this);
    else if (!wizard_.notInstalled.empty() || !wizard_.failedSteps.empty())
        SetupMessage(NotCompleteMessage(wizard_.notInstalled, wizard_.failedSteps), 32515, kSetupCaption, this);
    else
        wizard_.completed = true;
    // completed is set only when the log was written and sealed and nothing failed; Run turns it
    // into exit code 0.
    if (wizard_.completed) SetupMessage(LoadLangString(IDS_INSTALL_SUCCESS), 32516, kSetupCaption, this);
    // RunSteps ends after this page, whatever it returns.
    EndDialog(IDC_FINISHED);
}
