/*
 * Implements template-based dialogs and property sheets on top of CWnd. Value exchange moves data
 * between controls and members, one direction per pass. A dialog object is attached to its window
 * at WM_INITDIALOG, and from then on every message goes through the framework window procedure.
 * CDialog and CPropertySheet create their windows modeless and run their own modal loop. That loop
 * disables the root owner, runs until an ended flag is set or the window is gone, then enables the
 * owner again before destroying the window. Property pages turn sheet notifications into virtual
 * calls and answer through DWLP_MSGRESULT.
 */
#include "Dialog.h"

#include <cerrno>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// Value exchange

HWND CDataExchange::Control(UINT id) { return ::GetDlgItem(dialog_.hwnd(), id); }

// Marks the pass failed, so every later call on the same CDataExchange returns at once. With a
// control, it also selects the control's whole text (EM_SETSEL 0 to -1) so the user can retype the
// bad value.
void CDataExchange::Fail(HWND control) {
    failed_ = true;
    ::MessageBeep(MB_ICONEXCLAMATION);
    if (control) {
        ::SetFocus(control);
        ::SendMessageA(control, EM_SETSEL, 0, -1);
    }
}

void CDataExchange::Text(UINT id, std::string& value) {
    HWND control = Control(id);
    // A control id that does not exist is skipped silently in both directions.
    if (failed_ || !control) return;
    if (save_) {
        value = CWnd::WindowText(control);
    } else {
        ::SetWindowTextA(control, value.c_str());
    }
}

void CDataExchange::Text(UINT id, int& value) {
    HWND control = Control(id);
    if (failed_ || !control) return;
    if (!save_) {
        ::SetWindowTextA(control, std::to_string(value).c_str());
        return;
    }
    std::string text = CWnd::WindowText(control);
    // Spaces and tabs are trimmed from both ends. A blank or empty field fails and leaves value
    // unchanged.
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return Fail(control);
    text = text.substr(begin, end - begin + 1);
    // strtol sets errno only on overflow, so a stale ERANGE from an earlier call would otherwise
    // reject a valid number.
    errno = 0;
    char* stop = nullptr;
    long n = std::strtol(text.c_str(), &stop, 10);
    // stop must reach the end of the trimmed text. "12a" stops at 'a' and fails. A lone "+" or "-"
    // converts nothing, so stop stays at the start and fails. "-7" gives -7.
    if (*stop != '\0' || errno == ERANGE) return Fail(control);
    value = static_cast<int>(n);
}

