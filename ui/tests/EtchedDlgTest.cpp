/*
 * Tests the etched dialog, property page and tab control against the test resources. They check
 * that dialog and page templates are taken in the UI language and otherwise in any language, and
 * that statics and the dialog get the etched brush and colour while edits and lists do not. They
 * also check that controls move and text lines are counted, that page tooltips show the string
 * whose id is the control's id, and that owner-drawn tabs paint the etched background and place
 * their captions. Modal tests hand their checks to Schedule, and the scheduled work must end the
 * dialog or press Cancel itself, or DoModal would not return.
 */
#include "EtchedDlg.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "ui_test_ids.h"

#include <gtest/gtest.h>

using modal_driver::Schedule;
using modal_driver::Text;

namespace {

TEST(EtchedDlg, TemplateFollowsTheUiLanguageWithFallback) {
    struct Case {
        LANGID language;
        UINT id;
        const char* caption;
    } cases[] = {{kLangEnglish, IDD_TEST_FORM, "Form"},
                 {kLangPolish, IDD_TEST_FORM, "Formularz"},
                 {kLangPolish, IDD_ENGLISH_ONLY, "Only English"}};
    for (const Case& c : cases) {
        // Each case gets its language and a dpi of 96.
        UiSettings s(c.language, 96);
        CEtchedDlg dlg(c.id);
        std::string caption;
        // Runs while DoModal is active: it reads the caption and ends the dialog, which is what
        // lets DoModal return IDOK.
        Schedule([&] {
            caption = dlg.GetWindowText();
            dlg.EndDialog(IDOK);
        });
        EXPECT_EQ(IDOK, dlg.DoModal());
        EXPECT_EQ(c.caption, caption);
    }
    CEtchedDlg missing(4711);
    EXPECT_EQ(-1, missing.DoModal());
}

TEST(EtchedDlg, StaticsGetTheEtchedColourButEditsAndListsDoNot) {
    CEtchedDlg dlg(IDD_TEST_FORM);
    ASSERT_TRUE(dlg.Create(nullptr));
    HDC dc = ::GetDC(dlg.hwnd());
    // Each call first sets an unrelated background colour, so a colour that stays unchanged shows
    // the handler left it alone.
    auto color = [&](UINT message, UINT id) {
        ::SetBkColor(dc, RGB(1, 2, 3));
        LRESULT brush = ::SendMessageA(dlg.hwnd(), message, reinterpret_cast<WPARAM>(dc),
                                       reinterpret_cast<LPARAM>(dlg.GetDlgItem(id)));
        return std::make_pair(brush, ::GetBkColor(dc));
    };
    auto label = color(WM_CTLCOLORSTATIC, IDC_TEST_LABEL);
    EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.EtchedBrush()), label.first);
    EXPECT_EQ(kEtchedColor, label.second);
    // The static's text colour is set to black as well.
    EXPECT_EQ(RGB(0, 0, 0), ::GetTextColor(dc));
    // The dialog's own background: lParam 0 names no control.
    auto dialog = color(WM_CTLCOLORDLG, 0);
    EXPECT_EQ(reinterpret_cast<LRESULT>(dlg.EtchedBrush()), dialog.first);
    for (auto [message, id] : {std::make_pair(WM_CTLCOLOREDIT, IDC_TEST_EDIT), std::make_pair(WM_CTLCOLORLISTBOX, IDC_TEST_LIST)}) {
        auto edit = color(message, id);
        EXPECT_NE(reinterpret_cast<LRESULT>(dlg.EtchedBrush()), edit.first);
        EXPECT_NE(kEtchedColor, edit.second);
    }
    ::ReleaseDC(dlg.hwnd(), dc);
    EXPECT_EQ(RGB(236, 233, 216), kEtchedColor);
}

