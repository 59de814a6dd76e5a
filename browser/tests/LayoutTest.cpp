// Where the parts of a browser window go, as a table over the toolbar, status line and full
// screen states, with the control sizes of a 96 and a 120 dpi screen. Absent controls come in
// with size 0.
#include "WindowLayout.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

using namespace browser;

// Lets a failed EXPECT_EQ print the four edges of a RECT in place of raw bytes.
static std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}
// RECT has no equality operator of its own; this one compares all four edges so EXPECT_EQ can be
// used.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

// Control sizes measured on the two screens: the label, the combo and the status line grow
// with the font; the bitmaps and the logo do not.
LayoutInput Screen96() {
    LayoutInput in;
    in.width = 632;
    in.height = 446;
    in.panelHeight = 26;
    in.animation = SIZE{36, 26};
    in.windowButton = SIZE{18, 8};
    in.label = SIZE{45, 13};
    in.comboHeight = 21;
    in.statusHeight = 16;
    in.scrollBarWidth = 16;
    return in;
}

LayoutInput Screen120() {
    // Starts from Screen96, so only the window size and the sizes that follow the font change.
    LayoutInput in = Screen96();
    in.width = 790;
    in.height = 558;
    in.label = SIZE{56, 16};
    in.comboHeight = 25;
    in.statusHeight = 20;
    in.scrollBarWidth = 20;
    return in;
}

struct Expected {
    // nullopt means the part must be reported hidden; a value means shown at exactly that
    // rectangle.
    std::optional<RECT> toolbar, animation, label, combo, status;  // absent: hidden
    RECT browser;
    std::optional<RECT> close, restore, minimize;  // absent: hidden
};

struct Case {
    const char* what;
    LayoutInput in;
    Expected out;
};

template <typename F>
LayoutInput With(LayoutInput in, F change) {
    // change works on a copy, so the base input stays as it was for the other cases.
    change(in);
    return in;
}

// Toolbar hidden in full screen, and neither a logo nor an address field.
void NothingAtTheTop(LayoutInput& in) {
    in.toolbarVisible = false;
    in.fullScreen = true;
    in.animation = SIZE{0, 0};
    in.label = SIZE{0, 0};
    in.comboHeight = 0;
}

// Each part's shown flag must match whether a rectangle is expected, and the rectangle is compared
// only when both say shown. The browser rectangle is always compared. Label and combo share
// addressShown, and the three window buttons share windowButtonsShown.
void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    LayoutRects r = ComputeLayout(c.in);
    auto shown = [](const char* name, bool isShown, const RECT& got, const std::optional<RECT>& want) {
        EXPECT_EQ(isShown, want.has_value()) << name;
        if (isShown && want) {
            EXPECT_EQ(got, *want) << name;
        }
    };
    shown("toolbar", r.toolbarShown, r.toolbar, c.out.toolbar);
    shown("animation", r.animationShown, r.animation, c.out.animation);
    shown("label", r.addressShown, r.label, c.out.label);
    shown("combo", r.addressShown, r.combo, c.out.combo);
    shown("status", r.statusShown, r.status, c.out.status);
    EXPECT_EQ(r.browser, c.out.browser) << "browser";
    shown("close", r.windowButtonsShown, r.windowButtons[kCloseButton], c.out.close);
    shown("restore", r.windowButtonsShown, r.windowButtons[kRestoreButton], c.out.restore);
    shown("minimize", r.windowButtonsShown, r.windowButtons[kMinimizeButton], c.out.minimize);
}

