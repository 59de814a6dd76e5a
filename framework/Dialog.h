// Dialogs made from dialog templates (resources or memory), modal with the framework's own
// modal loop or modeless, value exchange between controls and members, and property sheets
// with pages (tabbed or wizard).
#pragma once

#include "Wnd.h"

#include <string>
#include <vector>

class CDialog;

// One pass of value exchange: from the members to the controls (save false) or from the
// controls to the members (save true). A value that cannot be read marks the pass failed and
// puts the focus on its control; the remaining calls of the pass then do nothing.
class CDataExchange {
public:
    CDataExchange(CWnd& dialog, bool save) : dialog_(dialog), save_(save) {}
    bool Saving() const { return save_; }
    bool Failed() const { return failed_; }

    void Text(UINT id, std::string& value);
    void Text(UINT id, int& value);  // a whole decimal number, optional sign
    void Check(UINT id, bool& value);
    // A group of radio buttons from firstId on (up to the next WS_GROUP): the index of the
    // checked one, -1 for none.
    void Radio(UINT firstId, int& index);
    // Selection index of a list box or combo box, -1 for none.
    void ListIndex(UINT id, int& index);

private:
    HWND Control(UINT id);
    void Fail(HWND control);

    CWnd& dialog_;
    bool save_;
    bool failed_ = false;
};

class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDTemplate(templateId), parent_(parent) {}
    // A dialog made from an in-memory template, which the caller keeps alive.
    explicit CDialog(const DLGTEMPLATE* memoryTemplate, CWnd* parent = nullptr)
        : m_nIDTemplate(0), parent_(parent), memoryTemplate_(memoryTemplate) {}
    ~CDialog() override;

    // Runs the dialog modally: the parent (or the active window of this thread) is disabled
    // while the dialog runs and activated again afterwards. -1 when there is no template or
    // the dialog cannot be created.
    virtual INT_PTR DoModal();
    // Creates the dialog modeless as a child or owned window of parent (desktop when null).
    bool Create(HWND parent = nullptr);
    bool CreateIndirect(const DLGTEMPLATE* dialogTemplate, HWND parent);
    // Ends a modal dialog with the result; destroys a modeless one.
    void EndDialog(int result);
    bool IsModal() const { return modal_; }

    // Value exchange through DoDataExchange; false when a value could not be read.
    bool UpdateData(bool save = true);

    UINT m_nIDTemplate;

protected:
    // The template to create the dialog from: the in-memory one, else the resource.
    virtual const DLGTEMPLATE* LoadTemplate();
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange&) {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG* msg) override;
    HWND ParentHwnd() const;

    static INT_PTR CALLBACK StartDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Attaches the object at WM_INITDIALOG and runs its initialisation.
    static INT_PTR InitAttach(CDialog* dialog, HWND hwnd);

    CWnd* parent_;
    const DLGTEMPLATE* memoryTemplate_ = nullptr;

private:
    bool modal_ = false;
    bool ended_ = false;
    int result_ = -1;
};

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    explicit CPropertyPage(UINT templateId, const char* caption = nullptr);

    // Called by the sheet for each page before the sheet is created; a page may put an
    // in-memory template into the descriptor here (PSP_DLGINDIRECT).
    virtual void PreProcessPageTemplate(PROPSHEETPAGEA& page, bool wizard);
    CPropertySheet* GetSheet() const { return sheet_; }
    void SetModified(bool changed = true);
    const std::string& Caption() const { return caption_; }

protected:
    // Page notifications. OnKillActive reads the values (false keeps the page); OnApply
    // runs for OK and Finish; the wizard steps return 0 to go on, -1 to stay, or a
    // template id to jump to.
    virtual bool OnSetActive() { return true; }
    virtual bool OnKillActive() { return UpdateData(true); }
    virtual bool OnApply() { OnOK(); return true; }
    virtual void OnReset() { OnCancel(); }
    virtual bool OnQueryCancel() { return true; }
    virtual LRESULT OnWizardNext() { return 0; }
    virtual LRESULT OnWizardBack() { return 0; }
    virtual bool OnWizardFinish() { return true; }
    void OnOK() override {}
    void OnCancel() override {}

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool PreTranslateMessage(MSG*) override { return false; }  // the sheet does it

private:
    friend class CPropertySheet;
    static INT_PTR CALLBACK PageDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    std::string caption_;
    CPropertySheet* sheet_ = nullptr;
};

class CPropertySheet : public CWnd {
public:
    explicit CPropertySheet(const char* caption, CWnd* parent = nullptr, UINT startPage = 0);
    ~CPropertySheet() override;

    void AddPage(CPropertyPage* page);
    int GetPageCount() const { return static_cast<int>(pages_.size()); }
    CPropertyPage* GetPage(int index) const { return pages_.at(index); }
    void SetWizardMode() { wizard_ = true; }
    bool IsWizard() const { return wizard_; }
    void SetTitle(const std::string& caption);

    // Runs the sheet modally with the framework's loop; IDOK when it was confirmed (OK or
    // Finish, or EndDialog(IDOK)), IDCANCEL otherwise, -1 when it could not be created.
    INT_PTR DoModal();
    void EndDialog(int result);

    bool SetActivePage(int index);
    bool SetActivePage(CPropertyPage* page);
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;
    void PressButton(int button) { SendMessage(PSM_PRESSBUTTON, button); }
    void SetWizardButtons(DWORD flags) { SendMessage(PSM_SETWIZBUTTONS, 0, flags); }
    HWND GetTabControl() const { return reinterpret_cast<HWND>(::SendMessageA(hwnd(), PSM_GETTABCONTROL, 0, 0)); }

protected:
    // After the sheet's window exists and is attached to this object.
    virtual void OnInitSheet() {}
    bool PreTranslateMessage(MSG* msg) override;

private:
    friend class CPropertyPage;
    static int CALLBACK SheetCallback(HWND hwnd, UINT message, LPARAM lParam);

    std::string caption_;
    CWnd* parent_;
    UINT startPage_;
    bool wizard_ = false;
    std::vector<CPropertyPage*> pages_;
    bool ended_ = false;
    int result_ = IDCANCEL;
};
