// Pictures for the galleries of Setup and Uninstall: each window that becomes active next is
// saved as a .bmp file and closed by pressing one of its buttons.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// Where the pictures go and the suffix of their names (language and resolution).
extern std::string g_outDir, g_suffix;
// Pictures that could not be written.
extern int g_failures;

// The next window that becomes active is saved under name and closed by pressing button;
// before is given the window first (to fill it as a user's work would).
void Capture(const std::string& name, int button, std::function<void(HWND)> before = nullptr);
