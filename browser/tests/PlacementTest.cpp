// The frame and the rectangle of browser windows from the window settings.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

using namespace browser;

namespace {

// A 1024 by 740 work area inside a 1024 by 768 desktop, a resizable frame of 4, a dialog frame of
// 3 and a caption of 18.
PlacementInput Screen() {
    PlacementInput in;
    in.workWidth = 1024;
    in.workHeight = 740;
    in.desktopWidth = 1024;
    in.desktopHeight = 768;
    in.cxFrame = in.cyFrame = 4;
    in.cxDlgFrame = in.cyDlgFrame = 3;
    in.cyCaption = 18;
    return in;
}

TEST(Placement, SizesComeFromTheUnitsAndAreBoundedByTheWorkArea) {
    struct Case {
        int fixedX;
        SizeUnit unit;
        int width;  // before the frame is taken off
    };
    // 50 percent of the work width 1024 is 512. A size of 0 or -3 falls back to 500. 5000 pixels
    // and 200 percent are both capped at 1024. 100 dialog units become 150 through the conversion
    // below. The client width is then 8 less in each case.
    for (const Case& c : {Case{640, SizeUnit::Pixels, 640}, Case{50, SizeUnit::Percent, 512},
                          Case{0, SizeUnit::Pixels, 500}, Case{-3, SizeUnit::Pixels, 500},
                          Case{5000, SizeUnit::Pixels, 1024}, Case{200, SizeUnit::Percent, 1024},
                          Case{100, SizeUnit::DialogUnits, 150}}) {
        PlacementInput in = Screen();
        in.fixedX = c.fixedX;
        in.typeX = c.unit;
        // The caller supplies the dialog-unit conversion; the fixed factor of 3/2 makes the
        // expected 150 exact.
        in.dluToPixelsX = [](int v) { return v * 3 / 2; };
        Placement p = PlaceMainWindow(in);
        EXPECT_EQ(p.widthBeforeFrame, c.width) << c.fixedX;
        EXPECT_EQ(p.rect.right - p.rect.left, c.width - 8) << "twice the resizable frame";
    }
    // With no work area, 100 percent in both directions gives 800 by 600 and not zero.
    PlacementInput noArea = Screen();
    noArea.workWidth = noArea.workHeight = 0;
    noArea.fixedX = 100;
    noArea.typeX = SizeUnit::Percent;
    noArea.fixedY = 100;
    noArea.typeY = SizeUnit::Percent;
    Placement p = PlaceMainWindow(noArea);
    EXPECT_EQ(p.widthBeforeFrame, 800);
    EXPECT_EQ(p.heightBeforeFrame, 600);
}

TEST(Placement, FrameStylesFollowTheSettings) {
    struct Case {
        bool titleBar, minimize, maximize, resizable;
        DWORD add, remove;
        int frameWidth, frameHeight;  // taken off the size
    };
    // Unset sizes give 640 by 480. A resizable frame takes 4 per side, 8 in all, plus the caption
    // for 26 in height. A fixed frame with a caption takes 3 per side, so 6 wide and 24 high.
    // Without a title bar only WS_BORDER is added, taking 6 each way.
    const Case cases[] = {
        {true, true, true, true, WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, 0, 8, 26},
        {true, false, false, true, WS_CAPTION | WS_THICKFRAME, WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 8, 26},
        {false, true, true, false, WS_BORDER, WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME, 6, 6},
        {true, true, false, false, WS_CAPTION | WS_MINIMIZEBOX, WS_MAXIMIZEBOX | WS_THICKFRAME, 6, 24},
    };
    for (const Case& c : cases) {
        PlacementInput in = Screen();
        in.titleBar = c.titleBar;
        in.minimize = c.minimize;
        in.maximize = c.maximize;
        in.resizable = c.resizable;
        Placement p = PlaceMainWindow(in);
        EXPECT_EQ(p.add, c.add);
        EXPECT_EQ(p.remove, c.remove);
        EXPECT_EQ(p.rect.right - p.rect.left, 640 - c.frameWidth);
        EXPECT_EQ(p.rect.bottom - p.rect.top, 480 - c.frameHeight);
        // The window, frame and caption included, is centred; the client area lies inside it.
        EXPECT_EQ(p.window.left, 512 - 320);
        EXPECT_EQ(p.window.top, 384 - 240);
        EXPECT_EQ(p.window.right, 512 + 320);
        EXPECT_EQ(p.window.bottom, 384 + 240);
        // The client area is inset by one frame width on each side: 4 when resizable, 3 otherwise.
        EXPECT_EQ(p.rect.left - p.window.left, c.frameWidth / 2);
        EXPECT_EQ(p.window.bottom - p.rect.bottom, c.frameWidth / 2);
    }
}

TEST(Placement, AStoredRectangleIsUsedOnlyWhenItIsOne) {
    struct Case {
        WindowRect stored;
        bool saveSize, resizable, used;
    };
    // The second and third rows are refused because the right edge 5 lies left of 10 and the
    // bottom equals the top. The fourth and fifth are refused because size saving or resizing is
    // off. The last has no stored rectangle.
    const Case cases[] = {
        {{true, 10, 20, 500, 400}, true, true, true},
        {{true, 10, 10, 5, 400}, true, true, false},
        {{true, 10, 10, 500, 10}, true, true, false},
        {{true, 10, 20, 500, 400}, false, true, false},
        {{true, 10, 20, 500, 400}, true, false, false},
        {{false, 0, 0, 0, 0}, true, true, false},
    };
    for (const Case& c : cases) {
        PlacementInput in = Screen();
        in.stored = c.stored;
        in.saveSize = c.saveSize;
        in.resizable = c.resizable;
        Placement p = PlaceMainWindow(in);
        if (c.used) {
            // The stored rectangle is the window's: it comes back as it was, the client area
            // inside its frame and caption.
            EXPECT_EQ(p.window.left, 10);
            EXPECT_EQ(p.window.top, 20);
            EXPECT_EQ(p.window.right, 500);
            EXPECT_EQ(p.window.bottom, 400);
            EXPECT_EQ(p.rect.left, 10 + 4);
            // The top adds the frame 4 and the caption 18 to the stored 20.
            EXPECT_EQ(p.rect.top, 20 + 4 + 18);
            EXPECT_EQ(p.rect.right, 500 - 4);
            EXPECT_EQ(p.rect.bottom, 400 - 4);
        } else {
            EXPECT_EQ(p.window.left, 512 - 320);
        }
    }
    // Stored in the work area's coordinates: a work area that does not start at the screen's
    // corner moves it by as much.
    PlacementInput shifted = Screen();
    shifted.stored = {true, 10, 20, 500, 400};
    shifted.workLeft = 0;
    shifted.workTop = 28;
    // With workTop 28, the stored top 20 lands at 48 and the bottom 400 at 428.
    Placement p = PlaceMainWindow(shifted);
    EXPECT_EQ(p.window.top, 48);
    EXPECT_EQ(p.window.bottom, 428);
}

TEST(Placement, AWindowOpenedByAPageIsAlwaysFramedAndKeepsSmallSizes) {
    PlacementInput in = Screen();
    in.titleBar = false;
    in.resizable = false;
    in.fixedX = 0;
    in.fixedY = 300;
    // Caption, thick frame and both boxes are added even though the settings ask for neither title
    // bar nor resizing. A width of 0 stays 0, and the height of 300 loses the frame 8 and the
    // caption 18.
    Placement p = PlaceNewWindow(in);
    EXPECT_EQ(p.add, DWORD(WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_EQ(p.remove, 0u);
    EXPECT_EQ(p.widthBeforeFrame, 0) << "no replacement of sizes below 1";
    EXPECT_EQ(p.rect.bottom - p.rect.top, 300 - 8 - 18);
    // The 300-tall window is centred on the desktop's middle of 384, so it runs from 234 to 534.
    EXPECT_EQ(p.window.top, 384 - 150) << "the window, caption included, is centred";
    EXPECT_EQ(p.window.bottom, 384 + 150);
}

}  // namespace
