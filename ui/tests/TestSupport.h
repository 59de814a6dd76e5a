// Helpers shared by the ui tests.
#pragma once

#include "UiLanguage.h"

#include <windows.h>

#include <string>
#include <vector>

// The UI language and screen resolution for one test, put back afterwards.
class UiSettings {
public:
    UiSettings(LANGID language, int dpi) : language_(GetUiLanguage()), dpi_(GetScreenDpi()) {
        SetUiLanguage(language);
        SetScreenDpi(dpi);
    }
    ~UiSettings() {
        SetUiLanguage(language_);
        SetScreenDpi(dpi_);
    }

private:
    LANGID language_;
    int dpi_;
};

// The narrow form of a wide text in the program's code page.
inline std::string Narrow(const wchar_t* text) {
    int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, &s[0], n, nullptr, nullptr);
    return s;
}

// The pixels of a bitmap as 32-bit values, to tell images apart.
inline std::vector<DWORD> Pixels(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !::GetObjectA(bitmap, sizeof info, &info)) return {};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(info.bmWidth * info.bmHeight);
    HDC dc = ::GetDC(nullptr);
    ::GetDIBits(dc, bitmap, 0, info.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    return pixels;
}
