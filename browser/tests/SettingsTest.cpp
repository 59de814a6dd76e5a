// The readers of the settings text, the application key's values and the address history.
#include "BrowserSettings.h"
#include "RunFileSupport.h"

#include <gtest/gtest.h>
#include <functional>
#include <shlwapi.h>

using namespace browser;

namespace {

// A settings file of its own and an application key of its own for one test.
class Settings : public ::testing::Test {
protected:
    // The reader creates its application key under kAppKeyRoot, named by the test's title.
    // SHDeleteKeyA removes the key together with any subkeys.
    void TearDown() override {
        ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kAppKeyRoot) + title_).c_str());
    }
    // The Settings section always names title_ as the Title, so the reader uses this test's own
    // application key; the body follows that section. The false argument is the non-build mode,
    // the opposite of the true used for build mode below.
    CSettingsReader Run(const std::string& body) {
        std::string text = "[Settings]\r\n\tTitle=" + title_ + "\r\n" + body;
        runfile::WriteFile(folder_ / "ini.ini", text);
        return CSettingsReader(folder_ / "ini.ini", false);
    }
    // The process id and the test name keep concurrent runs and separate tests from sharing one
    // registry key.
    std::string title_ = "QmSettings " + std::to_string(::GetCurrentProcessId()) + " " +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
    runfile::TempFolder folder_{"settings"};
};

// The only line in the text is the Title, so every other getter shows its default.
TEST_F(Settings, AnEmptyTextGivesEveryDefault) {
    CSettingsReader r = Run("");
    EXPECT_EQ(r.Title(), title_);
    EXPECT_TRUE(r.Menu());
    EXPECT_EQ(r.UrlType(), AddressKind::FreeTyping);
    EXPECT_EQ(r.NewWindow(), 2);
    EXPECT_TRUE(r.TitleBar() && r.Minimize() && r.Maximize() && r.Status() && r.Resizable() && r.SaveSize());
    EXPECT_FALSE(r.ExitConfirmation());
    EXPECT_EQ(r.ExitText(), "Do you wish to close application?");
    EXPECT_EQ(r.FixedX(), 640);
    EXPECT_EQ(r.FixedY(), 480);
    EXPECT_EQ(r.TypeX(), SizeUnit::Pixels);
    EXPECT_EQ(r.AllowFullScreen(), 1);
    EXPECT_TRUE(r.PageTitle());
    EXPECT_EQ(r.Icon(), "");
    EXPECT_EQ(r.HomePage(), "");
    EXPECT_EQ(r.Offline(), 1);
    ServerValues s = r.Server();
    EXPECT_EQ(s.timeout, 300);
    EXPECT_TRUE(s.allowUI);
    EXPECT_TRUE(s.cache);
    EXPECT_EQ(s.cacheMaxFiles, 0);
    EXPECT_EQ(s.cacheMaxKbytes, 0);
    EXPECT_TRUE(r.DefaultPages().empty());
    PredefinedUrl u;
    EXPECT_FALSE(r.PredefinedUrlAt(1, &u));

    // With build mode and no file path, the title falls back to the default and the reader is
    // never offline.
    CSettingsReader build(std::string(), true);
    EXPECT_EQ(build.Title(), "Quillmarsh");
    EXPECT_EQ(build.Offline(), 0) << "build mode is always online";
    EXPECT_EQ(build.AppKey().Title(), "Quillmarsh");
}

