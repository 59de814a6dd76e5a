// Copies of Quillmarsh.exe built into run files and started as processes of their own: the run
// mode by the program's name, the debug switch in any position, every corruption of a run
// file, a missing engine. Boxes the program shows are found and closed from here.
#include "RunFileSupport.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

using namespace runfile;

namespace {

const char kLogFile[] = "C:\\Quillmarsh.log";
const DWORD kWait = 30000;  // generous: the machine is shared

std::string UniqueTitle(const char* what) {
    return std::string("QmRun ") + what + " " + std::to_string(::GetCurrentProcessId());
}

void DeleteAppKey(const std::string& title) {
    ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Dovrane\\" + title).c_str());
}

class RunFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterEngine(true));
        ::DeleteFileA(kLogFile);
    }
    void TearDown() override {
        RegisterEngine(false);
        DeleteAppKey(title_);
        ::DeleteFileA(kLogFile);
    }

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
        return {{"ini.ini", SettingsText(Settings(), BrowserVersion())}, {"crc", ""}};
    }
    // Starts, waits for the main window, closes it and expects a clean end.
    void RunAndClose(Process& p, const std::string& title) {
        ASSERT_TRUE(p.Started());
        HWND window = p.WaitForWindow(title, "#32770", kWait);
        ASSERT_TRUE(window) << "no main window titled " << title;
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        ASSERT_TRUE(p.Wait(kWait, &code));
        EXPECT_EQ(code, 0u);
    }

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
    for (const Case& c : {Case{"quillmarsh2.exe", "one /LOG", false, true}, Case{"quillmarsh2.exe", "", false, false},
                          Case{"QUILLMARSH.EXE", "/Debug", true, true}}) {
        SCOPED_TRACE(c.name + std::string(" ") + c.args);
        ::DeleteFileA(kLogFile);
        std::string program = c.buildMode ? site_ / c.name : Build(c.name, GoodEntries());
        if (c.buildMode) ASSERT_TRUE(::CopyFileA(QM_BROWSER_EXE, program.c_str(), FALSE));
        Process p(program, c.args, temp_.Path());
        RunAndClose(p, c.buildMode ? "Quillmarsh" : title_);
        std::string log = ReadFile(kLogFile);
        if (!c.logged) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        EXPECT_NE(log.find(c.buildMode ? "ms Build version detected.\r\n" : "ms NOT build version detected.\r\n"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" NEW Quillmarsh on "), std::string::npos);
        EXPECT_NE(log.find("Entering message loop...\r\n"), std::string::npos);
        EXPECT_NE(log.find(" Quillmarsh CLOSED on "), std::string::npos);
        EXPECT_TRUE(ListFolder(temp_.Path()).empty()) << "left in the temporary folder";
        ::DeleteFileA(program.c_str());
    }
    DeleteAppKey("Quillmarsh");
}

TEST_F(RunFile, StartedByABareNameFromAnotherFolderItStillFindsItsOwnArchive) {
    std::string program = Build("quillmarsh3.exe", GoodEntries());
    Process p(program, "", temp_.Path(), "quillmarsh3.exe", temp_.Path());
    RunAndClose(p, title_);
}

TEST_F(RunFile, ACorruptedRunFileIsRefusedWithOneMessageAndLeavesNothingBehind) {
    formats::CheckVersion version = BrowserVersion();
    std::string good = SettingsText(Settings(), version);
    std::string edited = good;
    edited[edited.find("Title=") + 6] ^= 0x01;
    formats::CheckVersion other = version;
    other.v4 += 1;
    // A Code2 that claims the whole address space, and one that claims nothing.
    auto withCode2 = [&](uint32_t length) {
        std::string text = good.substr(0, good.find("Code2=") + 6) + std::to_string(formats::CheckCode2(length));
        return text;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        bool truncate;
    };
    std::vector<Case> cases = {
        {"one entry only", {{"ini.ini", good}}, false},
        {"settings text edited by one byte", {{"ini.ini", edited}, {"crc", ""}}, false},
        {"truncated archive", {{"ini.ini", good}, {"crc", ""}}, true},
        {"settings entry missing", {{"crc", ""}, {"other", "x"}}, false},
        {"written for another version", {{"ini.ini", SettingsText(Settings(), other)}, {"crc", ""}}, false},
        {"length beyond the file", {{"ini.ini", withCode2(0xFFFFFFFFu)}, {"crc", ""}}, false},
        {"length zero", {{"ini.ini", withCode2(0)}, {"crc", ""}}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = Build("broken" + std::to_string(n++) + ".exe", c.entries);
        if (c.truncate) {
            std::string image = ReadFile(program);
            WriteFile(program, image.substr(0, image.size() - 30));
        }
        Process p(program, "/log", temp_.Path());
        ASSERT_TRUE(p.Started());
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

TEST_F(RunFile, AMissingEngineIsReportedWithTheApplicationsTitle) {
    ASSERT_TRUE(RegisterEngine(false));
    std::string program = Build("noengine.exe", GoodEntries());
    Process p(program, "/log", temp_.Path());
    ASSERT_TRUE(p.Started());
    HWND box = p.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(box);
    EXPECT_NE(Process::DialogText(box).find("Incorrect installation of Fennoway2.dll library."), std::string::npos)
        << Process::DialogText(box);
    CloseBox(box);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(kWait, &code));
    EXPECT_EQ(code, 1u);
    EXPECT_NE(ReadFile(kLogFile).find("Testing FAILED!.\r\n"), std::string::npos);
    EXPECT_TRUE(ListFolder(temp_.Path()).empty());
}

}  // namespace
