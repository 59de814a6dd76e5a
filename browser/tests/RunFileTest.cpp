// Copies of Quillmarsh.exe built into run files and started as processes of their own: the run
// mode by the program's name, the debug switch in any position, every corruption of a run
// file, a missing engine. Boxes the program shows are found and closed from here.
#include "RunFileSupport.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

using namespace runfile;

namespace {

// The tests delete this file before and after each run, so whatever it holds comes from the single
// run being checked.
const char kLogFile[] = "C:\\Quillmarsh.log";
const DWORD kWait = 30000;  // generous: the machine is shared

// The test process id in the title keeps the application keys and windows of tests running side by
// side apart.
std::string UniqueTitle(const char* what) {
    return std::string("QmRun ") + what + " " + std::to_string(::GetCurrentProcessId());
}

// A value of the application key of a Title.
class CAppKeyReader {
public:
    explicit CAppKeyReader(const std::string& title) : path_("SOFTWARE\\Dovrane\\" + title) {}
    std::string Read(const char* name) const {
        char buf[1024] = {};
        // One byte is kept back so the buffer stays NUL-terminated. A missing value, like any
        // failed read, gives an empty string.
        DWORD size = sizeof buf - 1;
        if (::SHGetValueA(HKEY_LOCAL_MACHINE, path_.c_str(), name, nullptr, buf, &size) != ERROR_SUCCESS) return {};
        return buf;
    }

private:
    std::string path_;
};

// Removes the key together with its subkeys. The result is ignored, so a missing key is no
// failure.
void DeleteAppKey(const std::string& title) {
    ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Dovrane\\" + title).c_str());
}

class RunFile : public ::testing::Test {
protected:
    // The engine is registered afresh for each test, so the missing-engine test can unregister it
    // within its own run. A stale log is removed before the test starts.
    void SetUp() override {
        ASSERT_TRUE(RegisterEngine(true));
        ::DeleteFileA(kLogFile);
    }
    void TearDown() override {
        // The result is ignored, since the missing-engine test has already unregistered the
        // engine.
        RegisterEngine(false);
        DeleteAppKey(title_);
        ::DeleteFileA(kLogFile);
    }

    // Only the title and urlType differ from BrowserSettings' defaults.
    formats::BrowserSettings Settings() {
        formats::BrowserSettings s;
        s.title = title_;
        s.urlType = 2;
        return s;
    }
    // A run file in the site folder with the settings text and an empty CRC list.
    std::string Build(const std::string& name, const std::vector<Entry>& entries) {
        std::string path = site_ / name;
        MakeRunFile(path, entries);
        return path;
    }
    std::vector<Entry> GoodEntries() {
        // A settings text with codes for the real browser version, plus a crc entry that is
        // present but empty. The corrupted-file test removes or alters these entries one at a
        // time.
        return {{"ini.ini", SettingsText(Settings(), BrowserVersion())}, {"crc", ""}};
    }
    // Starts, waits for the main window, closes it and expects a clean end.
    void RunAndClose(Process& p, const std::string& title) {
        ASSERT_TRUE(p.Started());
        // The main window is a dialog of class #32770. Closing it with WM_CLOSE must end the
        // process with code 0.
        HWND window = p.WaitForWindow(title, "#32770", kWait);
        ASSERT_TRUE(window) << "no main window titled " << title;
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        // Starts at 99 so that a code which was never read cannot pass as 0.
        DWORD code = 99;
        ASSERT_TRUE(p.Wait(kWait, &code));
        EXPECT_EQ(code, 0u);
    }