TEST(Layout, EveryStateAtNinetySixDpi) {
    const LayoutInput base = Screen96();
    // Worked at 96 dpi: the label's top 30 is the panel height 26 plus 4. The combo runs from 26
    // for its height of 21, to 47. The status line ends 2 above the bottom at 444 and is 16 tall,
    // so it starts at 428. The browser fills the space from the combo's bottom plus 2 (49) to the
    // status top minus 2 (426). The logo's 36 width ends 4 short of 632 at 628, and the toolbar
    // stops 2 before it at 590.
    const RECT label{4, 30, 49, 43}, combo{51, 26, 630, 47}, status{0, 428, 632, 444};
    // In full screen the three 18 by 8 buttons stack at 0, 9 and 18 beside the logo, which moves
    // left to 574. Without a toolbar they sit in a row stepping 19 to the left. The smallest
    // window shows that nothing is clamped: widths go to zero or negative starts, such as the logo
    // at -20.
    const Case cases[] = {
        {"toolbar and status line", base,
         {RECT{2, 0, 590, 26}, RECT{592, 0, 628, 26}, label, combo, status, RECT{0, 49, 632, 426}}},
        {"full screen: the window buttons in a column beside the logo",
         With(base, [](LayoutInput& in) { in.fullScreen = true; }),
         {RECT{2, 0, 568, 26}, RECT{574, 0, 610, 26}, label, combo, status, RECT{0, 49, 632, 426},
          RECT{612, 0, 630, 8}, RECT{612, 9, 630, 17}, RECT{612, 18, 630, 26}}},
        {"toolbar hidden: the address row goes with it",
         With(base, [](LayoutInput& in) { in.toolbarVisible = false; }),
         {{}, {}, {}, {}, status, RECT{0, 0, 632, 426}}},
        {"toolbar hidden in full screen: the window buttons in a row at the top right",
         With(base, [](LayoutInput& in) { in.toolbarVisible = false; in.fullScreen = true; }),
         {{}, {}, {}, {}, status, RECT{0, 0, 632, 426}, RECT{612, 0, 630, 8}, RECT{593, 0, 611, 8},
          RECT{574, 0, 592, 8}}},
        {"toolbar hidden in full screen without logo or combo: room for the page's scroll bar",
         With(base, NothingAtTheTop),
         {{}, {}, {}, {}, status, RECT{0, 0, 632, 426}, RECT{596, 0, 614, 8}, RECT{577, 0, 595, 8},
          RECT{558, 0, 576, 8}}},
        {"status line hidden by the page", With(base, [](LayoutInput& in) { in.statusVisible = false; }),
         {RECT{2, 0, 590, 26}, RECT{592, 0, 628, 26}, label, combo, {}, RECT{0, 49, 632, 446}}},
        {"status line absent", With(base, [](LayoutInput& in) { in.statusHeight = 0; }),
         {RECT{2, 0, 590, 26}, RECT{592, 0, 628, 26}, label, combo, {}, RECT{0, 49, 632, 446}}},
        {"no address field", With(base, [](LayoutInput& in) { in.label = SIZE{0, 0}; in.comboHeight = 0; }),
         {RECT{2, 0, 590, 26}, RECT{592, 0, 628, 26}, {}, {}, status, RECT{0, 28, 632, 426}}},
        {"no toolbar panel and so no logo: the address row at the top",
         With(base, [](LayoutInput& in) { in.panelHeight = 0; in.animation = SIZE{0, 0}; }),
         {{}, {}, RECT{4, 4, 49, 17}, RECT{51, 0, 630, 21}, status, RECT{0, 23, 632, 426}}},
        {"a logo taller than the panel sets the toolbar's height",
         With(base, [](LayoutInput& in) { in.animation = SIZE{36, 30}; }),
         {RECT{2, 0, 590, 30}, RECT{592, 0, 628, 30}, RECT{4, 34, 49, 47}, RECT{51, 30, 630, 51}, status,
          RECT{0, 53, 632, 426}}},
        {"full screen without window buttons (absent: size 0)",
         With(base, [](LayoutInput& in) { in.fullScreen = true; in.windowButton = SIZE{0, 0}; }),
         {RECT{2, 0, 586, 26}, RECT{592, 0, 628, 26}, label, combo, status, RECT{0, 49, 632, 426},
          RECT{630, 0, 630, 0}, RECT{630, 1, 630, 1}, RECT{630, 2, 630, 2}}},
        {"a window too small for its parts", With(base, [](LayoutInput& in) { in.width = 20; in.height = 30; }),
         {RECT{2, 0, 2, 26}, RECT{-20, 0, 16, 26}, RECT{4, 30, 49, 43}, RECT{51, 26, 51, 47},
          RECT{0, 12, 20, 28}, RECT{0, 49, 20, 49}}},
    };
    for (const Case& c : cases) Check(c);
}

TEST(Layout, EveryStateAtOneHundredTwentyDpi) {
    const LayoutInput base = Screen120();
    // At 120 dpi the label is 16 tall, 30 to 46. The combo is 25 tall, 26 to 51, so the browser
    // starts at 53. The status line is 20 tall, ending 2 above 558 at 556.
    const RECT label{4, 30, 60, 46}, combo{62, 26, 788, 51}, status{0, 536, 790, 556};
    const Case cases[] = {
        {"toolbar and status line", base,
         {RECT{2, 0, 748, 26}, RECT{750, 0, 786, 26}, label, combo, status, RECT{0, 53, 790, 534}}},
        {"full screen", With(base, [](LayoutInput& in) { in.fullScreen = true; }),
         {RECT{2, 0, 726, 26}, RECT{732, 0, 768, 26}, label, combo, status, RECT{0, 53, 790, 534},
          RECT{770, 0, 788, 8}, RECT{770, 9, 788, 17}, RECT{770, 18, 788, 26}}},
        {"toolbar hidden", With(base, [](LayoutInput& in) { in.toolbarVisible = false; }),
         {{}, {}, {}, {}, status, RECT{0, 0, 790, 534}}},
        {"status line hidden", With(base, [](LayoutInput& in) { in.statusVisible = false; }),
         {RECT{2, 0, 748, 26}, RECT{750, 0, 786, 26}, label, combo, {}, RECT{0, 53, 790, 558}}},
        {"toolbar hidden in full screen without logo or combo",
         With(base, NothingAtTheTop),
         {{}, {}, {}, {}, status, RECT{0, 0, 790, 534}, RECT{750, 0, 768, 8}, RECT{731, 0, 749, 8},
          RECT{712, 0, 730, 8}}},
    };
    for (const Case& c : cases) Check(c);
}

}  // namespace
