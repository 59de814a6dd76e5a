// The Files page.
#include "ListHelpers.h"
#include "PackageBuild.h"
#include "Pages.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

#include <shellapi.h>

#include <algorithm>

namespace {

// The three entries of the target combo box, in the order it lists them; the CBN_SELCHANGE handler
// indexes this array by the combo's selection and bounds it by 3, so the two must stay in step.
const char* const kTargets[] = {"<PROGRAM DIR>\\", "<SYSTEM DIR>\\", "<WINDOWS DIR>\\"};

// Equal length plus a case-insensitive prefix amounts to case-insensitive equality, so
// "C:\WINDOWS\" matches "c:\windows\" but a folder below it does not.
bool SameFolder(const std::string& a, const std::string& b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace

CPackwrightFilesPage::CPackwrightFilesPage(WizardContext& context)
    : CWizardPage(context, IDD_FILES_LARGE, IDD_FILES_SMALL) {}

// Only a file lying directly in the Windows or system folder gets that folder's target; a folder
// item never does. Anything under the program folder keeps its relative part: with programFolder
// "C:\Site\" and folder "C:\Site\img\", the result is "<PROGRAM DIR>\img\". Everything else goes
// to the program folder itself.
std::string CPackwrightFilesPage::ProposeTarget(const WizardContext& context, const std::string& folder, bool isFolder) {
    std::string where = WithBackslash(folder);
    if (!isFolder && SameFolder(where, context.windowsFolder)) return "<WINDOWS DIR>\\";
    if (!isFolder && SameFolder(where, context.systemFolder)) return "<SYSTEM DIR>\\";
    if (StartsWithNoCase(where, context.programFolder)) return "<PROGRAM DIR>\\" + where.substr(context.programFolder.size());
    return "<PROGRAM DIR>\\";
}

void CPackwrightFilesPage::AddItem(const std::string& path) {
    // A trailing backslash marks a folder item, as OnAddFolder and OnDrop build them.
    bool isFolder = !path.empty() && path.back() == '\\';
    // A folder item is proposed the target of the folder that holds it, as a file is.
    std::string parent = FolderOf(isFolder ? path.substr(0, path.size() - 1) : path);
    FileItem item;
    item.path = path;
    item.target = ProposeTarget(Context(), parent, isFolder);
    // The item is appended without refreshing the list; callers add all their paths and then call
    // ShowList once.
    Context().project.files.push_back(item);
    Modified();
}

std::string CPackwrightFilesPage::NotInstallableText(const ProjectModel& project) {
    std::string path;
    UINT reason = 0;
    // FindItemSetupRefuses fills in the path and a string id for the reason; an empty text tells
    // ReadyForNext that the wizard may go on.
    if (!FindItemSetupRefuses(project, &path, &reason)) return std::string();
    std::string text = LoadLangString(IDS_ITEM_NOT_INSTALLABLE);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, path);
    // The second "%s" is searched for after the inserted path, so a "%s" inside the path itself is
    // not replaced by the reason.
    at = text.find("%s", at == std::string::npos ? 0 : at + path.size());
    if (at != std::string::npos) text.replace(at, 2, LoadLangString(reason));
    return text;
}

bool CPackwrightFilesPage::ReadyForNext() {
    std::string text = NotInstallableText(Context().project);
    if (text.empty()) return true;
    ShowMessage(text, IDS_INVALID_INPUT);
    // The first such item is shown selected, with its target ready for a change.
    std::string path;
    UINT reason = 0;
    // The item is looked up again because NotInstallableText gives back only the finished text.
    FindItemSetupRefuses(Context().project, &path, &reason);
    const std::vector<FileItem>& files = Context().project.files;
    HWND list = GetDlgItem(IDC_FILES_LIST);
    ::SendMessageA(list, LB_SETSEL, FALSE, -1);
    // FALSE with index -1 cleared every selection; each row whose path matches is then selected,
    // which works because the rows follow the order of project.files.
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i].path == path) ::SendMessageA(list, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
    ShowSelection();
    return false;
}

