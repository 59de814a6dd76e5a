/*
 * Tests reading and writing a project file, a sectioned key=value text. FormatProject writes a
 * ProjectModel as that text, and ParseProject reads it back into a model, with optional notes on
 * odd lines and records of list items it could not read. SaveProject and LoadProject do the same
 * through a file in a Scratch folder; a failed save must keep the old file and leave no temporary
 * file. FullProject and kFullProjectText must be changed together, since many tests compare one
 * against the other. The last test covers how relative paths are resolved against the project
 * file's folder.
 */
#include "ProjectFile.h"

#include "Scratch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

using namespace formats;

namespace {

// A project in which every kept field differs from its default.
ProjectModel FullProject() {
    // Fields not held in the file (splash bitmap, ASP encryption, icons) keep their defaults here,
    // so a load can reproduce this model exactly.
    ProjectModel p;
    p.settings.title = "Shop";
    p.settings.urlType = 1;
    p.settings.newWindow = 0;
    p.settings.contextMenu = true;
    p.settings.titleBar = false;
    p.settings.maximize = false;
    p.settings.minimize = false;
    p.settings.statusBar = false;
    p.settings.resizable = false;
    p.settings.allowFullScreen = 2;
    p.settings.pageTitle = false;
    p.settings.saveSize = false;
    p.settings.exitConfirmation = true;
    p.settings.exitText = "[Bye] now ";
    p.settings.width = 800;
    p.settings.height = -1;
    p.settings.unitX = "dbu";
    p.settings.unitY = "perc";
    // The empty middle page is written as "defaultpage2=" so that the third keeps its number.
    p.settings.defaultPages = {"index.asp", "", "main.htm"};
    p.settings.timeout = 0;
    p.settings.allowUI = false;
    p.settings.cache = false;
    p.settings.maxFiles = "100";
    p.settings.maxKbytes = "2048";
    // A button writes only its name and the keys that differ from DefaultButton of its kind: the
    // plain BACK and the last USER show only buttonN, PRINT only bitmapd3.
    ToolbarButton back = DefaultButton("BACK");
    ToolbarButton user = DefaultButton("USER");
    user.url = "pages\\a.asp";
    user.bitmap = "C:\\bmp\\n.bmp";
    user.bitmapOver = "C:\\bmp\\u.bmp";
    user.bitmapPressed = "C:\\bmp\\d.bmp";
    user.bitmapDisabled = "C:\\bmp\\x.bmp";
    ToolbarButton print = DefaultButton("PRINT");
    print.bitmapPressed = "C:\\bmp\\p.bmp";
    p.settings.buttons = {back, user, print, DefaultButton("USER")};
    p.settings.home = "index.asp";
    p.settings.offline = false;
    // Pairs of name and URL; the text writes each URL before its name (url001, then app001).
    p.settings.predefinedPages = {{"Start", "index.asp"}, {"New", ""}, {"", "x[1].htm"}};
    // Pairs of program and message; the text writes the message before the program, and an empty
    // message is left out.
    p.installs = {{"dx\\setup.exe", "Install [optional] runtime?"}, {"b.exe", ""}};
    // Name, driver and attribute text; the first is the empty new data source, with its attributes
    // kept in their escaped "\0" form.
    p.dataSources = {{"", "", "DESCRIPTION=new dsn; please select and edit\\0\\0"},
                     {"Sales", "Microsoft Access Driver (*.mdb)", "DSN=Sales\\0DBQ=<PROGRAM DIR>\\s.mdb\\0\\0"}};
    // Path, target, register flag and CRC flag; the text writes a flag only when it is set
    // (crc001, register002, both for 003).
    p.files = {{"C:\\site\\", "<PROGRAM DIR>\\", false, true},
               {"C:\\img[1]\\a.ocx", "", true, false},
               {"C:\\x.dll", "<SYSTEM DIR>\\", true, true}};
    p.localComponents = true;
    p.language = 2;
    p.defaultDir = "C:\\Apps\\";
    p.licence = "C:\\en.txt";
    p.licence2 = "C:\\pl.txt";
    return p;
}

// Sections come in a fixed order with CRLF line ends; the default pages and buttons are numbered
// plainly, the other lists with three digits, and values keep brackets and trailing blanks.
const char kFullProjectText[] =
    "[title]\r\nname=Shop\r\nurlstyle=1\r\nnewwindow=0\r\nmenu=1\r\ntitle=0\r\nmax=0\r\nmin=0\r\nstatus=0\r\n"
    "resizable=0\r\nallowfullscreen=2\r\npagetitle=0\r\nsavesize=0\r\nexitconfirmation=1\r\n"
    "exittext=[Bye] now \r\nfixedx=800\r\nfixedy=-1\r\ntypex=dbu\r\ntypey=perc\r\n"
    "[setup]\r\nlanguage=2\r\nlicence=C:\\en.txt\r\nlicence2=C:\\pl.txt\r\ndefaultdir=C:\\Apps\\\r\n"
    "[server]\r\ndefaultpage1=index.asp\r\ndefaultpage2=\r\ndefaultpage3=main.htm\r\ntimeout=0\r\ncache=0\r\n"
    "maxfiles=100\r\nmaxkbytes=2048\r\nallowui=0\r\n"
    "[buttons]\r\nbutton1=BACK\r\nbutton2=USER\r\nurl2=pages\\a.asp\r\nbitmap2=C:\\bmp\\n.bmp\r\n"
    "bitmapu2=C:\\bmp\\u.bmp\r\nbitmapd2=C:\\bmp\\d.bmp\r\nbitmapx2=C:\\bmp\\x.bmp\r\nbutton3=PRINT\r\n"
    "bitmapd3=C:\\bmp\\p.bmp\r\nbutton4=USER\r\n"
    "[urls]\r\nhome=index.asp\r\noffline=0\r\nurl001=index.asp\r\napp001=Start\r\nurl002=\r\napp002=New\r\n"
    "url003=x[1].htm\r\napp003=\r\n"
    "[files]\r\nlocalcomponents=1\r\npath001=C:\\site\\\r\ntarget001=<PROGRAM DIR>\\\r\ncrc001=1\r\n"
    "path002=C:\\img[1]\\a.ocx\r\ntarget002=\r\nregister002=1\r\npath003=C:\\x.dll\r\n"
    "target003=<SYSTEM DIR>\\\r\nregister003=1\r\ncrc003=1\r\n"
    "[install]\r\nmessage001=Install [optional] runtime?\r\nexe001=dx\\setup.exe\r\nexe002=b.exe\r\n"
    "[odbc]\r\ndsn001=\r\ndriver001=\r\nattrib001=DESCRIPTION=new dsn; please select and edit\\0\\0\r\n"
    "dsn002=Sales\r\ndriver002=Microsoft Access Driver (*.mdb)\r\nattrib002=DSN=Sales\\0DBQ=<PROGRAM DIR>\\s.mdb\\0\\0\r\n";

}  // namespace

