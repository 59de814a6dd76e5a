/*
 * Tests the writer of the setup script and its reader. The writer is called in a fixed order:
 * Begin; then Folder and File entries; then Lists; then Licence, Licence2, Exe and Rti. Only File
 * and the last four take the next entry number, and after a fault the writer writes nothing more.
 * The reader looks values up by section and key, and Script() gathers them into a SetupScript,
 * with defaults for what is absent. The placeholder replacement and the registrable-file test are
 * covered too.
 */
#include "SetupScript.h"

#include "Scratch.h"

#include <gtest/gtest.h>

using namespace formats;

namespace {

// A literal with its NULs, without the terminating one.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    // N - 1 drops only the literal's terminating NUL, so Bytes("a\0b") is the three bytes a, NUL,
    // b.
    return std::string(text, N - 1);
}

// The builder's calls for one top-level file item and no agreement files.
SetupScriptWriter ExampleScript() {
    // The three File calls take entries 0, 1 and 2, so Exe gets 3, Rti gets 4, and nextEntry
    // becomes 5.
    SetupScriptWriter w;
    w.Begin("Shop", 3, "<PROGRAM FILES>\\<PROJECT NAME>\\");
    w.File("<PROGRAM DIR>\\", false);       // the site file, entry 0
    w.File("<PROGRAM DIR>", false);         // uninstall.exe, entry 1
    w.File("<SYSTEM DIR>", true);           // the engine library, entry 2
    w.Lists({}, {}, "Shop");
    w.Exe();                                // entry 3
    w.Rti();                                // entry 4
    return w;
}

// register2=1 is written only for the file added with true. Empty lists still write their headers,
// the shell icon is the program folder plus the title and ".exe", and exe and rti go into a second
// [setup] section.
const char kExampleText[] =
    "[setup]\r\ntitle=Shop\r\nlanguage=3\r\ninstalldir=<PROGRAM FILES>\\<PROJECT NAME>\\\r\n"
    "[files]\r\nfile0=<PROGRAM DIR>\\\r\nfile1=<PROGRAM DIR>\r\nfile2=<SYSTEM DIR>\r\nregister2=1\r\n"
    "[install]\r\n[odbc]\r\n[shell]\r\nicon=<PROGRAM DIR>\\Shop.exe\r\n[setup]\r\nexe=3\r\nrti=4\r\n";

}  // namespace

TEST(SetupScript, TheExampleProjectIsWrittenByteForByteAndReadBack) {
    SetupScriptWriter w = ExampleScript();
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(kExampleText, w.text());
    EXPECT_EQ(5, w.nextEntry());

    // The reader takes title, language and installdir from the first [setup] section and exe and
    // rti from the second; entries never written read as -1.
    SetupScript s = SetupScriptText(w.text()).Script();
    EXPECT_EQ("Shop", s.title);             // first [setup]
    EXPECT_EQ(3, s.language);
    EXPECT_EQ("<PROGRAM FILES>\\<PROJECT NAME>\\", s.installDir);
    EXPECT_EQ(3, s.exe);                    // second [setup]
    EXPECT_EQ(4, s.rti);
    EXPECT_EQ(-1, s.licence);
    EXPECT_EQ(-1, s.licence2);
    EXPECT_EQ(-1, s.unicows);
    EXPECT_TRUE(s.icons.empty());
    EXPECT_TRUE(s.dirs.empty());
    ASSERT_EQ(3u, s.files.size());
    EXPECT_EQ("<PROGRAM DIR>\\", s.files[0].target);
    EXPECT_FALSE(s.files[0].registerAfter);
    EXPECT_EQ("<SYSTEM DIR>", s.files[2].target);
    EXPECT_TRUE(s.files[2].registerAfter);
    EXPECT_EQ("<PROGRAM DIR>\\Shop.exe", s.shellIcon);
}