// Each case is a file with a single line and no Title. Values out of range fall back: UrlType 7
// becomes free typing, NewWindow 5 becomes 2, and an unknown unit becomes pixels. An empty Title
// stays empty while the application key still uses the default. ExitText is cut to 126 characters.
TEST_F(Settings, ValuesAreMappedAsTheBrowserUsesThem) {
    struct Case {
        std::string line;
        std::function<bool(const CSettingsReader&)> check;
    };
    const Case cases[] = {
        {"UrlType=0", [](const CSettingsReader& r) { return r.UrlType() == AddressKind::None; }},
        {"UrlType=1", [](const CSettingsReader& r) { return r.UrlType() == AddressKind::PickList; }},
        {"UrlType=2", [](const CSettingsReader& r) { return r.UrlType() == AddressKind::FreeTyping; }},
        {"UrlType=7", [](const CSettingsReader& r) { return r.UrlType() == AddressKind::FreeTyping; }},
        {"NewWindow=0", [](const CSettingsReader& r) { return r.NewWindow() == 0; }},
        {"NewWindow=5", [](const CSettingsReader& r) { return r.NewWindow() == 2; }},
        {"TypeX=DBU", [](const CSettingsReader& r) { return r.TypeX() == SizeUnit::DialogUnits; }},
        {"TypeX=pt", [](const CSettingsReader& r) { return r.TypeX() == SizeUnit::Pixels; }},
        {"TypeY=Perc", [](const CSettingsReader& r) { return r.TypeY() == SizeUnit::Percent; }},
        {"Menu=0", [](const CSettingsReader& r) { return !r.Menu(); }},
        {"Status=0", [](const CSettingsReader& r) { return !r.Status(); }},
        {"StatusBar=0", [](const CSettingsReader& r) { return r.Status(); }},  // not the key read
        {"Offline=0", [](const CSettingsReader& r) { return r.Offline() == 0; }},
        {"Home=start.asp?a=1", [](const CSettingsReader& r) { return r.HomePage() == "start.asp?a=1"; }},
        {"Title=", [](const CSettingsReader& r) { return r.Title().empty() && r.AppKey().Title() == "Quillmarsh"; }},
        {"ExitText=" + std::string(200, 'x'), [](const CSettingsReader& r) { return r.ExitText() == std::string(126, 'x'); }},
    };
    for (const Case& c : cases) {
        runfile::WriteFile(folder_ / "one.ini", std::string("[Settings]\r\n\t") + c.line + "\r\n");
        EXPECT_TRUE(c.check(CSettingsReader(folder_ / "one.ini", false))) << c.line;
    }
}

TEST_F(Settings, ServerValuesAndDefaultPagesOfARunFile) {
    // There is no defaultpage3, so reading stops after two pages and defaultpage4 is never
    // reached. Cache=0 does not stop the limits from being read.
    CSettingsReader r = Run(
        "[Server]\r\n\tTimeout=45\r\n\tAllowUI=0\r\n\tCache=0\r\n\tMaxfiles=9\r\n\tMaxkbytes=10\r\n"
        "\tdefaultpage1=home.asp\r\n\tdefaultpage2=index.htm\r\n\tdefaultpage4=never.htm\r\n");
    ServerValues s = r.Server();
    EXPECT_EQ(s.timeout, 45);
    EXPECT_FALSE(s.allowUI);
    EXPECT_FALSE(s.cache);
    EXPECT_EQ(s.cacheMaxFiles, 9) << "the limits are read whatever Cache says";
    EXPECT_EQ(s.cacheMaxKbytes, 10);
    EXPECT_EQ(r.DefaultPages(), (std::vector<std::string>{"home.asp", "index.htm"})) << "a gap ends the list";
    // The number of pages read is written to the application key.
    EXPECT_EQ(r.AppKey().Read("DefaultPagesMax"), "2");
}

