// The installation engine against packages made here: the main road with its log, the version
// and overwrite rules, damaged packages, files in use and aborts.
#include "SetupTestSupport.h"

#include "SetupPackage.h"
#include "SetupStrings.h"
#include "OdbcSetup.h"
#include "PendingMoves.h"
#include "RollbackJournal.h"
#include "SetupText.h"
#include "SharedFiles.h"
#include "TestUtil.h"
#include "UndoLog.h"

#include "UiLanguage.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>

namespace {

const std::string kHead = std::string("MZ") + std::string(998, 'h');

struct Installation {
    ScratchDir scratch;
    std::string package = scratch / "package.exe";
    std::string destination = scratch / "App";
    std::string title;
    UninstallLog log;
    FakeHost host;
    SetupScript script;

    // The title carries the process id: the tests run side by side in one prefix, and a title's
    // keys and entry in the programs list are its own.
    explicit Installation(const std::string& t) : title(t + std::to_string(::GetCurrentProcessId())) {
        SetUiLanguage(kLangEnglish);
    }
    ~Installation() {
        // Whatever a test left registered or counted goes with it.
        LogUndoer undoer;
        undoer.Undo(log.Text());
    }

    bool Build(const std::vector<PackageItem>& items, const std::string& scriptText, int level = -1) {
        script = SetupScript(scriptText);
        return BuildPackage(package, kHead, items, scriptText, level);
    }
    HRESULT Run(const std::string& systemDir = std::string()) {
        InstallTarget target;
        target.packagePath = package;
        target.destination = destination;
        target.title = title;
        target.language = kLangEnglish;
        target.setupFolder = WithSlash(scratch.path());
        // Shared files go to folders of this test, never the prefix's own.
        target.systemDir = systemDir.empty() ? scratch / "system" : systemDir;
        target.windowsDir = scratch / "windows";
        ::CreateDirectoryA(target.systemDir.c_str(), nullptr);
        ::CreateDirectoryA(target.windowsDir.c_str(), nullptr);
        InstallEngine engine(script, log, host);
        HRESULT result = engine.Install(target);
        damaged = engine.Damaged();
        failedSteps = engine.FailedSteps();
        // Ended as Setup ends a finished installation: what it replaced and kept aside goes.
        if (result == S_OK && finish) log.DropKept();
        return result;
    }
    bool damaged = false;
    bool finish = true;
    std::vector<std::string> failedSteps;
};

std::string FileLine(UINT after, const std::string& name) {
    return LoadLangString(IDS_FILE_QUOTE) + name + LoadLangString(after);
}

TEST(InstallEngine, InstallsFoldersFilesRegistrationAndRegistryAndUndoesThem) {
    Installation in("QmEngineMain");
    std::string dll = ReadWhole(BesideTests("fixture_v1.dll"));
    ASSERT_FALSE(dll.empty());
    std::string page = "<% Response.Write \"hi\" %>", data = RandomData(100000, 3);
    ASSERT_TRUE(in.Build({{"site/default.asp", page}, {"site/img/data.bin", data}, {"mainfix.dll", dll}},
                         "[setup]\r\ntitle=" + in.title + "\r\n[files]\r\ndir0=<PROGRAM DIR>\r\ndir1=<PROGRAM DIR>\\site\r\n"
                         "file0=<PROGRAM DIR>\\site\r\ndir2=<PROGRAM DIR>\\site\\img\r\nfile1=<PROGRAM DIR>\\site\\img\r\n"
                         "file2=<PROGRAM DIR>\\bin\r\nregister2=1\r\n"));
    ASSERT_EQ(S_OK, in.Run());

    std::string d = in.destination;
    EXPECT_EQ(page, ReadWhole(d + "\\site\\default.asp"));
    EXPECT_EQ(data, ReadWhole(d + "\\site\\img\\data.bin"));
    EXPECT_EQ(dll, ReadWhole(d + "\\bin\\mainfix.dll"));
    EXPECT_EQ(d + "\\bin\\mainfix.dll", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "mainfix.dll"));
    const std::string u = std::string(kUninstallRoot) + in.title, settings = std::string(kSettingsRoot) + in.title;
    EXPECT_EQ(in.title, RegString(HKEY_LOCAL_MACHINE, u, "DisplayName"));
    EXPECT_EQ("\"" + d + "\\uninstall.exe\" \"" + in.title + "\" \"" + d + "\\uninstall.log\"",
              RegString(HKEY_LOCAL_MACHINE, u, "UninstallString"));
    EXPECT_EQ(WithSlash(in.scratch.path()), RegString(HKEY_LOCAL_MACHINE, settings, "InstallDir"));
    EXPECT_EQ("English", RegString(HKEY_LOCAL_MACHINE, settings, "Language"));
    EXPECT_EQ(100, in.host.lastPercent);

    // The log: folders before their files, parents before children, only what was made.
    std::string expected =
        "CREATEDIR\t" + d + "\\\n" + "CREATEDIR\t" + d + "\\site\\\n" + "CREATEDIR\t" + d + "\\site\\img\\\n" +
        "CREATEFILE\t" + d + "\\site\\default.asp\n" + "CREATEFILE\t" + d + "\\site\\img\\data.bin\n" +
        "CREATEDIR\t" + d + "\\bin\\\n" + "CREATEFILE\t" + d + "\\bin\\mainfix.dll\n" + "REGISTERFILE\t" + d +
        "\\bin\\mainfix.dll\n" + "REGISTERKEY\tHKEY_LOCAL_MACHINE\\" + u + "\n" +
        "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\" + u + "\\DisplayName\n" + "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\" + u +
        "\\UninstallString\n";
    EXPECT_EQ(0u, in.log.Text().find(expected)) << in.log.Text();
    EXPECT_TRUE(in.host.HasLine(FileLine(IDS_EXTRACTED, "mainfix.dll")));
    EXPECT_TRUE(in.host.HasLine("File 'mainfix.dll" + LoadLangString(IDS_REGISTERED)));
    EXPECT_EQ(LoadLangString(IDS_INSTALL_COMPLETED), in.host.lines.back());

