// The Setup page.
#include "Pages.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

#include <commctrl.h>
#include <shellapi.h>

using namespace formats;

namespace {

// The position here is the value stored in project.language: radio i sets language i, and
// ShowProject checks the radio at that index.
const UINT kLanguages[] = {IDC_SETUP_LANG_ENGLISH, IDC_SETUP_LANG_POLISH, IDC_SETUP_LANG_CHOOSE, IDC_SETUP_LANG_NATIVE};
// Offered as the combo's only list entry and stored word for word when picked, so the
// angle-bracket parts reach the project unexpanded.
const char kDefaultDir[] = "<PROGRAM FILES>\\<PROJECT NAME>\\";

}  // namespace

CPackwrightSetupPage::CPackwrightSetupPage(WizardContext& context)
    : CWizardPage(context, IDD_SETUP_LARGE, IDD_SETUP_SMALL) {}

CPackwrightSetupPage::~CPackwrightSetupPage() {
    // images_ is created in OnInitDialog, so it is null when the dialog never initialised.
    if (images_) ::ImageList_Destroy(images_);
}

BOOL CPackwrightSetupPage::OnInitDialog() {
    ProjectModel& p = Context().project;
    ::SendMessageA(GetDlgItem(IDC_SETUP_DIR), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kDefaultDir));
    // Holds 32×32 images, the size ShowIcons loads icons at, starting with room for 4 and growing
    // by 4.
    images_ = ::ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 4, 4);
    ::SendMessageA(GetDlgItem(IDC_SETUP_ICONS), LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images_));
    // i is captured by value, so each radio stores its own index.
    for (int i = 0; i < 4; ++i)
        OnCommand(kLanguages[i], [this, &p, i] {
            p.language = i;
            Modified();
            ApplyRules();
        });
    // Picking the list entry stores kDefaultDir directly; typed text takes the CBN_EDITCHANGE
    // handler below, which ignores changes while Showing() holds.
    OnCommand(
        IDC_SETUP_DIR,
        [this, &p] {
            p.defaultDir = kDefaultDir;
            Modified();
        },
        CBN_SELCHANGE);
    OnCommand(IDC_SETUP_DIR, [this, &p] { if (!Showing()) { p.defaultDir = Text(IDC_SETUP_DIR); Modified(); } },
              CBN_EDITCHANGE);
    OnEdit(IDC_SETUP_LICENCE, [&p](const std::string& s) { p.licence = s; });
    OnEdit(IDC_SETUP_LICENCE2, [&p](const std::string& s) { p.licence2 = s; });
    OnCommand(IDC_SETUP_LICENCE_BROWSE, [this] { BrowseLicence(IDC_SETUP_LICENCE); });
    OnCommand(IDC_SETUP_LICENCE2_BROWSE, [this] { BrowseLicence(IDC_SETUP_LICENCE2); });
    OnCommand(IDC_SETUP_ICON_ADD, [this] { AddIcon(); });
    OnCommand(IDC_SETUP_ICON_REMOVE, [this, &p] {
        int sel = SelectedIcon();
        if (sel < 0) return;
        p.icons.erase(p.icons.begin() + sel);
        Modified();
        ShowIcons(-1);
    });
    OnCommand(IDC_SETUP_ICON_REMOVE_ALL, [this, &p] {
        p.icons.clear();
        Modified();
        ShowIcons(-1);
    });
    // A change of selection updates only the file field and Remove, without rebuilding the list.
    OnNotify(IDC_SETUP_ICONS, LVN_ITEMCHANGED, [this](NMHDR*) {
        int sel = SelectedIcon();
        SetText(IDC_SETUP_ICON_FILE, sel >= 0 ? Context().project.icons[sel] : std::string());
        Enable(IDC_SETUP_ICON_REMOVE, sel >= 0);
        return 0;
    });
    return CWizardPage::OnInitDialog();
}

void CPackwrightSetupPage::ShowProject() {
    const ProjectModel& p = Context().project;
    // 4 is the number of entries in kLanguages.
    CheckRadio(kLanguages, 4, p.language);
    SetText(IDC_SETUP_DIR, p.defaultDir);
    SetText(IDC_SETUP_LICENCE, p.licence);
    SetText(IDC_SETUP_LICENCE2, p.licence2);
    ShowIcons(-1);
    ApplyRules();
}

