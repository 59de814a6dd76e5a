/*
 * Works out a browser window's style changes and its rectangles from a PlacementInput. Size
 * converts each configured size by its unit, Sizes clamps the result to the work area, Centred
 * centres it on the desktop, and ClientOf subtracts the frame and caption. MeasureScreen and
 * UseDialogUnitsOf fill the input from the system, and must run before PlaceMainWindow or
 * PlaceNewWindow reads it.
 */
#include "WindowPlacement.h"

namespace browser {

namespace {

int Size(int fixed, SizeUnit unit, int area, const std::function<int(int)>& dlu) {
    switch (unit) {
    case SizeUnit::DialogUnits:
        return dlu ? dlu(fixed) : fixed;
    case SizeUnit::Percent:
        // For example, 50 percent of 1024 gives 512.
        return area * fixed / 100;
    default:
        return fixed;
    }
}

void Sizes(const PlacementInput& in, int* w, int* h) {
    // A zero work area counts as 800 x 600.
    int W = in.workWidth ? in.workWidth : 800;
    int H = in.workHeight ? in.workHeight : 600;
    *w = Size(in.fixedX, in.typeX, W, in.dluToPixelsX);
    *h = Size(in.fixedY, in.typeY, H, in.dluToPixelsY);
    // For example, 120 percent of an 800-wide work area gives 960, which is clamped to 800.
    if (*w > W) *w = W;
    if (*h > H) *h = H;
}

RECT Centred(const PlacementInput& in, int w, int h) {
    // For example, a desktop 1024 wide and a window 640 wide give left 192.
    int left = in.desktopWidth / 2 - w / 2;
    int top = in.desktopHeight / 2 - h / 2;
    return RECT{left, top, left + w, top + h};
}

// The client area of a window with frames fx, fy and the caption's height.
RECT ClientOf(const RECT& window, int fx, int fy, int caption) {
    return RECT{window.left + fx, window.top + fy + caption, window.right - fx, window.bottom - fy};
}

}  // namespace

Placement PlaceMainWindow(const PlacementInput& in) {
    Placement p;
    if (in.titleBar) {
        p.add |= WS_CAPTION;
        // The minimize and maximize boxes are set only together with a caption; without one all
        // three are removed.
        if (in.minimize) p.add |= WS_MINIMIZEBOX; else p.remove |= WS_MINIMIZEBOX;
        if (in.maximize) p.add |= WS_MAXIMIZEBOX; else p.remove |= WS_MAXIMIZEBOX;
    } else {
        p.remove |= WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    }
    if (in.resizable) {
        p.add |= WS_THICKFRAME;
    } else {
        p.remove |= WS_THICKFRAME;
        // A fixed window without a title bar gets a thin border.
        if (!in.titleBar) p.add |= WS_BORDER;
    }
    int w = 0, h = 0;
    Sizes(in, &w, &h);
    // Sizes below 1 fall back to 500 x 400 here only; PlaceNewWindow keeps them.
    if (w < 1) w = 500;
    if (h < 1) h = 400;
    p.widthBeforeFrame = w;
    p.heightBeforeFrame = h;
    // The window is centred, frame and caption included; a stored rectangle is the window's
    // own (what closing stores), taken as it stands.
    p.window = Centred(in, w, h);
    const WindowRect& s = in.stored;
    // The stored rectangle is in work-area coordinates, so it is shifted by the work area's
    // origin. For example, with the work area starting at top 30, a stored top of 10 gives 40.
    if (in.saveSize && in.resizable && s.stored && s.right > s.left && s.bottom > s.top)
        p.window = RECT{s.left + in.workLeft, s.top + in.workTop, s.right + in.workLeft, s.bottom + in.workTop};
    int fx = in.resizable ? in.cxFrame : in.cxDlgFrame;
    int fy = in.resizable ? in.cyFrame : in.cyDlgFrame;
    p.rect = ClientOf(p.window, fx, fy, in.titleBar ? in.cyCaption : 0);
    return p;
}

Placement PlaceNewWindow(const PlacementInput& in) {
    Placement p;
    p.add = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    int w = 0, h = 0;
    Sizes(in, &w, &h);
    p.widthBeforeFrame = w;
    p.heightBeforeFrame = h;
    p.window = Centred(in, w, h);
    p.rect = ClientOf(p.window, in.cxFrame, in.cyFrame, in.cyCaption);
    return p;
}

void MeasureScreen(PlacementInput* in, int desktopWidth, int desktopHeight) {
    RECT work{};
    // If the query fails, the work-area fields keep their previous values.
    if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        in->workWidth = work.right - work.left;
        in->workHeight = work.bottom - work.top;
        in->workLeft = work.left;
        in->workTop = work.top;
    }
    in->desktopWidth = desktopWidth;
    in->desktopHeight = desktopHeight;
    in->cxFrame = ::GetSystemMetrics(SM_CXFRAME);
    in->cyFrame = ::GetSystemMetrics(SM_CYFRAME);
    in->cxDlgFrame = ::GetSystemMetrics(SM_CXDLGFRAME);
    in->cyDlgFrame = ::GetSystemMetrics(SM_CYDLGFRAME);
    in->cyCaption = ::GetSystemMetrics(SM_CYCAPTION);
}

RECT ScreenToWorkArea(const RECT& screen) {
    RECT work{};
    // This undoes the shift applied to a stored rectangle. If the work area cannot be read, the
    // rectangle is returned unchanged.
    if (!::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) return screen;
    return RECT{screen.left - work.left, screen.top - work.top, screen.right - work.left, screen.bottom - work.top};
}

void UseDialogUnitsOf(PlacementInput* in, HWND dialog) {
    // The lambdas capture the handle by value, so the dialog must still exist when a size is
    // converted.
    in->dluToPixelsX = [dialog](int v) {
        RECT r{0, 0, v, 0};
        ::MapDialogRect(dialog, &r);
        return static_cast<int>(r.right);
    };
    in->dluToPixelsY = [dialog](int v) {
        RECT r{0, 0, 0, v};
        ::MapDialogRect(dialog, &r);
        return static_cast<int>(r.bottom);
    };
}

}  // namespace browser
