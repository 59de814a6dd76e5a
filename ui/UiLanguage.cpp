/*
 * Keeps the process-wide UI language and a cached screen resolution, and loads dialogs, strings
 * and bitmaps from the application's resource module, trying the UI language first and then the
 * ordinary lookup. Every loader goes through Module(), so all resources come from the
 * application's resource handle. Strings are read straight out of their sixteen-entry table
 * blocks. Bitmaps are checked against their resource size, then made into device-dependent bitmaps
 * on the screen's device context with a palette built from their colour table. Every lookup reads
 * the language when it is called, so a change affects only later loads.
 */
#include "UiLanguage.h"

#include "Controls.h"
#include "ScopedWin.h"

#include <vector>

namespace {

LANGID g_uiLanguage = 0;
// 0 marks the resolution as unmeasured, so SetScreenDpi(0) makes the next GetScreenDpi measure it
// again.
int g_screenDpi = 0;

HMODULE Module() { return CWinApp::ResourceHandle(); }

}  // namespace

LANGID GetUiLanguage() { return g_uiLanguage; }

void SetUiLanguage(LANGID language) { g_uiLanguage = language; }

LANGID SetUiLanguageFromName(const char* name) {
    LANGID chosen = 0;
    // Both the English and the Polish spelling of each language are accepted, in any case; a null
    // name falls through to the thread locale.
    if (name && (::lstrcmpiA(name, "english") == 0 || ::lstrcmpiA(name, "angielski") == 0)) {
        chosen = kLangEnglish;
    } else if (name && (::lstrcmpiA(name, "polish") == 0 || ::lstrcmpiA(name, "polski") == 0)) {
        chosen = kLangPolish;
    }
    // Only a recognised name changes the thread locale; otherwise the thread's current language is
    // adopted as it is.
    if (chosen) {
        ::SetThreadLocale(MAKELCID(chosen, SORT_DEFAULT));
    } else {
        chosen = LANGIDFROMLCID(::GetThreadLocale());
    }
    g_uiLanguage = chosen;
    return chosen;
}

int GetScreenDpi() {
    if (g_screenDpi == 0) {
        ScopedGetDC dc(::GetDesktopWindow());
        // Measured once on the desktop window's DC; when no DC is obtained, 96 is assumed and
        // cached.
        g_screenDpi = dc.get() ? ::GetDeviceCaps(dc, LOGPIXELSX) : 96;
    }
    return g_screenDpi;
}

void SetScreenDpi(int dpi) { g_screenDpi = dpi; }

UINT PickTemplate(UINT largeTemplate, UINT smallTemplate) {
    // Example: at 96 dpi the small template is picked; at 120 or 144 the large one.
    return GetScreenDpi() >= 120 ? largeTemplate : smallTemplate;
}

HRSRC FindLangResource(const char* type, const char* name) {
    // FindResourceExA takes the type before the name, FindResourceA the name before the type; the
    // second call lets the system choose any language the module holds.
    HRSRC res = ::FindResourceExA(Module(), type, name, g_uiLanguage);
    if (!res) res = ::FindResourceA(Module(), name, type);
    return res;
}

const DLGTEMPLATE* LoadLangDialogTemplate(const char* name, DWORD* size) {
    HRSRC res = FindLangResource(MAKEINTRESOURCEA(5) /* RT_DIALOG */, name);
    HGLOBAL data = res ? ::LoadResource(Module(), res) : nullptr;
    if (!data) return nullptr;
    // size is written only on success, and only when the caller asks for it.
    if (size) *size = ::SizeofResource(Module(), res);
    return static_cast<const DLGTEMPLATE*>(::LockResource(data));
}

namespace {

// Entry `index` of a string table block; empty when the block does not hold it.
std::string StringFromBlock(HRSRC res, UINT index) {
    HGLOBAL data = res ? ::LoadResource(Module(), res) : nullptr;
    const WCHAR* p = data ? static_cast<const WCHAR*>(::LockResource(data)) : nullptr;
    if (!p) return std::string();
    // The block holds 16 entries, each a length followed by that many UTF-16 characters.
    const WCHAR* end = p + ::SizeofResource(Module(), res) / sizeof(WCHAR);
    // Skips the earlier entries: each takes its length word plus that many characters, so an empty
    // entry takes a single WCHAR. The end checks stop a malformed block from walking past the
    // resource.
    for (UINT i = 0; i < index; ++i) {
        if (p >= end) return std::string();
        p += 1 + *p;
    }
    if (p >= end) return std::string();
    int length = *p++;
    // A zero length means the entry is absent; the second test refuses an entry that would run
    // past the block.
    if (length == 0 || p + length > end) return std::string();
    // The first call sizes the result and the second fills it; characters go through the system
    // ANSI code page.
    int n = ::WideCharToMultiByte(CP_ACP, 0, p, length, nullptr, 0, nullptr, nullptr);
    std::string text(n, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, p, length, &text[0], n, nullptr, nullptr);
    return text;
}

}  // namespace

