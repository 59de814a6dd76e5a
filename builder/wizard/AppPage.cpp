// The Application page.
#include "AppName.h"
#include "AppTitle.h"
#include "Pages.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

#include <cstdlib>

using namespace formats;

namespace {

// The three ids of each group are in the order of the value they set. The index i in OnInitDialog
// and CheckRadio in ShowProject both rely on this, so urlType 0, 1 and 2 stand for off, list and
// free.
const UINT kUrlStyle[] = {IDC_APP_URLSTYLE_OFF, IDC_APP_URLSTYLE_LIST, IDC_APP_URLSTYLE_FREE};
const UINT kNewWindow[] = {IDC_APP_NEWWIN_CANCEL, IDC_APP_NEWWIN_EXPLORER, IDC_APP_NEWWIN_OWN};
const UINT kFullScreen[] = {IDC_APP_FULL_NO, IDC_APP_FULL_YES, IDC_APP_FULL_ONLY};
// Both unit combos get these names in this order, so a combo index 0..2 reads back directly as
// kUnits[index].
const char* const kUnits[] = {"px", "dbu", "perc"};


// Selects the entry whose text matches the unit exactly. An unknown or empty unit makes
// CB_FINDSTRINGEXACT return a negative value, so the first entry, "px", is shown. The project
// keeps its own value until the user picks a unit.
void ShowUnit(HWND combo, const std::string& unit) {
    int index = static_cast<int>(::SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(unit.c_str())));
    ::SendMessageA(combo, CB_SETCURSEL, index < 0 ? 0 : index, 0);
}

}  // namespace

CPackwrightTitlePage::CPackwrightTitlePage(WizardContext& context)
    : CWizardPage(context, IDD_APPLICATION_LARGE, IDD_APPLICATION_SMALL) {}

BOOL CPackwrightTitlePage::OnInitDialog() {
    BrowserSettings& s = Context().project.settings;
    ::SendMessageA(GetDlgItem(IDC_APP_NAME), EM_LIMITTEXT, kMaxApplicationName, 0);
    for (UINT combo : {IDC_APP_WIDTH_UNIT, IDC_APP_HEIGHT_UNIT})
        for (const char* unit : kUnits) ::SendMessageA(GetDlgItem(combo), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));

    OnEdit(IDC_APP_NAME, [&s](const std::string& v) { s.title = v; });
    OnEdit(IDC_APP_EXITTEXT, [&s](const std::string& v) { s.exitText = v; });
    OnEdit(IDC_APP_SPLASH, [this](const std::string& v) { Context().project.splashBitmap = v; });
    // std::atoi gives 0 for text that is not a number and reads only the leading digits, so
    // "640px" is stored as 640.
    OnEdit(IDC_APP_WIDTH, [&s](const std::string& v) { s.width = std::atoi(v.c_str()); });
    OnEdit(IDC_APP_HEIGHT, [&s](const std::string& v) { s.height = std::atoi(v.c_str()); });
    // The title bar, resize and exit confirmation checkboxes decide whether other controls apply.
    // Their handlers run ApplyRules after each change so those controls follow at once.
    auto rules = [this] { ApplyRules(); };
    for (int i = 0; i < 3; ++i) {
        OnCommand(kUrlStyle[i], [this, &s, i] { s.urlType = i; Modified(); });
        OnCommand(kNewWindow[i], [this, &s, i] { s.newWindow = i; Modified(); });
        // Full screen also decides which size and title controls apply, so it runs ApplyRules
        // after storing the value.
        OnCommand(kFullScreen[i], [this, &s, i] { s.allowFullScreen = i; Modified(); ApplyRules(); });
    }
    OnCheck(IDC_APP_TITLE, [&s](bool on) { s.titleBar = on; }, rules);
    OnCheck(IDC_APP_MIN, [&s](bool on) { s.minimize = on; });
    OnCheck(IDC_APP_MAX, [&s](bool on) { s.maximize = on; });
    OnCheck(IDC_APP_PAGETITLE, [&s](bool on) { s.pageTitle = on; });
    OnCheck(IDC_APP_STATUS, [&s](bool on) { s.statusBar = on; });
    OnCheck(IDC_APP_MENU, [&s](bool on) { s.contextMenu = on; });
    OnCheck(IDC_APP_RESIZE, [&s](bool on) { s.resizable = on; }, rules);
    OnCheck(IDC_APP_SAVESIZE, [&s](bool on) { s.saveSize = on; });
    OnCheck(IDC_APP_EXITCONFIRM, [&s](bool on) { s.exitConfirmation = on; }, rules);
    for (UINT combo : {IDC_APP_WIDTH_UNIT, IDC_APP_HEIGHT_UNIT}) {
        OnCommand(
            combo,
            [this, &s, combo] {
                int index = static_cast<int>(::SendMessageA(GetDlgItem(combo), CB_GETCURSEL, 0, 0));
                // Nothing selected gives a negative index. Any value outside 0..2 leaves the unit
                // unchanged and keeps the kUnits index in range.
                if (index < 0 || index > 2) return;
                (combo == IDC_APP_WIDTH_UNIT ? s.unitX : s.unitY) = kUnits[index];
                Modified();
            },
            CBN_SELCHANGE);
    }
    OnCommand(IDC_APP_SPLASH_BROWSE, [this] {
        FileDialogRequest request;
        request.filter = LoadLangString(IDS_FILTER_BITMAPS);
        request.defaultExt = "bmp";
        FileDialogAnswer answer = Ask(request);
        // Setting the edit text raises its edit handler, which stores the path in splashBitmap.
        // Only the first returned path is used.
        if (answer.result == FileDialogAnswer::kOk) SetText(IDC_APP_SPLASH, answer.paths.front());
    });
    return CWizardPage::OnInitDialog();
}

