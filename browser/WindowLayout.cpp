#include "WindowLayout.h"

#include <algorithm>

namespace browser {

namespace {

RECT At(int x, int y, int w, int h) { return RECT{x, y, x + std::max(0, w), y + std::max(0, h)}; }

}  // namespace

LayoutRects ComputeLayout(const LayoutInput& in) {
    LayoutRects out;
    const int W = in.width, H = in.height;
    const SIZE A = in.animation, B = in.windowButton;
    const bool panel = in.panelHeight > 0;
    const int T = panel && in.toolbarVisible ? std::max<int>(A.cy, in.panelHeight) : 0;
    out.toolbarHeight = T;

    if (in.toolbarVisible) {
        out.toolbarShown = panel;
        int width = in.fullScreen ? W - A.cx - B.cx - 12 : W - A.cx - 8;
        out.toolbar = At(2, 0, width, T);
        out.animationShown = T > 0 && A.cx > 0;
        out.animation = At(W - A.cx - 4 - (in.fullScreen ? B.cx : 0), (T - A.cy) / 2, A.cx, A.cy);
        // A column at the right edge, beside the logo.
        int x = W - B.cx - 2;
        for (int i = 0; i < 3; ++i) out.windowButtons[i] = At(x, i * (B.cy + 1), B.cx, B.cy);
    } else {
        // A row at the top right, right to left close, restore, minimize; room is left for the
        // page's scroll bar when nothing else stands at the top.
        bool room = A.cx == 0 && in.comboHeight == 0;
        int x = W - 2 - (room ? in.scrollBarWidth : 0);
        for (int i = 0; i < 3; ++i) {
            x -= B.cx;
            out.windowButtons[i] = At(x, 0, B.cx, B.cy);
            x -= 1;
        }
    }
    out.windowButtonsShown = in.fullScreen;

    // The address row lies directly under the toolbar; a hidden toolbar takes it along.
    int C = 0;
    if (in.toolbarVisible && in.comboHeight > 0) {
        out.addressShown = true;
        int labelTop = T + std::max(0, (in.comboHeight - static_cast<int>(in.label.cy)) / 2);
        out.label = At(4, labelTop, in.label.cx, in.label.cy);
        int width = W - in.label.cx - 8 - (panel ? 0 : A.cx);
        out.combo = At(in.label.cx + 6, T, width, in.comboHeight);
        C = in.comboHeight + T;
    } else if (in.toolbarVisible) {
        C = T;
    }
    if (C) C += 2;

    out.statusShown = in.statusVisible && in.statusHeight > 0;
    const int S = out.statusShown ? in.statusHeight : 0;
    int bottom = H - S - (out.statusShown ? 4 : 0);
    out.browser = RECT{0, C, W, std::max(C, bottom)};
    if (out.statusShown) out.status = At(0, H - S - 2, W, S);
    return out;
}

}  // namespace browser
