// The look shared by every dialog and wizard page of the programs: the flat warm-grey
// background behind static controls, templates in the UI language, and owner-drawn tabs.
#pragma once

#include "Controls.h"
#include "Dialog.h"
#include "ScopedWin.h"

#include <string>

// The etched background colour, RGB(236, 233, 216).
constexpr COLORREF kEtchedColor = 0xD8E9EC;

class CEtchedDlg : public CDialog {
public:
    CEtchedDlg(UINT templateId, CWnd* parent = nullptr);
    ~CEtchedDlg() override;

    // Moves a child control up by n pixels (down for a negative n), keeping its size.
    void MoveControlUp(HWND control, int n);
    void MoveControlUp(UINT id, int n) { MoveControlUp(GetDlgItem(id), n); }
    // Lines the text takes in the width of the control textId with the dialog's font;
    // 2 when the dialog has no such control.
    int GetTextLineCount(UINT textId, const std::string& text);

    HBRUSH EtchedBrush() const { return brush_.get(); }

    // Creates the dialog modeless with the desktop as parent from a copy of its template in
    // the UI language whose position and size (dialog units) and style are replaced: the
    // template's style without `remove`, with `add`. With fullScreen the window enters full
    // screen at once. True when the window exists.
    bool CreateModeless(int x, int y, int width, int height, DWORD add, DWORD remove, bool fullScreen);
    // The style the window was created with by CreateModeless.
    DWORD CreatedStyle() const { return createdStyle_; }
    // Full screen: entering keeps the rectangle and style, drops the caption and frame and
    // covers the desktop; leaving puts both back.
    void ToggleFullScreen();
    bool IsFullScreen() const { return fullScreen_; }
    const RECT& FullScreenSavedRect() const { return savedRect_; }
    // Pixels to dialog units of this dialog's font (each coordinate divided by the ratio
    // that MapDialogRect gives, truncated).
    RECT PixelsToDialogUnits(const RECT& pixels) const;

protected:
    // The template in the UI language, falling back to any language.
    const DLGTEMPLATE* LoadTemplate() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    ScopedGdiObject<HBRUSH> brush_;
    DWORD createdStyle_ = 0;
    bool fullScreen_ = false;
    RECT savedRect_{};
    DWORD savedStyle_ = 0;
};

// Shared by the etched dialog and page: the colours of a WM_CTLCOLOR* message; false for the
// controls that keep the system's colours (edit controls and list boxes).
bool EtchedControlColor(UINT message, WPARAM dc, HBRUSH brush, LRESULT* result);

// Shared by the etched dialogs and pages whose controls have tooltips: answers a tooltip's
// request for text with the string whose id is the control's id, wrapped at 350 pixels and
// shown for up to 20 seconds. False when the notification is no such request.
bool SupplyToolTipText(NMHDR* header, LRESULT* result);

class CEtchedPropPage : public CPropertyPage {
public:
    explicit CEtchedPropPage(UINT templateId, const char* caption = nullptr);
    ~CEtchedPropPage() override;

    // Puts a copy of the page's template in the UI language into the descriptor.
    void PreProcessPageTemplate(PROPSHEETPAGEA& page, bool wizard) override;

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    ScopedGdiObject<HBRUSH> brush_;
    HGLOBAL templateCopy_ = nullptr;
};

class CEtchedTabCtrl : public CTabCtrl {
public:
    CEtchedTabCtrl();

protected:
    void DrawItem(const DRAWITEMSTRUCT* item) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    ScopedGdiObject<HBRUSH> brush_;
};
