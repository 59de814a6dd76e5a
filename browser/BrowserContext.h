// What every browser window reads of the running program: the settings, the home folder and
// page, the address history, the icon and cursor, and the count of open windows. The
// application fills it at start-up; tests fill it themselves.
#pragma once

#include "BrowserSettings.h"

#include <windows.h>

#include <string>
#include <vector>

namespace browser {

class CServerSettings;

struct BrowserContext {
    CSettingsReader settings{std::string(), true};
    std::string title = kDefaultTitle;
    std::string homeFolder;
    std::string homePage;
    std::string programPath;  // the run file, whose archive holds the button images
    std::vector<std::string> history;  // newest first; kept for the free-typing address field
    HICON icon = nullptr;
    HCURSOR handCursor = nullptr;
    // Dialog units to pixels, measured on the splash window (null: taken as pixels).
    HWND dialogMetricsWindow = nullptr;
    // The engine's server values as the program holds them (build mode's F2 page edits them).
    CServerSettings* server = nullptr;
};

BrowserContext& Context();

// Open browser windows: raised by each window's constructor, lowered by its destructor; the
// last one to go posts the quit message.
int OpenWindowCount();

}  // namespace browser
