// The Build page.
#include "AppName.h"
#include "PropertySheet.h"
#include "UiLanguage.h"
#include "PackageBuild.h"
#include "WizardBuild.h"
#include "WizardRegistry.h"
#include "res/wizard_resource.h"

#include <cstdio>

namespace {

// These are prefixes of the stored recent values: entry i of the run list is read as "Run" plus i,
// for example "Run0", and the setup list as "Setup0".
const char kRunList[] = "Run";
const char kSetupList[] = "Setup";

}  // namespace

CPackwrightFinishPage::CPackwrightFinishPage(WizardContext& context)
    : CWizardPage(context, IDD_BUILD_LARGE, IDD_BUILD_SMALL),
      runner_([this](BuildKind kind, const std::string& path, WizardContext& c, COutputWnd& console) {
          return RunPackageBuild(kind, path, c, console, GetSheet());
      }) {}

BOOL CPackwrightFinishPage::OnInitDialog() {
    SetUpBitmapButton(setup_, IDC_BUILD_SETUP, IDB_GENERATE_SETUP, IDB_GENERATE_SETUP_PRESSED);
    SetUpBitmapButton(ini_, IDC_BUILD_INI, IDB_GENERATE_INI, IDB_GENERATE_INI_PRESSED);
    SetUpBitmapButton(abort_, IDC_BUILD_ABORT, IDB_ABORT, IDB_ABORT_PRESSED);
    // The console is created over the rectangle of IDC_BUILD_CONSOLE_AREA. That rectangle is
    // converted from screen to page coordinates by MapWindowPoints.
    RECT area{};
    ::GetWindowRect(GetDlgItem(IDC_BUILD_CONSOLE_AREA), &area);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&area), 2);
    console_.Create(hwnd(), area, IDC_BUILD_CONSOLE);
    console_.SetBackgroundColor(kEtchedColor);
    console_.SetWordWrap(false);
    // The console takes the dialog's own font, with only the face name replaced by
    // ConsoleFontFace.
    LOGFONTA font{};
    ::GetObjectA(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)), sizeof font, &font);
    ::lstrcpynA(font.lfFaceName, ConsoleFontFace(), LF_FACESIZE);
    console_.SetFont(font);

    OnCommand(IDC_BUILD_SETUP, [this] { OnGenerateSetup(); });
    OnCommand(IDC_BUILD_INI, [this] { OnGenerateRunFile(); });
    OnCommand(IDC_BUILD_ABORT, [this] { Abort(); });
    OnMessage(WM_CONTEXTMENU, [this](WPARAM w, LPARAM l) {
        OnRecentMenu(reinterpret_cast<HWND>(w), static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
        return 0;
    });
    // Each recent slot has its own command id: ID_RECENT_FIRST plus i for run files and
    // ID_RECENT_SECOND plus i for setups. The handler reads the stored path at click time. It does
    // nothing during a build or for an empty slot, and a setup entry must still pass
    // ReadyForSetup.
    for (int i = 0; i < RECENT_COUNT; ++i) {
        OnCommand(ID_RECENT_FIRST + i, [this, i] {
            if (Context().busy) return;
            std::string path = ReadWizardValue((kRunList + std::to_string(i)).c_str());
            if (!path.empty()) Build(BuildKind::kRunFile, path);
        });
        OnCommand(ID_RECENT_SECOND + i, [this, i] {
            if (Context().busy) return;
            std::string path = ReadWizardValue((kSetupList + std::to_string(i)).c_str());
            if (!path.empty() && ReadyForSetup()) Build(BuildKind::kSetupPackage, path);
        });
    }
    return CWizardPage::OnInitDialog();
}

bool CPackwrightFinishPage::OnSetActive() { return CWizardPage::OnSetActive(); }

// Starting a build clears the abort flag, so an earlier Abort does not carry over. The generate
// buttons swap with the abort button. Busy goes through the sheet when the page has one, and
// straight into the context otherwise.
void CPackwrightFinishPage::SetBusy(bool busy) {
    if (busy) Context().abort = false;
    ::ShowWindow(setup_.hwnd(), busy ? SW_HIDE : SW_SHOW);
    ::ShowWindow(ini_.hwnd(), busy ? SW_HIDE : SW_SHOW);
    ::ShowWindow(abort_.hwnd(), busy ? SW_SHOW : SW_HIDE);
    if (CPackwrightPropertySheet* sheet = WizardSheetOf(*this)) {
        sheet->SetBusy(busy);
    } else {
        Context().busy = busy;
    }
}