TEST(EtchedDlg, MovesControlsAndCountsTextLines) {
    CEtchedDlg dlg(IDD_TEST_FORM);
    ASSERT_TRUE(dlg.Create(nullptr));
    auto top = [&](UINT id) {
        RECT r{};
        ::GetWindowRect(dlg.GetDlgItem(id), &r);
        ::MapWindowPoints(nullptr, dlg.hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    RECT before = top(IDC_TEST_EDIT);
    // Moving up by 5 and then by -12 leaves the edit 7 pixels lower; its left edge and width stay
    // the same.
    dlg.MoveControlUp(IDC_TEST_EDIT, 5);
    dlg.MoveControlUp(IDC_TEST_EDIT, -12);
    RECT after = top(IDC_TEST_EDIT);
    EXPECT_EQ(before.top + 7, after.top);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.right - before.left, after.right - after.left);

    // Lines are counted in the control's width: explicit CRLF breaks count, and 40 words wrap to
    // more than 3 lines.
    EXPECT_EQ(1, dlg.GetTextLineCount(IDC_TEST_EDIT, "short"));
    EXPECT_EQ(3, dlg.GetTextLineCount(IDC_TEST_EDIT, "a\r\nb\r\nc"));
    std::string words;
    for (int i = 0; i < 40; ++i) words += "word ";
    EXPECT_GT(dlg.GetTextLineCount(IDC_TEST_EDIT, words), 3);
    EXPECT_EQ(2, dlg.GetTextLineCount(4711, "short"));  // no such control
    EXPECT_EQ(nullptr, dlg.GetDlgItem(32000));          // the measuring edit is gone
}

class TipPage : public CEtchedPropPage {
public:
    // A bare page, so the tests exercise only CEtchedPropPage's own handling of IDD_TEST_PAGE.
    TipPage() : CEtchedPropPage(IDD_TEST_PAGE) {}
};

// Asks the page for the tooltip text of a control the way the tooltip does.
std::string AskTip(CEtchedPropPage& page, HWND control, bool byHandle) {
    // Filled in the way a tooltip asks: idFrom is the control's handle with TTF_IDISHWND, or its
    // id without it.
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = page.GetToolTips();
    info.hdr.idFrom = byHandle ? reinterpret_cast<UINT_PTR>(control) : ::GetDlgCtrlID(control);
    info.hdr.code = TTN_NEEDTEXTA;
    info.uFlags = byHandle ? TTF_IDISHWND : 0;
    ::SendMessageA(page.hwnd(), WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
    // "(none)" marks that the page left lpszText unset, as opposed to setting an empty string.
    return info.lpszText ? info.lpszText : "(none)";
}

TEST(EtchedPropPage, TooltipsComeFromTheStringOfTheControlId) {
    UiSettings s(kLangEnglish, 96);
    TipPage page;
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&page);
    std::string edit, noString, byId, tipWindowClass;
    LRESULT width = 0, delay = 0;
    Schedule([&] {
        ASSERT_NE(nullptr, page.GetToolTips());
        // Asked by handle, the edit must get the string whose id is the edit's own id.
        edit = AskTip(page, page.GetDlgItem(IDC_TEST_EDIT), true);
        // The page's tooltip settings: a wrap width of 350 pixels and a display time of 20000 ms
        // are expected.
        width = ::SendMessageA(page.GetToolTips(), TTM_GETMAXTIPWIDTH, 0, 0);
        delay = ::SendMessageA(page.GetToolTips(), TTM_GETDELAYTIME, TTDT_AUTOPOP, 0);
        // A control with no such string gets an empty text rather than no text.
        noString = AskTip(page, page.GetDlgItem(IDC_TEST_BUTTON), true);
        // Asked by id instead of by handle, the page supplies no text.
        byId = AskTip(page, page.GetDlgItem(IDC_TEST_EDIT), false);
        TOOLINFOA ti{};
        // The first version's size of TOOLINFOA; a nonzero reply means the edit is registered as a
        // tool keyed by its handle.
        ti.cbSize = TTTOOLINFOA_V1_SIZE;
        ti.hwnd = page.hwnd();
        ti.uId = reinterpret_cast<UINT_PTR>(page.GetDlgItem(IDC_TEST_EDIT));
        tipWindowClass = ::SendMessageA(page.GetToolTips(), TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&ti)) ? "tool" : "";
        // Pressing Cancel ends the sheet's modal loop, so DoModal returns.
        sheet.PressButton(PSBTN_CANCEL);
    });
    sheet.DoModal();
    EXPECT_EQ("Type the name here.", edit);
    EXPECT_EQ(350, width);
    EXPECT_EQ(20000, delay);
    EXPECT_EQ("", noString);
    EXPECT_EQ("(none)", byId);
    EXPECT_EQ("tool", tipWindowClass);
}

TEST(EtchedPropPage, PageTemplateIsTakenInTheUiLanguage) {
    // The label of the same page reads differently in its English and Polish templates.
    for (auto [language, caption] : {std::make_pair(kLangEnglish, "Label"), std::make_pair(kLangPolish, "Etykieta")}) {
        UiSettings s(language, 96);
        TipPage page;
        CPropertySheet sheet("Sheet");
        sheet.AddPage(&page);
        std::string label;
        Schedule([&] {
            label = Text(page.GetDlgItem(IDC_TEST_LABEL));
            sheet.PressButton(PSBTN_CANCEL);
        });
        sheet.DoModal();
        EXPECT_EQ(caption, label);
    }
}

class EtchedSheet : public CPropertySheet {
public:
    EtchedSheet() : CPropertySheet("Sheet") {}
    CEtchedTabCtrl tabs;
    int drawn = 0;

protected:
    // Runs once the sheet's tab control exists; subclassing it and turning on owner-draw hand the
    // tabs' drawing to CEtchedTabCtrl.
    void OnInitSheet() override {
        tabs.SubclassWindow(GetTabControl());
        tabs.SetOwnerDraw();
    }
};