    // Every test gets a fresh title, site folder and temporary folder. A Process made in a test
    // body is destroyed before these folders are removed.
    std::string title_ = UniqueTitle("file");
    TempFolder site_{"site"};
    TempFolder temp_{"temp"};
};

TEST_F(RunFile, TheProgramsNameChoosesTheModeAndTheDebugSwitchWorksInAnyPosition) {
    struct Case {
        const char* name;
        const char* args;
        bool buildMode;
        bool logged;
    };
    // Three cases. First, another name with the switch after another argument. Second, the same
    // name with no switch. Third, the default name in upper case with a mixed-case switch; this
    // one is expected to run in build mode.
    for (const Case& c : {Case{"quillmarsh2.exe", "one /LOG", false, true}, Case{"quillmarsh2.exe", "", false, false},
                          Case{"QUILLMARSH.EXE", "/Debug", true, true}}) {
        SCOPED_TRACE(c.name + std::string(" ") + c.args);
        ::DeleteFileA(kLogFile);
        // Build mode gets a plain copy of the executable with no archive, overwriting any earlier
        // copy. Run mode gets a run file with good entries.
        std::string program = c.buildMode ? site_ / c.name : Build(c.name, GoodEntries());
        if (c.buildMode) {
            ASSERT_TRUE(::CopyFileA(QM_BROWSER_EXE, program.c_str(), FALSE));
        }
        Process p(program, c.args, temp_.Path());
        RunAndClose(p, c.buildMode ? "Quillmarsh" : title_);
        std::string log = ReadFile(kLogFile);
        // Without the switch no log may exist at all; the checks below need one.
        if (!c.logged) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        // The log says which mode was chosen, so a wrong mode fails here even when the window did
        // appear.
        EXPECT_NE(log.find(c.buildMode ? "ms Build version detected.\r\n" : "ms NOT build version detected.\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" NEW Quillmarsh on "), std::string::npos);
        EXPECT_NE(log.find("Entering message loop...\r\n"), std::string::npos);
        EXPECT_NE(log.find(" Quillmarsh CLOSED on "), std::string::npos);
        // Checked after the process has ended: anything it unpacked into its temporary folder must
        // be gone.
        EXPECT_TRUE(ListFolder(temp_.Path()).empty()) << "left in the temporary folder";
        ::DeleteFileA(program.c_str());
    }
    // Build mode stores values under the fixed name's key rather than title_, and TearDown removes
    // only title_'s key.
    DeleteAppKey("Quillmarsh");
}

// The running build-mode program: F2 opens the server settings page on the program's own
// values and OK stores what was typed; F8 asks before it abandons the session.
TEST_F(RunFile, InBuildModeF2EditsTheProgramsServerValuesAndF8AsksFirst) {
    // A second folder that the home folder is changed to through the page.
    TempFolder other("other-home");
    // Cleared first, so the page shows the program's defaults instead of an earlier run's stored
    // values.
    DeleteAppKey("Quillmarsh");
    std::string program = site_ / "quillmarsh.exe";
    ASSERT_TRUE(::CopyFileA(QM_BROWSER_EXE, program.c_str(), FALSE));
    Process p(program, "", temp_.Path());
    ASSERT_TRUE(p.Started());
    HWND window = p.WaitForWindow("Quillmarsh", "#32770", kWait);
    ASSERT_TRUE(window);

    ::PostMessageA(window, WM_KEYDOWN, VK_F2, 0);
    // The settings page appears as a separate visible dialog of the same process.
    HWND page = p.WaitForWindow("Settings", "#32770", kWait);
    ASSERT_TRUE(page) << "no server settings page";
    char text[MAX_PATH] = {};
    // Asked of the control itself: the text of another process's edit is not its caption.
    ::SendMessageA(::GetDlgItem(page, 1064), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    // The edit read first is expected to show the program's own folder with a trailing backslash.
    EXPECT_EQ(std::string(text), site_.Path() + "\\") << "the program's own folder is its home";
    ::SendMessageA(::GetDlgItem(page, 1110), WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::string(text), "300");
    ::SendMessageA(::GetDlgItem(page, 1110), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("33"));
    ::SendMessageA(::GetDlgItem(page, 1064), WM_SETTEXT, 0, reinterpret_cast<LPARAM>((other.Path() + "\\").c_str()));
    ::PostMessageA(page, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Polls until the page is destroyed, for at most kWait.
    DWORD start = ::GetTickCount();
    while (::IsWindow(page) && ::GetTickCount() - start < kWait) ::Sleep(50);
    EXPECT_FALSE(::IsWindow(page)) << "OK did not close the page";
    // The values are stored once the page has gone: the home folder is among the last.
    CAppKeyReader key("Quillmarsh");
    // Polled, because the values are written after the page closes, independently of this thread.
    start = ::GetTickCount();
    while (key.Read("Homedir") != other.Path() && ::GetTickCount() - start < kWait) ::Sleep(50);
    EXPECT_EQ(key.Read("Homedir"), other.Path());
    EXPECT_EQ(key.Read("TimeOut"), "33");

    ::PostMessageA(window, WM_KEYDOWN, VK_F8, 0);
    // The question has no known title, so any visible dialog of the process other than the main
    // window counts. If several are found, the last one in the walk is kept.
    HWND question = nullptr;
    start = ::GetTickCount();
    while (!question && ::GetTickCount() - start < kWait) {
        HWND w = nullptr;
        // With a null parent, FindWindowExA walks the top-level #32770 windows, each call
        // continuing after w.
        while ((w = ::FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            if (pid == p.Id() && w != window && ::IsWindowVisible(w)) question = w;
        }
        if (!question) ::Sleep(50);
    }
    ASSERT_TRUE(question) << "F8 asked nothing";
    EXPECT_NE(Process::DialogText(question).find("Do you really wish to abandon session?"), std::string::npos)
        << Process::DialogText(question);
    ::PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
    start = ::GetTickCount();
    while (::IsWindow(question) && ::GetTickCount() - start < kWait) ::Sleep(50);

    ::PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    // Removes the fixed-name key that this test's Apply filled.
    DeleteAppKey("Quillmarsh");
}

TEST_F(RunFile, StartedByABareNameFromAnotherFolderItStillFindsItsOwnArchive) {
    std::string program = Build("quillmarsh3.exe", GoodEntries());
    // The command line names the program only by its bare file name, and the current folder is the
    // temporary folder rather than the site. Reaching the main window shows the program still
    // opened the archive in its own file.
    Process p(program, "", temp_.Path(), "quillmarsh3.exe", temp_.Path());
    RunAndClose(p, title_);
}

TEST_F(RunFile, ACorruptedRunFileIsRefusedWithOneMessageAndLeavesNothingBehind) {
    formats::CheckVersion version = BrowserVersion();
    std::string good = SettingsText(Settings(), version);
    std::string edited = good;
    // Flips the low bit of the title's first character, a one-byte change that the check codes
    // must catch.
    edited[edited.find("Title=") + 6] ^= 0x01;
    formats::CheckVersion other = version;
    // A version one step off in its fourth number, so codes written for it cannot match the
    // running program.
    other.v4 += 1;
    // A Code2 that claims the whole address space, and one that claims nothing.
    auto withCode2 = [&](uint32_t length) {
        // Keeps the text up to and including "Code2=" and appends only a code for the given
        // length; whatever followed that value is dropped.
        std::string text = good.substr(0, good.find("Code2=") + 6) + std::to_string(formats::CheckCode2(length));
        return text;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool truncate;
    };
    // Each case breaks a run file in a different way, and each must end the same way: one box,
    // exit code 1 and an empty temporary folder.
    std::vector<Case> cases = {
        {"one entry only", {{"ini.ini", good}}, false},
        {"settings text edited by one byte", {{"ini.ini", edited}, {"crc", ""}}, false},
        {"truncated archive", {{"ini.ini", good}, {"crc", ""}}, true},
        {"settings entry missing", {{"crc", ""}, {"other", "x"}}, false},
        {"written for another version", {{"ini.ini", SettingsText(Settings(), other)}, {"crc", ""}}, false},
        {"length beyond the file", {{"ini.ini", withCode2(0xFFFFFFFFu)}, {"crc", ""}}, false},
        {"length zero", {{"ini.ini", withCode2(0)}, {"crc", ""}}, false},
    };
    // A running number gives each case its own executable file.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = Build("broken" + std::to_string(n++) + ".exe", c.entries);
        // Cutting the last 30 bytes damages the end of the archive, which lies at the end of the
        // file after the image.
        if (c.truncate) {
            std::string image = ReadFile(program);
            WriteFile(program, image.substr(0, image.size() - 30));
        }
        Process p(program, "/log", temp_.Path());
        ASSERT_TRUE(p.Started());
        // The box is looked for by the fixed title, not by title_.
        HWND box = p.WaitForWindow("Quillmarsh", "#32770", kWait);
        ASSERT_TRUE(box) << "no message box";
        EXPECT_NE(Process::DialogText(box).find("Executable file corrupted."), std::string::npos)
            << Process::DialogText(box);
        CloseBox(box);
        DWORD code = 99;
        ASSERT_TRUE(p.Wait(kWait, &code));
        EXPECT_EQ(code, 1u) << "a reported failure, not a crash";
        EXPECT_TRUE(ListFolder(temp_.Path()).empty()) << "a temporary file was left";
    }
}

// A settings text made by hand, or by a build from before urls were limited, whose home page
// url is longer than the browser control takes: the program starts, says so instead of
// navigating, and ends normally when closed.
TEST_F(RunFile, AnOverlongHomePageUrlIsRefusedWithAMessageAndNotNavigated) {
    formats::BrowserSettings s = Settings();
    s.home = "short.asp";
    formats::CheckVersion version = BrowserVersion();
    std::string body = SettingsText(s, version);
    // Drops the [Check] section so its codes can be recomputed over the edited body.
    body.erase(body.find("[Check]"));
    std::string url = std::string(1000, 'a') + ".asp";
    // 14 is the length of "Home=short.asp", so exactly that line is replaced, with a
    // 1004-character url.
    body.replace(body.find("Home=short.asp"), 14, "Home=" + url);
    // Code1 is recomputed from the edited body's checksum and the version, and Code2 from its
    // length. The file then passes every check, and only the url is at fault.
    std::string handMade = body + "[Check]\r\n\tCode1=" +
                           std::to_string(formats::CheckCode1(formats::SettingsChecksum(body.data(), body.size()), version)) +
                           "\r\n\tCode2=" + std::to_string(formats::CheckCode2(static_cast<uint32_t>(body.size())));
    std::string program = Build("longurl.exe", {{"ini.ini", handMade}, {"crc", ""}});
    Process p(program, "/log", temp_.Path());
    ASSERT_TRUE(p.Started());
    HWND box = p.WaitForWindow("Quillmarsh", "#32770", kWait);
    ASSERT_TRUE(box) << "no message";
    EXPECT_NE(Process::DialogText(box).find("The address is too long to be opened: http://home/aaaa"), std::string::npos)
        << Process::DialogText(box);
    CloseBox(box);
    // After the message the program still reaches its main window, and it must end with code 0
    // when that window is closed.
    RunAndClose(p, title_);
    std::string log = ReadFile(kLogFile);
    EXPECT_NE(log.find("Url of " + std::to_string(12 + url.size()) + " characters refused."), std::string::npos) << log;
    // No navigation to the long url may have started.
    EXPECT_EQ(log.find("BeforeNavigate http://home/aaa"), std::string::npos) << log;
}

TEST_F(RunFile, AMissingEngineIsReportedWithTheApplicationsTitle) {
    // The engine is removed inside the test; the result of TearDown's second unregister is
    // ignored.
    ASSERT_TRUE(RegisterEngine(false));
    std::string program = Build("noengine.exe", GoodEntries());
    Process p(program, "/log", temp_.Path());
    ASSERT_TRUE(p.Started());
    // This box is looked for by title_, the settings' title, unlike the corruption box.
    HWND box = p.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(box);
    EXPECT_NE(Process::DialogText(box).find("Incorrect installation of Fennoway2.dll library."), std::string::npos)
        << Process::DialogText(box);
    CloseBox(box);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(kWait, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_NE(ReadFile(kLogFile).find("Testing FAILED!.\r\n"), std::string::npos);
    // Even a run that fails at start-up must leave nothing in its temporary folder.
    EXPECT_TRUE(ListFolder(temp_.Path()).empty());
}

}  // namespace