TEST(ProjectFile, WritesTheKeysInTheirOrderAndOnlyTheValuesWorthKeeping) {
    // An exact comparison, so any change to key order or to which values are written fails here.
    EXPECT_EQ(kFullProjectText, FormatProject(FullProject()));
}

TEST(ProjectFile, EveryFieldSurvivesSaveAndLoad) {
    Scratch dir;
    const std::string path = dir / "shop.wiz";
    std::string why;
    ASSERT_TRUE(SaveProject(path, FullProject(), &why)) << why;
    EXPECT_EQ(kFullProjectText, GetFile(path));
    ProjectModel loaded;
    ASSERT_TRUE(LoadProject(path, &loaded, &why)) << why;
    EXPECT_EQ(FullProject(), loaded);
    // Only the project file is left in the folder, so the save's temporary file was removed.
    EXPECT_EQ(std::vector<std::string>{"shop.wiz"}, dir.Files());  // no temporary file left

    // And a new project's values survive too.
    ASSERT_TRUE(ParseProject(FormatProject(ProjectModel()), &loaded, &why)) << why;
    EXPECT_EQ(ProjectModel(), loaded);
}

// Values that the old per-key reading lost, each with what came after it.
TEST(ProjectFile, ValuesThatEndedListsOrSwitchedSectionsSurvive) {
    // Each case starts from a default model with one edit; the load goes into a FullProject model,
    // so any field the load misses keeps FullProject's value and the comparison fails.
    struct Case {
        const char* name;
        void (*edit)(ProjectModel&);
    };
    const Case cases[] = {
        {"an empty default page between two others",
         [](ProjectModel& p) { p.settings.defaultPages = {"a.asp", "", "c.asp"}; }},
        {"a new data source (empty name) before another",
         [](ProjectModel& p) { p.dataSources = {{"", "", "DESCRIPTION=new\\0\\0"}, {"b", "d", "DSN=b\\0\\0"}}; }},
        {"an exit text in brackets before the window size",
         [](ProjectModel& p) {
             p.settings.exitText = "[Bye]";
             p.settings.width = 1024;
             p.settings.unitY = "perc";
         }},
        {"a message in brackets before its program",
         [](ProjectModel& p) { p.installs = {{"a.exe", "[optional]"}, {"b.exe", "[x] = [y]"}}; }},
        {"a bracketed folder among the files",
         [](ProjectModel& p) { p.files = {{"C:\\img[1]\\", "<PROGRAM DIR>\\img[1]\\", false, true}, {"C:\\b.htm", "", false, false}}; }},
        {"empty names, urls and programs inside lists",
         [](ProjectModel& p) {
             p.settings.predefinedPages = {{"", ""}, {"b", "b.htm"}};
             p.installs = {{"", ""}, {"b.exe", ""}};
         }},
        {"values that look like keys, headers or comments",
         [](ProjectModel& p) {
             p.settings.title = "[odbc]";
             p.settings.home = "timeout=5";
             p.settings.maxFiles = ";1";
             p.licence = "  C:\\en.txt  ";
         }},
    };
    Scratch dir;
    for (const Case& c : cases) {
        ProjectModel saved;
        c.edit(saved);
        std::string why;
        // The same p.wiz is overwritten by each case.
        ASSERT_TRUE(SaveProject(dir / "p.wiz", saved, &why)) << c.name << ": " << why;
        ProjectModel loaded = FullProject();
        ASSERT_TRUE(LoadProject(dir / "p.wiz", &loaded, &why)) << c.name << ": " << why;
        // The file does not hold these two fields, so the load keeps FullProject's values; they
        // are copied over before comparing.
        loaded.splashBitmap = saved.splashBitmap;  // not kept in the file
        loaded.encryptAsp = saved.encryptAsp;
        EXPECT_EQ(saved, loaded) << c.name;
    }
}

