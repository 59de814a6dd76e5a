// The Buttons page.
#include "ListHelpers.h"
#include "Pages.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

#include <cstdio>

using namespace formats;

namespace {

// Entry i of kBitmapEdits pairs with entry i of kBitmapBrowse. Index 3 is the disabled-state
// bitmap, which ApplyRules handles separately.
const UINT kBitmapEdits[] = {IDC_BTN_BITMAP, IDC_BTN_BITMAP_FOCUS, IDC_BTN_BITMAP_PRESSED, IDC_BTN_BITMAP_DISABLED};
const UINT kBitmapBrowse[] = {IDC_BTN_BITMAP_BROWSE, IDC_BTN_BITMAP_FOCUS_BROWSE, IDC_BTN_BITMAP_PRESSED_BROWSE,
                              IDC_BTN_BITMAP_DISABLED_BROWSE};

// Maps an edit id to the button field it edits, so one EN_CHANGE handler serves all five edits. An
// id not listed gives nullptr.
std::string* Field(ToolbarButton& b, UINT edit) {
    switch (edit) {
    case IDC_BTN_URL: return &b.url;
    case IDC_BTN_BITMAP: return &b.bitmap;
    case IDC_BTN_BITMAP_FOCUS: return &b.bitmapOver;
    case IDC_BTN_BITMAP_PRESSED: return &b.bitmapPressed;
    case IDC_BTN_BITMAP_DISABLED: return &b.bitmapDisabled;
    default: return nullptr;
    }
}

// A USER button can be placed on the toolbar any number of times. It therefore never leaves the
// available list and is not added back when removed.
bool IsUser(const ToolbarButton& b) { return b.name == "USER"; }

std::vector<std::string> Names(const std::vector<ToolbarButton>& buttons) {
    std::vector<std::string> names;
    for (const ToolbarButton& b : buttons) names.push_back(b.name);
    return names;
}

}  // namespace

CPackwrightButtonsPage::CPackwrightButtonsPage(WizardContext& context)
    : CWizardPage(context, IDD_BUTTONS_LARGE, IDD_BUTTONS_SMALL) {}

bool CPackwrightButtonsPage::ReadyForNext() {
    // Only the toolbar buttons are copied into an otherwise default settings object, so the
    // overlong-url check sees just this page's urls.
    BrowserSettings buttons;  // the Urls page answers for the other urls
    buttons.buttons = Context().project.settings.buttons;
    return RefuseOverlongUrl(buttons, IDC_BTN_SELECTED);
}

BOOL CPackwrightButtonsPage::OnInitDialog() {
    OnCommand(IDC_BTN_AVAILABLE, [this] { ApplyRules(); }, LBN_SELCHANGE);
    OnCommand(IDC_BTN_SELECTED, [this] { ApplyRules(); }, LBN_SELCHANGE);
    OnCommand(IDC_BTN_ADD, [this] { Add(); });
    OnCommand(IDC_BTN_REMOVE, [this] { Remove(); });
    OnCommand(IDC_BTN_UP, [this] { Move(-1); });
    OnCommand(IDC_BTN_DOWN, [this] { Move(1); });
    for (UINT edit : {IDC_BTN_URL, IDC_BTN_BITMAP, IDC_BTN_BITMAP_FOCUS, IDC_BTN_BITMAP_PRESSED, IDC_BTN_BITMAP_DISABLED}) {
        OnCommand(
            edit,
            [this, edit] {
                ToolbarButton* b = Selected();
                // Writes the edit's text into the matching field of the selected button. Text put
                // in by ApplyRules, or an edit with no button selected, stores nothing and does
                // not mark the project modified.
                if (Showing() || !b) return;
                *Field(*b, edit) = Text(edit);
                Modified();
            },
            EN_CHANGE);
    }
    for (int i = 0; i < 4; ++i) OnCommand(kBitmapBrowse[i], [this, i] { BrowseBitmap(kBitmapEdits[i]); });
    OnCommand(IDC_BTN_URL_BROWSE, [this] {
        if (!Selected()) return;
        std::string url = AskPageUrl();
        if (!url.empty()) SetText(IDC_BTN_URL, url);
    });
    return CWizardPage::OnInitDialog();
}

// The available kinds are those the toolbar does not hold yet, in their own order, and the
// user button always.
void CPackwrightButtonsPage::ShowProject() {
    // For example, a toolbar that already holds a kind leaves that kind out of the available list,
    // while USER stays listed however often it is used.
    available_.clear();
    const std::vector<ToolbarButton>& toolbar = Context().project.settings.buttons;
    for (const char* kind : kButtonKinds) {
        bool used = false;
        for (const ToolbarButton& b : toolbar) used = used || b.name == kind;
        if (!used || std::string(kind) == "USER") available_.push_back(DefaultButton(kind));
    }
    // Both lists are refilled with nothing selected, so ApplyRules clears and disables the button
    // edits.
    ShowLists(-1, -1);
}

void CPackwrightButtonsPage::ShowLists(int availableSel, int selectedSel) {
    FillList(GetDlgItem(IDC_BTN_AVAILABLE), Names(available_), availableSel);
    FillList(GetDlgItem(IDC_BTN_SELECTED), Names(Context().project.settings.buttons), selectedSel);
    ApplyRules();
}