// Brackets inside values must not be taken for section headers. Empty folder, file, install and
// data-source entries still count, and the lists after them are not cut short. Folders take no
// entry numbers: after three files, Licence through Rti get 3 to 6.
TEST(SetupScript, EveryListAndEntrySurvivesAndBracketsInValuesBreakNothing) {
    SetupScriptWriter w;
    w.Begin("img[1] shop", 2, "C:\\[apps]\\");
    w.Folder("<PROGRAM DIR>\\img[1]");
    w.File("<PROGRAM DIR>\\img[1]", false);
    w.Folder("");                            // an empty entry is an entry, not the end
    w.File("", true);
    w.Folder("<PROGRAM DIR>\\img[1]\\[x]");
    w.File("<PROGRAM DIR>\\img[1]\\[x]", true);
    w.Lists({{"dx\\setup.exe", "[optional] runtime?"}, {"", ""}, {"b.exe", "Run b=1?"}},
            {{"Microsoft Access Driver (*.mdb)", "DSN=[a]\\0\\0"}, {"", ""}, {"d", "DSN=c\\0\\0"}}, "img[1] shop");
    w.Licence();
    w.Licence2();
    w.Exe();
    w.Rti();
    ASSERT_TRUE(w.ok()) << w.error();
    EXPECT_EQ(7, w.nextEntry());

    SetupScript s = SetupScriptText(w.text()).Script();
    EXPECT_EQ("img[1] shop", s.title);
    EXPECT_EQ(2, s.language);
    EXPECT_EQ("C:\\[apps]\\", s.installDir);
    EXPECT_EQ((std::vector<std::string>{"<PROGRAM DIR>\\img[1]", "", "<PROGRAM DIR>\\img[1]\\[x]"}), s.dirs);
    ASSERT_EQ(3u, s.files.size());
    EXPECT_EQ("", s.files[1].target);
    EXPECT_TRUE(s.files[1].registerAfter);
    EXPECT_EQ("<PROGRAM DIR>\\img[1]\\[x]", s.files[2].target);
    EXPECT_TRUE(s.files[2].registerAfter);
    ASSERT_EQ(3u, s.installs.size());
    EXPECT_EQ("[optional] runtime?", s.installs[0].message);
    EXPECT_EQ("", s.installs[1].exe);
    EXPECT_EQ("b.exe", s.installs[2].exe);
    EXPECT_EQ("Run b=1?", s.installs[2].message);
    ASSERT_EQ(3u, s.dataSources.size());
    EXPECT_EQ("DSN=[a]\\0\\0", s.dataSources[0].attributes);
    EXPECT_EQ("d", s.dataSources[2].driver);
    EXPECT_EQ("<PROGRAM DIR>\\img[1] shop.exe", s.shellIcon);
    EXPECT_EQ(3, s.licence);
    EXPECT_EQ(4, s.licence2);
    EXPECT_EQ(5, s.exe);
    EXPECT_EQ(6, s.rti);
}

TEST(SetupScript, TheWriterRefusesLineBreaksInValues) {
    // The values are an injected second key after CRLF, a bare LF, a bare CR and an embedded NUL;
    // each would break the line structure of the script.
    const std::string broken[] = {"a\r\nfile9=C:\\", "a\nb", "a\rb", Bytes("a\0b")};
    for (const std::string& value : broken) {
        SetupScriptWriter w;
        w.Begin("Shop", 3, "");
        w.File(value, false);
        // The text is captured after the failing File call. Its being unchanged later shows that
        // Lists and Exe appended nothing, and the absence of file0 shows that File itself wrote
        // nothing.
        const std::string before = w.text();
        w.Lists({}, {}, "Shop");
        w.Exe();
        EXPECT_FALSE(w.ok());
        EXPECT_NE(std::string::npos, w.error().find("file0")) << w.error();
        EXPECT_EQ(before, w.text());            // nothing more is written after the fault
        EXPECT_EQ(std::string::npos, w.text().find("file0"));
    }
    // A faulty title is refused at Begin, with an error that names the title.
    SetupScriptWriter w;
    w.Begin("Shop\r\n[files]", 3, "");
    EXPECT_FALSE(w.ok());
    EXPECT_NE(std::string::npos, w.error().find("title")) << w.error();
}

