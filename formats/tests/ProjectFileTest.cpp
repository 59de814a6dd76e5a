#include "ProjectFile.h"

#include "Scratch.h"

#include <windows.h>

#include <gtest/gtest.h>

using namespace formats;

namespace {

// A project in which every kept field differs from its default.
ProjectModel FullProject() {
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
    p.settings.defaultPages = {"index.asp", "", "main.htm"};
    p.settings.timeout = 0;
    p.settings.allowUI = false;
    p.settings.cache = false;
    p.settings.maxFiles = "100";
    p.settings.maxKbytes = "2048";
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
    p.settings.predefinedPages = {{"Start", "index.asp"}, {"New", ""}, {"", "x[1].htm"}};
    p.installs = {{"dx\\setup.exe", "Install [optional] runtime?"}, {"b.exe", ""}};
    p.dataSources = {{"", "", "DESCRIPTION=new dsn; please select and edit\\0\\0"},
                     {"Sales", "Microsoft Access Driver (*.mdb)", "DSN=Sales\\0DBQ=<PROGRAM DIR>\\s.mdb\\0\\0"}};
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
    EXPECT_EQ(std::vector<std::string>{"shop.wiz"}, dir.Files());  // no temporary file left

    // And a new project's values survive too.
    ASSERT_TRUE(ParseProject(FormatProject(ProjectModel()), &loaded, &why)) << why;
    EXPECT_EQ(ProjectModel(), loaded);
}

// Values that the old per-key reading lost, each with what came after it.
TEST(ProjectFile, ValuesThatEndedListsOrSwitchedSectionsSurvive) {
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
        ASSERT_TRUE(SaveProject(dir / "p.wiz", saved, &why)) << c.name << ": " << why;
        ProjectModel loaded = FullProject();
        ASSERT_TRUE(LoadProject(dir / "p.wiz", &loaded, &why)) << c.name << ": " << why;
        loaded.splashBitmap = saved.splashBitmap;  // not kept in the file
        loaded.encryptAsp = saved.encryptAsp;
        EXPECT_EQ(saved, loaded) << c.name;
    }
}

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
    EXPECT_FALSE(p.files[0].crc);
}

// A file written in the layout that left out empty default pages, keeping the others' numbers:
// the gaps come back as the empty pages they were, and nothing after them is lost.
TEST(ProjectFile, NumberedDefaultPagesWithGapsKeepTheirPlaces) {
    ProjectModel p;
    std::string why;
    ASSERT_TRUE(ParseProject("[server]\r\ndefaultpage1=a.asp\r\ndefaultpage4=d.asp\r\ndefaultpage2=b.asp\r\n", &p, &why))
        << why;
    EXPECT_EQ((std::vector<std::string>{"a.asp", "b.asp", "", "d.asp"}), p.settings.defaultPages);
    for (const char* odd : {"defaultpage01=x", "defaultpage0=x", "defaultpage123456=x", "defaultpagex=x"}) {
        EXPECT_FALSE(ParseProject(std::string("[server]\r\n") + odd + "\r\n", &p, &why)) << odd;
        EXPECT_NE(std::string::npos, why.find("unexpected key")) << odd << ": " << why;
    }
}