std::string LoadLangString(UINT id) {
    // String ids come sixteen to a block, and blocks are numbered from 1: id 1115 lies in block 70
    // (1115 >> 4 = 69, plus 1), at entry 11 (1115 & 15).
    const char* block = MAKEINTRESOURCEA((id >> 4) + 1);
    const char* type = MAKEINTRESOURCEA(6);  // RT_STRING
    HRSRC own = ::FindResourceExA(Module(), type, block, g_uiLanguage);
    std::string text = StringFromBlock(own, id & 15);
    // A block of the UI language that lacks this entry does not hide the entry of the
    // ordinary lookup: an untranslated string is better shown in English than not at all.
    if (text.empty()) {
        HRSRC any = ::FindResourceA(Module(), block, type);
        // An entry that is present but empty also falls back here; skipping a block that was
        // already read avoids decoding it twice.
        if (any && any != own) text = StringFromBlock(any, id & 15);
    }
    return text;
}

int DibColorCount(const BITMAPINFOHEADER& header) {
    // An explicit biClrUsed wins; otherwise a bitmap of up to 8 bits per pixel has the full table
    // (4 bits gives 16 entries), and deeper bitmaps have none.
    if (header.biClrUsed != 0) return static_cast<int>(header.biClrUsed);
    if (header.biBitCount <= 8) return 1 << header.biBitCount;
    return 0;
}

bool BitmapFromPackedDib(CBitmap& bitmap, const void* dib, DWORD size, CPalette* paletteOut) {
    // Cleared first, so every false return leaves the bitmap empty.
    bitmap.DeleteObject();
    const auto* header = static_cast<const BITMAPINFOHEADER*>(dib);
    if (!dib || size < sizeof(BITMAPINFOHEADER) || header->biSize < sizeof(BITMAPINFOHEADER) || header->biSize > size)
        return false;
    int colors = DibColorCount(*header);
    // Refuses tables of more than 256 entries, and a biClrUsed so large that the cast to int makes
    // it negative.
    if (colors < 0 || colors > 256) return false;
    // Three colour masks follow a plain header of a bit-field bitmap.
    DWORD masks = (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER)) ? 12 : 0;
    // Example: an 8-bit bitmap with a 40-byte header and biClrUsed 0 has its pixels at 40 + 256 *
    // 4 = 1064.
    DWORD bitsOffset = header->biSize + masks + colors * sizeof(RGBQUAD);
    if (bitsOffset >= size) return false;
    // The pixels must all be there: a bitmap resource cut short would be read past its end.
    unsigned long long need = 0;
    if (header->biCompression == BI_RGB || header->biCompression == BI_BITFIELDS) {
        if (header->biWidth <= 0) return false;
        // Rows are padded to 4 bytes: 10 pixels at 24 bits need (240 + 31) / 32 * 4 = 32 bytes a
        // row. A negative height only marks a top-down bitmap.
        unsigned long long stride =
            (static_cast<unsigned long long>(header->biWidth) * header->biBitCount + 31) / 32 * 4;
        long long height = header->biHeight;
        need = stride * static_cast<unsigned long long>(height < 0 ? -height : height);
    } else {
        need = header->biSizeImage;  // compressed rows: the size the header states
    }
    // A need of 0 refuses empty images, and compressed bitmaps whose header leaves biSizeImage at
    // 0. size - bitsOffset cannot wrap around because bitsOffset < size was checked above.
    if (need == 0 || need > size - bitsOffset) return false;
    const auto* table = reinterpret_cast<const RGBQUAD*>(static_cast<const BYTE*>(dib) + header->biSize + masks);

    // The palette only serves the conversion unless the caller keeps it.
    CPalette local;
    // Builds into the caller's palette when one is given, else into a local one that is destroyed
    // on return.
    CPalette& palette = paletteOut ? *paletteOut : local;
    palette.DeleteObject();
    if (colors > 0) {
        std::vector<BYTE> buf(sizeof(LOGPALETTE) + colors * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(buf.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = static_cast<WORD>(colors);
        for (int i = 0; i < colors; ++i)
            logical->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
        palette.CreatePalette(logical);
    }

    ScopedGetDC screen(nullptr);
    HPALETTE old = nullptr;
    // Selecting and realising the palette on the screen DC lets CreateDIBitmap map the colours
    // through it; the previous palette is restored before either return.
    if (palette.GetSafeHandle()) {
        old = ::SelectPalette(screen, palette, FALSE);
        ::RealizePalette(screen);
    }
    HBITMAP made = ::CreateDIBitmap(screen, header, CBM_INIT, static_cast<const BYTE*>(dib) + bitsOffset,
                                    reinterpret_cast<const BITMAPINFO*>(header), DIB_RGB_COLORS);
    if (old) ::SelectPalette(screen, old, FALSE);
    if (!made) return false;
    bitmap.Attach(made);
    return true;
}

bool LoadLangBitmap(CBitmap& bitmap, const char* name) {
    // Emptied first, so a resource that is missing or cannot be locked also leaves the bitmap
    // empty.
    bitmap.DeleteObject();
    HRSRC res = FindLangResource(MAKEINTRESOURCEA(2) /* RT_BITMAP */, name);
    HGLOBAL data = res ? ::LoadResource(Module(), res) : nullptr;
    const void* dib = data ? ::LockResource(data) : nullptr;
    return dib && BitmapFromPackedDib(bitmap, dib, ::SizeofResource(Module(), res));
}