BOOL CPackwrightFilesPage::OnInitDialog() {
    ProjectModel& p = Context().project;
    HWND target = GetDlgItem(IDC_FILES_TARGET);
    for (const char* t : kTargets) ::SendMessageA(target, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    OnCommand(IDC_FILES_LIST, [this] { ShowSelection(); }, LBN_SELCHANGE);
    OnCommand(IDC_FILES_ADD, [this] { OnAdd(); });
    OnCommand(IDC_FILES_ADD_FOLDER, [this] { OnAddFolder(); });
    OnCommand(IDC_FILES_REMOVE, [this] { RemoveSelected(); });
    OnDeleteKey(IDC_FILES_LIST, [this] { RemoveSelected(); });
    OnCommand(IDC_FILES_REMOVE_ALL, [this, &p] {
        p.files.clear();
        Modified();
        ShowList();
    });
    OnCommand(
        IDC_FILES_TARGET,
        [this] {
            // Showing() is true while ShowSelection writes the controls, so the text it sets is
            // not stored back onto the items as if the user had typed it.
            if (!Showing()) StoreTarget(Text(IDC_FILES_TARGET));
        },
        CBN_EDITCHANGE);
    OnCommand(
        IDC_FILES_TARGET,
        [this, target] {
            // During CBN_SELCHANGE the edit part still holds the old text, so the new target is
            // taken from kTargets by the selected index.
            int index = static_cast<int>(::SendMessageA(target, CB_GETCURSEL, 0, 0));
            if (index >= 0 && index < 3) StoreTarget(kTargets[index]);
        },
        CBN_SELCHANGE);
    OnCommand(IDC_FILES_REGISTER, [this] { StoreFlag(IDC_FILES_REGISTER, &FileItem::registerFile); });
    OnCommand(IDC_FILES_CRC, [this] { StoreFlag(IDC_FILES_CRC, &FileItem::crc); });
    // These two are project-wide settings, not per-item flags, so they do not depend on the
    // selection.
    OnCheck(IDC_FILES_ENCRYPT, [&p](bool on) { p.encryptAsp = on; });
    OnCheck(IDC_FILES_LOCAL, [&p](bool on) { p.localComponents = on; });
    ::DragAcceptFiles(hwnd(), TRUE);
    return CWizardPage::OnInitDialog();
}

void CPackwrightFilesPage::ShowProject() {
    SetCheck(IDC_FILES_ENCRYPT, Context().project.encryptAsp);
    SetCheck(IDC_FILES_LOCAL, Context().project.localComponents);
    ShowList();
}

void CPackwrightFilesPage::ShowList() {
    std::vector<std::string> paths;
    for (const FileItem& item : Context().project.files) paths.push_back(item.path);
    // With -1 no row is selected, so after a refresh the per-item controls stay disabled until the
    // user selects again.
    FillList(GetDlgItem(IDC_FILES_LIST), paths, -1);
    ShowSelection();
}

std::vector<int> CPackwrightFilesPage::SelectedItems() const {
    HWND list = GetDlgItem(IDC_FILES_LIST);
    // A single-selection list answers LB_ERR here, hence the count > 0 guards.
    int count = static_cast<int>(::SendMessageA(list, LB_GETSELCOUNT, 0, 0));
    std::vector<int> selected(count > 0 ? count : 0);
    if (count > 0) ::SendMessageA(list, LB_GETSELITEMS, count, reinterpret_cast<LPARAM>(selected.data()));
    int items = static_cast<int>(Context().project.files.size());
    // Indexes beyond project.files are dropped, so callers may index files with every value
    // returned.
    selected.erase(std::remove_if(selected.begin(), selected.end(), [items](int i) { return i < 0 || i >= items; }),
                   selected.end());
    return selected;
}

void CPackwrightFilesPage::ShowSelection() {
    // ShowingScope keeps Showing() true until this method returns, which silences the store
    // handlers set up in OnInitDialog.
    ShowingScope showing(*this);
    const std::vector<FileItem>& files = Context().project.files;
    std::vector<int> selected = SelectedItems();
    bool any = !selected.empty();
    for (UINT id : {IDC_FILES_TARGET, IDC_FILES_TARGET_LABEL, IDC_FILES_REGISTER, IDC_FILES_CRC, IDC_FILES_REMOVE})
        Enable(id, any);
    Enable(IDC_FILES_REMOVE_ALL, !files.empty());
    if (!any) {
        SetText(IDC_FILES_TARGET, "");
        SetCheck(IDC_FILES_REGISTER, BST_UNCHECKED);
        SetCheck(IDC_FILES_CRC, BST_UNCHECKED);
        return;
    }
    // A flag that differs among the selected items shows as indeterminate: registerFile true on
    // one item and false on another gives BST_INDETERMINATE.
    auto common = [&](bool FileItem::*flag) {
        bool first = files[selected.front()].*flag;
        for (int i : selected)
            if (files[i].*flag != first) return BST_INDETERMINATE;
        return first ? BST_CHECKED : BST_UNCHECKED;
    };
    SetCheck(IDC_FILES_REGISTER, common(&FileItem::registerFile));
    SetCheck(IDC_FILES_CRC, common(&FileItem::crc));
    std::string target = files[selected.front()].target;
    for (int i : selected)
        if (files[i].target != target) target.clear();
    SetText(IDC_FILES_TARGET, target);
}

void CPackwrightFilesPage::StoreTarget(const std::string& target) {
    std::vector<FileItem>& files = Context().project.files;
    std::vector<int> selected = SelectedItems();
    // With nothing selected the project is not marked modified.
    if (selected.empty()) return;
    for (int i : selected) files[i].target = target;
    Modified();
}

void CPackwrightFilesPage::StoreFlag(UINT id, bool FileItem::*flag) {
    LRESULT state = ::SendMessageA(GetDlgItem(id), BM_GETCHECK, 0, 0);
    // An indeterminate box leaves each item's own value as it was.
    if (state == BST_INDETERMINATE) return;
    std::vector<FileItem>& files = Context().project.files;
    for (int i : SelectedItems()) files[i].*flag = state == BST_CHECKED;
    Modified();
}

// From the highest index down, so that each removal leaves the lower indexes in place.
void CPackwrightFilesPage::RemoveSelected() {
    std::vector<int> selected = SelectedItems();
    if (selected.empty()) return;
    // Sorting in descending order turns {1, 3} into {3, 1}: erasing 3 first keeps index 1 on the
    // same item.
    std::sort(selected.rbegin(), selected.rend());
    std::vector<FileItem>& files = Context().project.files;
    for (int i : selected) files.erase(files.begin() + i);
    Modified();
    ShowList();
}

void CPackwrightFilesPage::OnAdd() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kOpenMany;
    request.filter = LoadLangString(IDS_FILTER_ALL);
    FileDialogAnswer answer = Ask(request);
    // kTooMany only shows a message; no path is added.
    if (answer.result == FileDialogAnswer::kTooMany) {
        ShowMessage(LoadLangString(IDS_TOO_MANY_FILES), IDS_INVALID_INPUT);
        return;
    }
    if (answer.result != FileDialogAnswer::kOk) return;
    for (const std::string& path : answer.paths) AddItem(path);
    ShowList();
}