    // Undone through the routine that Uninstall uses: nothing of it is left.
    LogUndoer undoer;
    EXPECT_TRUE(undoer.Undo(in.log.Text()));
    in.log.Clear();
    EXPECT_EQ(::GetFileAttributesA(d.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "mainfix.dll"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, u));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settings));
    EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kMakerKey)) << "the maker's key was there before: not this one's";
}

// The version and overwrite rules: what stays on disk, what the console says, what the log
// records, and whether the installation goes on.
TEST(InstallEngine, VersionAndOverwriteTable) {
    std::string v1 = ReadWhole(BesideTests("fixture_v1.dll")), v2 = ReadWhole(BesideTests("fixture_v2.dll"));
    ASSERT_FALSE(v1.empty());
    ASSERT_FALSE(v2.empty());
    enum Expect { kept, replaced };
    struct Row {
        const char* what;
        std::string existing, incoming;
        bool shared;
        std::vector<int> answers;
        Expect disk;
        UINT line;          // console line after the name
        bool createLogged;  // CREATEFILE recorded
        HRESULT result;
        int questions;
    };
    const std::string oldData = "old data", newData = "new data";
    std::vector<Row> rows = {
        {"older over newer keeps the newer", v2, v1, false, {}, kept, IDS_NEWER_INSTALLED, false, S_OK, 0},
        {"newer over older replaces", v1, v2, false, {}, replaced, IDS_EXTRACTED, false, S_OK, 0},
        {"same version shared is kept", v1, v1, true, {}, kept, IDS_SAME_INSTALLED, false, S_OK, 0},
        {"same version in the program folder is replaced silently", v1, v1, false, {}, replaced, IDS_EXTRACTED, false,
         S_OK, 0},
        {"data file, Yes", oldData, newData, false, {kAnswerYes, kAnswerYes}, replaced, IDS_EXTRACTED, true, S_OK, 2},
        {"data file, No", oldData, newData, false, {kAnswerNo, kAnswerNo}, kept, IDS_NOT_OVERWRITTEN, false, S_OK, 2},
        {"data file, Overwrite All", oldData, newData, false, {kAnswerOverwriteAll}, replaced, IDS_EXTRACTED, true,
         S_OK, 1},
        {"data file, Skip All", oldData, newData, false, {kAnswerSkipAll}, kept, IDS_NOT_OVERWRITTEN, false, S_OK, 1},
        {"data file, Abort", oldData, newData, false, {kAnswerAbort}, kept, 0, false, E_FAIL, 1},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Installation in("QmVersionTable" + std::to_string(n));
        // Two files of the same kind, so that the sticky answers show.
        std::string name1 = "vt" + std::to_string(n) + "a.dll", name2 = "vt" + std::to_string(n) + "b.dll";
        ++n;
        std::string folder = row.shared ? in.scratch / "windows" : in.destination;
        std::string root = row.shared ? "<WINDOWS DIR>" : "<PROGRAM DIR>";
        ::CreateDirectoryA(in.destination.c_str(), nullptr);
        ::CreateDirectoryA(folder.c_str(), nullptr);
        WriteWhole(folder + "\\" + name1, row.existing);
        WriteWhole(folder + "\\" + name2, row.existing);
        ASSERT_TRUE(in.Build({{name1, row.incoming}, {name2, row.incoming}},
                             "[files]\r\nfile0=" + root + "\r\nfile1=" + root + "\r\n"));
        for (int a : row.answers) in.host.overwriteAnswers.push_back(a);
        EXPECT_EQ(row.result, in.Run());
        std::string want = row.disk == kept ? row.existing : row.incoming;
        EXPECT_EQ(want, ReadWhole(folder + "\\" + name1));
        if (row.result == S_OK) {
            EXPECT_EQ(want, ReadWhole(folder + "\\" + name2));
        }
        if (row.line) {
            EXPECT_TRUE(in.host.HasLine(FileLine(row.line, name1)));
        }
        if (row.result != S_OK) {
            EXPECT_TRUE(in.host.HasLine(LoadLangString(IDS_ABORTED_BY_USER)));
        }
        EXPECT_EQ(row.createLogged, in.log.Text().find("CREATEFILE\t" + folder + "\\" + name1) != std::string::npos)
            << in.log.Text();
        EXPECT_EQ(row.questions, in.host.overwriteQuestions);
        // No temporary file is left beside the targets.
        for (const std::string& f : FolderNames(folder)) EXPECT_TRUE(f == name1 || f == name2) << f;
    }
}

TEST(InstallEngine, SharedFilesAreCountedAndKeptUntilTheirLastUse) {
    Installation first("QmSharedA"), second("QmSharedB");
    std::string dll = ReadWhole(BesideTests("fixture_v1.dll"));
    std::string shared = first.scratch / "system";
    for (Installation* in : {&first, &second}) {
        ASSERT_TRUE(in->Build({{"sharedfix.dll", dll}}, "[files]\r\nfile0=<SYSTEM DIR>\r\nregister0=1\r\n"));
        ASSERT_EQ(S_OK, in->Run(shared));
    }
    std::string path = shared + "\\sharedfix.dll";
    EXPECT_EQ(2u, shared_files::Count(path));
    EXPECT_NE(std::string::npos, first.log.Text().find("SHAREDFILE\t" + path + "\tregister\n")) << first.log.Text();
    EXPECT_EQ(std::string::npos, first.log.Text().find("CREATEFILE\t" + path));
    EXPECT_EQ(std::string::npos, first.log.Text().find("REGISTERFILE\t" + path));

    LogUndoer undoer;
    undoer.Undo(first.log.Text());
    first.log.Clear();
    EXPECT_EQ(dll, ReadWhole(path)) << "the second application still uses it";
    EXPECT_EQ(path, RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "sharedfix.dll"));
    undoer.Undo(second.log.Text());
    second.log.Clear();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(path.c_str()));
    EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "sharedfix.dll"));
    EXPECT_EQ(0u, shared_files::Count(path));
}

