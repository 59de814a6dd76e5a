// Pictures of windows for the screenshot galleries.
#pragma once

#include <windows.h>

#include <string>

// Copies the window, frame included, from the screen into a 24-bit .bmp file.
bool SaveWindow(HWND hwnd, const std::string& path);
