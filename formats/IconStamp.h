// Putting an icon file's images into a program file's icon resources: the wizard stamps the
// author's icon into the run file's head, and Setup stamps the chosen icon into the installed
// program file. Both go through StampIcon, so a program stamped by either looks the same.
//
// The icon file is read and checked whole before the program file is touched: a damaged or
// foreign file changes nothing. The images go in as icon images first id, first id + 1 and
// first id + 2 (the last image of the file repeated when it has fewer), in the language of the
// program's own icon images, so that they replace those images instead of being added beside
// them; the group icons that show those images are described anew to match.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// One image of an icon file, with the directory values that describe it.
struct IcoImage {
    BYTE width = 0;
    BYTE height = 0;
    BYTE colorCount = 0;
    WORD planes = 0;
    WORD bitCount = 0;
    std::vector<BYTE> data;  // the image as the file holds it (a DIB or a PNG stream)
};

// Largest image count an icon file may declare; real icons hold a few dozen at most.
constexpr WORD kMaxIcoImages = 256;
// Largest single image accepted (a 256 x 256 image of 32 bits with its mask is about 270 KB).
constexpr DWORD kMaxIcoImageBytes = 4u * 1024 * 1024;
// How many icon images a stamp writes.
constexpr int kStampedImages = 3;

// Parses an icon file held in memory. False with the reason when the header, the count, an
// entry's size or offset, or an image's own header does not hold.
bool ParseIco(const BYTE* data, size_t size, std::vector<IcoImage>& images, std::string& reason);
bool ReadIcoFile(const std::string& path, std::vector<IcoImage>& images, std::string& reason);

// The resource-update functions to use: the system's, or the same three taken from a library
// that supplies them where the system lacks them.
struct ResourceUpdateApi {
    HANDLE(WINAPI* begin)(LPCWSTR, BOOL) = nullptr;
    BOOL(WINAPI* update)(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD) = nullptr;
    BOOL(WINAPI* end)(HANDLE, BOOL) = nullptr;
    static ResourceUpdateApi System();
};

// Stamps the icon file's images into the program file (ANSI path). False with the reason on
// any failure, the program file then left as it was.
bool StampIcon(const std::string& programPath, const std::string& icoPath, std::string& reason,
               const ResourceUpdateApi& api = ResourceUpdateApi::System(), WORD firstId = 1);