void CPackwrightSetupPage::ApplyRules() {
    // When language equals kSetupPolish the first licence controls are disabled, when
    // kSetupEnglish the second; any other value enables both.
    int language = Context().project.language;
    for (UINT id : {IDC_SETUP_LICENCE, IDC_SETUP_LICENCE_BROWSE, IDC_SETUP_LICENCE_LABEL})
        Enable(id, language != kSetupPolish);
    for (UINT id : {IDC_SETUP_LICENCE2, IDC_SETUP_LICENCE2_BROWSE, IDC_SETUP_LICENCE2_LABEL})
        Enable(id, language != kSetupEnglish);
}

void CPackwrightSetupPage::BrowseLicence(UINT edit) {
    FileDialogRequest request;
    request.filter = LoadLangString(IDS_FILTER_TEXT);
    request.defaultExt = "txt";
    FileDialogAnswer answer = Ask(request);
    // Only the first chosen path is used; a cancelled dialog leaves the edit unchanged.
    if (answer.result == FileDialogAnswer::kOk) SetText(edit, answer.paths.front());  // the edit stores it
}

int CPackwrightSetupPage::SelectedIcon() const {
    // The search starts at -1, meaning the first item; the result is range-checked against the
    // project's icons, so a list out of step with them yields -1 instead of a bad index.
    int sel = static_cast<int>(::SendMessageA(GetDlgItem(IDC_SETUP_ICONS), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    return sel >= 0 && sel < static_cast<int>(Context().project.icons.size()) ? sel : -1;
}

// Each icon of the list shows its first image and its file name.
void CPackwrightSetupPage::ShowIcons(int select) {
    HWND view = GetDlgItem(IDC_SETUP_ICONS);
    ::SendMessageA(view, LVM_DELETEALLITEMS, 0, 0);
    ::ImageList_RemoveAll(images_);
    const std::vector<std::string>& icons = Context().project.icons;
    for (size_t i = 0; i < icons.size(); ++i) {
        HICON icon = static_cast<HICON>(::LoadImageA(nullptr, icons[i].c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
        // An unreadable file still gets an item, with image -1 and no picture; the icon is
        // destroyed after adding, since the image list keeps its own copy.
        int image = icon ? ::ImageList_AddIcon(images_, icon) : -1;
        if (icon) ::DestroyIcon(icon);
        std::string name = FileNameOf(icons[i]);
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<char*>(name.c_str());
        item.iImage = image;
        ::SendMessageA(view, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    // With select -1 nothing is selected after the rebuild, so Remove ends up disabled.
    if (select >= 0) {
        LVITEMA state{};
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        ::SendMessageA(view, LVM_SETITEMSTATE, select, reinterpret_cast<LPARAM>(&state));
    }
    int sel = SelectedIcon();
    SetText(IDC_SETUP_ICON_FILE, sel >= 0 ? icons[sel] : std::string());
    Enable(IDC_SETUP_ICON_REMOVE, sel >= 0);
    Enable(IDC_SETUP_ICON_REMOVE_ALL, !icons.empty());
}

void CPackwrightSetupPage::AddIcon() {
    FileDialogRequest request;
    request.filter = LoadLangString(IDS_FILTER_ICONS);
    request.defaultExt = "ico";
    FileDialogAnswer answer = Ask(request);
    if (answer.result != FileDialogAnswer::kOk) return;
    const std::string& path = answer.paths.front();
    // The file is loaded only to prove it is an icon; just the path is stored, and ShowIcons
    // reloads it for display.
    HICON icon = static_cast<HICON>(::LoadImageA(nullptr, path.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
    if (!icon) {
        ShowMessage(LoadLangString(IDS_ICON_UNREADABLE), IDS_ERROR);
        return;
    }
    ::DestroyIcon(icon);
    Context().project.icons.push_back(path);
    Modified();
    // The new icon, last in the list, is selected.
    ShowIcons(static_cast<int>(Context().project.icons.size()) - 1);
}
