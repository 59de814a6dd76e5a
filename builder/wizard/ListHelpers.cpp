/*
 * Fills a list box in one pass with redrawing switched off, and reads a list box's caret, giving
 * -1 instead of asking a list that has no items.
 */
#include "ListHelpers.h"

void FillList(HWND list, const std::vector<std::string>& texts, int select) {
    ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
    // LB_INSERTSTRING at index -1 appends without sorting, so the rows keep the order of texts.
    for (const std::string& text : texts) ::SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    if (select >= 0) ::SendMessageA(list, LB_SETCURSEL, select, 0);
    ::InvalidateRect(list, nullptr, TRUE);
}

int ListCaret(HWND list) {
    if (::SendMessageA(list, LB_GETCOUNT, 0, 0) <= 0) return -1;
    return static_cast<int>(::SendMessageA(list, LB_GETCARETINDEX, 0, 0));
}