// Build mode reads the registry key of the default title. The test saves every value it touches,
// clears them, and at the end writes back the ones that were present.
TEST_F(Settings, BuildModeTakesItsServerValuesFromTheRegistry) {
    CAppKey key("Quillmarsh");
    // The build-mode key is the default Title's: keep what a developer had there.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : {"TimeOut", "AllowUI", "Cache", "CacheMaxFiles", "CacheMaxKbytes", "DefaultPagesMax",
                             "DefaultPage1", "DefaultPage2", "DefaultPage3", "DefaultPage4", "DefaultPage5",
                             "DefaultPage6", "Homedir", "Homepage"})
        saved.emplace_back(name, key.Read(name));
    auto clear = [&] {
        for (auto& s : saved) key.Delete(s.first.c_str());
    };
    clear();
    CSettingsReader r(std::string(), true);

    // With no values stored, the time-out is 300 and both flags are on. The six built-in pages are
    // written into the key along with a count of 6.
    ServerValues s = r.Server();
    EXPECT_EQ(s.timeout, 300);
    EXPECT_TRUE(s.allowUI) << "an empty AllowUI is true";
    EXPECT_TRUE(s.cache);
    EXPECT_EQ(r.DefaultPages(), (std::vector<std::string>{"default.htm", "index.htm", "default.html", "index.html",
                                                          "default.asp", "index.asp"}));
    EXPECT_EQ(key.Read("DefaultPagesMax"), "6");
    EXPECT_EQ(key.Read("DefaultPage6"), "index.asp");

    // A stored time-out of 0 still reads as 300. With a count of 3 and DefaultPage2 deleted, pages
    // 1 and 3 are returned: in the registry a gap is skipped, whereas in a run file a gap ends the
    // list.
    key.Write("AllowUI", "0");
    key.Write("TimeOut", "0");
    key.Write("Cache", "1");
    key.Write("CacheMaxFiles", "12");
    key.Write("CacheMaxKbytes", "34");
    key.Write("DefaultPagesMax", "3");
    key.Delete("DefaultPage2");
    s = r.Server();
    EXPECT_FALSE(s.allowUI);
    EXPECT_EQ(s.timeout, 300);
    EXPECT_EQ(s.cacheMaxFiles, 12);
    EXPECT_EQ(s.cacheMaxKbytes, 34);
    EXPECT_EQ(r.DefaultPages(), (std::vector<std::string>{"default.htm", "default.html"})) << "gaps are skipped";
    // With the cache off, the limits read as 0, even though CacheMaxFiles is still 12.
    key.Write("Cache", "0");
    EXPECT_EQ(r.Server().cacheMaxFiles, 0) << "limits are read only with the cache on";

    // A count written by anyone is not trusted to a billion reads.
    key.Write("DefaultPagesMax", "1000000000");
    DWORD start = ::GetTickCount();
    r.DefaultPages();
    // The check is only that the read finishes within 20 seconds. Unsigned subtraction keeps the
    // elapsed time right even if the tick count wraps.
    EXPECT_LT(::GetTickCount() - start, 20000u);

    key.Write("Homedir", "C:\\Stored Site");
    EXPECT_EQ(r.HomeFolder("C:\\Programs\\QUILLMARSH.EXE"), "C:\\Stored Site");
    key.Delete("Homedir");
    // With no Homedir stored, the home folder is the executable's folder with its trailing
    // backslash.
    EXPECT_EQ(r.HomeFolder("C:\\Programs\\QUILLMARSH.EXE"), "C:\\Programs\\");
    key.Write("Homepage", "start.asp");
    EXPECT_EQ(r.HomePage(), "start.asp");

    clear();
    // Read gives "" for a value that is absent, so only non-empty saved values are written back.
    for (auto& s2 : saved)
        if (!s2.second.empty()) key.Write(s2.first.c_str(), s2.second);
}