// Files that are damaged or are no project at all: refused whole, the model untouched, and the
// reason says what is wrong.
TEST(ProjectFile, DamagedOrForeignFilesLeaveTheModelUntouched) {
    const std::string good = kFullProjectText;
    std::string longLine = "[title]\r\nexittext=" + std::string(10 * 1024, 'x') + "\r\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[title]\r\nname=x\r\n")) utf16 += std::string(1, c) + '\0';
    std::string withDuplicate = good;
    withDuplicate.insert(withDuplicate.find("fixedx="), "FixedX=1\r\n");
    std::string withGap = good;
    withGap.replace(withGap.find("url002="), 7, "url004=");
    withGap.replace(withGap.find("app002="), 7, "app004=");
    std::string withoutDriver = good;
    withoutDriver.erase(withoutDriver.find("driver002="), withoutDriver.find("attrib002=") - withoutDriver.find("driver002="));
    std::string random;
    unsigned seed = 7;
    for (int i = 0; i < 4096; ++i) random += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    random += "\n";
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[] = {
        {"garbage", random, ""},
        {"text without sections", "hello world\r\n", "neither a section header nor a key=value line (line 1)"},
        {"utf-16", utf16, "UTF-16"},
        {"NUL bytes", std::string("[title]\r\nname=a\0b\r\n", 19), "NUL"},
        {"cut inside a line", good.substr(0, good.size() - 5), "cut short"},
        {"cut inside a list item", good.substr(0, good.find("driver002=")), "lacks its key driver002"},
        {"list item without its key", withoutDriver, "lacks its key driver002"},
        {"10 KB line", longLine, "longer than 4094 characters (line 2)"},
        {"stray carriage return", "[title]\r\nname=a\rb\r\n", "control character (line 2)"},
        {"url style 3", "[title]\r\nurlstyle=3\r\n", "urlstyle in [title] is 3, not a choice from 0 to 2 (line 2)"},
        {"full screen -1", "[title]\r\nallowfullscreen=-1\r\n", "not a choice from 0 to 2"},
        {"setup language 4", "[setup]\r\nlanguage=4\r\n", "not a choice from 0 to 3"},
        {"flag 2", "[title]\r\nmenu=2\r\n", "menu in [title] is not 0 or 1"},
        {"number with text", "[server]\r\ntimeout=90s\r\n", "timeout in [server] is not a number"},
        {"number too big", "[title]\r\nfixedx=99999999999\r\n", "not a number"},
        {"unit", "[title]\r\ntypex=cm\r\n", "width unit \"cm\""},
        {"unknown button", "[buttons]\r\nbutton1=BACK\r\nbutton2=RELOAD\r\n", "unknown button name \"RELOAD\" (line 3)"},
        {"duplicate key", withDuplicate, "the key fixedx of [title] stands twice (lines 16 and 17)"},
        {"gap in a list", withGap, "unexpected key url004 in [urls]"},
        {"unknown key", "[title]\r\ncolour=red\r\n", "unexpected key colour in [title] (line 2)"},
        {"unknown section", "[Settings]\r\n\tTitle=Shop\r\n", "unknown section [Settings] (line 1)"},
        {"key before any section", "name=Shop\r\n[title]\r\n", "before the first section (line 1)"},
        {"indented key", "[title]\r\n  name=Shop\r\n", "neither a section header"},
        {"open header", "[title\r\n", "closing bracket (line 1)"},
    };
    for (const Case& c : cases) {
        ProjectModel p = FullProject();
        std::string why;
        EXPECT_FALSE(ParseProject(c.text, &p, &why)) << c.name;
        EXPECT_EQ(FullProject(), p) << c.name;
        EXPECT_NE(std::string::npos, why.find(c.reason)) << c.name << ": " << why;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(ProjectFile, LoadOfAMissingFileSaysSoAndChangesNothing) {
    Scratch dir;
    ProjectModel p = FullProject();
    std::string why;
    EXPECT_FALSE(LoadProject(dir / "none.wiz", &p, &why));
    EXPECT_NE(std::string::npos, why.find("none.wiz")) << why;
    EXPECT_EQ(FullProject(), p);
}

// A save that cannot finish keeps the old file as it was and leaves no temporary file behind.
TEST(ProjectFile, AFailedSaveKeepsTheOldFile) {
    Scratch dir;
    const std::string path = dir / "shop.wiz";
    std::string why;
    ASSERT_TRUE(SaveProject(path, ProjectModel(), &why)) << why;

    ProjectModel withBreak = FullProject();
    withBreak.installs[1].message = "two\r\nlines";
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
    EXPECT_EQ(FormatProject(ProjectModel()), GetFile(path));
    EXPECT_EQ(std::vector<std::string>{"shop.wiz"}, dir.Files());

    EXPECT_FALSE(SaveProject(dir / "no folder\\shop.wiz", FullProject(), &why));
    EXPECT_NE(std::string::npos, why.find("no folder")) << why;

    // Once the file is free again the save goes through.
    ASSERT_TRUE(SaveProject(path, FullProject(), &why)) << why;
    EXPECT_EQ(kFullProjectText, GetFile(path));
}
