// The process-wide user-interface language and screen resolution, and the loaders that look
// a resource up in that language first and then in whatever language the module has.
#pragma once

#include <windows.h>

#include <string>

class CBitmap;
class CPalette;

constexpr LANGID kLangEnglish = 1033;
constexpr LANGID kLangPolish = 1045;

// The UI language id; 0 until one is chosen.
LANGID GetUiLanguage();
void SetUiLanguage(LANGID language);
// "english"/"angielski" choose English, "polish"/"polski" Polish (any case), and the thread
// locale follows; any other or missing name takes the thread locale's language.
LANGID SetUiLanguageFromName(const char* name);

// Horizontal dots per inch of the desktop, measured once; SetScreenDpi replaces the
// measurement (tests, or a program that measured it itself).
int GetScreenDpi();
void SetScreenDpi(int dpi);
// The template of a dialog pair: the first for 120 dpi and more, the second below.
UINT PickTemplate(UINT largeTemplate, UINT smallTemplate);

// A resource of the program in the UI language, else in any language; null when missing.
HRSRC FindLangResource(const char* type, const char* name);
// A dialog template in the UI language, else in any language; null when missing.
const DLGTEMPLATE* LoadLangDialogTemplate(const char* name, DWORD* size = nullptr);

// An entry of the string table in the UI language (empty when the block is missing).
std::string LoadLangString(UINT id);

// A bitmap resource in the UI language as a device-dependent bitmap realised with its own
// palette. False leaves the bitmap empty.
bool LoadLangBitmap(CBitmap& bitmap, const char* name);
inline bool LoadLangBitmap(CBitmap& bitmap, UINT id) { return LoadLangBitmap(bitmap, MAKEINTRESOURCEA(id)); }

// Number of colour-table entries of a packed device-independent bitmap.
int DibColorCount(const BITMAPINFOHEADER& header);
// Makes a bitmap from a packed DIB of `size` bytes; with colours, the palette built from the
// colour table is given back in `palette` when asked for.
bool BitmapFromPackedDib(CBitmap& bitmap, const void* dib, DWORD size, CPalette* palette = nullptr);
