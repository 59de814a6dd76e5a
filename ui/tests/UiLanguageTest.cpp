/*
 * Checks the language and resolution helpers: choosing the UI language by name, and picking one
 * template of a pair by dpi. It also covers loading strings and bitmaps in the UI language with
 * fallback, and building a bitmap and palette from a packed DIB in memory. MakeDib builds small
 * DIBs whose headers the later tests alter, to check that BitmapFromPackedDib refuses data it
 * cannot read in full.
 */
#include "Controls.h"
#include "TestSupport.h"
#include "UiLanguage.h"
#include "ui_test_ids.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(UiLanguage, NamesChooseTheLanguageAndTheThreadLocaleFollows) {
    LCID before = ::GetThreadLocale();
    struct Case {
        const char* name;
        LANGID expected;
    } cases[] = {{"english", 1033}, {"Angielski", 1033}, {"POLSKI", 1045}, {"polish", 1045}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, SetUiLanguageFromName(c.name)) << c.name;
        EXPECT_EQ(c.expected, GetUiLanguage()) << c.name;
        EXPECT_EQ(c.expected, LANGIDFROMLCID(::GetThreadLocale())) << c.name;
    }
    ::SetThreadLocale(before);
    for (const char* other : {"german", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(LANGIDFROMLCID(before), SetUiLanguageFromName(other));
        EXPECT_EQ(before, ::GetThreadLocale());
    }
}

TEST(UiLanguage, TemplatePairFollowsTheResolution) {
    struct Case {
        int dpi;
        UINT expected;
    } cases[] = {{96, 141}, {119, 141}, {120, 140}, {144, 140}};
    for (const Case& c : cases) {
        UiSettings s(kLangEnglish, c.dpi);
        EXPECT_EQ(c.expected, PickTemplate(140, 141)) << c.dpi;
    }
}

TEST(LoadLangString, FindsTheEntryInItsBlockInTheUiLanguage) {
    {
        UiSettings s(kLangEnglish, 96);
        EXPECT_EQ("sixteen", LoadLangString(IDS_SIXTEEN));       // entry 0 of block 2
        EXPECT_EQ("thirty-five", LoadLangString(IDS_THIRTY_FIVE));  // entry 3 of block 3
    }
    UiSettings s(kLangPolish, 96);
    EXPECT_EQ(Narrow(L"szesna\u015bcie"), LoadLangString(IDS_SIXTEEN));
    EXPECT_EQ(Narrow(L"trzydzie\u015bci pi\u0119\u0107"), LoadLangString(IDS_THIRTY_FIVE));
}

TEST(LoadLangString, FallsBackToTheLanguageThatHasTheBlockAndGivesEmptyForMissing) {
    UiSettings s(kLangPolish, 96);
    EXPECT_EQ("only in English", LoadLangString(IDS_ENGLISH_ONLY));  // no Polish block 3
    // Id 41 falls in block 3 at entry 9 (41 / 16 + 1 = 3, 41 % 16 = 9), a block that exists but
    // whose entry is empty.
    EXPECT_EQ("", LoadLangString(41));                               // empty entry of a block
    EXPECT_EQ("", LoadLangString(64000));                            // no such block
}

TEST(LoadLangBitmap, TakesTheBitmapOfTheUiLanguage) {
    CBitmap bitmap;
    {
        UiSettings s(kLangEnglish, 96);
        ASSERT_TRUE(LoadLangBitmap(bitmap, IDB_TEST_LANG));
        // The two languages are told apart by different measures: the English bitmap is 8 wide and
        // the Polish one 9 high.
        EXPECT_EQ(8, bitmap.GetSize().cx);
    }
    {
        UiSettings s(kLangPolish, 96);
        ASSERT_TRUE(LoadLangBitmap(bitmap, IDB_TEST_LANG));
        EXPECT_EQ(9, bitmap.GetSize().cy);
    }
    {
        UiSettings s(0x0407, 96);  // German: no such bitmap, the fallback finds one
        EXPECT_TRUE(LoadLangBitmap(bitmap, IDB_TEST_LANG));
    }
    // A failed load leaves the CBitmap without a handle, although it held the German fallback just
    // before.
    EXPECT_FALSE(LoadLangBitmap(bitmap, 4711));
    EXPECT_EQ(nullptr, bitmap.GetSafeHandle());
}