// The reading rules Setup depends on, each on a small script.
TEST(SetupScript, ReadingRules) {
    struct Case {
        const char* name;
        std::string text;
        const char* section;
        const char* key;
        // A null expected value means the key must not be found.
        const char* expected;  // nullptr: not found
    };
    // 10000 bytes on one line, so a reader with a fixed line buffer would cut the value or lose
    // the next key.
    const std::string longValue(10000, 'v');
    const Case cases[] = {
        {"both [setup] sections are searched", "[setup]\r\ntitle=A\r\n[files]\r\n[setup]\r\nexe=3\r\n", "setup", "exe", "3"},
        {"the first match wins", "[setup]\r\ntitle=A\r\n[setup]\r\ntitle=B\r\n", "setup", "title", "A"},
        {"keys are case-sensitive", "[setup]\r\nTitle=A\r\n", "setup", "title", nullptr},
        {"sections are case-sensitive", "[Setup]\r\ntitle=A\r\n", "setup", "title", nullptr},
        {"keys before the first header belong nowhere", "title=A\r\n[setup]\r\n", "setup", "title", nullptr},
        {"a bracket inside a value is no header", "[install]\r\nmessage0=[optional]\r\nfile0=a.exe\r\n", "install", "file0", "a.exe"},
        {"a bracketed folder is no header", "[files]\r\ndir0=<PROGRAM DIR>\\img[1]\r\nfile0=x\r\n", "files", "file0", "x"},
        {"a header starts in the first column", "[files]\r\n [setup]\r\nfile0=x\r\n", "files", "file0", "x"},
        {"a header line is never a key", "[files]\r\n[a=b]\r\n", "a=b", "a", nullptr},
        {"no blanks around a key", "[setup]\r\ntitle =A\r\n", "setup", "title", nullptr},
        {"a value keeps its blanks and '='", "[setup]\r\ntitle= A=B \r\n", "setup", "title", " A=B "},
        {"an empty value is found", "[setup]\r\ntitle=\r\n", "setup", "title", ""},
        {"LF line ends", "[setup]\ntitle=A\n", "setup", "title", "A"},
        {"no line end at the end", "[setup]\r\ntitle=A", "setup", "title", "A"},
        {"a long line is read whole", "[setup]\r\ntitle=" + longValue + "\r\nexe=3\r\n", "setup", "title", longValue.c_str()},
    };
    for (const Case& c : cases) {
        SetupScriptText script(c.text);
        std::string value;
        bool found = script.Find(c.section, c.key, &value);
        EXPECT_EQ(c.expected != nullptr, found) << c.name;
        // The value is compared only when a value was both expected and found, so a wrong found
        // result is reported once, by the check above.
        if (c.expected && found) {
            EXPECT_EQ(c.expected, value) << c.name;
        }
    }
}

TEST(SetupScript, ListsEndAtTheFirstAbsentNumberAndDefaultsFillTheRest) {
    // Each numbered list stops at its first absent number: file1 and dir0 are absent, and odbc
    // needs driverN, so attrib0 alone makes no entry. The icon list starts at icon1 and ends at a
    // zero.
    SetupScript s = SetupScriptText(
        "[files]\r\nfile0=a\r\nregister0=yes\r\nfile2=c\r\ndir1=x\r\n"
        "[install]\r\nfile0=\r\n[odbc]\r\nattrib0=DSN=a\\0\\0\r\ndriver1=d\r\n"
        "[setup]\r\nlanguage=x\r\nlicence=0\r\nexe=-2\r\nrti=7z\r\nicon1=9\r\nicon2=0\r\nicon3=11\r\n").Script();
    ASSERT_EQ(1u, s.files.size());          // file1 is absent: file2 is not reached
    EXPECT_FALSE(s.files[0].registerAfter); // "yes" reads as 0, as the profile functions read it
    EXPECT_TRUE(s.dirs.empty());            // dir0 is absent
    ASSERT_EQ(1u, s.installs.size());       // an empty file0 is still an entry
    EXPECT_TRUE(s.dataSources.empty());     // driver0 is absent
    EXPECT_EQ("Quillmarsh", s.title);
    EXPECT_EQ("", s.installDir);
    // A present but non-numeric language reads as 0, while an absent one defaults to 3. "7z" reads
    // as 7 from its leading digits, and exe=-2 reads as -1.
    EXPECT_EQ(0, s.language);
    EXPECT_EQ(0, s.licence);
    EXPECT_EQ(-1, s.exe);
    EXPECT_EQ(7, s.rti);
    EXPECT_EQ(std::vector<int>{9}, s.icons);  // a zero ends the icon list

    SetupScript empty = SetupScriptText("").Script();
    EXPECT_EQ("Quillmarsh", empty.title);
    EXPECT_EQ(3, empty.language);
    EXPECT_EQ(-1, empty.rti);
}

