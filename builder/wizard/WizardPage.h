// The base of the wizard's pages: an etched page that edits the shared project, shows the
// project's values again when asked (after a load) and can refuse to be left.
#pragma once

#include "BitmapButton.h"
#include "EtchedDlg.h"
#include "FileDialogs.h"
#include "WizardContext.h"

#include <functional>
#include <map>
#include <string>

class CWizardPage : public CEtchedPropPage {
public:
    CWizardPage(WizardContext& context, UINT largeTemplate, UINT smallTemplate);

    // Shows the project's values in the controls (when the page has its window).
    void Refresh();
    // False when the page must not be left now (it has told the user why).
    virtual bool CanLeave() { return true; }
    WizardContext& Context() { return context_; }
    const WizardContext& Context() const { return context_; }

protected:
    // Puts the project's values into the controls and applies the enabling rules.
    virtual void ShowProject() = 0;

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnSetActive() override;
    bool OnKillActive() override;

    // Marks the project modified.
    void Modified() { context_.modified = true; }
    // True while ShowProject runs: control notifications then are no edits.
    bool Showing() const { return showing_; }
    // Marks the page as showing values for its lifetime.
    class ShowingScope {
    public:
        explicit ShowingScope(CWizardPage& page) : page_(page), was_(page.showing_) { page.showing_ = true; }
        ~ShowingScope() { page_.showing_ = was_; }

    private:
        CWizardPage& page_;
        bool was_;
    };

    std::string Text(UINT id) const { return WindowText(GetDlgItem(id)); }
    void SetText(UINT id, const std::string& text);
    bool IsChecked(UINT id) const { return ::SendMessageA(GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void SetCheck(UINT id, int state) { ::SendMessageA(GetDlgItem(id), BM_SETCHECK, state, 0); }
    void Enable(UINT id, bool on) { ::EnableWindow(GetDlgItem(id), on ? TRUE : FALSE); }
    // A radio group from firstId of count buttons in template order: which one is checked.
    int CheckedRadio(const UINT* ids, int count) const;
    void CheckRadio(const UINT* ids, int count, int index);
    // The Delete key in a list box of the page runs remove.
    void OnDeleteKey(UINT list, std::function<void()> remove) { deleteKeys_[list] = std::move(remove); }
    // A bitmap button of the template with its normal and pressed images, sized to them.
    void SetUpBitmapButton(CMyBitmapButton& button, UINT id, UINT normal, UINT pressed);
    // A text edit whose changes go straight into the project.
    void OnEdit(UINT id, std::function<void(const std::string&)> store);
    // A check box whose clicks go straight into the project.
    void OnCheck(UINT id, std::function<void(bool)> store, std::function<void()> after = {});

    // The wizard's message dialog over the sheet (the error icon unless told otherwise).
    void ShowMessage(const std::string& text, UINT titleId, UINT icon = 32513 /* IDI_HAND */);
    // False, after a message naming it, when `settings` hold a url longer than the browser
    // takes; edit, when given, gets the focus.
    bool RefuseOverlongUrl(const BrowserSettings& settings, UINT edit);
    // A file or folder dialog starting in the last folder; a chosen path's folder is kept as
    // the next start.
    FileDialogAnswer Ask(FileDialogRequest request);
    // A path as the browser's pages are named: relative to the wizard's own folder when the
    // path lies inside it, else the bare file name.
    std::string PageUrlOf(const std::string& path) const;
    // Asks for a web page and gives its url as PageUrlOf makes it ("" when cancelled).
    std::string AskPageUrl();
    // The selection of a list box (-1 for none).
    int ListSelection(UINT id) const;

    HWND SheetHwnd() const;
    // A pop-up menu at x, y of the non-empty entries of a recent list; entry i sends the
    // command first + i to the page.
    void ShowRecentMenu(const char* list, UINT first, int x, int y);

private:
    WizardContext& context_;
    bool showing_ = false;
    std::map<UINT, std::function<void()>> deleteKeys_;
};