// A packed DIB of 2x2 pixels with the given bit count and colours-used value.
std::vector<BYTE> MakeDib(WORD bits, DWORD used) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = 2;
    h.biHeight = 2;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biClrUsed = used;
    int colors = DibColorCount(h);
    // Rows are padded to whole 32-bit words, so 24 bits gives (48 + 31) / 32 * 4 = 8 bytes and 1
    // bit gives 4.
    int stride = ((2 * bits + 31) / 32) * 4;
    std::vector<BYTE> dib(sizeof h + colors * sizeof(RGBQUAD) + stride * 2, 0);
    memcpy(dib.data(), &h, sizeof h);
    auto* table = reinterpret_cast<RGBQUAD*>(dib.data() + sizeof h);
    // RGBQUAD is ordered blue, green, red, so entry 1 holds blue 1, green 254 and red 7, as the
    // palette test expects.
    for (int i = 0; i < colors; ++i) table[i] = RGBQUAD{BYTE(i), BYTE(255 - i), 7, 0};
    return dib;
}

TEST(LoadLangBitmap, PaletteComesFromTheColourTable) {
    struct Case {
        WORD bits;
        DWORD used;
        int colors;
    } cases[] = {{24, 0, 0}, {8, 0, 256}, {8, 12, 12}, {4, 0, 16}, {1, 0, 2}, {32, 0, 0}};
    for (const Case& c : cases) {
        std::vector<BYTE> dib = MakeDib(c.bits, c.used);
        EXPECT_EQ(c.colors, DibColorCount(*reinterpret_cast<BITMAPINFOHEADER*>(dib.data()))) << c.bits;
        CBitmap bitmap;
        CPalette palette;
        ASSERT_TRUE(BitmapFromPackedDib(bitmap, dib.data(), static_cast<DWORD>(dib.size()), &palette)) << c.bits;
        EXPECT_EQ(2, bitmap.GetSize().cx);
        EXPECT_EQ(c.colors, palette.GetEntryCount()) << c.bits;
        if (c.colors > 1) {
            PALETTEENTRY second{};
            ::GetPaletteEntries(palette, 1, 1, &second);
            EXPECT_EQ(7, second.peRed);  // red, green and blue taken from the quad
            EXPECT_EQ(254, second.peGreen);
            EXPECT_EQ(1, second.peBlue);
        }
    }
}

TEST(LoadLangBitmap, RefusesATruncatedBitmap) {
    std::vector<BYTE> dib = MakeDib(8, 0);
    CBitmap bitmap;
    // With 256 colours the table alone takes 1024 bytes, so header plus 100 cuts it short. Ten
    // bytes do not even hold the header.
    EXPECT_FALSE(BitmapFromPackedDib(bitmap, dib.data(), sizeof(BITMAPINFOHEADER) + 100));
    EXPECT_FALSE(BitmapFromPackedDib(bitmap, dib.data(), 10));
    // Header and colours whole, pixels cut short: the rows would be read past the end.
    EXPECT_FALSE(BitmapFromPackedDib(bitmap, dib.data(), static_cast<DWORD>(dib.size() - 1)));
    EXPECT_EQ(nullptr, bitmap.GetSafeHandle());

    struct Case {
        LONG width, height;
        const char* what;
    } cases[] = {
        {2, 64, "rows the data does not hold"},
        {2, -64, "top-down rows the data does not hold"},
        {0x7FFFFFFF, 1, "a row size that overflows"},
        {2, 0, "no rows"},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> big = MakeDib(24, 0);
        auto* h = reinterpret_cast<BITMAPINFOHEADER*>(big.data());
        h->biWidth = c.width;
        h->biHeight = c.height;
        EXPECT_FALSE(BitmapFromPackedDib(bitmap, big.data(), static_cast<DWORD>(big.size()))) << c.what;
    }
    // The unaltered DIB loads, so the failures above come from the changed sizes alone.
    std::vector<BYTE> whole = MakeDib(24, 0);
    EXPECT_TRUE(BitmapFromPackedDib(bitmap, whole.data(), static_cast<DWORD>(whole.size())));
}

}  // namespace
