/*
 * Table-driven tests of the title and name checks. Each case gives an input and whether it should
 * pass, and each case also requires the reason string to be empty exactly when the check passes.
 * The clash tests match program names against root files regardless of letter case, after the
 * system's trimming, and through short 8.3 names. The last test compares against short names that
 * the file system really generates in a scratch folder.
 */
#include "AppTitle.h"

#include "Scratch.h"

#include <gtest/gtest.h>
#include <windows.h>

using namespace formats;

TEST(ApplicationTitle, AcceptsPlainNamesAndRefusesWhatCannotNameAFile) {
    struct Case {
        std::string title;
        bool valid;
    };
    // Device names are refused only as the whole name, in any letter case, or before an extension
    // (CON, nul.txt, com1, Lpt9). CONSOLE and com10 pass. A trailing dot or blank, separators, a
    // drive colon, wildcards, quotes, angle brackets, the pipe and control characters, including
    // an embedded NUL, are all refused.
    const Case cases[] = {
        {"Shop", true},
        {"My Shop 2.0", true},
        {"Sklep \xB1\xE6\xEA", true},  // Polish letters in the ANSI code page
        {"img[1] (demo)", true},
        {".hidden", true},
        {"a", true},
        {"CONSOLE", true},
        {"com10", true},
        {"", false},
        {".", false},
        {"..", false},
        {"Shop.", false},
        {"Shop ", false},
        {"a\\b", false},
        {"a/b", false},
        {"C:Shop", false},
        {"Shop*", false},
        {"Shop?", false},
        {"\"Shop\"", false},
        {"<Shop>", false},
        {"a|b", false},
        {"Shop\tTwo", false},
        {"Shop\r\n", false},
        {std::string("a\0b", 3), false},
        {"\x7F", false},
        {"CON", false},
        {"nul.txt", false},
        {"com1", false},
        {"Lpt9", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(c.valid, CheckApplicationTitle(c.title, &why)) << '"' << c.title << '"';
        EXPECT_EQ(c.valid, why.empty()) << '"' << c.title << "\": " << why;
    }
}

TEST(ApplicationName, ATitleOfAtMost128CharactersThatIsNotTheBrowsersOwnName) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The length limit is exact: 128 characters pass and 129 fail. The browser's own name is
    // refused in any letter case, but adding a suffix makes it valid.
    const Case cases[] = {
        {"Shop", true},
        {std::string(128, 'n'), true},
        {std::string(129, 'n'), false},
        {"quillmarsh", false},
        {"QuillMarsh", false},
        {"quillmarsh2", true},
        {"a\\b", false},
        {"CON", false},
    };
    for (const Case& c : cases) {
        std::string why;
        // Only 20 characters are printed, so the 129-character case keeps its message short.
        EXPECT_EQ(c.valid, CheckApplicationName(c.name, &why)) << '"' << c.name.substr(0, 20) << '"';
        EXPECT_EQ(c.valid, why.empty()) << why;
    }
}

TEST(ProgramFileClash, RefusesATitleWhoseProgramNamesAFileOfTheInstallationsRoot) {
    struct Case {
        std::string title;
        std::vector<std::string> rootFiles;
        bool clash;
    };
    // Only a root file that would be title.exe clashes, so Shop.htm, Shop.exe.txt and a .dll pass.
    // Uninstall clashes even with no root files listed.
    const Case cases[] = {
        {"Shop", {}, false},
        {"Shop", {"index.asp", "Shop.htm", "Shop.exe.txt", "img"}, false},
        {"Uninstall", {}, true},
        {"UNINSTALL", {}, true},
        {"uninstall", {"index.asp"}, true},
        {"Uninstaller", {}, false},
        {"Shop", {"index.asp", "shop.EXE"}, true},
        {"Shop", {"Shop.exe. "}, true},                    // the system drops the trailing dot and blank
        {"Caf\xC9", {"caf\xE9.exe"}, true},                 // E acute in both cases (code pages 1250 and 1252)
        {"UNINST~1", {}, true},                            // a short name of uninstall.exe
        {"unin~k2p", {}, true},                            // the hashed form of a short name
        {"ShopPr~1", {"Shop Program.exe"}, true},          // the short name drops the blank
        {"ShopPr~1", {"Shop Program.htm"}, false},
        {"Abc~1", {"abc.exe"}, false},                     // abc.exe is its own short name
        {"Shop Program", {"SHOPPR~1.EXE"}, true},
        {"Fennoway2", {"Fennoway2.dll"}, false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(!c.clash, CheckProgramFileClash(c.title, c.rootFiles, &why)) << '"' << c.title << '"';
        EXPECT_EQ(!c.clash, why.empty()) << '"' << c.title << "\": " << why;
    }
    std::string why;
    // The reason quotes the clashing file in the case given in the list.
    CheckProgramFileClash("Uninstall", {}, &why);
    EXPECT_NE(std::string::npos, why.find("uninstall.exe")) << why;
    CheckProgramFileClash("Shop", {"index.asp", "SHOP.exe"}, &why);
    EXPECT_NE(std::string::npos, why.find("SHOP.exe")) << why;
}

// The short name the system really gives a file at the root is refused as a title.
TEST(ProgramFileClash, RefusesTheShortNameTheSystemGivesARootFile) {
    Scratch dir;
    for (const char* name : {"uninstall.exe", "Garden Shop Program.exe"}) {
        PutFile(dir / name, "MZ");
        char shortPath[MAX_PATH];
        // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small,
        // so both conditions are checked.
        DWORD n = GetShortPathNameA((dir / name).c_str(), shortPath, MAX_PATH);
        ASSERT_TRUE(n && n < MAX_PATH) << name;
        std::string shortName = shortPath;
        shortName = shortName.substr(shortName.find_last_of('\\') + 1);
        // Without a tilde the system made no short name, and the title below would only repeat a
        // long-name case.
        ASSERT_NE(std::string::npos, shortName.find('~')) << shortName;
        std::string title = shortName.substr(0, shortName.find_last_of('.'));
        EXPECT_FALSE(CheckProgramFileClash(title, {name}, nullptr)) << title;
    }
}