// A target outside the installation, spelled with "/", is installed where it says, logged
// canonically and counted like every file outside; its removal takes the file and the
// folders made for it.
TEST(InstallEngine, ATargetOutsideTheInstallationIsInstalledCountedAndRemoved) {
    Installation in("QmOutside");
    std::string outside = in.scratch / "Data/Shop";
    ASSERT_TRUE(in.Build({{"a.txt", "inside"}, {"b.txt", "outside"}},
                         "[files]\r\nfile0=<PROGRAM DIR>/pages\r\nfile1=" + outside + "/\r\n"));
    ASSERT_EQ(S_OK, in.Run());
    std::string canonical = in.scratch / "Data\\Shop\\b.txt";
    EXPECT_EQ("outside", ReadWhole(canonical));
    EXPECT_EQ("inside", ReadWhole(in.destination + "\\pages\\a.txt"));
    EXPECT_EQ(1u, shared_files::Count(canonical));
    EXPECT_NE(std::string::npos, in.log.Text().find("SHAREDFILE\t" + canonical + "\n")) << in.log.Text();
    EXPECT_NE(std::string::npos, in.log.Text().find("CREATEFILE\t" + in.destination + "\\pages\\a.txt\n"));
    EXPECT_EQ(std::string::npos, in.log.Text().find('/')) << in.log.Text();
    LogUndoer().Undo(in.log.Text());
    in.log.Clear();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((in.scratch / "Data").c_str()));
    EXPECT_EQ(0u, shared_files::Count(canonical));
}

TEST(InstallEngine, AFileInUseGivesTheRetryQuestionAndKeepsTheOldFileWhole) {
    Installation in("QmInUse");
    ::CreateDirectoryA(in.destination.c_str(), nullptr);
    std::string target = in.destination + "\\busy.txt";
    WriteWhole(target, "old");
    ASSERT_TRUE(in.Build({{"busy.txt", "new contents"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n"));
    in.host.overwriteAnswers = {kAnswerYes, kAnswerYes};
    HANDLE busy = ::CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, busy);
    in.host.retryAnswers = {kAnswerNo};
    EXPECT_EQ(S_OK, in.Run());
    ::CloseHandle(busy);
    EXPECT_EQ(1, in.host.retryQuestions);
    EXPECT_EQ("old", ReadWhole(target));
    EXPECT_TRUE(in.host.HasLine(LoadLangString(IDS_ARROW_FILE_QUOTE) + "busy.txt" + LoadLangString(IDS_CANNOT_BE_CREATED)));
    EXPECT_EQ(std::vector<std::string>{"busy.txt"}, FolderNames(in.destination));
    EXPECT_EQ(std::string::npos, in.log.Text().find("CREATEFILE"));
}

TEST(InstallEngine, AnAbortDuringExtractionLeavesNoPartialFile) {
    Installation in("QmAbort");
    ::CreateDirectoryA(in.destination.c_str(), nullptr);
    WriteWhole(in.destination + "\\big.bin", "previous");
    ASSERT_TRUE(in.Build({{"big.bin", RandomData(3 << 20, 5)}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", 0));
    in.host.overwriteAnswers = {kAnswerYes};
    in.host.abortAfterFirstProgress = true;
    EXPECT_EQ(E_FAIL, in.Run());
    EXPECT_EQ("previous", ReadWhole(in.destination + "\\big.bin"));
    EXPECT_EQ(std::vector<std::string>{"big.bin"}, FolderNames(in.destination));
    EXPECT_TRUE(in.host.HasLine(LoadLangString(IDS_INSTALL_ABORTED)));
}

// Damage the package check at start-up did not see (the file changed since): no retry can
// mend it, so the installation stops as damaged, and its roll-back leaves nothing.
TEST(InstallEngine, ADamagedEntryStopsTheInstallationWithoutTheRetryQuestion) {
    Installation in("QmCrc");
    std::string data = RandomData(200000, 9);
    ASSERT_TRUE(in.Build({{"good.txt", "fine"}, {"bad.bin", data}, {"after.txt", "after"}},
                         "[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\r\nfile2=<PROGRAM DIR>\r\n", 0));
    // Flip one bit in the stored data of the second entry.
    std::string bytes = ReadWhole(in.package);
    size_t at = bytes.find(data.substr(1000, 64));
    ASSERT_NE(std::string::npos, at);
    bytes[at + 10] ^= 0x10;
    WriteWhole(in.package, bytes);
    in.host.retryAnswers = {kAnswerYes, kAnswerNo};
    EXPECT_EQ(E_FAIL, in.Run());
    EXPECT_TRUE(in.damaged);
    EXPECT_EQ(0, in.host.retryQuestions);
    EXPECT_TRUE(in.host.HasLine(LoadLangString(IDS_ARROW_FILE_QUOTE) + "bad.bin" + LoadLangString(IDS_CANNOT_BE_CREATED)));
    EXPECT_EQ(LoadLangString(IDS_INSTALL_ABORTED), in.host.lines.back());
    EXPECT_EQ(std::vector<std::string>{"good.txt"}, FolderNames(in.destination));
    EXPECT_TRUE(RollBackInstallation(in.log));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(in.destination.c_str()));
}

// A reinstallation that stops (here after it has run whole, as when Setup is left on its last
// step) gives back the earlier installation as it was: the files it replaced, the values it
// wrote over, the registration of a component it replaced; the earlier one still removes whole.
TEST(InstallEngine, AStoppedReinstallationLeavesTheEarlierOneAsItWas) {
    std::string v1 = ReadWhole(BesideTests("fixture_v1.dll")), v2 = ReadWhole(BesideTests("fixture_v2.dll"));
    ASSERT_FALSE(v1.empty());
    Installation first("QmStopped"), second("QmStopped");
    second.destination = first.destination;
    const std::string script =
        "[files]\r\ndir0=<PROGRAM DIR>\r\nfile0=<PROGRAM DIR>\\site\r\nfile1=<PROGRAM DIR>\\site\r\n"
        "file2=<PROGRAM DIR>\r\nregister2=1\r\n";
    ASSERT_TRUE(first.Build({{"default.asp", "first page"}, {"data.mdb", "the user's data"}, {"stopfix.dll", v1}}, script));
    ASSERT_EQ(S_OK, first.Run());
    ASSERT_TRUE(second.Build({{"default.asp", "second page"}, {"data.mdb", "new data"}, {"stopfix.dll", v2},
                              {"new.txt", "only in the second"}},
                             script + "file3=<PROGRAM DIR>\\more\r\n"));
    const std::string d = first.destination, settings = std::string(kSettingsRoot) + first.title;
    const std::string firstFolder = RegString(HKEY_LOCAL_MACHINE, settings, "InstallDir");
    second.log.SetEarlierLog(first.log.Text());
    second.host.overwriteAnswers = {kAnswerOverwriteAll};
    second.finish = false;
    ASSERT_EQ(S_OK, second.Run());
    ASSERT_EQ("second page", ReadWhole(d + "\\site\\default.asp"));
    ASSERT_EQ(v2, ReadWhole(d + "\\stopfix.dll"));
    ASSERT_NE(firstFolder, RegString(HKEY_LOCAL_MACHINE, settings, "InstallDir"));
    // The component's registration is gone, as a failed registration of the new copy leaves it.
    LogUndoer().Undo("REGISTERFILE\t" + d + "\\stopfix.dll\n");
    ASSERT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "stopfix.dll"));

    EXPECT_TRUE(RollBackInstallation(second.log));
    EXPECT_EQ("first page", ReadWhole(d + "\\site\\default.asp"));
    EXPECT_EQ("the user's data", ReadWhole(d + "\\site\\data.mdb"));
    EXPECT_EQ(v1, ReadWhole(d + "\\stopfix.dll"));
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ((std::vector<std::string>{"data.mdb", "default.asp"}), sorted(FolderNames(d + "\\site")));
    EXPECT_EQ((std::vector<std::string>{"site", "stopfix.dll"}), sorted(FolderNames(d)));
    EXPECT_EQ(d + "\\stopfix.dll", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "stopfix.dll"));
    EXPECT_EQ(firstFolder, RegString(HKEY_LOCAL_MACHINE, settings, "InstallDir"));
    EXPECT_EQ(first.title, RegString(HKEY_LOCAL_MACHINE, std::string(kUninstallRoot) + first.title, "DisplayName"));

    // The earlier installation still goes whole.
    EXPECT_TRUE(LogUndoer().Undo(first.log.Text()));
    first.log.Clear();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(d.c_str()));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settings));
    EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "stopfix.dll"));
}

