// Drives a running Packwright.exe from another process as a user would, for the end-to-end
// test and the README's run command:
//   wizard_driver build <seconds> [picture.bmp]
//     opens the first recent project (the Projects page's recent menu), builds the first recent
//     run file and the first recent setup package through the Build page's recent menus, saves
//     a picture of the wizard when asked, and closes the wizard with its Close button.
// Exit 0 when every step was taken and the wizard ended; 1 with the failed step on stderr.
#include "ScopedWin.h"
#include "WindowShot.h"

#include <windows.h>
#include <commctrl.h>
#include <psapi.h>
#include <prsht.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Ids the wizard's pages answer to (its resource header has them all).
const UINT kRecentFirst = 10000, kRecentSecond = 10020, kCloseButton = 1101;
const int kProjectsPage = 0, kBuildPage = 9;

struct Found {
    HWND window = nullptr;
};

// Whether the window belongs to a running Packwright.exe. Other programs of the system show
// dialogs with the same name in their captions (the browser's message boxes and about box), and
// the tests of one run share a desktop, so the caption alone can name another program's dialog.
bool IsWizardProcess(HWND hwnd) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
    if (!process) return false;
    char path[MAX_PATH] = {};
    const bool named = ::GetProcessImageFileNameA(process.get(), path, sizeof path) != 0;
    const char* name = std::strrchr(path, '\\');
    return named && ::lstrcmpiA(name ? name + 1 : path, "Packwright.exe") == 0;
}

BOOL CALLBACK FindWizard(HWND hwnd, LPARAM found) {
    char title[256] = {};
    ::GetWindowTextA(hwnd, title, sizeof title);
    char cls[32] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    // The sheet's caption is the wizard's name in either language, with the project after it.
    if (std::string(cls) == "#32770" && ::IsWindowVisible(hwnd) && (std::strstr(title, "Quillmarsh") != nullptr) &&
        IsWizardProcess(hwnd)) {
        reinterpret_cast<Found*>(found)->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

int Fail(const char* step) {
    std::fprintf(stderr, "wizard_driver: %s\n", step);
    return 1;
}

// Sends a command to a page and waits for its handler (a whole build) to return.
bool Command(HWND page, UINT id, DWORD ms) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutA(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0, SMTO_NORMAL, ms, &result) != 0;
}

std::string Caption(HWND hwnd) {
    char text[512] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) != "build") {
        std::fprintf(stderr, "usage: wizard_driver build <seconds> [picture.bmp]\n");
        return 2;
    }
    DWORD ms = static_cast<DWORD>(std::atoi(argv[2])) * 1000;
    Found found;
    for (DWORD waited = 0; !found.window && waited < ms; waited += 200) {
        ::EnumWindows(&FindWizard, reinterpret_cast<LPARAM>(&found));
        if (!found.window) ::Sleep(200);
    }
    HWND sheet = found.window;
    if (!sheet) return Fail("no wizard window appeared");

    HWND projects = reinterpret_cast<HWND>(::SendMessageA(sheet, PSM_INDEXTOHWND, kProjectsPage, 0));
    if (!projects || !Command(projects, kRecentFirst, ms)) return Fail("the recent project could not be opened");
    std::string caption = Caption(sheet);
    if (caption.find(".wiz") == std::string::npos) return Fail(("no project in the caption: " + caption).c_str());
    std::printf("opened: %s\n", caption.c_str());

    ::SendMessageA(sheet, PSM_SETCURSEL, kBuildPage, 0);
    HWND build = reinterpret_cast<HWND>(::SendMessageA(sheet, PSM_INDEXTOHWND, kBuildPage, 0));
    if (!build) return Fail("no Build page");
    if (!Command(build, kRecentFirst, ms)) return Fail("the run file build did not end in time");
    std::printf("run file built\n");
    if (!Command(build, kRecentSecond, ms)) return Fail("the setup package build did not end in time");
    std::printf("setup package built\n");
    if (argc > 3) {
        ::SetForegroundWindow(sheet);
        ::RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::Sleep(500);
        if (!SaveWindow(sheet, argv[3])) return Fail("the picture could not be saved");
    }

    DWORD pid = 0;
    ::GetWindowThreadProcessId(sheet, &pid);
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    ::PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(kCloseButton, BN_CLICKED), 0);
    DWORD ended = process ? ::WaitForSingleObject(process, ms) : WAIT_FAILED;
    if (process) ::CloseHandle(process);
    if (ended != WAIT_OBJECT_0) return Fail("the wizard did not close");
    std::printf("wizard closed\n");
    return 0;
}