// Fields that the text does not hold keep the values the model had before the parse.
TEST(ProjectFile, LoadingKeepsWhatTheFileDoesNotHold) {
    ProjectModel p;
    p.splashBitmap = "C:\\splash.bmp";
    p.encryptAsp = true;
    p.icons = {"C:\\a.ico"};
    std::string why;
    ASSERT_TRUE(ParseProject(kFullProjectText, &p, &why)) << why;
    EXPECT_EQ("Shop", p.settings.title);
    EXPECT_EQ("C:\\splash.bmp", p.splashBitmap);
    EXPECT_TRUE(p.encryptAsp);
    EXPECT_EQ(std::vector<std::string>{"C:\\a.ico"}, p.icons);
}

// A text with only a header still sets every field the file holds to its file default, replacing
// each of FullProject's values.
TEST(ProjectFile, AnEmptyProjectLoadsTheFileDefaults) {
    ProjectModel p = FullProject();
    std::string why;
    ASSERT_TRUE(ParseProject("[title]\r\n", &p, &why)) << why;
    const BrowserSettings& b = p.settings;
    EXPECT_EQ("", b.title);
    EXPECT_EQ(0, b.urlType);
    EXPECT_EQ(2, b.newWindow);
    EXPECT_FALSE(b.contextMenu);
    EXPECT_TRUE(b.titleBar && b.maximize && b.minimize && b.statusBar && b.resizable && b.pageTitle && b.saveSize);
    EXPECT_EQ(1, b.allowFullScreen);
    EXPECT_FALSE(b.exitConfirmation);
    EXPECT_EQ("Do you wish to close application?", b.exitText);
    EXPECT_EQ(640, b.width);
    EXPECT_EQ(480, b.height);
    EXPECT_EQ("px", b.unitX);
    EXPECT_EQ("px", b.unitY);
    EXPECT_TRUE(b.defaultPages.empty());
    EXPECT_EQ(90, b.timeout);
    EXPECT_TRUE(b.cache);
    EXPECT_EQ("", b.maxFiles);
    EXPECT_EQ("", b.maxKbytes);
    EXPECT_TRUE(b.allowUI);
    EXPECT_TRUE(b.buttons.empty());
    EXPECT_EQ("", b.home);
    EXPECT_TRUE(b.offline);
    EXPECT_TRUE(b.predefinedPages.empty());
    EXPECT_EQ(3, p.language);
    EXPECT_EQ("", p.licence);
    EXPECT_EQ("", p.licence2);
    EXPECT_EQ("<PROGRAM FILES>\\<PROJECT NAME>\\", p.defaultDir);
    EXPECT_FALSE(p.localComponents);
    EXPECT_TRUE(p.files.empty() && p.installs.empty() && p.dataSources.empty());
}