// A library that a running program still has loaded can be moved aside but not deleted: once the
// installation is finished it goes when the system starts again.
TEST(InstallEngine, AReplacedLibraryStillLoadedGoesAtTheNextSystemStart) {
    std::string v1 = ReadWhole(BesideTests("fixture_v1.dll")), v2 = ReadWhole(BesideTests("fixture_v2.dll"));
    ASSERT_FALSE(v1.empty());
    Installation in("QmLoaded");
    ::CreateDirectoryA(in.destination.c_str(), nullptr);
    const std::string target = in.destination + "\\loaded.dll";
    WriteWhole(target, v1);
    HMODULE loaded = ::LoadLibraryA(target.c_str());
    ASSERT_NE(nullptr, loaded);
    ASSERT_TRUE(in.Build({{"loaded.dll", v2}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n"));
    ASSERT_EQ(S_OK, in.Run());
    EXPECT_EQ(v2, ReadWhole(target));
    std::string aside;
    for (const std::string& name : FolderNames(in.destination))
        if (name != "loaded.dll") aside = in.destination + "\\" + name;
    ASSERT_FALSE(aside.empty()) << "the old library is kept aside while it is loaded";
    std::vector<std::string> moves = pending_moves::Sources();
    EXPECT_TRUE(std::any_of(moves.begin(), moves.end(),
                            [&](const std::string& s) { return _stricmp(s.c_str(), aside.c_str()) == 0; }))
        << aside << " is deleted at the next system start";
    ::FreeLibrary(loaded);
    ::DeleteFileA(aside.c_str());
    pending_moves::ForgetDone(in.destination);
}

TEST(InstallEngine, AFolderWhereAFileGoesIsNeverMovedAside) {
    ScratchDir scratch;
    const std::string target = scratch / "uninstall.log", from = scratch / "new.tmp";
    ::CreateDirectoryA(target.c_str(), nullptr);
    WriteWhole(target + "\\kept.txt", "somebody's");
    WriteWhole(from, "new");
    UninstallLog log;
    EXPECT_FALSE(log.ReplaceFile(from, target));
    log.DropKept();
    EXPECT_EQ("somebody's", ReadWhole(target + "\\kept.txt"));
    EXPECT_EQ("new", ReadWhole(from));
    std::vector<std::string> names = FolderNames(scratch.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"new.tmp", "uninstall.log"}), names);
}

// Two installations into one folder, the second stopped before its end: the earlier one as the
// roll-back must give it back.
struct Reinstallation {
    explicit Reinstallation(const std::string& title = "QmHeld") : first(title), second(title) {}
    Installation first, second;
    std::string d = first.destination, journal = first.destination + "\\" + kJournalName;
    const std::string script = "[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\r\nfile2=<PROGRAM DIR>\\new\r\n";

    // The second installation has run whole but is not finished (left on its last step).
    void Run() {
        second.destination = d;
        ASSERT_TRUE(first.Build({{"page.asp", "first page"}, {"other.asp", "first other"}},
                                "[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\r\n"));
        ASSERT_EQ(S_OK, first.Run());
        ASSERT_TRUE(second.Build({{"page.asp", "second page"}, {"other.asp", "second other"}, {"added.asp", "new"}},
                                 script));
        second.log.SetEarlierLog(first.log.Text());
        ASSERT_TRUE(second.log.OpenJournal(journal, first.title));
        second.host.overwriteAnswers = {kAnswerOverwriteAll};
        second.finish = false;
        ASSERT_EQ(S_OK, second.Run());
        ASSERT_EQ("second page", ReadWhole(d + "\\page.asp"));
    }
    // The folder holds the first installation's files as they were, and nothing else.
    void ExpectFirst() {
        EXPECT_EQ("first page", ReadWhole(d + "\\page.asp"));
        EXPECT_EQ("first other", ReadWhole(d + "\\other.asp"));
        std::vector<std::string> names = FolderNames(d);
        std::sort(names.begin(), names.end());
        EXPECT_EQ((std::vector<std::string>{"other.asp", "page.asp"}), names);
        EXPECT_EQ(first.title, RegString(HKEY_LOCAL_MACHINE, std::string(kUninstallRoot) + first.title, "DisplayName"));
    }
    bool MovedAtNextStart(const std::string& folder) {
        for (const std::string& source : pending_moves::Sources())
            if (IsWithinFolderForTest(source, folder)) return true;
        return false;
    }
    static bool IsWithinFolderForTest(const std::string& path, const std::string& folder) {
        return path.size() > folder.size() && _strnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
    }
};

// A file held by another program cannot be put back now: the roll-back says which, does not
// call itself whole, has it moved back at the next system start, and keeps its record; the next
// Setup or removal finds the record first and puts the earlier installation back whole.
TEST(Rollback, AFileHeldOpenIsNamedMovedBackAtTheNextStartAndPutBackByTheNextLook) {
    Reinstallation r;
    r.Run();
    HANDLE held = ::CreateFileA((r.d + "\\page.asp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    std::vector<std::string> left;
    EXPECT_FALSE(RollBackInstallation(r.second.log, &left));
    EXPECT_EQ(std::vector<std::string>{r.d + "\\page.asp"}, left);
    EXPECT_EQ("first other", ReadWhole(r.d + "\\other.asp"));
    EXPECT_TRUE(r.MovedAtNextStart(r.d + "\\~page.asp"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(r.journal.c_str())) << "the record stays";
    // Still held: the next look cannot finish either, and says so.
    std::vector<std::string> again;
    EXPECT_EQ(Unfinished::notWhole, FinishUnfinished(r.d, r.first.title, &again));
    EXPECT_EQ(left, again);
    ::CloseHandle(held);
    std::vector<std::string> none;
    EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(r.d, r.first.title, &none));
    EXPECT_TRUE(none.empty());
    r.ExpectFirst();
    EXPECT_FALSE(r.MovedAtNextStart(r.d + "\\")) << "no move is left for the next start";
    EXPECT_EQ(Unfinished::none, FinishUnfinished(r.d, r.first.title, &none));
}

// Setup ended by force: its record alone rolls the installation back, a record cut inside its
// last line included, and a record that says the installation was complete only deletes what it
// kept aside.
TEST(Rollback, TheRecordAloneRollsBackAnInstallationCutShort) {
    for (bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "cut short");
        Reinstallation r;
        r.Run();
        if (complete) r.second.log.Commit();
        // Setup's end: nothing of its memory is left, only what it wrote.
        r.second.log.Reset();
        {
            HANDLE f = ::CreateFileA(r.journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
            DWORD n = 0;
            ::WriteFile(f, "T\tC:\\half", 9, &n, nullptr);
            ::CloseHandle(f);
        }
        std::vector<std::string> left;
        EXPECT_EQ(complete ? Unfinished::completed : Unfinished::rolledBack, FinishUnfinished(r.d, r.first.title, &left));
        EXPECT_TRUE(left.empty());
        if (complete) {
            EXPECT_EQ("second page", ReadWhole(r.d + "\\page.asp"));
            std::vector<std::string> names = FolderNames(r.d);
            EXPECT_EQ(3u, names.size()) << "page.asp, other.asp and the folder new, nothing kept aside";
        } else {
            r.ExpectFirst();
        }
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(r.journal.c_str()));
    }
}

// Every kind of change a reinstallation makes comes back with its roll-back, also those made
// over something of the earlier installation: a link it saved over the earlier one, and a data
// source the earlier installation made that it made again with other attributes.
TEST(Rollback, ALinkAndADataSourceItRewroteComeBackAsTheyWere) {
    ScratchDir scratch;
    const std::string link = scratch / "Shop.lnk", earlierLink = "the earlier installation's link";
    WriteWhole(link, earlierLink);
    // A stand-in ODBC driver that records each request beside itself.
    const std::string driverFile = scratch / "odbc_test_driver.dll", driver = "Qm Rollback Driver";
    ASSERT_TRUE(::CopyFileA(BesideTests("odbc_test_driver.dll").c_str(), driverFile.c_str(), FALSE));
    const std::string driverKey = "Software\\ODBC\\ODBCINST.INI\\" + driver;
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, driverKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                               nullptr, &key, nullptr));
    for (const char* name : {"Driver", "Setup"})
        ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(driverFile.c_str()),
                         static_cast<DWORD>(driverFile.size() + 1));
    ::RegCloseKey(key);
    const std::string earlier = "DSN=QmRollback\\0DBQ=C:\\old.mdb\\0\\0", later = "DSN=QmRollback\\0DBQ=C:\\new.mdb\\0\\0";

    UninstallLog log;
    log.SetEarlierLog("CREATEDSN\t" + driver + "\t" + earlier + "\nSHELLICON\t" + link + "\n");
    ASSERT_EQ(0, log.ShellIcon(scratch / "Shop.exe", scratch.path(), link, "Shop"));
    ASSERT_NE(earlierLink, ReadWhole(link));
    log.KeepDataSource(driver, later);
    ASSERT_TRUE(ConfigureSystemDsn(true, driver, later, nullptr));
    log.CreateDsn(driver, later);

    EXPECT_TRUE(RollBackInstallation(log));
    EXPECT_EQ(earlierLink, ReadWhole(link));
    EXPECT_EQ(std::vector<std::string>{"Shop.lnk"}, [&] {
        std::vector<std::string> links;
        for (const std::string& name : FolderNames(scratch.path()))
            if (name.find(".lnk") != std::string::npos) links.push_back(name);
        return links;
    }());
    // Added with the new attributes, removed, and made again as the earlier installation made it.
    EXPECT_EQ("1 DSN=QmRollback|DBQ=C:\\new.mdb|\n3 DSN=QmRollback|DBQ=C:\\new.mdb|\n1 DSN=QmRollback|DBQ=C:\\old.mdb|\n",
              ReadWhole(scratch / "odbc-driver.log"));
    ConfigureSystemDsn(false, driver, earlier, nullptr);
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, driverKey.c_str());
}

