// The Server and Urls pages.
#include "ListHelpers.h"
#include "Pages.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

#include <cstdlib>

using namespace formats;

// ---------------------------------------------------------------------------------------------
// Server page

CPackwrightServerPage::CPackwrightServerPage(WizardContext& context)
    : CWizardPage(context, IDD_SERVER_LARGE, IDD_SERVER_SMALL) {}

// Binds each control to a field of the project's BrowserSettings through s, a reference into the
// shared context, so edits take effect without a separate save step.
BOOL CPackwrightServerPage::OnInitDialog() {
    BrowserSettings& s = Context().project.settings;
    // atoi gives 0 for empty or non-numeric text, so a cleared timeout stores 0; maxFiles and
    // maxKbytes stay strings as typed.
    OnEdit(IDC_SRV_TIMEOUT, [&s](const std::string& v) { s.timeout = std::atoi(v.c_str()); });
    OnEdit(IDC_SRV_MAXFILES, [&s](const std::string& v) { s.maxFiles = v; });
    OnEdit(IDC_SRV_MAXKB, [&s](const std::string& v) { s.maxKbytes = v; });
    OnCheck(IDC_SRV_ALLOWUI, [&s](bool on) { s.allowUI = on; });
    // The extra callback re-applies the rules, so the max-files and max-KB fields follow the cache
    // box.
    OnCheck(IDC_SRV_CACHE, [&s](bool on) { s.cache = on; }, [this] { ApplyRules(); });
    OnCommand(IDC_SRV_PAGES, [this] { ApplyRules(); }, LBN_SELCHANGE);
    OnCommand(IDC_SRV_UP, [this] { Move(-1); });
    OnCommand(IDC_SRV_DOWN, [this] { Move(1); });
    OnCommand(IDC_SRV_REMOVE, [this] { Remove(); });
    OnDeleteKey(IDC_SRV_PAGES, [this] { Remove(); });
    // A cancelled dialog adds nothing; otherwise the text is appended and selected, e.g. with
    // three pages already it becomes index 3.
    OnCommand(IDC_SRV_ADD, [this, &s] {
        CInputDlg dialog(LoadLangString(IDS_ADD_DEFAULT_PAGE), GetSheet());
        if (dialog.DoModal() != IDOK) return;
        s.defaultPages.push_back(dialog.m_text);
        Modified();
        ShowList(static_cast<int>(s.defaultPages.size()) - 1);
    });
    return CWizardPage::OnInitDialog();
}

// Every control is filled from the project, and the list is shown with select -1.
void CPackwrightServerPage::ShowProject() {
    const BrowserSettings& s = Context().project.settings;
    SetText(IDC_SRV_TIMEOUT, std::to_string(s.timeout));
    SetCheck(IDC_SRV_ALLOWUI, s.allowUI);
    SetCheck(IDC_SRV_CACHE, s.cache);
    SetText(IDC_SRV_MAXFILES, s.maxFiles);
    SetText(IDC_SRV_MAXKB, s.maxKbytes);
    ShowList(-1);
}

void CPackwrightServerPage::ShowList(int select) {
    // Rebuilding the list changes its selection, so the button states are recomputed right after.
    FillList(GetDlgItem(IDC_SRV_PAGES), Context().project.settings.defaultPages, select);
    ApplyRules();
}

void CPackwrightServerPage::ApplyRules() {
    // Example: with 4 pages and selection 3, Remove and Up are enabled and Down is not (3 < 3
    // fails); with no selection (-1) all three are disabled.
    int sel = ListSelection(IDC_SRV_PAGES);
    int count = static_cast<int>(Context().project.settings.defaultPages.size());
    Enable(IDC_SRV_REMOVE, sel >= 0);
    Enable(IDC_SRV_UP, sel > 0);
    Enable(IDC_SRV_DOWN, sel >= 0 && sel < count - 1);
    bool cache = Context().project.settings.cache;
    for (UINT id : {IDC_SRV_MAXFILES, IDC_SRV_MAXKB, IDC_SRV_MAXFILES_LABEL, IDC_SRV_MAXKB_LABEL}) Enable(id, cache);
}

void CPackwrightServerPage::Move(int by) {
    std::vector<std::string>& pages = Context().project.settings.defaultPages;
    // Works from the caret; a move past either end, such as Up at index 0 (to = -1), does nothing,
    // and after a move the page stays selected at its new index.
    int at = ListCaret(GetDlgItem(IDC_SRV_PAGES));
    int to = at + by;
    if (at < 0 || to < 0 || to >= static_cast<int>(pages.size())) return;
    MoveElement(pages, at, to);
    Modified();
    ShowList(to);
}

void CPackwrightServerPage::Remove() {
    std::vector<std::string>& pages = Context().project.settings.defaultPages;
    int at = ListCaret(GetDlgItem(IDC_SRV_PAGES));
    // After erasing, the list is rebuilt with nothing selected.
    if (at < 0 || at >= static_cast<int>(pages.size())) return;
    pages.erase(pages.begin() + at);
    Modified();
    ShowList(-1);
}


// ---------------------------------------------------------------------------------------------
// Urls page

CPackwrightUrlsPage::CPackwrightUrlsPage(WizardContext& context)
    : CWizardPage(context, IDD_URLS_LARGE, IDD_URLS_SMALL) {}