TEST(ProjectFile, MissingKeysTakeTheirDefaultsAndNamesMatchInAnyCase) {
    // Lines end in plain LF, and section and key names are in mixed case; "back" still names the
    // BACK button.
    const char text[] =
        "[TITLE]\nNAME=Shop\nExitText=  spaced  \n[Buttons]\nBUTTON1=back\nbutton2=SEARCH\nURL2=find.asp\n"
        "bitmapx2=\n[urls]\n[files]\npath001=C:\\a.htm\ntarget001=<PROGRAM DIR>\\\n";
    ProjectModel p;
    std::string why;
    ASSERT_TRUE(ParseProject(text, &p, &why)) << why;
    EXPECT_EQ("Shop", p.settings.title);
    EXPECT_EQ("  spaced  ", p.settings.exitText);  // a value keeps its blanks
    EXPECT_EQ(640, p.settings.width);
    ASSERT_EQ(2u, p.settings.buttons.size());
    EXPECT_EQ(DefaultButton("BACK"), p.settings.buttons[0]);
    ToolbarButton search = DefaultButton("SEARCH");
    search.url = "find.asp";
    EXPECT_EQ(search, p.settings.buttons[1]);  // the empty bitmapx took the kind's "<none>"
    ASSERT_EQ(1u, p.files.size());
    // A file item without a crc key gets no CRC.
    EXPECT_FALSE(p.files[0].crc);
}

// A file written in the layout that left out empty default pages, keeping the others' numbers:
// the gaps come back as the empty pages they were, and nothing after them is lost.
TEST(ProjectFile, NumberedDefaultPagesWithGapsKeepTheirPlaces) {
    // The keys come out of order and number 3 is missing, so the pages land at their numbers and
    // the gap becomes an empty page.
    ProjectModel p;
    std::string why;
    ASSERT_TRUE(ParseProject("[server]\r\ndefaultpage1=a.asp\r\ndefaultpage4=d.asp\r\ndefaultpage2=b.asp\r\n", &p, &why))
        << why;
    EXPECT_EQ((std::vector<std::string>{"a.asp", "b.asp", "", "d.asp"}), p.settings.defaultPages);
    // A leading zero, zero itself, a long number or a non-digit is no default-page number: the
    // line is ignored with one note, and the earlier four pages are not kept, since the parse sets
    // the list from this text.
    for (const char* odd : {"defaultpage01=x", "defaultpage0=x", "defaultpage123456=x", "defaultpagex=x"}) {
        std::vector<std::string> notes;
        EXPECT_TRUE(ParseProject(std::string("[server]\r\n") + odd + "\r\n", &p, &why, &notes)) << odd;
        EXPECT_TRUE(p.settings.defaultPages.empty()) << odd;
        ASSERT_EQ(1u, notes.size()) << odd;
        EXPECT_EQ(0u, notes[0].find("line 2: ignored: ")) << notes[0];
    }
}