// The record of a run that its roll-back has partly undone already (a roll-back ended by force,
// a change entered but never made): every kind of line already as the roll-back wants it counts
// as undone, and the replay finishes with nothing left and no record.
TEST(Rollback, AReplayCountsWhatIsAlreadyUndoneAsUndone) {
    ScratchDir scratch;
    const std::string title = "QmReplay" + std::to_string(::GetCurrentProcessId());
    const std::string d = scratch / "App", record = d + "\\" + kJournalName;
    const std::string uninstallKey = std::string(kUninstallRoot) + title, hklm = "HKEY_LOCAL_MACHINE\\";
    ::CreateDirectoryA(d.c_str(), nullptr);
    // The programs list's key is there, without the value the run was about to write.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, uninstallKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                               nullptr, &key, nullptr));
    ::RegCloseKey(key);
    char desktop[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop);
    const std::string lines[] = {
        "L\tCREATEDIR\t" + d + "\\",
        "L\tCREATEDIR\t" + d + "\\gone\\",
        "L\tCREATEFILE\t" + d + "\\gone\\page.asp",
        "L\tREGISTERFILE\t" + d + "\\gone.dll",
        "L\tCREATEDSN\tQm Absent Driver " + title + "\tDSN=" + title + "\\0DBQ=" + d + "\\x.mdb\\0\\0",
        "L\tREGISTERKEY\t" + hklm + uninstallKey,
        "L\tREGISTERSTRING\t" + hklm + uninstallKey + "\\DisplayName",
        "L\tREGISTERKEY\t" + hklm + kSettingsRoot + title,
        "L\tREGISTERSTRING\t" + hklm + kSettingsRoot + title + "\\Language",
        "L\tSHELLICON\t" + std::string(desktop) + "\\" + title + ".lnk",
        "T\t" + d + "\\~page.asp.1-1.tmp",
        "K\t" + d + "\\kept.asp\t" + d + "\\~kept.asp.1-2.tmp",
        "V\t" + hklm + uninstallKey + "\tDisplayName\t-\t",
    };
    std::string text = "H\t" + title + "\n";
    for (const std::string& line : lines) text += line + "\n";
    WriteWhole(record, text);
    std::vector<std::string> left;
    EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(d, title, &left));
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(d.c_str())) << "the record and its folder are gone";
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, uninstallKey.c_str());
}

