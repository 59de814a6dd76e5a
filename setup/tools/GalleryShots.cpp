/*
 * Capture queues shots and arms a 600 ms thread timer; each TakeShot call saves the active window,
 * after its before callback, as g_outDir\name+g_suffix.bmp, posts a click on the shot's button and
 * rearms the timer while shots remain, so shots fire inside whatever modal loop runs next.
 */
#include "GalleryShots.h"

#include "WindowShot.h"

#include "Wnd.h"

#include <windows.h>

#include <cstdio>
#include <deque>

std::string g_outDir, g_suffix;
int g_failures = 0;

namespace {

struct Shot {
    std::string name;
    int button;
    std::function<void(HWND)> before;
};
std::deque<Shot> g_shots;

// Saves the active window (the modal step or dialog) and presses the shot's button.
void CALLBACK TakeShot(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (g_shots.empty()) return;
    // The shot is copied out before pop_front destroys it.
    Shot shot = g_shots.front();
    g_shots.pop_front();
    HWND h = ::GetActiveWindow();
    if (shot.before) shot.before(h);
    ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ::GdiFlush();
    ::Sleep(300);
    CWinApp::DrainMessages();
    std::string path = g_outDir + "\\" + shot.name + g_suffix + ".bmp";
    if (!SaveWindow(h, path)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failures;
    }
    ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(shot.button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(h, shot.button)));
    if (!g_shots.empty()) ::SetTimer(nullptr, 0, 600, &TakeShot);
}

}  // namespace

void Capture(const std::string& name, int button, std::function<void(HWND)> before) {
    g_shots.push_back({name, button, std::move(before)});
    // Only a shot entering an empty queue arms the timer, so one timer runs at a time.
    if (g_shots.size() == 1) ::SetTimer(nullptr, 0, 600, &TakeShot);
}