// Each numbered list that a number is missing from is read up to the gap, as before, and the
// items after it are recorded by the list's key and their numbers, so that a build can refuse
// rather than leave them out; so are the keys of a list numbered in another width (path4,
// path03, Path0004 beside path001; button01 beside button1), which no number of the list reads.
TEST(ProjectFile, ItemsAfterAGapInAnyListAreRecordedAsNotRead) {
    // read is how many items the list got; each UnreadItems holds the section, the first missing
    // key, the numbers found after it, the keys written in another width (sorted by byte value, so
    // "Path0004" comes before "path4") and a key of the list's own width.
    struct Case {
        const char* text;
        size_t read;  // items read of the list
        std::vector<UnreadItems> unread;
    };
    auto files = [](const ProjectModel& p) { return p.files.size(); };
    auto buttons = [](const ProjectModel& p) { return p.settings.buttons.size(); };
    auto urls = [](const ProjectModel& p) { return p.settings.predefinedPages.size(); };
    auto installs = [](const ProjectModel& p) { return p.installs.size(); };
    auto sources = [](const ProjectModel& p) { return p.dataSources.size(); };
    const std::pair<std::function<size_t(const ProjectModel&)>, Case> cases[] = {
        {files, {"[files]\r\npath001=a\r\npath002=b\r\npath004=d\r\ntarget004=x\r\ncrc005=1\r\npath007=g\r\n", 2,
                 {{"files", "path003", {"004", "005", "007"}}}}},
        {files, {"[files]\r\npath002=b\r\n", 0, {{"files", "path001", {"002"}}}}},
        {files, {"[files]\r\npath001=a\r\npath4=d\r\nPath0004=d\r\ntarget03=x\r\n", 1,
                 {{"files", "", {}, {"Path0004", "path4", "target03"}, "path001"}}}},
        {files, {"[files]\r\npath001=a\r\npath002=b\r\npath03=c\r\npath005=e\r\n", 2,
                 {{"files", "path003", {"005"}}, {"files", "", {}, {"path03"}, "path001"}}}},
        {buttons, {"[buttons]\r\nbutton1=BACK\r\nbutton02=HOME\r\nurl002=x.asp\r\n", 1,
                   {{"buttons", "", {}, {"button02", "url002"}, "button1"}}}},
        {urls, {"[urls]\r\napp001=A\r\nurl001=a\r\napp2=B\r\n", 1, {{"urls", "", {}, {"app2"}, "app001"}}}},
        {installs, {"[install]\r\nexe001=a.exe\r\nexe0002=b.exe\r\n", 1,
                    {{"install", "", {}, {"exe0002"}, "exe001"}}}},
        {sources, {"[odbc]\r\ndsn001=a\r\ndsn02=b\r\n", 1, {{"odbc", "", {}, {"dsn02"}, "dsn001"}}}},
        {buttons, {"[buttons]\r\nbutton1=BACK\r\nbutton3=HOME\r\nurl4=x.asp\r\n", 1, {{"buttons", "button2", {"3", "4"}}}}},
        {urls, {"[urls]\r\napp001=A\r\nurl001=a\r\nurl003=c\r\n", 1, {{"urls", "app002", {"003"}}}}},
        {installs, {"[install]\r\nexe001=a.exe\r\nmessage002=?\r\nexe003=c.exe\r\n", 1, {{"install", "exe002", {"003"}}}}},
        {sources, {"[odbc]\r\ndsn002=b\r\ndriver002=d\r\n", 0, {{"odbc", "dsn001", {"002"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second.text);
        ProjectModel p;
        std::string why;
        std::vector<std::string> notes;
        ASSERT_TRUE(ParseProject(c.second.text, &p, &why, &notes)) << why;
        EXPECT_EQ(c.second.read, c.first(p));
        ASSERT_EQ(c.second.unread.size(), p.unread.size());
        for (size_t i = 0; i < p.unread.size(); ++i) {
            EXPECT_EQ(c.second.unread[i].section, p.unread[i].section);
            EXPECT_EQ(c.second.unread[i].missingKey, p.unread[i].missingKey);
            EXPECT_EQ(c.second.unread[i].after, p.unread[i].after);
            EXPECT_EQ(c.second.unread[i].otherWidth, p.unread[i].otherWidth);
            EXPECT_EQ(c.second.unread[i].width, p.unread[i].width);
        }
        // The record is what the load says of those keys: none of them is noted again.
        for (const std::string& note : notes)
            for (const UnreadItems& u : p.unread) {
                // A key or number already in an unread record must not also appear in a note of
                // the form "<key> in [".
                for (const std::string& number : u.after) EXPECT_EQ(std::string::npos, note.find(number + " in [")) << note;
                for (const std::string& key : u.otherWidth) EXPECT_EQ(std::string::npos, note.find(key + " in [")) << note;
            }
        // A new load starts a new record, and a project without gaps has none.
        ASSERT_TRUE(ParseProject("[files]\r\npath001=a\r\n", &p, &why));
        EXPECT_TRUE(p.unread.empty());
    }
}

// Files that are no project at all: refused whole, the model untouched, and the reason says
// what is wrong.
TEST(ProjectFile, FilesThatCannotBeReadAreRefusedWhole) {
    // The long line holds 10240 characters, far above the 4094-character limit in the expected
    // reason.
    std::string longLine = "[title]\r\nexittext=" + std::string(10 * 1024, 'x') + "\r\n";
    std::string utf16 = "\xFF\xFE";
    // UTF-16 little-endian: the byte-order mark, then each ASCII character followed by a zero
    // byte.
    for (char c : std::string("[title]\r\nname=x\r\n")) utf16 += std::string(1, c) + '\0';
    std::string random;
    unsigned seed = 7;
    // A fixed seed makes the same 4096 bytes on every run; each byte is the top 8 bits of the next
    // state.
    for (int i = 0; i < 4096; ++i) random += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage", random, ""},
        {"utf-16", utf16, "UTF-16"},
        {"NUL bytes", std::string("[title]\r\nname=a\0b\r\n", 19), "NUL"},
        {"10 KB line", longLine, "longer than 4094 characters (line 2)"},
        {"control character", "[title]\r\nname=a\x01b\r\n", "control character: the file is not a project file (line 2)"},
        {"number too big", "[title]\r\nfixedx=99999999999\r\n", "fixedx in [title] is too large for a number (line 2)"},
        {"number too small", "[title]\r\nfixedy=-2147483649\r\n", "too large for a number"},
    };
    for (const Case& c : cases) {
        ProjectModel p = FullProject();
        std::string why;
        EXPECT_FALSE(ParseProject(c.text, &p, &why)) << c.name;
        // A refused file leaves the whole model as it was, not half read.
        EXPECT_EQ(FullProject(), p) << c.name;
        EXPECT_NE(std::string::npos, why.find(c.reason)) << c.name << ": " << why;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// A project edited by hand is read the way the wizard's reader always read it, and every line
// passed over or read differently is noted with its number.
TEST(ProjectFile, HandEditedFilesAreReadLenientlyAndTheirOddLinesNoted) {
    // notes must match exactly and in order, each starting with the line number it is about.
    struct Case {
        const char* name;
        std::string text;
        std::function<bool(const ProjectModel&)> check;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"no line end after the last line", "[title]\r\nname=Shop\r\nfixedx=800",
         [](const ProjectModel& p) { return p.settings.title == "Shop" && p.settings.width == 800; }, {}},
        {"plain line feeds", "[title]\nname=Shop\n[files]\npath001=a.htm\n",
         [](const ProjectModel& p) { return p.settings.title == "Shop" && p.files.size() == 1; }, {}},
        {"a key twice: the first wins", "[title]\r\nname=First\r\nNAME=Second\r\n",
         [](const ProjectModel& p) { return p.settings.title == "First"; },
         {"line 3: ignored: NAME stands a second time in [title] (first on line 2)"}},
        {"blanks before a key", "[title]\r\n  name=Shop\r\n\tfixedx=1\r\n",
         [](const ProjectModel& p) { return p.settings.title.empty() && p.settings.width == 640; },
         {"line 2: ignored: a key with blanks before it is not read", "line 3: ignored: a key with blanks before it is not read"}},
        {"numbers are their leading digits", "[title]\r\nfixedx=640px\r\nfixedy= 480\r\n[server]\r\ntimeout=abc\r\n",
         [](const ProjectModel& p) { return p.settings.width == 640 && p.settings.height == 480 && p.settings.timeout == 0; },
         {"line 2: fixedx=640px is read as 640", "line 3: fixedy= 480 is read as 480", "line 5: timeout=abc is read as 0"}},
        {"a flag other than 0 or 1", "[title]\r\nmenu=2\r\ntitle=0x\r\n",
         [](const ProjectModel& p) { return p.settings.contextMenu && !p.settings.titleBar; },
         {"line 2: menu=2 is read as 1", "line 3: title=0x is read as 0"}},
        {"a choice out of range takes its default", "[title]\r\nurlstyle=3\r\n[setup]\r\nlanguage=-1\r\n",
         [](const ProjectModel& p) { return p.settings.urlType == 0 && p.language == 3; },
         {"line 2: urlstyle=3 is no choice from 0 to 2: 0 is taken", "line 4: language=-1 is no choice from 0 to 3: 3 is taken"}},
        {"an unknown unit", "[title]\r\ntypex=cm\r\n", [](const ProjectModel& p) { return p.settings.unitX == "px"; },
         {"line 2: typex=cm is no unit (px, dbu, perc): px is taken"}},
        {"unknown keys and sections", "[title]\r\ncolour=red\r\n[Settings]\r\nTitle=Shop\r\n[files]\r\npath001=a\r\n",
         [](const ProjectModel& p) { return p.settings.title.empty() && p.files.size() == 1; },
         {"line 2: ignored: colour in [title] is no key of a project", "line 3: unknown section [Settings]: its lines are ignored"}},
        {"an unknown button is left out", "[buttons]\r\nbutton1=BACK\r\nbutton2=RELOAD\r\nbutton3=HOME\r\n",
         [](const ProjectModel& p) { return p.settings.buttons.size() == 2 && p.settings.buttons[1].name == "HOME"; },
         {"line 3: ignored: \"RELOAD\" is no button"}},
        {"odd lines", "name=Shop\r\n[title\r\nhello world\r\n=x\r\n[title]\r\nname=a\rb\r\n",
         [](const ProjectModel& p) { return p.settings.title == "a"; },
         {"line 1: ignored: a key before the first section", "line 2: ignored: a section header without its closing bracket",
          "line 3: ignored: not a key=value line", "line 4: ignored: not a key=value line",
          "line 6: the text after a carriage return is ignored"}},
        {"list items without their partners", "[files]\r\npath001=a.htm\r\n[odbc]\r\ndsn001=x\r\n[urls]\r\napp001=Start\r\n",
         [](const ProjectModel& p) {
             // A list item may lack its partner keys: those fields stay empty and no note is
             // given.
             return p.files.size() == 1 && p.files[0].target.empty() && p.dataSources.size() == 1 &&
                    p.dataSources[0].attributes.empty() && p.settings.predefinedPages.size() == 1;
         },
         {}},
        {"a gap ends a list, and what follows it is recorded as not read",
         "[urls]\r\napp001=A\r\nurl001=a\r\napp003=C\r\nurl003=c\r\n",
         [](const ProjectModel& p) { return p.settings.predefinedPages.size() == 1 && p.unread.size() == 1; },
         {}},
        {"an editor's UTF-8 mark", "\xEF\xBB\xBF[title]\r\nname=Shop\r\n",
         [](const ProjectModel& p) { return p.settings.title == "Shop"; }, {}},
    };
    for (const Case& c : cases) {
        ProjectModel p;
        std::string why;
        std::vector<std::string> notes;
        ASSERT_TRUE(ParseProject(c.text, &p, &why, &notes)) << c.name << ": " << why;
        EXPECT_TRUE(c.check(p)) << c.name;
        EXPECT_EQ(c.notes, notes) << c.name;
        // What was read saves again as a proper project.
        EXPECT_TRUE(CheckProject(p, &why)) << c.name << ": " << why;
    }
}

// A hand-written project without a last line end loads from its file, and its folder becomes
// the project's folder.
TEST(ProjectFile, LoadingNotesTheProjectsFolder) {
    Scratch dir;
    const std::string path = dir / "hand.wiz";
    // The last line has no line end, and the file path is relative to nothing but the Scratch
    // folder.
    PutFile(path, "[title]\r\nname=Hand\r\n[files]\r\npath001=index.asp");
    ProjectModel p;
    std::string why;
    ASSERT_TRUE(LoadProject(path, &p, &why)) << why;
    EXPECT_EQ("Hand", p.settings.title);
    ASSERT_EQ(1u, p.files.size());
    EXPECT_EQ("index.asp", p.files[0].path);
    EXPECT_EQ(ProjectFolderOf(path), p.folder);
    // The folder is the file's path up to and including its last backslash.
    EXPECT_EQ(path.substr(0, path.find_last_of('\\') + 1), p.folder);
}

TEST(ProjectFile, LoadOfAMissingFileSaysSoAndChangesNothing) {
    Scratch dir;
    ProjectModel p = FullProject();
    std::string why;
    EXPECT_FALSE(LoadProject(dir / "none.wiz", &p, &why));
    // The reason names the file that was asked for.
    EXPECT_NE(std::string::npos, why.find("none.wiz")) << why;
    EXPECT_EQ(FullProject(), p);
}

// A save that cannot finish keeps the old file as it was and leaves no temporary file behind.
TEST(ProjectFile, AFailedSaveKeepsTheOldFile) {
    Scratch dir;
    const std::string path = dir / "shop.wiz";
    std::string why;
    // First writes a default project, which the refused saves below must leave unchanged.
    ASSERT_TRUE(SaveProject(path, ProjectModel(), &why)) << why;

    ProjectModel withBreak = FullProject();
    withBreak.installs[1].message = "two\r\nlines";
    // A line break cannot be written in a line-based file, so the save is refused and names
    // installation 2.
    EXPECT_FALSE(SaveProject(path, withBreak, &why));
    EXPECT_NE(std::string::npos, why.find("installation 2 holds a line break")) << why;

    ProjectModel withBadButton = FullProject();
    withBadButton.settings.buttons[0].name = "RELOAD";
    EXPECT_FALSE(SaveProject(path, withBadButton, &why));
    EXPECT_NE(std::string::npos, why.find("unknown name \"RELOAD\"")) << why;

    {
        // The old file is held open without sharing: it cannot be replaced.
        HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, held);
        EXPECT_FALSE(SaveProject(path, FullProject(), &why));
        EXPECT_NE(std::string::npos, why.find("cannot replace")) << why;
        ::CloseHandle(held);
    }
    // After the three refused saves the file still holds the default project's text, and no
    // temporary file is left.
    EXPECT_EQ(FormatProject(ProjectModel()), GetFile(path));
    EXPECT_EQ(std::vector<std::string>{"shop.wiz"}, dir.Files());

    // A folder that does not exist is refused with its name in the reason.
    EXPECT_FALSE(SaveProject(dir / "no folder\\shop.wiz", FullProject(), &why));
    EXPECT_NE(std::string::npos, why.find("no folder")) << why;

    // Once the file is free again the save goes through.
    ASSERT_TRUE(SaveProject(path, FullProject(), &why)) << why;
    EXPECT_EQ(kFullProjectText, GetFile(path));
}

// Relative paths of a project are the project file's folder's, never the current folder's.
TEST(ProjectPaths, RelativePathsAreTakenFromTheProjectsFolder) {
    // A root-relative path takes the project's drive, a drive-relative path on the project's drive
    // takes the project folder, and one on another drive takes that drive's root; empty stays
    // empty.
    const std::pair<const char*, const char*> cases[] = {
        {"index.asp", "C:\\proj\\index.asp"},
        {"img\\", "C:\\proj\\img\\"},
        {"img/a.gif", "C:\\proj\\img\\a.gif"},
        {".\\a.htm", "C:\\proj\\a.htm"},
        {"..\\shared\\a.gif", "C:\\shared\\a.gif"},
        {"\\abs\\x.htm", "C:\\abs\\x.htm"},
        {"C:x.htm", "C:\\proj\\x.htm"},
        {"d:x.htm", "d:\\x.htm"},
        {"D:\\site\\x.htm", "D:\\site\\x.htm"},
        {"\\\\server\\share\\x.htm", "\\\\server\\share\\x.htm"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, ResolveProjectPath("C:\\proj\\", c.first)) << c.first;
    // With no folder the path is left as written.
    EXPECT_EQ("index.asp", ResolveProjectPath("", "index.asp"));  // a project never saved has no folder

    // A project on a network share: its root is the share's, not the current drive's.
    const std::pair<const char*, const char*> onShare[] = {
        {"\\site\\index.asp", "\\\\server\\share\\site\\index.asp"},
        {"/site/img/", "\\\\server\\share\\site\\img\\"},
        {"img\\a.gif", "\\\\server\\share\\proj\\img\\a.gif"},
        {"..\\shared\\a.gif", "\\\\server\\share\\shared\\a.gif"},
        {"d:x.htm", "d:\\x.htm"},
    };
    for (const char* folder : {"\\\\server\\share\\proj\\", "//server/share/proj/"})
        for (const auto& c : onShare) EXPECT_EQ(c.second, ResolveProjectPath(folder, c.first)) << folder << " " << c.first;

    ProjectModel p = FullProject();
    p.folder = "C:\\proj\\";
    p.files[0].path = "site\\";
    p.settings.buttons[1].bitmap = "bmp\\n.bmp";
    p.licence2 = "pl.txt";
    p.icons = {"app.ico"};
    p.installs[0].exe = "dx\\setup.exe";
    // File paths, button bitmaps, licences and icons are resolved, while absolute paths and the
    // "<default bitmap>" marker stay as they are.
    ProjectModel r = WithResolvedPaths(p);
    EXPECT_EQ("C:\\proj\\site\\", r.files[0].path);
    EXPECT_EQ("C:\\img[1]\\a.ocx", r.files[1].path);
    EXPECT_EQ("C:\\proj\\bmp\\n.bmp", r.settings.buttons[1].bitmap);
    EXPECT_EQ("<default bitmap>", r.settings.buttons[0].bitmap);
    EXPECT_EQ("C:\\en.txt", r.licence);
    EXPECT_EQ("C:\\proj\\pl.txt", r.licence2);
    EXPECT_EQ(std::vector<std::string>{"C:\\proj\\app.ico"}, r.icons);
    EXPECT_TRUE(UnresolvedPaths(p).empty());
    p.folder.clear();
    // Without a folder, the relative paths are listed in the order files, buttons, licences,
    // icons.
    EXPECT_EQ((std::vector<std::string>{"site\\", "bmp\\n.bmp", "pl.txt", "app.ico"}), UnresolvedPaths(p));
    // Root-relative and drive-relative paths count as relative; an empty path does not.
    for (const char* relative : {"a.htm", "\\x", "C:x", "img/"}) EXPECT_TRUE(IsRelativePath(relative)) << relative;
    for (const char* absolute : {"", "C:\\x", "c:/x", "\\\\server\\share"}) EXPECT_FALSE(IsRelativePath(absolute)) << absolute;
    // Paths on the installing machine stay as written.
    EXPECT_EQ("dx\\setup.exe", r.installs[0].exe);
    // Data sources are not touched: their paths are on the installing machine.
    EXPECT_EQ(p.dataSources, r.dataSources);
}
