// The Installations and ODBC pages.
#include "ListHelpers.h"
#include "OdbcAttributes.h"
#include "Pages.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

namespace {

// The drivers offered in the driver combo box; the CBN_SELCHANGE handler's bound of 4 is the
// number of entries here.
const char* const kDrivers[] = {"Microsoft Access Driver (*.mdb)", "Microsoft dBase Driver (*.dbf)",
                                "Microsoft Excel Driver (*.xls)", "Microsoft Visual FoxPro Driver"};
// The controls enabled only while a data source is selected, together with the Remove button.
const UINT kOdbcFields[] = {IDC_ODBC_DRIVER, IDC_ODBC_DESCRIPTION, IDC_ODBC_DSN, IDC_ODBC_DBQ, IDC_ODBC_CUSTOM};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Installations page

CPackwrightInstallationsPage::CPackwrightInstallationsPage(WizardContext& context)
    : CWizardPage(context, IDD_INSTALLATIONS_LARGE, IDD_INSTALLATIONS_SMALL) {}

BOOL CPackwrightInstallationsPage::OnInitDialog() {
    ProjectModel& p = Context().project;
    // After a selection change the focus moves to the message edit, ready for typing.
    OnCommand(IDC_INST_LIST, [this] {
        ShowSelection();
        ::SetFocus(GetDlgItem(IDC_INST_MESSAGE));
    }, LBN_SELCHANGE);
    OnCommand(IDC_INST_REMOVE, [this] { Remove(); });
    OnDeleteKey(IDC_INST_LIST, [this] { Remove(); });
    OnCommand(IDC_INST_ADD, [this, &p] {
        CInputDlg dialog(LoadLangString(IDS_ADD_INSTALLER), GetSheet());
        if (dialog.DoModal() != IDOK) return;
        // The new installation gets the typed text as its program and an empty message.
        p.installs.push_back({dialog.m_text, ""});
        Modified();
        ShowList(-1);
    });
    OnCommand(
        IDC_INST_MESSAGE,
        [this, &p] {
            int sel = ListSelection(IDC_INST_LIST);
            // Showing() skips the change that ShowSelection itself makes when it fills the edit.
            if (Showing() || sel < 0 || sel >= static_cast<int>(p.installs.size())) return;
            p.installs[sel].message = Text(IDC_INST_MESSAGE);
            Modified();
        },
        EN_CHANGE);
    return CWizardPage::OnInitDialog();
}

void CPackwrightInstallationsPage::ShowProject() { ShowList(-1); }

void CPackwrightInstallationsPage::ShowList(int select) {
    std::vector<std::string> paths;
    for (const InstallItem& item : Context().project.installs) paths.push_back(item.exe);
    // The rows follow project.installs, so a row index is also an item index.
    FillList(GetDlgItem(IDC_INST_LIST), paths, select);
    ShowSelection();
}

void CPackwrightInstallationsPage::ShowSelection() {
    ShowingScope showing(*this);
    int sel = ListSelection(IDC_INST_LIST);
    const std::vector<InstallItem>& items = Context().project.installs;
    bool any = sel >= 0 && sel < static_cast<int>(items.size());
    for (UINT id : {IDC_INST_REMOVE, IDC_INST_MESSAGE, IDC_INST_MESSAGE_LABEL}) Enable(id, any);
    // With no valid selection the edit is cleared and disabled.
    SetText(IDC_INST_MESSAGE, any ? items[sel].message : std::string());
}

void CPackwrightInstallationsPage::Remove() {
    int sel = ListSelection(IDC_INST_LIST);
    std::vector<InstallItem>& items = Context().project.installs;
    if (sel < 0 || sel >= static_cast<int>(items.size())) return;
    items.erase(items.begin() + sel);
    Modified();
    ShowList(-1);
}


// ---------------------------------------------------------------------------------------------
// ODBC page

CPackwrightOdbcPage::CPackwrightOdbcPage(WizardContext& context)
    : CWizardPage(context, IDD_ODBC_LARGE, IDD_ODBC_SMALL) {}

BOOL CPackwrightOdbcPage::OnInitDialog() {
    ProjectModel& p = Context().project;
    HWND drivers = GetDlgItem(IDC_ODBC_DRIVER);
    for (const char* d : kDrivers) ::SendMessageA(drivers, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(d));
    OnCommand(IDC_ODBC_LIST, [this] { ShowSelection(); }, LBN_SELCHANGE);
    OnCommand(IDC_ODBC_REMOVE, [this] { Remove(); });
    OnDeleteKey(IDC_ODBC_LIST, [this] { Remove(); });
    OnCommand(IDC_ODBC_ADD, [this, &p] {
        formats::OdbcFields fields;
        fields.description = LoadLangString(IDS_NEW_DSN);
        // A new data source starts with an empty DSN and driver; its attributes hold only the
        // default description, which also becomes its list row.
        p.dataSources.push_back({"", "", formats::BuildOdbcAttributes(fields)});
        Modified();
        // The new entry is the last one, and it is selected and shown.
        ShowList(static_cast<int>(p.dataSources.size()) - 1);
    });
    // Shared by typing in the driver combo and by picking from its list; both are ignored while
    // ShowSelection fills the page.
    auto storeDriver = [this, &p](const std::string& driver) {
        int sel = ListSelection(IDC_ODBC_LIST);
        if (Showing() || sel < 0 || sel >= static_cast<int>(p.dataSources.size())) return;
        p.dataSources[sel].driver = driver;
        Modified();
    };
    OnCommand(IDC_ODBC_DRIVER, [this, storeDriver] { storeDriver(Text(IDC_ODBC_DRIVER)); }, CBN_EDITCHANGE);
    OnCommand(
        IDC_ODBC_DRIVER,
        [this, drivers, storeDriver] {
            int index = static_cast<int>(::SendMessageA(drivers, CB_GETCURSEL, 0, 0));
            // During CBN_SELCHANGE the edit part still has the old text, so the driver name comes
            // from kDrivers.
            if (index >= 0 && index < 4) storeDriver(kDrivers[index]);
        },
        CBN_SELCHANGE);
    for (UINT id : {IDC_ODBC_DESCRIPTION, IDC_ODBC_DSN, IDC_ODBC_DBQ, IDC_ODBC_CUSTOM})
        OnCommand(id, [this] { if (!Showing()) Rebuild(); }, EN_CHANGE);
    return CWizardPage::OnInitDialog();
}

void CPackwrightOdbcPage::ShowProject() { ShowList(-1); }

void CPackwrightOdbcPage::ShowList(int select) {
    std::vector<std::string> lines;
    for (const OdbcItem& item : Context().project.dataSources)
        lines.push_back(formats::SplitOdbcAttributes(item.attributes).description);
    FillList(GetDlgItem(IDC_ODBC_LIST), lines, select);
    ShowSelection();
}

void CPackwrightOdbcPage::ShowSelection() {
    ShowingScope showing(*this);
    int sel = ListSelection(IDC_ODBC_LIST);
    const std::vector<OdbcItem>& items = Context().project.dataSources;
    bool any = sel >= 0 && sel < static_cast<int>(items.size());
    for (UINT id : kOdbcFields) Enable(id, any);
    Enable(IDC_ODBC_REMOVE, any);
    // With no selection an empty item is shown, which clears every field.
    OdbcItem item = any ? items[sel] : OdbcItem{};
    formats::OdbcFields fields = formats::SplitOdbcAttributes(item.attributes);
    SetText(IDC_ODBC_DRIVER, item.driver);
    SetText(IDC_ODBC_DESCRIPTION, fields.description);
    SetText(IDC_ODBC_DSN, item.dsn);
    SetText(IDC_ODBC_DBQ, fields.source);
    SetText(IDC_ODBC_CUSTOM, fields.custom);
}

void CPackwrightOdbcPage::Rebuild() {
    int sel = ListSelection(IDC_ODBC_LIST);
    std::vector<OdbcItem>& items = Context().project.dataSources;
    if (sel < 0 || sel >= static_cast<int>(items.size())) return;
    // Every field is read back, so the DSN and the attributes are rebuilt together from the same
    // text.
    formats::OdbcFields fields{Text(IDC_ODBC_DSN), Text(IDC_ODBC_DESCRIPTION), Text(IDC_ODBC_DBQ), Text(IDC_ODBC_CUSTOM)};
    OdbcItem& item = items[sel];
    item.dsn = fields.dsn;
    item.driver = Text(IDC_ODBC_DRIVER);
    item.attributes = formats::BuildOdbcAttributes(fields);
    Modified();
    // Only the changed item's row is replaced and selected again; ShowList would refill the edits
    // while the user is still typing in them.
    HWND list = GetDlgItem(IDC_ODBC_LIST);
    ::SendMessageA(list, LB_DELETESTRING, sel, 0);
    ::SendMessageA(list, LB_INSERTSTRING, sel, reinterpret_cast<LPARAM>(fields.description.c_str()));
    ::SendMessageA(list, LB_SETCURSEL, sel, 0);
}

void CPackwrightOdbcPage::Remove() {
    // The item removed is the one at the list's caret, which ListCaret gives as -1 for an empty
    // list.
    int at = ListCaret(GetDlgItem(IDC_ODBC_LIST));
    std::vector<OdbcItem>& items = Context().project.dataSources;
    if (at < 0 || at >= static_cast<int>(items.size())) return;
    items.erase(items.begin() + at);
    Modified();
    ShowList(-1);
}