// Home and Offline write straight into the settings; the item edit writes into whichever
// predefined page is selected in the list.
BOOL CPackwrightUrlsPage::OnInitDialog() {
    BrowserSettings& s = Context().project.settings;
    OnEdit(IDC_URL_HOME, [&s](const std::string& v) { s.home = v; });
    OnCheck(IDC_URL_OFFLINE, [&s](bool on) { s.offline = on; });
    OnCommand(IDC_URL_HOME_BROWSE, [this] {
        std::string url = AskPageUrl();
        if (!url.empty()) SetText(IDC_URL_HOME, url);
    });
    OnCommand(
        IDC_URL_ITEM,
        [this, &s] {
            int sel = ListSelection(IDC_URL_LIST);
            // Changes that arrive while Showing() holds are ignored, as are changes with no valid
            // selection, so only the user's typing updates the selected page's url.
            if (Showing() || sel < 0 || sel >= static_cast<int>(s.predefinedPages.size())) return;
            s.predefinedPages[sel].url = Text(IDC_URL_ITEM);
            Modified();
        },
        EN_CHANGE);
    OnCommand(IDC_URL_ITEM_BROWSE, [this] {
        // Browsing needs a selected page to receive the url.
        if (ListSelection(IDC_URL_LIST) < 0) return;
        std::string url = AskPageUrl();
        if (!url.empty()) SetText(IDC_URL_ITEM, url);  // the edit's change stores it
    });
    OnCommand(IDC_URL_LIST, [this] { Refresh(); }, LBN_SELCHANGE);
    OnCommand(IDC_URL_REMOVE, [this] { Remove(); });
    OnDeleteKey(IDC_URL_LIST, [this] { Remove(); });
    OnCommand(IDC_URL_ADD, [this, &s] {
        CInputDlg dialog(LoadLangString(IDS_ADD_PAGE_NAME), GetSheet());
        if (dialog.DoModal() != IDOK) return;
        // The new page gets the typed name and an empty url, which is then filled in through the
        // item edit.
        s.predefinedPages.push_back({dialog.m_text, ""});
        Modified();
        ShowList(static_cast<int>(s.predefinedPages.size()) - 1);
        Refresh();
    });
    return CWizardPage::OnInitDialog();
}

bool CPackwrightUrlsPage::OnSetActive() {
    Refresh();  // the Application page's address bar style decides what is enabled here
    return CWizardPage::OnSetActive();
}

void CPackwrightUrlsPage::ShowProject() {
    const BrowserSettings& s = Context().project.settings;
    SetText(IDC_URL_HOME, s.home);
    SetCheck(IDC_URL_OFFLINE, s.offline);
    // The list selection survives a refresh while it still exists; an index past the end, as after
    // loading a project with fewer pages, becomes -1 and the item edit is emptied.
    int sel = ListSelection(IDC_URL_LIST);
    if (sel >= static_cast<int>(s.predefinedPages.size())) sel = -1;
    ShowList(sel);
    SetText(IDC_URL_ITEM, sel >= 0 ? s.predefinedPages[sel].url : std::string());
    ApplyRules();
}

bool CPackwrightUrlsPage::ReadyForNext() {
    // Working on a copy means clearing its buttons leaves the project untouched, so the check sees
    // only the home page and the predefined urls.
    BrowserSettings urls = Context().project.settings;
    urls.buttons.clear();  // the Buttons page answers for those
    bool homeTooLong = urls.home.size() > formats::kMaxSettingsUrl;
    // The home edit is passed when the home url itself is over kMaxSettingsUrl, otherwise the
    // list.
    return RefuseOverlongUrl(urls, homeTooLong ? IDC_URL_HOME : IDC_URL_LIST);
}

void CPackwrightUrlsPage::ShowList(int select) {
    std::vector<std::string> names;
    for (const PredefinedPage& page : Context().project.settings.predefinedPages) names.push_back(page.name);
    FillList(GetDlgItem(IDC_URL_LIST), names, select);
}

void CPackwrightUrlsPage::ApplyRules() {
    // The list group is usable only when urlType is kUrlPredefinedOnly; Remove, the item label and
    // its browse button also need a selected entry.
    bool listed = Context().project.settings.urlType == kUrlPredefinedOnly;
    bool selected = listed && ListSelection(IDC_URL_LIST) >= 0;
    for (UINT id : {IDC_URL_GROUP, IDC_URL_LIST, IDC_URL_ITEM, IDC_URL_ADD}) Enable(id, listed);
    for (UINT id : {IDC_URL_REMOVE, IDC_URL_ITEM_LABEL, IDC_URL_ITEM_BROWSE}) Enable(id, selected);
}

void CPackwrightUrlsPage::Remove() {
    std::vector<PredefinedPage>& pages = Context().project.settings.predefinedPages;
    // Works from the selection, unlike the Server page's caret; the list is rebuilt with nothing
    // selected.
    int sel = ListSelection(IDC_URL_LIST);
    if (sel < 0 || sel >= static_cast<int>(pages.size())) return;
    pages.erase(pages.begin() + sel);
    Modified();
    ShowList(-1);
    Refresh();
}