// A folder the run made that now holds a file of someone else's stays, and is named as kept; it
// does not make the roll-back one that is not whole.
TEST(Rollback, AFolderThatHoldsAnothersFileStaysAndIsNamedAsKept) {
    ScratchDir scratch;
    const std::string title = "QmKept" + std::to_string(::GetCurrentProcessId());
    const std::string d = scratch / "App", sub = d + "\\pages";
    ::CreateDirectoryA(d.c_str(), nullptr);
    ::CreateDirectoryA(sub.c_str(), nullptr);
    WriteWhole(sub + "\\page.asp", "the run's page");
    WriteWhole(sub + "\\Thumbs.db", "the user's");
    WriteWhole(d + "\\" + kJournalName, "H\t" + title + "\nL\tCREATEDIR\t" + d + "\\\nL\tCREATEDIR\t" + sub +
                                            "\\\nL\tCREATEFILE\t" + sub + "\\page.asp\n");
    std::vector<std::string> left, kept;
    EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(d, title, &left, &kept));
    EXPECT_TRUE(left.empty());
    EXPECT_EQ((std::vector<std::string>{sub + "\\", d + "\\"}), kept);
    EXPECT_EQ(std::vector<std::string>{"Thumbs.db"}, FolderNames(sub));
    EXPECT_EQ(std::vector<std::string>{"pages"}, FolderNames(d)) << "no record is left";
}

