// Where the parts of a browser window go: the toolbar with the animated logo, the window
// buttons of full screen, the address row, the browser control and the status line, worked
// out from the client size and the sizes of the controls that exist. A control that is absent
// (destroyed, or never made) comes in with size 0, so that nothing ever measures a window
// that is gone.
#pragma once

#include <windows.h>

namespace browser {

struct LayoutInput {
    int width = 0, height = 0;  // the client area
    bool fullScreen = false;
    bool toolbarVisible = true;  // the page may hide the toolbar and the status line
    bool statusVisible = true;
    int panelHeight = 0;  // the toolbar panel's height; 0 without a panel or without buttons
    SIZE animation{};     // the animated logo; 0 x 0 when absent
    SIZE windowButton{};  // the close button's size, which all three window buttons share
    SIZE label{};         // the "Address:" label; 0 x 0 when absent
    int comboHeight = 0;  // the address combo's height (closed); 0 when absent
    int statusHeight = 0;  // 0 when the status line is absent
    int scrollBarWidth = 0;  // of a vertical scroll bar
};

enum WindowButton { kCloseButton, kRestoreButton, kMinimizeButton };

struct LayoutRects {
    int toolbarHeight = 0;
    bool toolbarShown = false, animationShown = false, windowButtonsShown = false, addressShown = false,
         statusShown = false;
    // Rectangles in client coordinates (left, top, right, bottom).
    RECT toolbar{}, animation{}, label{}, combo{}, browser{}, status{};
    RECT windowButtons[3]{};  // close, restore, minimize
};

LayoutRects ComputeLayout(const LayoutInput& in);

}  // namespace browser
