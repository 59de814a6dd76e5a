#include "WindowPlacement.h"

namespace browser {

namespace {

int Size(int fixed, SizeUnit unit, int area, const std::function<int(int)>& dlu) {
    switch (unit) {
    case SizeUnit::DialogUnits:
        return dlu ? dlu(fixed) : fixed;
    case SizeUnit::Percent:
        return area * fixed / 100;
    default:
        return fixed;
    }
}

void Sizes(const PlacementInput& in, int* w, int* h) {
    int W = in.workWidth ? in.workWidth : 800;
    int H = in.workHeight ? in.workHeight : 600;
    *w = Size(in.fixedX, in.typeX, W, in.dluToPixelsX);
    *h = Size(in.fixedY, in.typeY, H, in.dluToPixelsY);
    if (*w > W) *w = W;
    if (*h > H) *h = H;
}

RECT Centred(const PlacementInput& in, int w, int h) {
    int left = in.desktopWidth / 2 - w / 2;
    int top = in.desktopHeight / 2 - h / 2;
    return RECT{left, top, left + w, top + h};
}

}  // namespace

Placement PlaceMainWindow(const PlacementInput& in) {
    Placement p;
    if (in.titleBar) {
        p.add |= WS_CAPTION;
        if (in.minimize) p.add |= WS_MINIMIZEBOX; else p.remove |= WS_MINIMIZEBOX;
        if (in.maximize) p.add |= WS_MAXIMIZEBOX; else p.remove |= WS_MAXIMIZEBOX;
    } else {
        p.remove |= WS_CAPTION | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    }
    if (in.resizable) {
        p.add |= WS_THICKFRAME;
    } else {
        p.remove |= WS_THICKFRAME;
        if (!in.titleBar) p.add |= WS_BORDER;
    }
    int w = 0, h = 0;
    Sizes(in, &w, &h);
    if (w < 1) w = 500;
    if (h < 1) h = 400;
    p.widthBeforeFrame = w;
    p.heightBeforeFrame = h;
    int fx = in.resizable ? in.cxFrame : in.cxDlgFrame;
    int fy = in.resizable ? in.cyFrame : in.cyDlgFrame;
    w -= 2 * fx;
    h -= 2 * fy + (in.titleBar ? in.cyCaption : 0);
    p.rect = Centred(in, w, h);
    const WindowRect& s = in.stored;
    if (in.saveSize && in.resizable && s.stored && s.right > s.left && s.bottom > s.top) {
        p.rect = RECT{s.left, s.top, s.right - 2 * in.cxFrame,
                      s.bottom - 2 * in.cyFrame - (in.titleBar ? in.cyCaption : 0)};
    }
    return p;
}

Placement PlaceNewWindow(const PlacementInput& in) {
    Placement p;
    p.add = WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    int w = 0, h = 0;
    Sizes(in, &w, &h);
    p.widthBeforeFrame = w;
    p.heightBeforeFrame = h;
    w -= 2 * in.cxFrame;
    h -= 2 * in.cyFrame + in.cyCaption;
    p.rect = Centred(in, w, h);
    return p;
}

void MeasureScreen(PlacementInput* in, int desktopWidth, int desktopHeight) {
    RECT work{};
    if (::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        in->workWidth = work.right - work.left;
        in->workHeight = work.bottom - work.top;
    }
    in->desktopWidth = desktopWidth;
    in->desktopHeight = desktopHeight;
    in->cxFrame = ::GetSystemMetrics(SM_CXFRAME);
    in->cyFrame = ::GetSystemMetrics(SM_CYFRAME);
    in->cxDlgFrame = ::GetSystemMetrics(SM_CXDLGFRAME);
    in->cyDlgFrame = ::GetSystemMetrics(SM_CYDLGFRAME);
    in->cyCaption = ::GetSystemMetrics(SM_CYCAPTION);
}

void UseDialogUnitsOf(PlacementInput* in, HWND dialog) {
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
