/*
 * Gives dialogs, property pages and tab controls the etched look, each owning its own solid brush
 * of kEtchedColor. The dialog and the page answer WM_CTLCOLOR* messages through
 * EtchedControlColor, and the page also answers tooltip requests through SupplyToolTipText, which
 * keeps the text in a file-level string. CreateModeless copies the dialog's template in the UI
 * language and patches its header before creating the window. ToggleFullScreen keeps the rectangle
 * and style it replaces so that leaving full screen can restore them.
 */
#include "EtchedDlg.h"

#include "UiLanguage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The id of the hidden edit control that GetTextLineCount creates and destroys within one call.
const UINT kLineCountEditId = 32000;
const int kTipMaxWidth = 350;
const int kTipAutoPopMs = 20000;

// The tooltip text must outlive the notification that asked for it.
std::string g_tipText;

}  // namespace

// Black text on the etched colour, with the brush as the message's result, so the cell behind the
// text matches the painted background.
bool EtchedControlColor(UINT message, WPARAM dc, HBRUSH brush, LRESULT* result) {
    switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return false;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        ::SetTextColor(reinterpret_cast<HDC>(dc), RGB(0, 0, 0));
        ::SetBkColor(reinterpret_cast<HDC>(dc), kEtchedColor);
        *result = reinterpret_cast<LRESULT>(brush);
        return true;
    default:
        return false;
    }
}

bool SupplyToolTipText(NMHDR* header, LRESULT* result) {
    // Any other notification returns false and goes on to the page's default handling.
    if (!header || header->code != TTN_NEEDTEXTA) return false;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    *result = 0;
    // A tool not identified by its window handle is answered with no text.
    if (!(info->uFlags & TTF_IDISHWND)) return true;
    // With TTF_IDISHWND, idFrom holds the control's window, and the control's id doubles as the
    // string id.
    UINT id = ::GetDlgCtrlID(reinterpret_cast<HWND>(info->hdr.idFrom));
    if (id == 0) return true;
    // The pointer handed back must stay valid after this returns; a later request overwrites the
    // text of an earlier one.
    g_tipText = LoadLangString(id);
    info->lpszText = const_cast<char*>(g_tipText.c_str());
    ::SendMessageA(info->hdr.hwndFrom, TTM_SETMAXTIPWIDTH, 0, kTipMaxWidth);
    ::SendMessageA(info->hdr.hwndFrom, TTM_SETDELAYTIME, TTDT_AUTOPOP, kTipAutoPopMs);
    *result = TRUE;
    return true;
}

// ---------------------------------------------------------------------------------------------

CEtchedDlg::CEtchedDlg(UINT templateId, CWnd* parent)
    : CDialog(templateId, parent), brush_(::CreateSolidBrush(kEtchedColor)) {}

CEtchedDlg::~CEtchedDlg() {
    if (hwnd()) DestroyFromDestructor();  // while the brush still exists
}

const DLGTEMPLATE* CEtchedDlg::LoadTemplate() {
    // A template already in memory is used as is; otherwise the resource is loaded in the UI
    // language.
    if (memoryTemplate_) return memoryTemplate_;
    return LoadLangDialogTemplate(MAKEINTRESOURCEA(m_nIDTemplate));
}

LRESULT CEtchedDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (EtchedControlColor(message, wParam, brush_.get(), &result)) return result;
    return CDialog::WindowProc(message, wParam, lParam);
}