ToolbarButton* CPackwrightButtonsPage::Selected() {
    int sel = ListSelection(IDC_BTN_SELECTED);
    std::vector<ToolbarButton>& toolbar = Context().project.settings.buttons;
    // The list index is checked against the toolbar size, and the method returns nullptr when
    // nothing is selected or the index is out of range.
    return sel >= 0 && sel < static_cast<int>(toolbar.size()) ? &toolbar[sel] : nullptr;
}

void CPackwrightButtonsPage::ApplyRules() {
    Enable(IDC_BTN_ADD, ListSelection(IDC_BTN_AVAILABLE) >= 0);
    int sel = ListSelection(IDC_BTN_SELECTED);
    int count = static_cast<int>(Context().project.settings.buttons.size());
    ToolbarButton* b = Selected();
    Enable(IDC_BTN_UP, b && sel > 0);
    Enable(IDC_BTN_DOWN, b && sel < count - 1);
    Enable(IDC_BTN_REMOVE, b != nullptr);
    // A button whose url is kDefaultAction keeps its url locked. The disabled-state bitmap, index
    // 3, is editable only when it is not kNoBitmap. The other three bitmaps are editable whenever
    // a button is selected.
    bool url = b && b->url != kDefaultAction;
    Enable(IDC_BTN_URL, url);
    Enable(IDC_BTN_URL_BROWSE, url);
    for (int i = 0; i < 4; ++i) {
        bool on = b && (i < 3 || b->bitmapDisabled != kNoBitmap);
        Enable(kBitmapEdits[i], on);
        Enable(kBitmapBrowse[i], on);
    }
    // Showing a record in the edits is no edit of it.
    ShowingScope showing(*this);
    // With no selection, the edits show the fields of a default ToolbarButton.
    ToolbarButton empty;
    const ToolbarButton& shown = b ? *b : empty;
    SetText(IDC_BTN_URL, shown.url);
    SetText(IDC_BTN_BITMAP, shown.bitmap);
    SetText(IDC_BTN_BITMAP_FOCUS, shown.bitmapOver);
    SetText(IDC_BTN_BITMAP_PRESSED, shown.bitmapPressed);
    SetText(IDC_BTN_BITMAP_DISABLED, shown.bitmapDisabled);
}

void CPackwrightButtonsPage::Add() {
    int sel = ListSelection(IDC_BTN_AVAILABLE);
    if (sel < 0 || sel >= static_cast<int>(available_.size())) return;
    std::vector<ToolbarButton>& toolbar = Context().project.settings.buttons;
    // When the toolbar already holds kMaxButtons, the count is formatted into the localized text
    // and nothing is added. snprintf cuts the message at 255 characters.
    if (toolbar.size() >= kMaxButtons) {
        char text[256];
        std::snprintf(text, sizeof text, LoadLangString(IDS_TOO_MANY_BUTTONS).c_str(), static_cast<int>(kMaxButtons));
        ShowMessage(text, IDS_INVALID_INPUT);
        return;
    }
    // A copy of the default button is appended and selected as the last row. A non-USER kind
    // leaves the available list so it cannot be added twice, and its row selection is dropped. A
    // USER add keeps its row selected for another add.
    toolbar.push_back(available_[sel]);
    if (!IsUser(available_[sel])) {
        available_.erase(available_.begin() + sel);
        sel = -1;
    }
    Modified();
    ShowLists(sel, static_cast<int>(toolbar.size()) - 1);
}

void CPackwrightButtonsPage::Remove() {
    int sel = ListSelection(IDC_BTN_SELECTED);
    std::vector<ToolbarButton>& toolbar = Context().project.settings.buttons;
    if (sel < 0 || sel >= static_cast<int>(toolbar.size())) return;
    // A copy is taken before the erase. A non-USER kind returns to the end of the available list
    // as a fresh default, without the url and bitmaps it had.
    ToolbarButton b = toolbar[sel];
    toolbar.erase(toolbar.begin() + sel);
    if (!IsUser(b)) available_.push_back(DefaultButton(b.name));
    Modified();
    ShowLists(-1, -1);
}

void CPackwrightButtonsPage::Move(int by) {
    int sel = ListSelection(IDC_BTN_SELECTED);
    std::vector<ToolbarButton>& toolbar = Context().project.settings.buttons;
    int to = sel + by;
    // For example, moving the last of three buttons down gives a target of 3, which is out of
    // range, so nothing happens. Otherwise the moved button stays selected at its new row, and the
    // available selection is kept.
    if (sel < 0 || to < 0 || to >= static_cast<int>(toolbar.size())) return;
    MoveElement(toolbar, sel, to);
    Modified();
    ShowLists(ListSelection(IDC_BTN_AVAILABLE), to);
}

void CPackwrightButtonsPage::BrowseBitmap(UINT edit) {
    // Does nothing with no button selected. A chosen path is set into the edit, and its change
    // handler stores it.
    if (!Selected()) return;
    FileDialogRequest request;
    request.filter = LoadLangString(IDS_FILTER_BITMAPS);
    FileDialogAnswer answer = Ask(request);
    if (answer.result == FileDialogAnswer::kOk) SetText(edit, answer.paths.front());
}