// Fills every control from the project's settings, then runs ApplyRules so that the enabled states
// match the values just shown.
void CPackwrightTitlePage::ShowProject() {
    const BrowserSettings& s = Context().project.settings;
    SetText(IDC_APP_NAME, s.title);
    CheckRadio(kUrlStyle, 3, s.urlType);
    CheckRadio(kNewWindow, 3, s.newWindow);
    CheckRadio(kFullScreen, 3, s.allowFullScreen);
    SetCheck(IDC_APP_TITLE, s.titleBar);
    SetCheck(IDC_APP_MIN, s.minimize);
    SetCheck(IDC_APP_MAX, s.maximize);
    SetCheck(IDC_APP_PAGETITLE, s.pageTitle);
    SetCheck(IDC_APP_STATUS, s.statusBar);
    SetCheck(IDC_APP_MENU, s.contextMenu);
    SetCheck(IDC_APP_RESIZE, s.resizable);
    SetCheck(IDC_APP_SAVESIZE, s.saveSize);
    SetCheck(IDC_APP_EXITCONFIRM, s.exitConfirmation);
    SetText(IDC_APP_EXITTEXT, s.exitText);
    SetText(IDC_APP_WIDTH, std::to_string(s.width));
    SetText(IDC_APP_HEIGHT, std::to_string(s.height));
    ShowUnit(GetDlgItem(IDC_APP_WIDTH_UNIT), s.unitX);
    ShowUnit(GetDlgItem(IDC_APP_HEIGHT_UNIT), s.unitY);
    SetText(IDC_APP_SPLASH, Context().project.splashBitmap);
    ApplyRules();
}

void CPackwrightTitlePage::ApplyRules() {
    const BrowserSettings& s = Context().project.settings;
    // A full-screen-only window has no size or title bar to set. For example, allowFullScreen
    // equal to kFullScreenOnly disables width, height, units and the title checkbox, and through
    // title and the resize test it also disables maximize, minimize, page title and save-size.
    bool only = s.allowFullScreen == kFullScreenOnly;
    for (UINT id : {IDC_APP_TITLE, IDC_APP_RESIZE, IDC_APP_WIDTH, IDC_APP_HEIGHT, IDC_APP_WIDTH_UNIT,
                    IDC_APP_HEIGHT_UNIT, IDC_APP_SIZE_GROUP})
        Enable(id, !only);
    bool title = !only && s.titleBar;
    Enable(IDC_APP_MAX, title);
    Enable(IDC_APP_MIN, title);
    Enable(IDC_APP_PAGETITLE, title);
    Enable(IDC_APP_SAVESIZE, !only && s.resizable);
    // The exit text depends only on the exit confirmation, whatever the full-screen choice.
    Enable(IDC_APP_EXITTEXT, s.exitConfirmation);
    Enable(IDC_APP_EXITTEXT_LABEL, s.exitConfirmation);
}

// An empty name gets its own message. A non-empty name goes through IsUsableApplicationName, the
// same test ReadyForSetup runs. On failure the focus returns to the name edit and the page cannot
// be left.
bool CPackwrightTitlePage::CanLeave() {
    const std::string& name = Context().project.settings.title;
    UINT problem = name.empty() ? IDS_NAME_EMPTY : (IsUsableApplicationName(name) ? 0 : IDS_NAME_INVALID);
    if (!problem) return true;
    ShowMessage(LoadLangString(problem), IDS_INVALID_INPUT);
    ::SetFocus(GetDlgItem(IDC_APP_NAME));
    return false;
}