void CPackwrightFinishPage::Abort() {
    // Sets the shared abort flag in the context and notes it in the console. Nothing is stopped by
    // this method itself.
    Context().abort = true;
    console_.AppendText(LoadLangString(IDS_ABORTED));
}

// The name check of a setup build, and every Files item needs a target folder to go to.
bool CPackwrightFinishPage::ReadyForSetup() {
    const ProjectModel& p = Context().project;
    CPackwrightPropertySheet* sheet = WizardSheetOf(*this);
    // When the page sits in a sheet, a bad name takes the user to the Application page with the
    // name edit focused.
    if (!IsUsableApplicationName(p.settings.title)) {
        ShowMessage(LoadLangString(IDS_NAME_INVALID), IDS_INVALID_INPUT);
        if (sheet) {
            sheet->SetActivePage(CPackwrightPropertySheet::kApplication);
            ::SetFocus(::GetDlgItem(sheet->ApplicationPage().hwnd(), IDC_APP_NAME));
        }
        return false;
    }
    // An empty text means every Files item has a target folder. Any other text is shown as it is
    // and the build is refused.
    std::string refused = CPackwrightFilesPage::NotInstallableText(p);
    if (refused.empty()) return true;
    ShowMessage(refused, IDS_INVALID_INPUT);
    return false;
}

bool CPackwrightFinishPage::Build(BuildKind kind, const std::string& path) {
    // Refused while a build is running or when there is no runner. The path is added to the recent
    // list whatever the result, and SetBusy(false) then restores the buttons even after a failed
    // build.
    if (Context().busy || !runner_) return false;
    SetBusy(true);
    bool ok = runner_(kind, path, Context(), console_);
    AddToRecentList(kind == BuildKind::kRunFile ? kRunList : kSetupList, path);
    SetBusy(false);
    return ok;
}

void CPackwrightFinishPage::OnGenerateSetup() {
    // The checks run before the save dialog, so no file is asked for when the build would be
    // refused.
    if (Context().busy || !ReadyForSetup()) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.filter = LoadLangString(IDS_FILTER_EXE);
    request.defaultExt = "exe";
    request.fileName = "Setup.exe";
    request.overwritePrompt = true;
    FileDialogAnswer answer = Ask(request);
    if (answer.result == FileDialogAnswer::kOk) Build(BuildKind::kSetupPackage, answer.paths.front());
}

void CPackwrightFinishPage::OnGenerateRunFile() {
    if (Context().busy) return;
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.filter = LoadLangString(IDS_FILTER_RUNFILES);
    request.defaultExt = "exe";
    request.fileName = ::ProposedRunFileName(Context().project.settings.title);
    request.overwritePrompt = true;
    FileDialogAnswer answer = Ask(request);
    if (answer.result != FileDialogAnswer::kOk) return;
    // The name is checked after the dialog because the user can type any name there. A forbidden
    // name stops before any build starts.
    if (::IsForbiddenRunFileName(answer.paths.front())) {
        ShowMessage(LoadLangString(IDS_FILE_NAME_FORBIDDEN), IDS_PROGRAM_TITLE);
        return;
    }
    Build(BuildKind::kRunFile, answer.paths.front());
}

// A right-click on either generate button opens that button's recent list at the cursor. The
// coordinates are cast to short so that negative screen positions stay negative.
void CPackwrightFinishPage::OnRecentMenu(HWND button, int x, int y) {
    if (Context().busy) return;
    if (button == GetDlgItem(IDC_BUILD_INI)) {
        ShowRecentMenu(kRunList, ID_RECENT_FIRST, x, y);
    } else if (button == GetDlgItem(IDC_BUILD_SETUP)) {
        ShowRecentMenu(kSetupList, ID_RECENT_SECOND, x, y);
    }
}
