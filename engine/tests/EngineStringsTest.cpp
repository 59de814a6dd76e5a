/*
 * Tests the engine's string loader. Texts come from the English or Polish string table, chosen by
 * the module locale, and come back in the ANSI code page; any other language gets the English
 * text. Helpers turn UTF-8 expectations into ANSI or wide text, and read a string resource
 * straight from the module so the table itself can be checked. The fixture saves the module locale
 * and restores it after each test, so UseLocale can change it freely. Further tests cover missing
 * ids, the cut of long texts, per-thread buffers, language names and the thread locale set from
 * the language setting.
 */
#include "EngineStrings.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>

#include "EngineGlobals.h"

namespace {

// What the loader should give for a UTF-8 text: the same text in the ANSI code page.
std::string Ansi(const char* utf8) {
    // Zeroed first, so a conversion that writes nothing still gives an empty, terminated string.
    wchar_t wide[2048] = {};
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 2048);
    // Twice the wide buffer, leaving room for two bytes per character as double-byte code pages
    // need.
    char ansi[4096] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, nullptr, nullptr);
    return ansi;
}

// The text as the resource holds it, read without any conversion to the code page.
std::wstring ResourceText(UINT id, LANGID language) {
    HRSRC found = ::FindResourceExW(engine::EngineModule(), reinterpret_cast<LPCWSTR>(RT_STRING),
                                    MAKEINTRESOURCEW(id / 16 + 1), language);
    // No case expects this text, so a missing block fails the comparison instead of reading a null
    // pointer.
    if (!found) return L"<no block>";
    const WCHAR* p = static_cast<const WCHAR*>(::LockResource(::LoadResource(engine::EngineModule(), found)));
    // String resources come in blocks of 16, each entry a WCHAR count followed by that many
    // characters; skipping id % 16 entries reaches the wanted one, e.g. id 35 lies in block 3
    // after 3 entries.
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    // The first WCHAR is the length and the text has no terminator, so it is built from pointer
    // and count.
    return std::wstring(p + 1, *p);
}

// The expected text as UTF-16, to compare with what ResourceText reads.
std::wstring Wide(const char* utf8) {
    wchar_t wide[2048] = {};
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 2048);
    return wide;
}

class EngineStringsTest : public ::testing::Test {
protected:
    // Puts back the locale the test found, so no test's UseLocale reaches later tests.
    void TearDown() override { engine::EngineSettings().moduleLcid = saved_; }
    void UseLocale(LCID lcid) { engine::EngineSettings().moduleLcid = lcid; }
    // Captured when the fixture is built, before the test body calls UseLocale.
    LCID saved_ = engine::EngineSettings().moduleLcid;
};

// Each id is checked through the loader and directly in the resource, for both languages;
// IDS_CONTENT_ALREADY_SENT holds the English text in the Polish table too.
TEST_F(EngineStringsTest, TextsFollowTheModuleLocale) {
    const struct {
        UINT id;
        const char* english;
        const char* polish;
    } cases[] = {
        {IDS_SOURCE_FILE_CHANGED, "Security error. Source file content has been changed.",
         "Błąd ochrony. Plik źródłowy został zmodyfikowany."},
        {IDS_SCRIPT_TIMEOUT_QUESTION, "Script is timed out! Do you wish to continue script execution?",
         "Maksymalny czas wykonywania skryptu został przekroczony! Czy chcesz kontynuować wykonanie sktyptu?"},
        {IDS_CONTENT_ALREADY_SENT, "Content is already sent.", "Content is already sent."},
        {IDS_MISSING_COMMENT_CLOSE_TEXT, "The HTML comment or server-side include lacks the close tag (-->).",
         "Komentarz HTML po stronie serwera zgłasza brak tagu zamknięcia (--&gt;)."},
        {IDS_MISSING_SCRIPT_CLOSE_TEXT, "The Script block lacks the close of script tag (%%&gt;).",
         "Blok skryptu nie ma tagu zamknięcia (%%&gt;)."},
        {IDS_PAGE_COMMAND_REPEATED, "Page Command Out Of Order", "Powtórzone polecenie strony"},
        {IDS_CREATEOBJECT_FAILED, "Server.CreateObject failed.", "Metoda Server.CreateObject nie powiodła się."},
    };
    for (const auto& c : cases) {
        UseLocale(1033);
        EXPECT_EQ(c.english, std::string(engine::LoadEngineString(c.id))) << c.id;
        UseLocale(1045);
        // The expectation goes through the same UTF-8 to ANSI conversion, so characters the code
        // page cannot show compare equal.
        EXPECT_EQ(Ansi(c.polish), engine::LoadEngineString(c.id)) << c.id;
        // The table itself holds the exact Polish text, whatever the code page can show.
        EXPECT_EQ(Wide(c.polish), ResourceText(c.id, 1045)) << c.id;
        EXPECT_EQ(Wide(c.english), ResourceText(c.id, 1033)) << c.id;
    }
}