// A first installation ended by force, then its roll-back ended by force part of the way through
// (its registry lines undone, which come first, then its files too, then a folder too): the next
// look at the record, which is still the one the run left, finishes it.
TEST(Rollback, ARollBackCutShortAndReplayedFinishes) {
    for (int point = 1; point <= 3; ++point) {
        SCOPED_TRACE("cut after step " + std::to_string(point));
        Installation in("QmCut" + std::to_string(::GetCurrentProcessId()));
        const std::string d = in.destination, record = d + "\\" + kJournalName;
        // The Destination step made the folder and recorded it; the record opens in it.
        ASSERT_TRUE(::CreateDirectoryA(d.c_str(), nullptr));
        in.log.CreateDir(d);
        ASSERT_TRUE(in.log.OpenJournal(record, in.title));
        ASSERT_TRUE(in.Build({{"a.asp", "a"}, {"b.asp", "b"}}, "[files]\r\nfile0=<PROGRAM DIR>\\site\r\nfile1=<PROGRAM DIR>\\site\r\n"));
        in.finish = false;
        ASSERT_EQ(S_OK, in.Run());
        in.log.Reset();
        const std::string kept = ReadWhole(record);
        for (const std::string& key : {std::string(kUninstallRoot) + in.title, std::string(kSettingsRoot) + in.title})
            ASSERT_EQ(ERROR_SUCCESS, ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str()));
        if (point >= 2) {
            for (const char* name : {"a.asp", "b.asp"}) ASSERT_TRUE(::DeleteFileA((d + "\\site\\" + name).c_str()));
        }
        if (point >= 3) {
            ASSERT_TRUE(::RemoveDirectoryA((d + "\\site").c_str()));
        }
        ASSERT_EQ(kept, ReadWhole(record)) << "the record is the run's";
        std::vector<std::string> left;
        EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(d, in.title, &left));
        EXPECT_TRUE(left.empty()) << left.front();
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(d.c_str()));
    }
}

// A Desktop link saved over the earlier installation's is kept aside beside it; a Setup ended by
// force leaves only its record, and the record alone brings the earlier link back.
TEST(Rollback, ADesktopLinkKeptAsideComesBackFromTheRecord) {
    ScratchDir scratch;
    const std::string title = "QmDesk" + std::to_string(::GetCurrentProcessId());
    char desktop[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)));
    const std::string link = std::string(desktop) + "\\" + title + ".lnk", earlier = "the earlier installation's link";
    WriteWhole(link, earlier);
    const std::string d = scratch / "App";
    ASSERT_TRUE(::CreateDirectoryA(d.c_str(), nullptr));
    UninstallLog log;
    ASSERT_TRUE(log.OpenJournal(d + "\\" + kJournalName, title));
    ASSERT_EQ(0, log.ShellIcon(d + "\\" + title + ".exe", d, link, title));
    ASSERT_NE(earlier, ReadWhole(link));
    log.Reset();
    std::vector<std::string> left;
    EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(d, title, &left));
    EXPECT_EQ(earlier, ReadWhole(link));
    for (const std::string& name : FolderNames(desktop)) {
        if (name.find(title + ".lnk.") == std::string::npos) continue;
        ADD_FAILURE() << "a copy is left: " << name;
        ::DeleteFileA((std::string(desktop) + "\\" + name).c_str());
    }
    ::DeleteFileA(link.c_str());
}

// Each change is in the record before it is made: a file before its first byte is written, a
// registration before the tool runs.
TEST(Rollback, EachChangeIsRecordedBeforeItIsMade) {
    std::string dll = ReadWhole(BesideTests("fixture_v1.dll"));
    ASSERT_FALSE(dll.empty());
    Installation in("QmBefore" + std::to_string(::GetCurrentProcessId()));
    const std::string d = in.destination, record = d + "\\" + kJournalName;
    ASSERT_TRUE(::CreateDirectoryA(d.c_str(), nullptr));
    in.log.CreateDir(d);
    ASSERT_TRUE(in.log.OpenJournal(record, in.title));
    // Read while the change is under way: from the extraction's progress, and from the tool.
    std::vector<std::string> seenWhileWriting;
    in.host.onProgress = [&] { seenWhileWriting.push_back(ReadWhole(record)); };
    std::string seenWhileRegistering;
    in.log.SetToolRunner([&](const std::string& command, DWORD* code) {
        seenWhileRegistering = ReadWhole(record);
        return RunAndWait(command, code);
    });
    ASSERT_TRUE(in.Build({{"big.bin", RandomData(300000, 4)}, {"beforefix.dll", dll}},
                         "[files]\r\nfile0=<PROGRAM DIR>\\data\r\nfile1=<PROGRAM DIR>\r\nregister1=1\r\n", 0));
    in.finish = false;
    ASSERT_EQ(S_OK, in.Run());
    ASSERT_FALSE(seenWhileWriting.empty());
    EXPECT_NE(std::string::npos, seenWhileWriting.front().find("L\tCREATEDIR\t" + d + "\\data\\\n"));
    EXPECT_NE(std::string::npos, seenWhileWriting.front().find("T\t" + d + "\\data\\big.bin\n"));
    EXPECT_NE(std::string::npos, seenWhileRegistering.find("L\tREGISTERFILE\t" + d + "\\beforefix.dll\n"));
    EXPECT_TRUE(RollBackInstallation(in.log));
    EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "beforefix.dll"));
}

// What a roll-back cannot undo yet is named, whatever its kind, and stays in the record, once.
TEST(Rollback, ARollBackThatIsNotWholeNamesWhatIsLeft) {
    ScratchDir scratch;
    const std::string title = "QmLeft" + std::to_string(::GetCurrentProcessId());
    const std::string d = scratch / "App", record = d + "\\" + kJournalName;
    const std::string sub = std::string(kSettingsRoot) + title + "\\Window";
    ::CreateDirectoryA(d.c_str(), nullptr);
    // A key with a key of its own inside cannot be deleted as a level Setup made.
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (sub + "\\Inner").c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ::RegCloseKey(key);
    const std::string line = "L\tREGISTERKEY\tHKEY_LOCAL_MACHINE\\" + sub + "\n";
    WriteWhole(record, "H\t" + title + "\n" + line);
    for (int look = 0; look < 2; ++look) {
        std::vector<std::string> left;
        EXPECT_EQ(Unfinished::notWhole, FinishUnfinished(d, title, &left));
        EXPECT_EQ(std::vector<std::string>{"HKEY_LOCAL_MACHINE\\" + sub}, left);
        const std::string kept = ReadWhole(record);
        EXPECT_EQ(1u, std::count(kept.begin(), kept.end(), '\n') - 1) << kept;
        EXPECT_NE(std::string::npos, kept.find(line)) << kept;
    }
    ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kSettingsRoot) + title).c_str());
    std::vector<std::string> left;
    EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(d, title, &left));
}

