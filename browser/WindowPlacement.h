// Where a browser window goes and how it is framed: the styles added to and removed from the
// template's, and its rectangle in pixels, from the window settings.
#pragma once

#include "BrowserSettings.h"

#include <windows.h>

#include <functional>

namespace browser {

struct PlacementInput {
    bool titleBar = true, minimize = true, maximize = true, resizable = true, saveSize = true;
    int fixedX = 640, fixedY = 480;
    SizeUnit typeX = SizeUnit::Pixels, typeY = SizeUnit::Pixels;
    WindowRect stored;        // "WindowPos"
    int workWidth = 0, workHeight = 0;      // the work area (0 counts as 800 x 600)
    // Where the work area starts: a stored rectangle is in its coordinates, as the window's
    // normal position (GetWindowPlacement) gives it.
    int workLeft = 0, workTop = 0;
    int desktopWidth = 0, desktopHeight = 0;  // where the window is centred
    // Dialog units to pixels (MapDialogRect of the splash); null takes units as pixels.
    std::function<int(int)> dluToPixelsX, dluToPixelsY;
    // System metrics: frame of a resizable and of a fixed window, caption height.
    int cxFrame = 4, cyFrame = 4, cxDlgFrame = 3, cyDlgFrame = 3, cyCaption = 18;
};

struct Placement {
    DWORD add = 0, remove = 0;
    // The window, frame included, in screen pixels: where it is moved once it is made, so that
    // the rectangle a closing window stores brings it back to the pixel.
    RECT window{};
    // Its client area by the frame metrics: what the dialog template gets (its x and y place
    // the client area).
    RECT rect{};
    int widthBeforeFrame = 0, heightBeforeFrame = 0;
};

// The first window of a start (frame by the settings, stored rectangle honoured).
Placement PlaceMainWindow(const PlacementInput& in);
// A window a page opens: always resizable with a caption, sizes below 1 kept, centred.
Placement PlaceNewWindow(const PlacementInput& in);

// Fills the metrics, work area and desktop size of this machine.
void MeasureScreen(PlacementInput* in, int desktopWidth, int desktopHeight);
// A rectangle in screen coordinates as the work area's coordinates, those of a window's
// normal position.
RECT ScreenToWorkArea(const RECT& screen);
// Dialog units measured on a dialog window (MapDialogRect).
void UseDialogUnitsOf(PlacementInput* in, HWND dialog);

}  // namespace browser