TEST_F(Settings, RegistryTextIsStoredWithItsEndAndReadWithoutOne) {
    CAppKey key(title_);
    ASSERT_TRUE(key.Write("Path", "C:\\Last"));
    HKEY h = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.Path().c_str(), 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    char data[32] = {};
    DWORD size = sizeof data, type = 0;
    ::RegQueryValueExA(h, "Path", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    // Write stores the terminating NUL, so "C:\\Last" (7 characters) takes 8 bytes.
    EXPECT_EQ(size, 8u) << "seven characters and the NUL";
    // A value written by someone else without its NUL, one of exactly the buffer's size, and
    // one of another type.
    ::RegSetValueExA(h, "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3);
    std::string full(1023, 'q');
    ::RegSetValueExA(h, "Full", 0, REG_SZ, reinterpret_cast<const BYTE*>(full.data()), 1023);
    DWORD number = 5;
    ::RegSetValueExA(h, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    ::RegCloseKey(h);
    // Read returns string data without a NUL at the end, gives "" for a value of another type, and
    // gives "" for a missing value or a missing key.
    EXPECT_EQ(key.Read("Raw"), "abc");
    EXPECT_EQ(key.Read("Full"), full);
    EXPECT_EQ(key.Read("Number"), "");
    EXPECT_EQ(key.Read("Missing"), "");
    EXPECT_EQ(CAppKey("QmNoSuchKey" + title_).Read("Path"), "");
    // Delete succeeds once. It fails for a value already gone and for a key that does not exist.
    EXPECT_TRUE(key.Delete("Path"));
    EXPECT_FALSE(key.Delete("Path"));
    EXPECT_FALSE(CAppKey("QmNoSuchKey" + title_).Delete("Path"));
}

TEST_F(Settings, PredefinedUrlsWindowRectAndButtonlessLists) {
    // Entries keep their order in the file, so entry 1 is Zeta even though Alpha would sort first.
    // The empty App003 stops the list, so Delta is never reached.
    CSettingsReader r = Run(
        "[ListUrl]\r\n\tUrl001=b.htm\r\n\tApp001=Zeta\r\n\tUrl002=a.htm\r\n\tApp002=Alpha\r\n"
        "\tUrl003=c.htm\r\n\tApp003=\r\n\tUrl004=d.htm\r\n\tApp004=Delta\r\n");
    PredefinedUrl u;
    ASSERT_TRUE(r.PredefinedUrlAt(1, &u));
    EXPECT_EQ(u.name, "Zeta");
    EXPECT_EQ(u.url, "b.htm");
    ASSERT_TRUE(r.PredefinedUrlAt(2, &u));
    EXPECT_EQ(u.url, "a.htm");
    EXPECT_FALSE(r.PredefinedUrlAt(3, &u)) << "an empty display name ends the list";

    CAppKey key = r.AppKey();
    struct Case {
        const char* stored;
        bool valid;
    };
    // The four numbers may be separated by commas, spaces or both. Three numbers or an empty value
    // mean no stored rectangle.
    for (const Case& c : {Case{"10, 20, 300, 400", true}, Case{"10,20 300,400", true}, Case{"10, 20, 300", false},
                          Case{"", false}}) {
        key.Write("WindowPos", c.stored);
        WindowRect w = r.ReadWindowRect();
        EXPECT_EQ(w.stored, c.valid) << c.stored;
        if (c.valid) {
            EXPECT_EQ(w.right, 300);
        }
    }
    // Stored as "left, top, right, bottom" with a comma and a space between, and negative numbers
    // kept.
    r.StoreWindowRect(RECT{-5, 6, 700, 800});
    EXPECT_EQ(key.Read("WindowPos"), "-5, 6, 700, 800");
}

TEST_F(Settings, AddressHistoryKeepsTheNewestFirstAndAtMostAThousand) {
    CSettingsReader r = Run("");
    std::vector<std::string> history;
    // The newest address goes first, and an entry equal with case is removed: a, then b a, then A
    // b a, then a A b.
    AddToHistory(&history, "a");
    AddToHistory(&history, "b");
    AddToHistory(&history, "A");
    AddToHistory(&history, "a");
    EXPECT_EQ(history, (std::vector<std::string>{"a", "A", "b"})) << "equal with case moves; other case stays";

    std::vector<std::string> big;
    for (int i = 0; i < 1200; ++i) big.push_back("http://home/p" + std::to_string(i));
    // Of 1200 addresses only the first 1000 are stored, and they load back in their original
    // order.
    r.SaveHistory(big);
    std::vector<std::string> loaded = r.LoadHistory();
    ASSERT_EQ(loaded.size(), 1000u);
    EXPECT_EQ(loaded.front(), "http://home/p0");
    EXPECT_EQ(loaded.back(), "http://home/p999");

    // Saving two addresses overwrites only the first two stored values. ClearHistory empties both
    // the vector and the stored list.
    r.SaveHistory({"x", "y"});
    EXPECT_EQ(r.LoadHistory().size(), 1000u) << "values beyond a shorter list stay";
    r.ClearHistory(&loaded);
    EXPECT_TRUE(loaded.empty());
    EXPECT_TRUE(r.LoadHistory().empty());
}

}  // namespace