void CDataExchange::Check(UINT id, bool& value) {
    HWND control = Control(id);
    if (failed_ || !control) return;
    if (save_) {
        // Any state other than BST_CHECKED, including the indeterminate state of a three-state
        // box, reads as false.
        value = ::SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
    } else {
        ::SendMessageA(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void CDataExchange::Radio(UINT firstId, int& index) {
    HWND control = Control(firstId);
    if (failed_ || !control) return;
    // Starting from -1 makes a group with nothing checked report none.
    if (save_) index = -1;
    // Walks the controls that follow firstId in window order, the first counting as 0. It stops at
    // the last sibling or before the next control with WS_GROUP, which starts another group. With
    // three buttons and the middle one checked, saving gives 1. Loading index 5 unchecks all
    // three.
    for (int i = 0; control; ++i) {
        if (save_) {
            // When several buttons are checked, the last one wins.
            if (::SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) index = i;
        } else {
            ::SendMessageA(control, BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        control = ::GetWindow(control, GW_HWNDNEXT);
        if (control && (::GetWindowLongA(control, GWL_STYLE) & WS_GROUP)) break;
    }
}

void CDataExchange::ListIndex(UINT id, int& index) {
    HWND control = Control(id);
    if (failed_ || !control) return;
    char cls[32] = {};
    ::GetClassNameA(control, cls, sizeof cls);
    // Combo boxes and list boxes need different messages for the same job. Any class not named
    // ComboBox is treated as a list box.
    bool combo = ::lstrcmpiA(cls, "ComboBox") == 0;
    if (save_) {
        index = static_cast<int>(::SendMessageA(control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0));
        // Folds the error value of either control into -1 for none.
        if (index < 0) index = -1;
    } else {
        ::SendMessageA(control, combo ? CB_SETCURSEL : LB_SETCURSEL, index, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Dialogs

CDialog::~CDialog() {
    if (hwnd()) DestroyFromDestructor();
}

HWND CDialog::ParentHwnd() const { return parent_ ? parent_->hwnd() : nullptr; }

const DLGTEMPLATE* CDialog::LoadTemplate() {
    // An in-memory template takes precedence over m_nIDTemplate. A resource that cannot be found
    // yields null, which DoModal and Create turn into failure.
    if (memoryTemplate_) return memoryTemplate_;
    HINSTANCE module = CWinApp::ResourceHandle();
    HRSRC res = ::FindResourceA(module, MAKEINTRESOURCEA(m_nIDTemplate), MAKEINTRESOURCEA(5) /* RT_DIALOG */);
    HGLOBAL data = res ? ::LoadResource(module, res) : nullptr;
    return data ? static_cast<const DLGTEMPLATE*>(::LockResource(data)) : nullptr;
}

INT_PTR CALLBACK CDialog::StartDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    // Only WM_INITDIALOG carries the creation parameter, which is the object pointer passed to
    // CreateDialogIndirectParamA.
    if (message == WM_INITDIALOG) return InitAttach(reinterpret_cast<CDialog*>(lParam), hwnd);
    return FALSE;  // everything else reaches the object through its window procedure
}

INT_PTR CDialog::InitAttach(CDialog* dialog, HWND hwnd) {
    // A null object, or one that already owns a window, is not attached. TRUE still lets the
    // dialog manager set the default focus.
    if (!dialog || dialog->hwnd()) return TRUE;
    // The dialog manager's procedure stays the default handling of every message.
    dialog->Attach(hwnd, reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(hwnd, GWLP_WNDPROC)));
    ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc));
    // The subclassing is already in place, so OnInitDialog runs with messages routed to the
    // object. Its return value goes back to the dialog manager.
    return dialog->OnInitDialog();
}

BOOL CDialog::OnInitDialog() {
    // Fills the controls from the members before the dialog is first shown.
    UpdateData(false);
    return TRUE;
}

void CDialog::OnOK() {
    // OK closes only when every value reads back. Otherwise the dialog stays open with the focus
    // on the bad control.
    if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::UpdateData(bool save) {
    // Without a window there are no controls, so the exchange reports failure.
    if (!hwnd()) return false;
    CDataExchange dx(*this, save);
    DoDataExchange(dx);
    return !dx.Failed();
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The dialog manager's Enter and Escape commands carry notification code 0, the same as
    // BN_CLICKED, so they also reach OnOK and OnCancel.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) {
            OnOK();
            return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            OnCancel();
            return 0;
        }
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

bool CDialog::PreTranslateMessage(MSG* msg) { return hwnd() && ::IsDialogMessageA(hwnd(), msg); }

INT_PTR CDialog::DoModal() {
    const DLGTEMPLATE* dialogTemplate = LoadTemplate();
    // A missing template or an already open window returns -1 before any state changes.
    if (!dialogTemplate || hwnd()) return -1;

    HWND owner = ParentHwnd();
    if (!owner) owner = ::GetActiveWindow();
    // Lifting the owner to its top-level ancestor makes disabling it block the whole window tree,
    // not only a child window.
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);
    modal_ = true;
    ended_ = false;
    result_ = -1;

    // Remembers whether this call disabled the owner. An owner that was already disabled, for
    // example by an outer modal loop, is left disabled on exit.
    bool disabled = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabled = true;
    }
    HWND dialog = ::CreateDialogIndirectParamA(CWinApp::ResourceHandle(), dialogTemplate, owner,
                                               &CDialog::StartDlgProc, reinterpret_cast<LPARAM>(this));
    // ended_ may already be set if OnInitDialog called EndDialog. The dialog is then never shown
    // and the loop is skipped.
    if (dialog && !ended_) {
        ::ShowWindow(dialog, SW_SHOWNORMAL);
        // A dialog destroyed without EndDialog (its owner closed, say) ends the loop too.
        while (!ended_ && hwnd()) {
            MSG msg;
            // GetMessageA returns 0 for WM_QUIT. The quit is reposted so that the application's
            // own loop also ends.
            if (::GetMessageA(&msg, nullptr, 0, 0) <= 0) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));  // for the outer loop
                break;
            }
            if (!CWinApp::PreTranslate(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
    }
    // The owner is enabled before the dialog goes, so that it gets the activation back.
    if (disabled) ::EnableWindow(owner, TRUE);
    // Activation is handed back only if the dialog still holds it.
    if (dialog && owner && ::GetActiveWindow() == dialog) ::SetActiveWindow(owner);
    // The window is hidden without an activation change and then destroyed. It may already be gone
    // if something else destroyed it.
    if (hwnd()) {
        ::SetWindowPos(hwnd(), nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
        DestroyWindow();
    }
    modal_ = false;
    // Creation failure gives -1. Otherwise the result comes from EndDialog, or stays -1 when the
    // window closed without EndDialog.
    return dialog ? result_ : -1;
}

bool CDialog::Create(HWND parent) {
    const DLGTEMPLATE* dialogTemplate = LoadTemplate();
    return dialogTemplate && CreateIndirect(dialogTemplate, parent);
}

bool CDialog::CreateIndirect(const DLGTEMPLATE* dialogTemplate, HWND parent) {
    if (hwnd()) return false;
    modal_ = false;
    HWND dialog = ::CreateDialogIndirectParamA(CWinApp::ResourceHandle(), dialogTemplate, parent,
                                               &CDialog::StartDlgProc, reinterpret_cast<LPARAM>(this));
    // Success requires that InitAttach attached exactly this window to the object.
    return dialog != nullptr && hwnd() == dialog;
}

void CDialog::EndDialog(int result) {
    if (modal_) {
        result_ = result;
        ended_ = true;
        // Posting WM_NULL wakes a waiting GetMessageA so the loop checks ended_ again. DoModal,
        // not this call, destroys the window.
        if (hwnd()) ::PostMessageA(hwnd(), WM_NULL, 0, 0);  // wakes the modal loop
    } else {
        DestroyWindow();
    }
}

// ---------------------------------------------------------------------------------------------
// Property pages

CPropertyPage::CPropertyPage(UINT templateId, const char* caption)
    : CDialog(templateId, nullptr), caption_(caption ? caption : "") {}

void CPropertyPage::PreProcessPageTemplate(PROPSHEETPAGEA&, bool) {}

void CPropertyPage::SetModified(bool changed) {
    // Needs both windows to exist; before the sheet is up the call does nothing.
    if (sheet_ && sheet_->hwnd() && hwnd())
        ::SendMessageA(sheet_->hwnd(), changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(hwnd()), 0);
}

INT_PTR CALLBACK CPropertyPage::PageDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* descriptor = reinterpret_cast<PROPSHEETPAGEA*>(lParam);
        // For a page, the creation parameter is its PROPSHEETPAGEA descriptor. The sheet set that
        // descriptor's lParam to the page object.
        return InitAttach(reinterpret_cast<CPropertyPage*>(descriptor->lParam), hwnd);
    }
    return FALSE;
}

LRESULT CPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only notifications coming from the parent sheet are translated. Notifications from the
    // page's own controls take the normal path.
    if (message != WM_NOTIFY || reinterpret_cast<NMHDR*>(lParam)->hwndFrom != ::GetParent(hwnd()))
        return CDialog::WindowProc(message, wParam, lParam);

    LRESULT result = 0;
    switch (reinterpret_cast<NMHDR*>(lParam)->code) {
    case PSN_SETACTIVE:
        // 0 accepts the activation; -1 refuses it.
        result = OnSetActive() ? 0 : -1;
        break;
    case PSN_KILLACTIVE:
        // FALSE lets the page lose activation. TRUE keeps it, as when values fail to read.
        result = OnKillActive() ? FALSE : TRUE;
        break;
    case PSN_APPLY:
        // A failed apply keeps the sheet open on this page. A successful one marks the sheet
        // confirmed, which is what DoModal returns.
        result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
        if (result == PSNRET_NOERROR && sheet_) sheet_->result_ = IDOK;
        break;
    case PSN_RESET:
        OnReset();
        break;
    case PSN_QUERYCANCEL:
        // Returning TRUE blocks the cancel.
        result = OnQueryCancel() ? FALSE : TRUE;
        break;
    case PSN_WIZNEXT:
        result = OnWizardNext();
        break;
    case PSN_WIZBACK:
        result = OnWizardBack();
        break;
    case PSN_WIZFINISH:
        result = OnWizardFinish() ? FALSE : TRUE;
        if (!result && sheet_) sheet_->result_ = IDOK;
        break;
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // The sheet reads the answer from the message result of the page.
    ::SetWindowLongPtrA(hwnd(), DWLP_MSGRESULT, result);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Property sheets

namespace {
// SheetCallback receives no user parameter, so this carries the sheet object to it. It is set only
// while PropertySheetA runs inside DoModal.
CPropertySheet* g_sheetBeingCreated = nullptr;
}

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT startPage)
    : caption_(caption ? caption : ""), parent_(parent), startPage_(startPage) {}

CPropertySheet::~CPropertySheet() {
    if (hwnd()) DestroyFromDestructor();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    // The sheet stores raw pointers and never deletes them, so each page must outlive the sheet's
    // run.
    page->sheet_ = this;
    pages_.push_back(page);
}

void CPropertySheet::SetTitle(const std::string& caption) {
    caption_ = caption;
    // Without a window, the new caption takes effect at the next DoModal.
    if (hwnd()) ::SetWindowTextA(hwnd(), caption.c_str());
}

int CALLBACK CPropertySheet::SheetCallback(HWND hwnd, UINT message, LPARAM) {
    // PSCB_INITIALIZED arrives once the sheet window exists. Attaching here lets OnInitSheet use
    // hwnd().
    if (message == PSCB_INITIALIZED && g_sheetBeingCreated) {
        CPropertySheet* sheet = g_sheetBeingCreated;
        sheet->SubclassWindow(hwnd);
        sheet->OnInitSheet();
    }
    return 0;
}

bool CPropertySheet::PreTranslateMessage(MSG* msg) {
    // PSM_ISDIALOGMESSAGE gives the modeless sheet its keyboard navigation, including switching
    // tabs.
    return hwnd() && ::SendMessageA(hwnd(), PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg));
}

INT_PTR CPropertySheet::DoModal() {
    if (hwnd() || pages_.empty()) return -1;
    // One descriptor per page, in page order. pszTitle points into each page's caption_, so
    // captions must not change while the sheet is being created.
    std::vector<PROPSHEETPAGEA> descriptors(pages_.size());
    for (size_t i = 0; i < pages_.size(); ++i) {
        PROPSHEETPAGEA& d = descriptors[i];
        d = PROPSHEETPAGEA{};
        d.dwSize = sizeof d;
        // PSP_USETITLE is set only for pages with a caption; other pages show their template's
        // caption.
        d.dwFlags = PSP_DEFAULT | (pages_[i]->caption_.empty() ? 0 : PSP_USETITLE);
        d.hInstance = CWinApp::ResourceHandle();
        d.pszTemplate = MAKEINTRESOURCEA(pages_[i]->m_nIDTemplate);
        d.pszTitle = pages_[i]->caption_.c_str();
        d.pfnDlgProc = &CPropertyPage::PageDlgProc;
        d.lParam = reinterpret_cast<LPARAM>(pages_[i]);
        // Runs after the defaults are filled in, so a page can override any field, such as the
        // template.
        pages_[i]->PreProcessPageTemplate(d, wizard_);
    }

    HWND owner = parent_ ? parent_->hwnd() : ::GetActiveWindow();
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);

    PROPSHEETHEADERA header{};
    header.dwSize = sizeof header;
    // With PSH_MODELESS, PropertySheetA returns the window instead of running its own loop, so the
    // loop below can pretranslate messages. Tabbed sheets drop the Apply button.
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS | PSH_USECALLBACK | (wizard_ ? PSH_WIZARD : PSH_NOAPPLYNOW);
    header.hwndParent = owner;
    header.hInstance = CWinApp::ResourceHandle();
    header.pszCaption = caption_.c_str();
    header.nPages = static_cast<UINT>(descriptors.size());
    header.nStartPage = startPage_;
    header.ppsp = descriptors.data();
    header.pfnCallback = &CPropertySheet::SheetCallback;

    ended_ = false;
    // Only PSN_APPLY, PSN_WIZFINISH or EndDialog change this from IDCANCEL.
    result_ = IDCANCEL;
    g_sheetBeingCreated = this;
    INT_PTR created = ::PropertySheetA(&header);
    g_sheetBeingCreated = nullptr;
    HWND sheet = reinterpret_cast<HWND>(created);
    // A modeless PropertySheetA returns the sheet's window handle; 0 and -1 mean failure.
    if (created == 0 || created == -1 || !::IsWindow(sheet)) return -1;
    // Attaches here in case the callback did not.
    if (!hwnd()) {
        SubclassWindow(sheet);
        OnInitSheet();
    }

    bool disabled = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        disabled = true;
    }
    // A modeless sheet has no current page once OK, Cancel or Finish has closed it.
    while (!ended_ && ::SendMessageA(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) {
        MSG msg;
        if (::GetMessageA(&msg, nullptr, 0, 0) <= 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!CWinApp::PreTranslate(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    if (disabled) ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == sheet) ::SetActiveWindow(owner);
    if (hwnd()) DestroyWindow();
    return result_;
}

void CPropertySheet::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    // The same wake-up as in CDialog::EndDialog; DoModal then leaves its loop and destroys the
    // sheet.
    if (hwnd()) ::PostMessageA(hwnd(), WM_NULL, 0, 0);
}

bool CPropertySheet::SetActivePage(int index) {
    return hwnd() && ::SendMessageA(hwnd(), PSM_SETCURSEL, index, 0) != 0;
}

bool CPropertySheet::SetActivePage(CPropertyPage* page) {
    for (size_t i = 0; i < pages_.size(); ++i)
        if (pages_[i] == page) return SetActivePage(static_cast<int>(i));
    return false;
}

int CPropertySheet::GetActiveIndex() const {
    // Maps the current page window to its position in pages_. The result is -1 without a window,
    // with no current page, or when the page is not in pages_.
    HWND current = hwnd() ? reinterpret_cast<HWND>(::SendMessageA(hwnd(), PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (current && pages_[i]->hwnd() == current) return static_cast<int>(i);
    return -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
    int i = GetActiveIndex();
    return i < 0 ? nullptr : pages_[i];
}
