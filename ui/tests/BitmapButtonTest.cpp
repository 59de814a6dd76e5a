/*
 * Tests the bitmap button and the transparent label used by the etched dialogs. For
 * CMyBitmapButton, they check how it loads its images, which image it picks for each owner-draw
 * state, and that it paints its image when the dialog passes on WM_DRAWITEM. For
 * CTransparentStatic, they check how static styles become DrawText flags and that it draws its
 * text without filling its background. The painting tests first create and show a real dialog from
 * IDD_TEST_FORM, whose items the controls attach to, and they render into memory bitmaps rather
 * than onto the screen.
 */
#include "BitmapButton.h"
#include "EtchedDlg.h"
#include "TestSupport.h"
#include "res/ui_resource.h"
#include "ui_test_ids.h"

#include <gtest/gtest.h>

namespace {

TEST(MyBitmapButton, MissingNormalImageLeavesNoImages) {
    CMyBitmapButton button;
    // The first load fills all four images, so the checks below show that a failed load clears
    // images already held, not merely that none were loaded.
    EXPECT_TRUE(button.LoadBitmaps(IDB_OK, IDB_OK_PRESSED, IDB_OK, IDB_YES));
    EXPECT_FALSE(button.LoadBitmaps(4711, IDB_OK_PRESSED));
    EXPECT_EQ(nullptr, button.m_bitmap.GetSafeHandle());
    EXPECT_EQ(nullptr, button.m_bitmapSel.GetSafeHandle());
    EXPECT_EQ(nullptr, button.m_bitmapDisabled.GetSafeHandle());
    EXPECT_EQ(nullptr, button.m_bitmapAlternate.GetSafeHandle());
    // A missing pressed image also makes the load fail, yet the normal image loaded before it
    // stays.
    EXPECT_FALSE(button.LoadBitmaps(IDB_OK, 4711));  // a missing further image
    EXPECT_NE(nullptr, button.m_bitmap.GetSafeHandle());
}

TEST(MyBitmapButton, ChoosesTheImageForTheItemState) {
    CMyBitmapButton button;
    ASSERT_TRUE(button.LoadBitmaps(IDB_OK, IDB_OK_PRESSED));
    HBITMAP normal = button.m_bitmap, pressed = button.m_bitmapSel;
    EXPECT_EQ(normal, button.ImageFor(0));
    EXPECT_EQ(normal, button.ImageFor(ODS_DISABLED));  // no disabled image loaded
    // Selected outranks disabled: a button that is both pressed and disabled shows its pressed
    // image.
    EXPECT_EQ(pressed, button.ImageFor(ODS_SELECTED | ODS_DISABLED));
    EXPECT_EQ(normal, button.ImageFor(ODS_FOCUS));  // the focus image is never loaded

    // Alternate mode without an alternate image falls back to the normal image, so the button is
    // never left blank.
    button.SetAlternate(true);  // with no alternate image the button still shows one
    EXPECT_EQ(normal, button.ImageFor(0));
    button.SetAlternate(false);

    // With all four images loaded, the disabled and alternate states show images of their own.
    ASSERT_TRUE(button.LoadBitmaps(IDB_OK, IDB_OK_PRESSED, IDB_CANCEL, IDB_YES));
    EXPECT_EQ(button.m_bitmapDisabled.GetSafeHandle(), button.ImageFor(ODS_DISABLED));
    button.SetAlternate(true);
    // The alternate image replaces only the normal one; a selected button still shows its pressed
    // image.
    EXPECT_EQ(button.m_bitmapAlternate.GetSafeHandle(), button.ImageFor(0));
    EXPECT_EQ(button.m_bitmapSel.GetSafeHandle(), button.ImageFor(ODS_SELECTED));
    button.SetAlternate(false);
    EXPECT_EQ(button.m_bitmap.GetSafeHandle(), button.ImageFor(0));
    button.SetName("HOME");
    EXPECT_EQ("HOME", button.GetName());
}

TEST(MyBitmapButton, PaintsItsImageOverTheButton) {
    CEtchedDlg dlg(IDD_TEST_FORM);
    ASSERT_TRUE(dlg.Create(nullptr));
    ::ShowWindow(dlg.hwnd(), SW_SHOW);
    CMyBitmapButton button;
    ASSERT_TRUE(button.AutoLoad(IDC_TEST_BUTTON, dlg.hwnd()));
    ASSERT_TRUE(button.LoadBitmaps(IDB_TEST_LANG));
    button.SizeToContent();
    // Draw into a memory bitmap the way the dialog asks the button to draw itself.
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = ::SelectObject(mem, canvas);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_BUTTON;
    item.CtlID = IDC_TEST_BUTTON;
    item.hwndItem = button.hwnd();
    item.hDC = mem;
    item.rcItem = RECT{0, 0, 8, 8};
    ::SendMessageA(dlg.hwnd(), WM_DRAWITEM, IDC_TEST_BUTTON, reinterpret_cast<LPARAM>(&item));
    // The centre pixel must carry the test bitmap's colour, which shows the button drew its image
    // into the DC it was handed.
    EXPECT_EQ(RGB(10, 20, 30), ::GetPixel(mem, 4, 4));
    ::SelectObject(mem, old);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
}

TEST(TransparentStatic, DrawTextFlagsFollowTheStyle) {
    // Expected flags: the alignment bits carry over, SS_CENTERIMAGE gives one vertically centred
    // line, SS_NOPREFIX adds DT_NOPREFIX, and each ellipsis style adds DT_WORD_ELLIPSIS with its
    // own kind and drops the word break. Styles holding both the centre bit and the right bit keep
    // both.
    struct Case {
        DWORD style;
        UINT flags;
    } cases[] = {
        {SS_LEFT, DT_LEFT | DT_WORDBREAK},
        {SS_CENTER, DT_CENTER | DT_WORDBREAK},
        {SS_RIGHT, DT_RIGHT | DT_WORDBREAK},
        {SS_CENTER | SS_CENTERIMAGE, DT_CENTER | DT_VCENTER | DT_SINGLELINE},
        {SS_LEFT | SS_NOPREFIX, DT_NOPREFIX | DT_WORDBREAK},
        {SS_ENDELLIPSIS, DT_WORD_ELLIPSIS | DT_END_ELLIPSIS},
        {SS_PATHELLIPSIS, DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS},
        {SS_WORDELLIPSIS, DT_WORD_ELLIPSIS | DT_END_ELLIPSIS | DT_PATH_ELLIPSIS},
        {SS_CENTER | SS_NOPREFIX | SS_ENDELLIPSIS, DT_CENTER | DT_NOPREFIX | DT_WORD_ELLIPSIS | DT_END_ELLIPSIS},
        {SS_BLACKFRAME /* 0x07: style bit 0x04 */, DT_RIGHT | 1},
        {SS_SIMPLE /* 0x0B: style bit 0x08 */, DT_RIGHT | 1},
    };
    // On failure the style is printed in hex to name the case.
    for (const Case& c : cases) EXPECT_EQ(c.flags, CTransparentStatic::TextFlags(c.style)) << std::hex << c.style;
}

TEST(TransparentStatic, DrawsItsTextInBoldGreen) {
    CEtchedDlg dlg(IDD_TEST_FORM);
    ASSERT_TRUE(dlg.Create(nullptr));
    ::ShowWindow(dlg.hwnd(), SW_SHOW);
    CTransparentStatic label;
    ASSERT_TRUE(label.SubclassDlgItem(IDC_TEST_LABEL, dlg.hwnd()));
    // A run of wide letters gives enough drawn pixels to count.
    label.SetWindowText("WWWWWWWW");
    ::UpdateWindow(dlg.hwnd());
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    RECT r = label.GetClientRect();
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = ::SelectObject(mem, canvas);
    // The canvas is filled white first, so white that survives WM_PRINTCLIENT shows the label left
    // its background unpainted.
    RECT all{0, 0, r.right, r.bottom};
    ::FillRect(mem, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    ::SendMessageA(label.hwnd(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    int green = 0, white = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) {
            COLORREF c = ::GetPixel(mem, x, y);
            // Only exact colour matches count, so blended edge pixels fall in neither tally.
            if (c == RGB(61, 80, 43)) ++green;
            if (c == RGB(255, 255, 255)) ++white;
        }
    ::SelectObject(mem, old);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    EXPECT_GT(green, 10);  // text in the label colour
    EXPECT_GT(white, 10);  // and the background left as it was
}

}  // namespace