TEST(EtchedTabCtrl, PaintsTheBackgroundEtched) {
    TipPage first, second;
    EtchedSheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    COLORREF corner = 0;
    std::string caption;
    Schedule([&] {
        HWND tab = sheet.tabs.hwnd();
        ASSERT_NE(nullptr, tab);
        EXPECT_TRUE(::GetWindowLongA(tab, GWL_STYLE) & TCS_OWNERDRAWFIXED);
        HDC dc = ::GetDC(tab);
        HDC mem = ::CreateCompatibleDC(dc);
        HBITMAP bmp = ::CreateCompatibleBitmap(dc, 50, 50);
        HGDIOBJ old = ::SelectObject(mem, bmp);
        ::SendMessageA(tab, WM_ERASEBKGND, reinterpret_cast<WPARAM>(mem), 0);
        corner = ::GetPixel(mem, 40, 40);
        ::SelectObject(mem, old);
        ::DeleteObject(bmp);
        ::DeleteDC(mem);
        ::ReleaseDC(tab, dc);
        // The second tab shows the caption of its page.
        caption = sheet.tabs.GetItemText(1);
        sheet.PressButton(PSBTN_CANCEL);
    });
    sheet.DoModal();
    EXPECT_EQ(kEtchedColor, corner);
    EXPECT_EQ("Page", caption);
}

// Where a caption lands, drawn into a tab standing in a white field: its first row (-1 when
// nothing was drawn) and its pixels below the tab, which the row of tabs in front would cover.
struct CaptionRows {
    int top = -1;
    int below = 0;
};

TEST(EtchedTabCtrl, ACaptionSitsLowerWhenNotSelectedButNeverBelowItsTab) {
    TipPage first, second;
    EtchedSheet sheet;
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    struct Case {
        int spare;  // pixels of the tab beyond its caption's height
        bool selected;
        CaptionRows rows;
    } cases[] = {{1, false, {}}, {2, false, {}}, {8, false, {}}, {8, true, {}}};
    Schedule([&] {
        HWND tab = sheet.tabs.hwnd();
        HDC screen = ::GetDC(tab);
        HDC mem = ::CreateCompatibleDC(screen);
        HBITMAP bmp = ::CreateCompatibleBitmap(screen, 120, 60);
        HGDIOBJ oldBitmap = ::SelectObject(mem, bmp);
        // The tab's own font is selected, so tmHeight gives the caption height that the item is
        // sized from.
        HGDIOBJ oldFont = ::SelectObject(mem, reinterpret_cast<HGDIOBJ>(::SendMessageA(tab, WM_GETFONT, 0, 0)));
        TEXTMETRICA metrics{};
        ::GetTextMetricsA(mem, &metrics);
        for (Case& c : cases) {
            RECT field{0, 0, 120, 60};
            ::FillRect(mem, &field, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            // Each item starts at row 10, so a caption drawn above its tab would show as a top
            // below 10.
            RECT item{10, 10, 110, 10 + metrics.tmHeight + c.spare};
            // itemID 1 asks for the second tab; the message goes to the sheet, which owns the tab
            // control.
            DRAWITEMSTRUCT draw{ODT_TAB, 0, 1, ODA_DRAWENTIRE, c.selected ? UINT(ODS_SELECTED) : 0u, tab, mem, item, 0};
            ::SendMessageA(sheet.hwnd(), WM_DRAWITEM, ::GetDlgCtrlID(tab), reinterpret_cast<LPARAM>(&draw));
            for (int y = 0; y < 60; ++y) {
                for (int x = 0; x < 120; ++x) {
                    COLORREF p = ::GetPixel(mem, x, y);
                    // Anything that is neither the white field nor the etched background counts as
                    // caption.
                    if (p == RGB(255, 255, 255) || p == kEtchedColor) continue;
                    if (c.rows.top < 0) c.rows.top = y;
                    // Pixels at or below item.bottom lie outside the tab.
                    if (y >= item.bottom) ++c.rows.below;
                }
            }
        }
        ::SelectObject(mem, oldFont);
        ::SelectObject(mem, oldBitmap);
        ::DeleteObject(bmp);
        ::DeleteDC(mem);
        ::ReleaseDC(tab, screen);
        sheet.PressButton(PSBTN_CANCEL);
    });
    sheet.DoModal();
    for (const Case& c : cases) {
        EXPECT_GE(c.rows.top, 10) << c.spare << " " << c.selected;
        EXPECT_EQ(0, c.rows.below) << c.spare << " " << c.selected;
    }
    // With room, a caption sits 3 pixels lower than the selected tab's.
    EXPECT_EQ(cases[3].rows.top + 3, cases[2].rows.top);
}

}  // namespace