// A reinstallation makes names longer than the installed ones (a file it replaces is kept aside
// beside it): a path as long as Windows allows installs the second time as the first.
TEST(InstallEngine, AReinstallationFitsThePathsOfTheFirst) {
    Installation first("QmLong"), second("QmLong");
    second.destination = first.destination;
    // A folder of 240 characters and a file path of 259, the longest the checks let through.
    ASSERT_LT(first.destination.size(), 200u);
    const std::string pad(239 - first.destination.size(), 'f'), folder = first.destination + "\\" + pad;
    const std::string name = std::string(259 - folder.size() - 1 - 4, 'n') + ".asp", path = folder + "\\" + name;
    ASSERT_EQ(259u, path.size());
    const std::string script = "[files]\r\nfile0=<PROGRAM DIR>\\" + pad + "\r\n";
    ASSERT_TRUE(first.Build({{name, "first"}}, script));
    ASSERT_EQ(S_OK, first.Run());
    ASSERT_EQ("first", ReadWhole(path));
    ASSERT_TRUE(second.Build({{name, "second"}}, script));
    second.log.SetEarlierLog(first.log.Text());
    second.host.overwriteAnswers = {kAnswerOverwriteAll};
    EXPECT_EQ(S_OK, second.Run());
    EXPECT_EQ(0, second.host.retryQuestions);
    EXPECT_TRUE(second.host.HasLine(LoadLangString(IDS_INSTALL_COMPLETED)));
    EXPECT_EQ("second", ReadWhole(path));
    EXPECT_EQ(std::vector<std::string>{name}, FolderNames(folder));
}

// A step that fails does not stop the installation, but the console's end names it in place of
// "Installation completed." and the engine reports it.
TEST(InstallEngine, EachFailedStepIsNamedAtTheEnd) {
    const std::string pid = std::to_string(::GetCurrentProcessId());
    struct Row {
        const char* what;
        std::vector<PackageItem> items;
        std::string scriptTail;
        std::string title;
        std::string step;  // the failure named; "<d>" the installation folder
    };
    const std::string longTitle = "QmFail" + std::string(300, 't');
    const Row rows[] = {
        {"a library that does not register", {{"broken.dll", "not a library"}},
         "file0=<PROGRAM DIR>\r\nregister0=1\r\n", "QmFailRegister", "Library not registered: <d>\\broken.dll"},
        {"a data source whose driver is missing", {{"a.txt", "a"}},
         "file0=<PROGRAM DIR>\r\n[odbc]\r\ndriver0=Qm Absent Driver " + pid + "\r\nattrib0=DSN=QmAbsent" + pid +
             "\\0\\0\r\n",
         "QmFailSource", "Data source not made: QmAbsent" + pid},
        {"an extra installer that cannot start", {{"a.txt", "a"}},
         "file0=<PROGRAM DIR>\r\n[install]\r\nfile0=C:\\qm-no-such-folder\\extra.exe\r\n", "QmFailExtra",
         "Extra installer failed: C:\\qm-no-such-folder\\extra.exe"},
        {"a registry value that cannot be written", {{"a.txt", "a"}}, "file0=<PROGRAM DIR>\r\n", longTitle,
         "Registry value not written: HKEY_LOCAL_MACHINE\\" + std::string(kUninstallRoot) + "<title>\\DisplayName"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Installation in(row.title);
        ASSERT_TRUE(in.Build(row.items, "[files]\r\n" + row.scriptTail));
        EXPECT_EQ(S_OK, in.Run());
        const std::string step = ReplaceAll(ReplaceAll(row.step, "<d>", in.destination), "<title>", in.title);
        EXPECT_NE(in.failedSteps.end(), std::find(in.failedSteps.begin(), in.failedSteps.end(), step))
            << (in.failedSteps.empty() ? std::string("none") : in.failedSteps.front());
        EXPECT_FALSE(in.host.HasLine(LoadLangString(IDS_INSTALL_COMPLETED)));
        EXPECT_TRUE(in.host.HasLine(LoadLangString(IDS_STEPS_FAILED_LINE)));
        EXPECT_TRUE(in.host.HasLine("   " + step));
    }
}

}  // namespace

namespace {

// Runs only from tests/full_disk.sh, which maps a small memory disk as the drive it names.
TEST(FullDisk, AFullDiskGivesTheRetryQuestionAndLeavesNoPartialFile) {
    const char* drive = std::getenv("QM_FULL_DISK");
    if (!drive || !*drive) GTEST_SKIP() << "needs the small drive of tests/full_disk.sh";
    Installation in("QmFullDisk");
    in.destination = std::string(drive) + "\\App";
    ::CreateDirectoryA(in.destination.c_str(), nullptr);
    WriteWhole(in.destination + "\\old.bin", "old");
    ASSERT_TRUE(in.Build({{"old.bin", RandomData(600000, 1)}, {"new.bin", RandomData(600000, 2)}},
                         "[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\r\n", 0));
    in.host.overwriteAnswers = {kAnswerYes};
    in.host.retryAnswers = {kAnswerNo, kAnswerNo};
    EXPECT_EQ(S_OK, in.Run());
    EXPECT_EQ(2, in.host.retryQuestions);
    EXPECT_EQ("old", ReadWhole(in.destination + "\\old.bin"));
    EXPECT_EQ(std::vector<std::string>{"old.bin"}, FolderNames(in.destination));
    EXPECT_EQ(std::string::npos, in.log.Text().find("CREATEFILE"));
    ::DeleteFileA((in.destination + "\\old.bin").c_str());
    ::RemoveDirectoryA(in.destination.c_str());
}

}  // namespace
