/*
 * Copies the window's screen rectangle into a memory bitmap, reads it back as 24-bit rows and
 * writes them after a file header and an info header into a .bmp file. All GDI objects are
 * released before the file is opened, so a failed fopen only returns false.
 */
#include "WindowShot.h"

#include <cstdio>
#include <vector>

bool SaveWindow(HWND hwnd, const std::string& path) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(mem, canvas);
    ::BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(mem, old);

    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // Each row is padded to a multiple of four bytes: for w = 5, 15 bytes round up to a stride of
    // 16.
    int stride = (w * 3 + 3) & ~3;
    std::vector<BYTE> bits(stride * h);
    ::GetDIBits(mem, canvas, 0, h, bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(bits.size());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(&file, sizeof file, 1, f);
    std::fwrite(&info, sizeof info, 1, f);
    std::fwrite(bits.data(), bits.size(), 1, f);
    return std::fclose(f) == 0;
}