TEST(SetupScript, LoadsAFileAndSaysWhenItCannot) {
    // Scratch gives a temporary folder, and PutFile writes the example script into it.
    Scratch dir;
    PutFile(dir / "script", kExampleText);
    SetupScriptText script;
    std::string why;
    ASSERT_TRUE(script.Load(dir / "script", &why)) << why;
    EXPECT_EQ(4, script.Int("setup", "rti", -1));
    // A failed Load names the file in its reason and leaves no value of the script loaded before.
    EXPECT_FALSE(script.Load(dir / "missing", &why));
    EXPECT_NE(std::string::npos, why.find("missing")) << why;
    EXPECT_EQ("none", script.Value("setup", "title", "none"));  // nothing of the earlier script is left
}

// The replacement is done in one pass: inserted text is not scanned again, so a project name
// containing "<PROGRAM DIR>" keeps it literally. The placeholders are matched case-sensitively,
// and an unclosed one is left as it is.
TEST(SetupScript, PlaceholdersAreReplacedInOnePass) {
    PlaceholderValues v;
    v.programDir = "C:\\Apps\\Shop";
    v.systemDir = "C:\\windows\\system32";
    v.windowsDir = "C:\\windows";
    v.programFiles = "C:\\Program Files";
    v.projectName = "Shop <PROGRAM DIR>";
    const std::pair<const char*, const char*> cases[] = {
        {"<PROGRAM DIR>\\", "C:\\Apps\\Shop\\"},
        {"<SYSTEM DIR>\\a.dll", "C:\\windows\\system32\\a.dll"},
        {"<WINDOWS DIR>\\<WINDOWS DIR>", "C:\\windows\\C:\\windows"},
        {"<PROGRAM FILES>\\<PROJECT NAME>\\", "C:\\Program Files\\Shop <PROGRAM DIR>\\"},
        {"DSN=a\\0DBQ=<PROGRAM DIR>\\data.mdb\\0\\0", "DSN=a\\0DBQ=C:\\Apps\\Shop\\data.mdb\\0\\0"},
        {"<program dir>", "<program dir>"},
        {"<PROGRAM DIR", "<PROGRAM DIR"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, ResolvePlaceholders(c.first, v)) << c.first;
    // With default-constructed values the placeholder is kept as written.
    EXPECT_EQ("<SYSTEM DIR>\\x", ResolvePlaceholders("<SYSTEM DIR>\\x", PlaceholderValues()));
}

TEST(SetupScript, RegistrableFiles) {
    // Only a final extension of .dll, .ocx or .wsc counts, in any case, and it is taken from the
    // last path component: "dir.dll\\a" is refused, and so is "dll" without a dot.
    const std::pair<const char*, bool> cases[] = {
        {"a.dll", true}, {"A.DLL", true}, {"x.Ocx", true}, {"s.wsc", true}, {"a.dll.txt", false},
        {"dll", false},  {"a.exe", false}, {"dir.dll\\a", false}, {"a.dl", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, IsRegistrableFile(c.first)) << c.first;
}