// German has no table and locale 0 names no language; both give the English text.
TEST_F(EngineStringsTest, LanguageWithoutATableFallsBackToEnglish) {
    UseLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
    EXPECT_STREQ("Error", engine::LoadEngineString(IDS_ERROR));
    UseLocale(0);
    EXPECT_STREQ("Error", engine::LoadEngineString(IDS_ERROR));
}

TEST_F(EngineStringsTest, MissingTextsAreEmptyAndLongOnesAreCut) {
    UseLocale(1033);
    // Id 101 lies in a block that exists but has no text at that place; id 5000 is in no block at
    // all.
    EXPECT_STREQ("", engine::LoadEngineString(101)) << "no text in an existing block";
    EXPECT_STREQ("", engine::LoadEngineString(5000)) << "no block at all";
    const std::string digits = engine::LoadEngineString(1600);
    // Id 1600's text is cut to 1023 characters.
    EXPECT_EQ(1023u, digits.size());
    // The cut keeps the start of the text.
    EXPECT_EQ(std::string(engine::LoadEngineString(1600)).substr(0, 20), "01234567890123456789");
}

// The returned pointer is to this thread's buffer, so a load on another thread must leave the text
// unchanged.
TEST_F(EngineStringsTest, EachThreadHasItsOwnBuffer) {
    UseLocale(1033);
    const char* mine = engine::LoadEngineString(IDS_ERROR);
    std::thread other([] { engine::LoadEngineString(IDS_OUT_OF_MEMORY); });
    other.join();
    EXPECT_STREQ("Error", mine);
}

TEST(LanguageFromName, NamesOfTheTwoLanguages) {
    const struct {
        const char* name;
        LANGID language;
    } cases[] = {{"english", 1033}, {"ANGIELSKI", 1033}, {"English", 1033}, {"polish", 1045},
                 {"POLSKI", 1045},  {"Polski", 1045},    {"Deutsch", 0},     {"", 0},
                 {nullptr, 0},      {"polski ", 0},      {"eng", 0}};
    // Whole names in English or Polish match in any case; a prefix, a trailing space, an empty
    // name or null give 0.
    for (const auto& c : cases) EXPECT_EQ(c.language, engine::LanguageFromName(c.name)) << (c.name ? c.name : "null");
}

TEST(SetLanguageLocale, WorkerThreadTakesTheLanguageSetting) {
    // The setting is a fixed char array; strcpy below overwrites it, so it is saved whole and
    // restored after the cases.
    char saved[sizeof engine::EngineSettings().language];
    memcpy(saved, engine::EngineSettings().language, sizeof saved);
    const struct {
        const char* language;
        LCID expected;  // 0: the thread's own locale stays
    } cases[] = {{"POLSKI", 1045}, {"english", 1033}, {"Deutsch", 0}, {"", 0}};
    for (const auto& c : cases) {
        strcpy(engine::EngineSettings().language, c.language);
        LCID before = 0, after = 0;
        // A fresh thread for each case, so a locale set by an earlier case is never what before
        // reads.
        std::thread worker([&] {
            before = ::GetThreadLocale();
            engine::SetLanguageLocale();
            after = ::GetThreadLocale();
        });
        worker.join();
        // Unknown or empty names leave the thread's locale as it was.
        EXPECT_EQ(c.expected ? c.expected : before, after) << c.language;
    }
    memcpy(engine::EngineSettings().language, saved, sizeof saved);
}

}  // namespace
