/*
 * The shared base of the wizard's pages, each editing the one WizardContext it is given. Refresh
 * fills the controls by running ShowProject inside a ShowingScope, so the notifications this
 * causes are not taken as edits. Edits, check boxes and Delete keys go to handlers registered
 * through OnEdit, OnCheck and OnDeleteKey. File dialogs go through Ask, which reads and updates
 * the context's last folder.
 */
#include "WizardPage.h"

#include "PackageBuild.h"
#include "PropertySheet.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "WizardRegistry.h"
#include "res/wizard_resource.h"

CWizardPage::CWizardPage(WizardContext& context, UINT largeTemplate, UINT smallTemplate)
    : CEtchedPropPage(PickTemplate(largeTemplate, smallTemplate)), context_(context) {}

BOOL CWizardPage::OnInitDialog() {
    BOOL result = CEtchedPropPage::OnInitDialog();
    Refresh();
    return result;
}

// The page's whole body in the etched colour, whatever theme the system would paint.
LRESULT CWizardPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A list box sends WM_VKEYTOITEM to its parent. On Delete, the handler registered for that
    // list's id runs; other keys and lists fall through to the base class.
    if (message == WM_VKEYTOITEM && LOWORD(wParam) == VK_DELETE) {
        auto remove = deleteKeys_.find(::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
        if (remove != deleteKeys_.end()) {
            remove->second();
            return -2;  // handled: the list does nothing more with the key
        }
    }
    if (message == WM_ERASEBKGND) {
        RECT r = GetClientRect();
        ScopedGdiObject<HBRUSH> brush(::CreateSolidBrush(kEtchedColor));
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, brush.get());
        return TRUE;
    }
    return CEtchedPropPage::WindowProc(message, wParam, lParam);
}

void CWizardPage::Refresh() {
    // Before the dialog exists there are no controls, so the refresh is skipped; OnInitDialog
    // refreshes once the window is there.
    if (!hwnd()) return;
    // The scope restores the previous flag, so a nested Refresh does not clear it early.
    ShowingScope showing(*this);
    ShowProject();
}

bool CWizardPage::OnSetActive() {
    // Passes this page's index in the sheet to the sheet's UpdateNavigation.
    if (CPackwrightPropertySheet* sheet = WizardSheetOf(*this)) {
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            if (sheet->GetPage(i) == this) sheet->UpdateNavigation(i);
    }
    return true;
}

bool CWizardPage::OnKillActive() {
    // During a build the page stays whatever asks to leave it (a tab, Ctrl+Tab, Back, Next).
    if (context_.busy) return false;
    return CanLeave();
}

void CWizardPage::SetText(UINT id, const std::string& text) {
    // Writing only text that differs keeps an unchanged edit from raising EN_CHANGE and moving its
    // caret.
    if (Text(id) != text) ::SetWindowTextA(GetDlgItem(id), text.c_str());
}

int CWizardPage::CheckedRadio(const UINT* ids, int count) const {
    for (int i = 0; i < count; ++i)
        if (IsChecked(ids[i])) return i;
    return -1;
}

void CWizardPage::CheckRadio(const UINT* ids, int count, int index) {
    for (int i = 0; i < count; ++i) SetCheck(ids[i], i == index ? BST_CHECKED : BST_UNCHECKED);
}

void CWizardPage::SetUpBitmapButton(CMyBitmapButton& button, UINT id, UINT normal, UINT pressed) {
    button.AutoLoad(id, hwnd());
    button.LoadBitmaps(normal, pressed);
    button.SizeToContent();
}

void CWizardPage::OnEdit(UINT id, std::function<void(const std::string&)> store) {
    OnCommand(
        id,
        [this, id, store] {
            // Text put in by ShowProject also raises EN_CHANGE; that is not an edit, so it neither
            // stores nor marks the project modified.
            if (Showing()) return;
            store(Text(id));
            Modified();
        },
        EN_CHANGE);
}

void CWizardPage::OnCheck(UINT id, std::function<void(bool)> store, std::function<void()> after) {
    OnCommand(id, [this, id, store, after] {
        store(IsChecked(id));
        Modified();
        if (after) after();
    });
}

void CWizardPage::ShowMessage(const std::string& text, UINT titleId, UINT icon) {
    CMessageDlg dialog(text, LoadLangString(titleId), icon, GetSheet());
    dialog.DoModal();
}

bool CWizardPage::RefuseOverlongUrl(const BrowserSettings& settings, UINT edit) {
    formats::SettingsUrl url;
    // True, with no message, when no url in the settings is too long.
    if (!formats::FindOverlongUrl(settings, &url)) return true;
    CModuleBuildResources texts;
    ShowMessage(OverlongUrlMessage(texts, url), IDS_INVALID_INPUT);
    if (edit) ::SetFocus(GetDlgItem(edit));
    return false;
}

FileDialogAnswer CWizardPage::Ask(FileDialogRequest request) {
    if (request.initialFolder.empty()) request.initialFolder = context_.lastFolder;
    FileDialogAnswer answer = AskFile(SheetHwnd(), request);
    if (answer.result == FileDialogAnswer::kOk && !answer.paths.empty()) {
        // A chosen folder is itself the next start; for a file, its containing folder is.
        if (request.kind == FileDialogRequest::kFolder) {
            context_.lastFolder = WithBackslash(answer.paths.front());
        } else {
            context_.RememberFolder(answer.paths.front());
        }
    }
    return answer;
}

std::string CWizardPage::PageUrlOf(const std::string& path) const {
    const std::string& own = context_.programFolder;
    // With programFolder "C:\Wiz\", "c:\wiz\pages\a.htm" gives "pages\a.htm" and "D:\b.htm" gives
    // "b.htm"; an empty programFolder always gives the bare name.
    if (StartsWithNoCase(path, own)) return path.substr(own.size());
    return FileNameOf(path);
}

std::string CWizardPage::AskPageUrl() {
    FileDialogRequest request;
    request.filter = LoadLangString(IDS_FILTER_PAGES);
    FileDialogAnswer answer = Ask(request);
    if (answer.result != FileDialogAnswer::kOk || answer.paths.empty()) return {};
    return PageUrlOf(answer.paths.front());
}

int CWizardPage::ListSelection(UINT id) const {
    int index = static_cast<int>(::SendMessageA(GetDlgItem(id), LB_GETCURSEL, 0, 0));
    return index < 0 ? -1 : index;
}

HWND CWizardPage::SheetHwnd() const { return GetSheet() ? GetSheet()->hwnd() : ::GetParent(hwnd()); }

void CWizardPage::ShowRecentMenu(const char* list, UINT first, int x, int y) {
    std::vector<std::string> paths = ReadRecentList(list);
    HMENU menu = ::CreatePopupMenu();
    for (size_t i = 0; i < paths.size(); ++i)
        if (!paths[i].empty()) ::AppendMenuA(menu, MF_STRING, first + static_cast<UINT>(i), paths[i].c_str());
    // TrackPopupMenu delivers the chosen entry as WM_COMMAND to the page, and an empty menu is
    // never shown; the menu is destroyed either way.
    if (::GetMenuItemCount(menu) > 0) ::TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, x, y, 0, hwnd(), nullptr);
    ::DestroyMenu(menu);
}