void CEtchedDlg::MoveControlUp(HWND control, int n) {
    if (!control) return;
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
    ::SetWindowPos(control, nullptr, r.left, r.top - n, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CEtchedDlg::GetTextLineCount(UINT textId, const std::string& text) {
    HWND control = GetDlgItem(textId);
    if (!control) return 2;
    RECT r{};
    ::GetClientRect(control, &r);
    // The edit control is created without WS_VISIBLE, at the static's client size and with the
    // dialog's font, so its wrapping gives the line count the text would take.
    HWND edit = ::CreateWindowExA(0, "EDIT", nullptr, WS_CHILD | ES_MULTILINE, r.left, r.top, r.right - r.left,
                                  r.bottom - r.top, hwnd(), reinterpret_cast<HMENU>(kLineCountEditId),
                                  CWinApp::ResourceHandle(), nullptr);
    if (!edit) return 2;
    ::SendMessageA(edit, WM_SETFONT, SendMessage(WM_GETFONT), FALSE);
    ::SetWindowTextA(edit, text.c_str());
    int lines = static_cast<int>(::SendMessageA(edit, EM_GETLINECOUNT, 0, 0));
    ::DestroyWindow(edit);
    return lines;
}

namespace {

// The fields of a dialog template header that CreateModeless replaces, in a plain or an
// extended template.
struct TemplateHead {
    DWORD* style;
    short* xywh;
};

// DLGTEMPLATEEX puts dlgVer, signature, helpID and exStyle first, so style sits at 12 and x, y,
// cx, cy start at 18; a plain DLGTEMPLATE puts style at 0 and x at 10.
TemplateHead HeadOf(BYTE* t) {
    const WORD* words = reinterpret_cast<const WORD*>(t);
    if (words[0] == 1 && words[1] == 0xFFFF)  // DLGTEMPLATEEX: version, signature, help id, ex style, style
        return {reinterpret_cast<DWORD*>(t + 12), reinterpret_cast<short*>(t + 18)};
    return {reinterpret_cast<DWORD*>(t), reinterpret_cast<short*>(t + 10)};
}

}  // namespace

bool CEtchedDlg::CreateModeless(int x, int y, int width, int height, DWORD add, DWORD remove, bool fullScreen) {
    DWORD size = 0;
    const DLGTEMPLATE* found = LoadLangDialogTemplate(MAKEINTRESOURCEA(m_nIDTemplate), &size);
    // 26 bytes covers the extended header through cy; a plain header ends at 18, so the check
    // covers both.
    if (!found || size < 18 + 8) return false;
    std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(found), reinterpret_cast<const BYTE*>(found) + size);
    TemplateHead head = HeadOf(copy.data());
    *head.style = (*head.style & ~remove) | add;
    head.xywh[0] = static_cast<short>(x);
    head.xywh[1] = static_cast<short>(y);
    head.xywh[2] = static_cast<short>(width);
    head.xywh[3] = static_cast<short>(height);
    createdStyle_ = *head.style;
    // A new window starts out of full screen, whatever an earlier window was.
    fullScreen_ = false;
    if (!CreateIndirect(reinterpret_cast<const DLGTEMPLATE*>(copy.data()), nullptr)) return false;
    if (fullScreen) ToggleFullScreen();
    return hwnd() != nullptr;
}

void CEtchedDlg::ToggleFullScreen() {
    if (!hwnd()) return;
    // The state changes before the window moves, so that the size change it brings is laid
    // out for the new state.
    if (!fullScreen_) {
        savedRect_ = GetWindowRect();
        savedStyle_ = static_cast<DWORD>(::GetWindowLongA(hwnd(), GWL_STYLE));
        fullScreen_ = true;
        ::SetWindowLongA(hwnd(), GWL_STYLE, savedStyle_ & ~(WS_CAPTION | WS_THICKFRAME | DS_MODALFRAME));
        RECT desk{};
        ::GetWindowRect(::GetDesktopWindow(), &desk);
        ::SetWindowPos(hwnd(), nullptr, desk.left, desk.top, desk.right - desk.left, desk.bottom - desk.top,
                       SWP_NOZORDER | SWP_FRAMECHANGED);
    } else {
        fullScreen_ = false;
        ::SetWindowLongA(hwnd(), GWL_STYLE, savedStyle_);
        ::SetWindowPos(hwnd(), nullptr, savedRect_.left, savedRect_.top, savedRect_.right - savedRect_.left,
                       savedRect_.bottom - savedRect_.top, SWP_NOZORDER | SWP_FRAMECHANGED);
    }
}

RECT CEtchedDlg::PixelsToDialogUnits(const RECT& pixels) const {
    RECT mapped = pixels;
    ::MapDialogRect(hwnd(), &mapped);
    // MapDialogRect treats pixels as dialog units, so mapped/pixels is the scale: right 200 mapped
    // to 300 gives rx 1.5, and left 30 becomes 20. A zero right or bottom, or a zero mapping,
    // falls back to a ratio of 1.
    double rx = pixels.right ? static_cast<double>(mapped.right) / pixels.right : 1.0;
    double ry = pixels.bottom ? static_cast<double>(mapped.bottom) / pixels.bottom : 1.0;
    if (rx == 0) rx = 1;
    if (ry == 0) ry = 1;
    return RECT{static_cast<LONG>(pixels.left / rx), static_cast<LONG>(pixels.top / ry),
                static_cast<LONG>(pixels.right / rx), static_cast<LONG>(pixels.bottom / ry)};
}

// ---------------------------------------------------------------------------------------------

CEtchedPropPage::CEtchedPropPage(UINT templateId, const char* caption)
    : CPropertyPage(templateId, caption), brush_(::CreateSolidBrush(kEtchedColor)) {}

CEtchedPropPage::~CEtchedPropPage() {
    if (hwnd()) DestroyFromDestructor();
    if (templateCopy_) ::GlobalFree(templateCopy_);
}

void CEtchedPropPage::PreProcessPageTemplate(PROPSHEETPAGEA& page, bool) {
    // A descriptor that already points at a template in memory is left as it is.
    if (page.dwFlags & PSP_DLGINDIRECT) return;
    DWORD size = 0;
    const DLGTEMPLATE* found = LoadLangDialogTemplate(page.pszTemplate, &size);
    if (!found || size == 0) return;  // the sheet then reports the missing page itself
    HGLOBAL copy = ::GlobalAlloc(GMEM_FIXED, size);
    if (!copy) return;
    std::memcpy(copy, found, size);
    // The copy must outlive this call because the sheet builds the page from it later; it is freed
    // on the next call or in the destructor.
    if (templateCopy_) ::GlobalFree(templateCopy_);
    templateCopy_ = copy;
    // With GMEM_FIXED the handle is the memory's address, so it serves directly as the template
    // pointer.
    page.pResource = static_cast<const DLGTEMPLATE*>(copy);
    page.dwFlags |= PSP_DLGINDIRECT;
}

BOOL CEtchedPropPage::OnInitDialog() {
    BOOL result = CPropertyPage::OnInitDialog();
    // Enabled after the base initialisation, so tooltip requests arrive as WM_NOTIFY and
    // SupplyToolTipText can answer them.
    EnableToolTips(true);
    return result;
}

LRESULT CEtchedPropPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (EtchedControlColor(message, wParam, brush_.get(), &result)) return result;
    if (message == WM_NOTIFY && SupplyToolTipText(reinterpret_cast<NMHDR*>(lParam), &result)) return result;
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------

CEtchedTabCtrl::CEtchedTabCtrl() : brush_(::CreateSolidBrush(kEtchedColor)) {}

void CEtchedTabCtrl::DrawItem(const DRAWITEMSTRUCT* item) {
    RECT r = item->rcItem;
    ::FillRect(item->hDC, &r, brush_.get());
    ::SetBkColor(item->hDC, kEtchedColor);
    // Caption text is read up to 127 characters.
    std::string caption = GetItemText(static_cast<int>(item->itemID), 127);
    if (item->itemState & ODS_SELECTED) {
        ::OffsetRect(&r, 0, -1);
        ::DrawTextA(item->hDC, caption.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
        return;
    }
    // The other captions sit 2 pixels below the middle of their tab, as far as the tab's
    // bottom allows: the row of tabs in front covers whatever falls below it, and a tab may be
    // only a pixel taller than its caption.
    TEXTMETRICA metrics{};
    ::GetTextMetricsA(item->hDC, &metrics);
    LONG spare = std::max(0L, (r.bottom - r.top) - metrics.tmHeight);
    // A tab 20 pixels tall with 13-pixel text leaves 7 spare: 3 plus min(2, 4) puts the text 5
    // down, bottom at 18. With 1 spare, min(2, 1) puts it 1 down and still inside the tab.
    r.top += spare / 2 + std::min(2L, spare - spare / 2);
    r.bottom = r.top + metrics.tmHeight;
    ::DrawTextA(item->hDC, caption.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_TOP);
}

LRESULT CEtchedTabCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The whole client area is filled with the etched brush; returning TRUE keeps the default
    // erase from painting over it.
    if (message == WM_ERASEBKGND) {
        RECT r = GetClientRect();
        ::FillRect(reinterpret_cast<HDC>(wParam), &r, brush_.get());
        return TRUE;
    }
    return CTabCtrl::WindowProc(message, wParam, lParam);
}
