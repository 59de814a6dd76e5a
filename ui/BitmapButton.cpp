#include "BitmapButton.h"

#include "ScopedWin.h"
#include "UiLanguage.h"

bool CMyBitmapButton::LoadBitmaps(const char* normal, const char* selected, const char* disabled,
                                  const char* alternate) {
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    m_bitmapAlternate.DeleteObject();
    if (!LoadLangBitmap(m_bitmap, normal)) return false;
    bool all = true;
    if (selected && !LoadLangBitmap(m_bitmapSel, selected)) all = false;
    if (disabled && !LoadLangBitmap(m_bitmapDisabled, disabled)) all = false;
    if (alternate && !LoadLangBitmap(m_bitmapAlternate, alternate)) all = false;
    return all;
}

bool CMyBitmapButton::LoadBitmaps(UINT normal, UINT selected, UINT disabled, UINT alternate) {
    auto name = [](UINT id) { return id ? MAKEINTRESOURCEA(id) : nullptr; };
    return LoadBitmaps(name(normal), name(selected), name(disabled), name(alternate));
}

void CMyBitmapButton::SetAlternate(bool on) {
    if (alternate_ == on) return;
    alternate_ = on;
    if (hwnd()) Invalidate(false);
}

HBITMAP CMyBitmapButton::ImageFor(UINT state) const {
    if ((state & ODS_SELECTED) && m_bitmapSel.GetSafeHandle()) return m_bitmapSel;
    if ((state & ODS_FOCUS) && m_bitmapFocus.GetSafeHandle()) return m_bitmapFocus;
    if ((state & ODS_DISABLED) && m_bitmapDisabled.GetSafeHandle()) return m_bitmapDisabled;
    // An owner-drawn button left undrawn would show whatever was behind it: without an
    // alternate image the flag keeps the normal one.
    if (alternate_ && m_bitmapAlternate.GetSafeHandle()) return m_bitmapAlternate;
    return m_bitmap;
}

void CMyBitmapButton::DrawItem(const DRAWITEMSTRUCT* item) {
    HBITMAP image = ImageFor(item->itemState);
    if (!image) return;
    ScopedCompatibleDC memory(item->hDC);
    ScopedSelectObject select(memory.get(), image);
    const RECT& r = item->rcItem;
    ::BitBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, memory.get(), 0, 0, SRCCOPY);
}

// ---------------------------------------------------------------------------------------------

UINT CTransparentStatic::TextFlags(DWORD style) {
    UINT flags = style & 3;  // SS_LEFT, SS_CENTER, SS_RIGHT have the values of DT_LEFT, DT_CENTER, DT_RIGHT
    if (style & SS_CENTERIMAGE) flags |= DT_VCENTER | DT_SINGLELINE;
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    // Each ellipsis bit is taken on its own (so the word-ellipsis style, both bits, asks for
    // all three), and any of them asks for the word ellipsis too.
    if (style & SS_ELLIPSISMASK) flags |= DT_WORD_ELLIPSIS;
    if (style & SS_ENDELLIPSIS) flags |= DT_END_ELLIPSIS;
    if (style & SS_PATHELLIPSIS) flags |= DT_PATH_ELLIPSIS;
    if (!(style & (SS_CENTERIMAGE | SS_ELLIPSISMASK | 0x04 | 0x08))) flags |= DT_WORDBREAK;
    return flags;
}

void CTransparentStatic::Paint(HDC dc) {
    ScopedGdiObject<HFONT> font(::CreateFontA(13, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS,
                                              "Tahoma"));
    ScopedSelectObject select(dc, font.get());
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(61, 80, 43));
    RECT r = GetClientRect();
    std::string text = GetWindowText();
    ::DrawTextA(dc, text.c_str(), -1, &r, TextFlags(::GetWindowLongA(hwnd(), GWL_STYLE)));
}

LRESULT CTransparentStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        ScopedPaint paint(hwnd());
        Paint(paint.get());
        return 0;
    }
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return TRUE;  // the parent's background shows through
    case WM_SETTEXT: {
        // The old text is only gone once the parent has painted its background again.
        LRESULT result = CStatic::WindowProc(message, wParam, lParam);
        HWND parent = ::GetParent(hwnd());
        RECT r = GetWindowRect();
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        ::InvalidateRect(parent, &r, TRUE);
        Invalidate();
        return result;
    }
    default:
        return CStatic::WindowProc(message, wParam, lParam);
    }
}