void CPackwrightFilesPage::OnAddFolder() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kFolder;
    request.title = LoadLangString(IDS_ADD_FOLDER);
    FileDialogAnswer answer = Ask(request);
    if (answer.result != FileDialogAnswer::kOk) return;
    // The added backslash makes AddItem treat the path as a folder.
    AddItem(WithBackslash(answer.paths.front()));
    ShowList();
}

void CPackwrightFilesPage::OnDrop(HDROP drop) {
    // Index 0xFFFFFFFF asks for the number of dropped paths rather than for a path.
    UINT count = ::DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[MAX_PATH] = {};
        if (!::DragQueryFileA(drop, i, path, MAX_PATH)) continue;
        DWORD attributes = ::GetFileAttributesA(path);
        // Paths whose name or attributes cannot be read are skipped; folders are added with a
        // trailing backslash.
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        AddItem(attributes & FILE_ATTRIBUTE_DIRECTORY ? WithBackslash(path) : std::string(path));
    }
    ::DragFinish(drop);
    ShowList();
}

LRESULT CPackwrightFilesPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DROPFILES) {
        // While a build runs, dropped files are ignored, but the drop handle is still released.
        if (!Context().busy) {
            OnDrop(reinterpret_cast<HDROP>(wParam));
        } else {
            ::DragFinish(reinterpret_cast<HDROP>(wParam));
        }
        return 0;
    }
    if (message == WM_VKEYTOITEM && reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_FILES_LIST)) {
        // Ctrl+A, tested on the left Control key only, selects every row from 0 to the last item.
        if (LOWORD(wParam) == 'A' && (::GetKeyState(VK_LCONTROL) & 0x8000)) {
            ::SendMessageA(GetDlgItem(IDC_FILES_LIST), LB_SELITEMRANGEEX, 0, static_cast<LPARAM>(Context().project.files.size()) - 1);
            ShowSelection();
            // -2 tells the list box that the key has been handled and needs no default action.
            return -2;
        }
    }
    return CWizardPage::WindowProc(message, wParam, lParam);
}
