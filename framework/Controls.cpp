/*
 * Wraps GDI bitmap and palette handles so that each object deletes the handle it holds when it is
 * replaced or destroyed; Detach hands the handle back to the caller. A bitmap button is a
 * subclassed dialog button made owner-drawn. The parent's WM_DRAWITEM reaches OnChildNotify, which
 * calls DrawItem to pick the image for the button's state and copy it over the item. The tab
 * control wraps the tab messages and routes WM_DRAWITEM the same way to a DrawItem that subclasses
 * override.
 */
#include "Controls.h"

#include "ScopedWin.h"

#include <vector>

bool CBitmap::Attach(HBITMAP bitmap) {
    // The old handle is deleted first, so attaching null simply empties the object and returns
    // false.
    DeleteObject();
    bitmap_ = bitmap;
    return bitmap_ != nullptr;
}

HBITMAP CBitmap::Detach() {
    HBITMAP b = bitmap_;
    bitmap_ = nullptr;
    return b;
}

void CBitmap::DeleteObject() {
    if (bitmap_) ::DeleteObject(bitmap_);
    bitmap_ = nullptr;
}

bool CBitmap::LoadBitmap(const char* resource) {
    // A failed load gives a null handle, so the object ends up empty and the result is false.
    return Attach(::LoadBitmapA(CWinApp::ResourceHandle(), resource));
}

bool CBitmap::GetBitmap(BITMAP* info) const {
    // GetObject returns the number of bytes it wrote, and only a full BITMAP counts as success.
    return bitmap_ && ::GetObjectA(bitmap_, sizeof(BITMAP), info) == sizeof(BITMAP);
}

SIZE CBitmap::GetSize() const {
    BITMAP info{};
    if (!GetBitmap(&info)) return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

bool CPalette::CreatePalette(const LOGPALETTE* logical) {
    DeleteObject();
    palette_ = ::CreatePalette(logical);
    return palette_ != nullptr;
}

int CPalette::GetEntryCount() const {
    WORD n = 0;
    // For a palette, GetObject writes its number of entries as a WORD; without a palette the count
    // is 0.
    return palette_ && ::GetObjectA(palette_, sizeof n, &n) ? n : 0;
}

void CPalette::DeleteObject() {
    if (palette_) ::DeleteObject(palette_);
    palette_ = nullptr;
}

// ---------------------------------------------------------------------------------------------

bool CBitmapButton::AutoLoad(UINT id, HWND parent) {
    if (!SubclassDlgItem(id, parent)) return false;
    // The redraw flag repaints the button at once in its owner-drawn style.
    SendMessage(BM_SETSTYLE, BS_OWNERDRAW, TRUE);
    return true;
}

bool CBitmapButton::LoadBitmaps(const char* normal, const char* selected, const char* focus, const char* disabled) {
    // All four images are cleared first, so none from an earlier call stays. Without the normal
    // image the call fails at once. A missing optional image leaves only that one empty and makes
    // the result false.
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!m_bitmap.LoadBitmap(normal)) return false;
    bool all = true;
    if (selected && !m_bitmapSel.LoadBitmap(selected)) all = false;
    if (focus && !m_bitmapFocus.LoadBitmap(focus)) all = false;
    if (disabled && !m_bitmapDisabled.LoadBitmap(disabled)) all = false;
    return all;
}

bool CBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT focus, UINT disabled) {
    // An id of 0 means "no image" and becomes a null name, so that image is skipped.
    auto name = [](UINT id) { return id ? MAKEINTRESOURCEA(id) : nullptr; };
    return LoadBitmaps(name(normal), name(selected), name(focus), name(disabled));
}

void CBitmapButton::SizeToContent() {
    SIZE size = m_bitmap.GetSize();
    // Without a window or a normal image nothing is resized.
    if (hwnd() && size.cx > 0)
        ::SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CBitmapButton::DrawImage(const DRAWITEMSTRUCT* item, const CBitmap& image) {
    ScopedCompatibleDC memory(item->hDC);
    ScopedSelectObject select(memory.get(), image.GetSafeHandle());
    const RECT& r = item->rcItem;
    ::BitBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, memory.get(), 0, 0, SRCCOPY);
}

void CBitmapButton::DrawItem(const DRAWITEMSTRUCT* item) {
    const CBitmap* image = &m_bitmap;
    // Selected wins over focused, and focused over disabled. A state whose image is absent falls
    // back to the normal one, and if that is absent too nothing is drawn.
    if ((item->itemState & ODS_SELECTED) && m_bitmapSel.GetSafeHandle()) {
        image = &m_bitmapSel;
    } else if ((item->itemState & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle()) {
        image = &m_bitmapFocus;
    } else if ((item->itemState & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle()) {
        image = &m_bitmapDisabled;
    }
    if (image->GetSafeHandle()) DrawImage(item, *image);
}

bool CBitmapButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM) return false;
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return true;
}

// ---------------------------------------------------------------------------------------------

int CTabCtrl::InsertItem(int index, const std::string& text) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    // The item struct's text field is not const, but inserting only reads the text.
    item.pszText = const_cast<char*>(text.c_str());
    return static_cast<int>(SendMessage(TCM_INSERTITEMA, index, reinterpret_cast<LPARAM>(&item)));
}

std::string CTabCtrl::GetItemText(int index, int maxChars) const {
    // One extra char holds the terminating NUL, so a text of up to maxChars is read whole.
    std::vector<char> buf(maxChars + 1, '\0');
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = buf.data();
    item.cchTextMax = maxChars + 1;
    // A failed query gives an empty string rather than the buffer's contents.
    if (!::SendMessageA(hwnd(), TCM_GETITEMA, index, reinterpret_cast<LPARAM>(&item))) return std::string();
    return std::string(item.pszText ? item.pszText : "");
}

void CTabCtrl::SetOwnerDraw() {
    LONG style = ::GetWindowLongA(hwnd(), GWL_STYLE);
    ::SetWindowLongA(hwnd(), GWL_STYLE, style | TCS_OWNERDRAWFIXED);
    Invalidate();
}

bool CTabCtrl::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    // The base DrawItem draws nothing, so the tabs stay blank until a subclass overrides it.
    if (message != WM_DRAWITEM) return false;
    DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    *result = TRUE;
    return true;
}
