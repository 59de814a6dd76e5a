// Uninstall's removal: a log undone from the last line to the first, and every line checked
// against what the installation owns, so that an edited log touches nothing else.
#include "LogSeal.h"
#include "LogTrust.h"
#include "MachineLock.h"
#include "PendingMoves.h"
#include "UndoLog.h"
#include "InstallEngine.h"
#include "ScopedWin.h"
#include "ServerStack.h"
#include "SetupTestSupport.h"
#include "SetupWizard.h"
#include "SharedFiles.h"
#include "TestUtil.h"
#include "UninstallDialogs.h"
#include "Uninstaller.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A folder link at path to target; false when none can be made (defined below).
bool MakeFolderLink(const std::string& path, const std::string& target);
// Removes a folder link (not what it leads to); nothing when path is no link (defined below).
void RemoveFolderLink(const std::string& path);
// Removes a folder and all it holds, links too, with the file system's own tool (defined below).
void RemoveUnixTree(const std::string& path);

void SetRegString(const std::string& key, const std::string& name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(k);
}

// An installation "QmShop<pid>" in a temporary folder with its files, folders and keys, decoys
// beside it (a user's file, a file in the system folder, another title's keys) and the log.
class UninstallTest : public ::testing::Test {
protected:
    // Names of their own per process: the tests run side by side in one prefix.
    const std::string title = "QmShop" + std::to_string(::GetCurrentProcessId());
    const std::string uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title;
    const std::string settingsKey = "SOFTWARE\\Dovrane\\" + title;
    const std::string otherKey = settingsKey + "X";
    const std::string decoyKey = "SOFTWARE\\QmDecoy" + std::to_string(::GetCurrentProcessId());
    std::string base, inst, out, sys, log, programs, otherGroup, emptyGroup;
    std::vector<UndoReport> reports;

    void SetUp() override {
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        base = std::string(temp) + "qm_uninstall_" + std::to_string(::GetCurrentProcessId());
        inst = base + "\\Apps\\Shop";
        out = base + "\\decoy";
        RemoveTree(base);
        // A process of the same id may have left a link there whose target is gone: wine neither
        // lists nor removes it, and it would keep the installation folder. The tool beneath does.
        if (::GetFileAttributesA(base.c_str()) != INVALID_FILE_ATTRIBUTES) RemoveUnixTree(base);
        ::CreateDirectoryA(base.c_str(), nullptr);
        ::CreateDirectoryA((base + "\\Apps").c_str(), nullptr);
        ::CreateDirectoryA(inst.c_str(), nullptr);
        ::CreateDirectoryA((inst + "\\pages").c_str(), nullptr);
        ::CreateDirectoryA(out.c_str(), nullptr);
        WriteFileBytes(inst + "\\a.txt", "a");
        WriteFileBytes(inst + "\\pages\\b.asp", "b");
        WriteFileBytes(out + "\\keep.txt", "keep");
        WriteFileBytes(out + "\\keep.lnk", "keep");
        char system[MAX_PATH];
        ::GetSystemDirectoryA(system, MAX_PATH);
        sys = std::string(system) + "\\qm_decoy_" + std::to_string(::GetCurrentProcessId()) + ".dll";
        WriteFileBytes(sys, "MZ");
        SetRegString(uninstallKey, "DisplayName", title);
        SetRegString(settingsKey, "Language", "english");
        SetRegString(otherKey, "Language", "polish");
        SetRegString(decoyKey, "Keep", "1");
        log = inst + "\\uninstall.log";
        // Another application's Programs group with its link, and an empty group of another.
        char folder[MAX_PATH] = {};
        ::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, folder);
        programs = folder;
        otherGroup = programs + "\\QmOther" + std::to_string(::GetCurrentProcessId());
        emptyGroup = otherGroup + "Empty";
        ::CreateDirectoryA(otherGroup.c_str(), nullptr);
        ::CreateDirectoryA(emptyGroup.c_str(), nullptr);
        WriteFileBytes(otherGroup + "\\Other.lnk", "other");
        WriteFileBytes(programs + "\\QmOther" + std::to_string(::GetCurrentProcessId()) + ".lnk", "other");
    }
    void TearDown() override {
        // A case that works from inside the test's folder leaves it first: a folder that is a
        // process's current folder cannot be removed.
        char temp[MAX_PATH];
        ::GetTempPathA(MAX_PATH, temp);
        ::SetCurrentDirectoryA(temp);
        RemoveFolderLink(inst + "\\linked");
        RemoveTree(base);
        RemoveTree(otherGroup);
        RemoveTree(emptyGroup);
        ::DeleteFileA((otherGroup + ".lnk").c_str());
        ::DeleteFileA(sys.c_str());
        for (const auto& key : {uninstallKey, settingsKey, otherKey, decoyKey})
            ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
    }

    // The lines an untampered installation writes, in the order Setup writes them.
    std::string OwnLines() const {
        return "CREATEDIR\t" + inst + "\\\n" + "CREATEFILE\t" + inst + "\\a.txt\n" + "CREATEDIR\t" + inst +
               "\\pages\\\n" + "CREATEFILE\t" + inst + "\\pages\\b.asp\n" + "REGISTERKEY\tHKEY_LOCAL_MACHINE\\" +
               uninstallKey + "\n" + "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\" + uninstallKey + "\\DisplayName\n" +
               "REGISTERKEY\tHKEY_LOCAL_MACHINE\\" + settingsKey + "\n" + "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\" +
               settingsKey + "\\Language\n";
    }
    // Setup for a package of this title, into the installation's folder.
    bool StartWizard(SetupWizard* wizard) {
        std::string package = base + "\\p.exe";
        if (!BuildPackage(package, "MZ", {{"a.txt", "a"}},
                          "[setup]\r\ntitle=" + title + "\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n") ||
            !wizard->Start(package))
            return false;
        wizard->destination = inst;
        return true;
    }
    bool Run(const std::string& text) {
        WriteFileBytes(log, text);
        reports.clear();
        return ProcessLog(log, title, [&](const UndoReport& r) { reports.push_back(r); });
    }
    bool Reported(int message, const std::string& arg) const {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const UndoReport& r) { return r.message == message && r.arg == arg; });
    }
    void ExpectDecoysIntact() const {
        EXPECT_EQ(ReadFileBytes(out + "\\keep.txt"), "keep");
        EXPECT_EQ(ReadFileBytes(out + "\\keep.lnk"), "keep");
        EXPECT_EQ(ReadFileBytes(sys), "MZ");
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, otherKey, "Language"), "polish");
        EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, decoyKey, "Keep"), "1");
        EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
        EXPECT_EQ(ReadFileBytes(otherGroup + "\\Other.lnk"), "other");
        EXPECT_EQ(ReadFileBytes(otherGroup + ".lnk"), "other");
        EXPECT_NE(::GetFileAttributesA(emptyGroup.c_str()), INVALID_FILE_ATTRIBUTES);
        // The folder above the installation was there before it.
        EXPECT_NE(::GetFileAttributesA((base + "\\Apps").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    void ExpectInstallationGone() const {
        EXPECT_FALSE(FileExistsAt(inst + "\\a.txt"));
        EXPECT_FALSE(FileExistsAt(inst + "\\pages\\b.asp"));
        EXPECT_EQ(::GetFileAttributesA(inst.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settingsKey));
        EXPECT_FALSE(FileExistsAt(log));
    }
};

TEST_F(UninstallTest, AnUntamperedLogRemovesEverythingInReverseOrder) {
    EXPECT_TRUE(Run(OwnLines()));
    ExpectInstallationGone();
    ExpectDecoysIntact();
    // From the last line to the first, but what keeps the removal offered (the programs list's
    // entry and the settings key, then the installation folder) goes after the rest: the files
    // first, then the values before their keys, the folders last.
    std::vector<std::string> order;
    for (const UndoReport& r : reports) order.push_back(std::to_string(r.message) + " " + r.arg);
    const std::string hk = "HKEY_LOCAL_MACHINE\\";
    const std::vector<std::string> expected = {
        "7 " + inst + "\\pages\\b.asp",
        "5 " + inst + "\\pages\\",
        "7 " + inst + "\\a.txt",
        "17 " + hk + settingsKey + "\\Language",
        "15 " + hk + settingsKey,
        "17 " + hk + uninstallKey + "\\DisplayName",
        "15 " + hk + uninstallKey,
        "5 " + inst + "\\",
        "18 ",
    };
    EXPECT_EQ(order, expected);
}

// A removal ended by force after any line (here: its report of the line throws, before the
// removal records how far it came) is finished by the next run: the installation is gone, every
// line is undone once (a shared count is given back once, however the run was cut), and the
// next run says that it finishes a removal cut short.
TEST_F(UninstallTest, ARemovalCutShortAnywhereIsFinishedByTheNext) {
    struct Cut {};
    const std::string shared = out + "\\shared.dll";
    const std::string text = "SHAREDFILE\t" + shared + "\n" + OwnLines() + "CREATEFILE\t" + inst + "\\pages\\c.asp\n";
    size_t lines = 0;
    for (size_t cut = 0;; ++cut) {
        SCOPED_TRACE("cut after report " + std::to_string(cut));
        SetUp();
        WriteFileBytes(inst + "\\pages\\c.asp", "c");
        WriteFileBytes(shared, "MZ");
        // The count of a path of this process id's: nothing of an earlier process's counts.
        while (shared_files::Count(shared) > 0) shared_files::ReleaseUse(shared);
        shared_files::AddUse(shared, false);  // another application
        shared_files::AddUse(shared, false);  // this installation
        SetRegString(settingsKey, "Language", "english");
        ASSERT_TRUE(log_seal::Store(title, log, text));
        WriteFileBytes(log, text);
        size_t seen = 0;
        bool cutShort = false;
        try {
            ProcessLog(log, title, [&](const UndoReport&) {
                if (seen++ == cut) throw Cut();
            });
        } catch (const Cut&) {
            cutShort = true;
        }
        if (!cutShort) {
            lines = seen;
            EXPECT_EQ(shared_files::Count(shared), 1u);
            shared_files::ReleaseUse(shared);
            TearDown();
            break;
        }
        if (RegKeyExists(HKEY_LOCAL_MACHINE, uninstallKey)) {
            // The programs list still offers the removal, and its next run goes on from there.
            reports.clear();
            EXPECT_TRUE(ProcessLog(log, title, [&](const UndoReport& r) { reports.push_back(r); }));
            EXPECT_TRUE(Reported(kRemovalResumed, log));
            for (const UndoReport& r : reports) EXPECT_TRUE(r.ok) << r.message << " " << r.arg;
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.back().message, 18);
            ExpectInstallationGone();
        } else {
            // Cut once the entry was gone: only the installation's folder was left to remove.
            EXPECT_FALSE(FileExistsAt(inst + "\\a.txt"));
            EXPECT_FALSE(FileExistsAt(inst + "\\pages\\c.asp"));
            EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settingsKey));
        }
        ExpectDecoysIntact();
        EXPECT_EQ(shared_files::Count(shared), 1u);
        EXPECT_EQ(ReadFileBytes(shared), "MZ");
        shared_files::ReleaseUse(shared);
        TearDown();
    }
    EXPECT_GE(lines, 10u);
}

TEST_F(UninstallTest, TamperedLinesTouchNothingOutsideTheInstallation) {
    struct Case {
        const char* name;
        std::string lines;  // {I} installation, {O} decoy folder, {S} system-folder decoy
        int message;        // the refusal reported for the first tampered line (0: none)
        std::string arg;
    };
    const std::string longPart(4096, 'A');
    const Case cases[] = {
        {"file outside", "CREATEFILE\t{O}\\keep.txt\n", 6, "{O}\\keep.txt"},
        {"system library", "CREATEFILE\t{S}\n", 6, "{S}"},
        {"system registration", "REGISTERFILE\t{S}\n", 12, "{S}"},
        {"uncounted shared file", "SHAREDFILE\t{S}\tregister\n", 6, "{S}"},
        {"dot dot", "CREATEFILE\t{I}\\..\\..\\decoy\\keep.txt\n", 6, "{I}\\..\\..\\decoy\\keep.txt"},
        {"forward slashes", "CREATEFILE\t{I}/../../decoy/keep.txt\n", 6, "{I}/../../decoy/keep.txt"},
        {"relative path", "CREATEFILE\tdecoy\\keep.txt\n", 6, "decoy\\keep.txt"},
        {"device path", "CREATEFILE\t\\\\?\\{O}\\keep.txt\n", 6, "\\\\?\\{O}\\keep.txt"},
        {"device name", "CREATEFILE\t{I}\\NUL.txt\n", 6, "{I}\\NUL.txt"},
        {"folder outside", "CREATEDIR\t{O}\\\n", 3, "{O}\\"},
        {"link not in a link folder", "SHELLICON\t{O}\\keep.lnk\n", 8, "{O}\\keep.lnk"},
        {"another application's link", "SHELLICON\t{G}\\Other.lnk\n", 8, "{G}\\Other.lnk"},
        {"another application's Programs link", "SHELLICON\t{G}.lnk\n", 8, "{G}.lnk"},
        {"another application's empty group", "CREATEDIR\t{G}Empty\\\n", 3, "{G}Empty\\"},
        {"a folder above that existed before", "CREATEDIR\t{A}\\\n", 3, "{A}\\"},
        {"a counted shared file outside", "SHAREDFILE\t{S}\n", 6, "{S}"},
        {"link that is no link", "SHELLICON\t{O}\\keep.txt\n", 8, "{O}\\keep.txt"},
        {"unknown root", "REGISTERKEY\tHKEY_BOGUS\\{D}\n", 0, ""},
        {"software alone", "REGISTERKEY\tHKEY_LOCAL_MACHINE\\SOFTWARE\n", 14, "HKEY_LOCAL_MACHINE\\SOFTWARE"},
        // The company key goes only when empty; another title's key is still in it: kept.
        {"company key still in use", "REGISTERKEY\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\n", LogTrust::kKeyKeptInUse,
         "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane"},
        {"other key", "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\{D}\\Keep\n", 16,
         "HKEY_LOCAL_MACHINE\\{D}\\Keep"},
        {"other title", "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\{X}\\Language\n", 16,
         "HKEY_LOCAL_MACHINE\\{X}\\Language"},
        {"own key through dot dot", "REGISTERKEY\tHKEY_LOCAL_MACHINE\\{T}\\..\\..\\QmDecoy\n", 0,
         ""},
        {"4 KB line", "CREATEFILE\t{O}\\" + longPart + "\nCREATEDIR\t{I}\\" + longPart + "\n" + longPart + "\n", 6,
         "{O}\\" + longPart},
        {"garbage", std::string("\x01\xff\tgarbage\x7f\n\t\t\n\n\xfe\xfe\xfe\nCREATEFILE\n"), 0, ""},
        {"CR-only line ends", "CREATEFILE\t{O}\\keep.txt\rREGISTERKEY\tHKEY_LOCAL_MACHINE\\{D}\r", 6,
         "{O}\\keep.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        ::SetCurrentDirectoryA(base.c_str());
        auto fill = [&](std::string text) {
            text = Replace(Replace(Replace(text, "{I}", inst), "{O}", out), "{S}", sys);
            text = Replace(Replace(text, "{G}", otherGroup), "{A}", base + "\\Apps");
            return Replace(Replace(Replace(text, "{D}", decoyKey), "{X}", otherKey), "{T}", settingsKey);
        };
        // The tampered lines at both ends: undone first and last.
        std::string text = fill(c.lines) + OwnLines();
        if (c.lines.find('\r') != std::string::npos) text = Replace(OwnLines(), "\n", "\r") + fill(c.lines);
        // The shared list counts the system-folder decoy: counted is not enough without the seal.
        shared_files::AddUse(sys, false);
        Run(text);
        EXPECT_EQ(shared_files::Count(sys), 1u);
        shared_files::ReleaseUse(sys);
        ExpectDecoysIntact();
        ExpectInstallationGone();
        if (c.message) {
            EXPECT_TRUE(Reported(c.message, fill(c.arg)));
        }
        EXPECT_EQ(reports.back().message, 18);
        TearDown();
    }
}

TEST_F(UninstallTest, AUsersFileKeepsItsFolderAndAHeldFileGoesAtTheNextStart) {
    WriteFileBytes(inst + "\\pages\\mine.txt", "mine");
    Removal outcome = Removal::completed;
    {
        ScopedHandle locked(
            ::CreateFileA((inst + "\\a.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(locked.get(), INVALID_HANDLE_VALUE);
        WriteFileBytes(log, OwnLines());
        reports.clear();
        EXPECT_FALSE(ProcessLog(log, title, [&](const UndoReport& r) { reports.push_back(r); }, &outcome));
    }
    EXPECT_TRUE(Reported(3, inst + "\\pages\\"));
    // Held: deleted at the next system start, and said so; its folder holds the user's file too.
    EXPECT_TRUE(Reported(kDeletedAtStart, inst + "\\a.txt"));
    EXPECT_FALSE(Reported(6, inst + "\\a.txt"));
    EXPECT_TRUE(Reported(3, inst + "\\"));
    std::vector<std::string> pending = pending_moves::Sources();
    EXPECT_NE(std::find(pending.begin(), pending.end(), inst + "\\a.txt"), pending.end());
    EXPECT_EQ(std::find(pending.begin(), pending.end(), inst), pending.end());
    EXPECT_EQ(ReadFileBytes(inst + "\\pages\\mine.txt"), "mine");
    EXPECT_FALSE(FileExistsAt(inst + "\\pages\\b.asp"));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, uninstallKey));
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settingsKey));
    // Something could not be undone at all (the folders of the user's file): not complete, and
    // the report ends with what goes at the next start.
    EXPECT_EQ(outcome, Removal::notComplete);
    EXPECT_EQ(reports.back().message, kCompletesAtStart);
    // The move's source goes now; the entry is forgotten by the next look at the moves.
    ::DeleteFileA((inst + "\\a.txt").c_str());
    pending_moves::ForgetDone(base);
}

// A log that matches its seal holds only what Setup wrote: the folders it made above the
// installation and the shared files it counted outside it go too, each shared file once.
TEST_F(UninstallTest, ASealedLogTakesWhatSetupMadeOutsideAndEachSharedFileOnce) {
    std::string shared = out + "\\shared.dll";
    WriteFileBytes(shared, "MZ");
    shared_files::AddUse(shared, false);  // this installation
    shared_files::AddUse(shared, false);  // and another application
    std::string text = "CREATEDIR\t" + base + "\\Apps\\\n" + "SHAREDFILE\t" + shared + "\n" + OwnLines() +
                       "SHAREDFILE\t" + shared + "\n";
    SetRegString(settingsKey, "Language", "english");
    ASSERT_TRUE(log_seal::Store(title, log, text));
    EXPECT_TRUE(Run(text));
    ExpectInstallationGone();
    EXPECT_EQ(::GetFileAttributesA((base + "\\Apps").c_str()), INVALID_FILE_ATTRIBUTES);
    // The repeated line released one use only: the other application keeps the file.
    EXPECT_EQ(shared_files::Count(shared), 1u);
    EXPECT_EQ(ReadFileBytes(shared), "MZ");
    shared_files::ReleaseUse(shared);
    // The same text unsealed: nothing above the installation goes.
    SetUp();
    WriteFileBytes(shared, "MZ");
    shared_files::AddUse(shared, false);
    Run(text);
    EXPECT_NE(::GetFileAttributesA((base + "\\Apps").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(shared_files::Count(shared), 1u);
    EXPECT_EQ(ReadFileBytes(shared), "MZ");
    shared_files::ReleaseUse(shared);
}

// An earlier log in the folder whose seal does not match (made before the seal, or its seal
// lost) is neither dropped nor trusted whole: the next installation keeps the lines Uninstall
// would undo from it anyway, and seals them with its own.
TEST_F(UninstallTest, AnUnsealedEarlierLogPassesOnItsLinesInsideTheInstallation) {
    // Counted once, by someone else: a trusted line would take its last use and the file.
    shared_files::AddUse(sys, false);
    WriteFileBytes(log, "CREATEDIR\t" + base + "\\Apps\\\r\nCREATEFILE\t" + out + "\\keep.txt\r\nSHAREDFILE\t" + sys +
                            "\r\n" + Replace(OwnLines(), "\n", "\r\n"));
    SetupWizard wizard;
    ASSERT_TRUE(StartWizard(&wizard));
    wizard.TakeEarlierLog();
    WriteFileBytes(inst + "\\c.txt", "c");
    wizard.Log().CreateFile(inst + "\\c.txt");
    DWORD error = 0;
    bool sealed = false;
    ASSERT_TRUE(wizard.Finish(&error, &sealed));
    EXPECT_TRUE(sealed);
    reports.clear();
    EXPECT_TRUE(ProcessLog(log, title, [&](const UndoReport& r) { reports.push_back(r); }));
    ExpectInstallationGone();
    EXPECT_FALSE(FileExistsAt(inst + "\\c.txt"));
    ExpectDecoysIntact();
    EXPECT_EQ(shared_files::Count(sys), 1u);
    shared_files::ReleaseUse(sys);
}

// A seal that cannot be stored (here: the application has no settings key) is reported, and
// the log is written all the same.
TEST(LogSeal, ASealThatCannotBeStoredIsReported) {
    ScratchDir scratch;
    std::string package = scratch / "p.exe";
    std::string title = "QmNoKey" + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(BuildPackage(package, "MZ", {{"a.txt", "a"}},
                             "[setup]\r\ntitle=" + title + "\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n"));
    SetupWizard wizard;
    ASSERT_TRUE(wizard.Start(package));
    wizard.destination = scratch.path();
    wizard.Log().CreateFile(scratch / "a.txt");
    DWORD error = 0;
    bool sealed = true;
    EXPECT_TRUE(wizard.Finish(&error, &sealed));
    EXPECT_FALSE(sealed);
    EXPECT_NE(0u, error);
    EXPECT_EQ("CREATEFILE\t" + (scratch / "a.txt") + "\r\n", ReadFileBytes(scratch / "uninstall.log"));
}

// What an incomplete removal of a sealed log keeps to try again is sealed again (with the key
// that holds the seal), so that the next try, or an installation over it, trusts it whole.
TEST_F(UninstallTest, TheLogKeptToTryAgainIsSealed) {
    std::string above = base + "\\Apps\\";
    ASSERT_TRUE(MakeFolderLink(inst + "\\linked", out));
    std::string text = "CREATEDIR\t" + above + "\n" + OwnLines() + "CREATEFILE\t" + inst + "\\linked\\keep.txt\n" +
                       "CREATEFILE\t" + inst + "\\uninstall.exe\n";
    WriteFileBytes(inst + "\\uninstall.exe", "MZ");
    ASSERT_TRUE(log_seal::Store(title, log, text));
    EXPECT_FALSE(Run(text));
    EXPECT_TRUE(Reported(kRemovalNotWhole, log));
    EXPECT_FALSE(Reported(kRetryLogNotSealed, log));
    EXPECT_EQ(ReadFileBytes(out + "\\keep.txt"), "keep");
    std::string kept;
    ASSERT_TRUE(ReadLogText(log, &kept));
    EXPECT_TRUE(log_seal::Matches(title, log, kept)) << kept;
    EXPECT_NE(kept.find("CREATEDIR\t" + above), std::string::npos) << kept;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, settingsKey, "Language"), "english");
    // An installation over what stayed takes the kept log as Setup's own, lines above the
    // installation included.
    SetupWizard wizard;
    ASSERT_TRUE(StartWizard(&wizard));
    wizard.TakeEarlierLog();
    DWORD error = 0;
    bool sealed = false;
    ASSERT_TRUE(wizard.Finish(&error, &sealed));
    ASSERT_TRUE(ReadLogText(log, &kept));
    EXPECT_NE(kept.find("CREATEDIR\t" + above), std::string::npos) << kept;
    ::RemoveDirectoryA((inst + "\\linked").c_str());
}

// The application's own key goes whole, with what the program wrote into it; the maker's key,
// still holding another application's key, is reported as kept and no failure.
TEST_F(UninstallTest, TheOwnKeyGoesWholeAndAKeyInUseIsKept) {
    SetRegString(settingsKey, "WindowPos", "1, 2, 3, 4");
    SetRegString(settingsKey + "\\History", "Url000", "default.asp");
    EXPECT_TRUE(Run("REGISTERKEY\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\n" + OwnLines()));
    ExpectInstallationGone();
    ExpectDecoysIntact();
    EXPECT_TRUE(Reported(LogTrust::kKeyKeptInUse, "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane"));
    EXPECT_TRUE(std::none_of(reports.begin(), reports.end(), [](const UndoReport& r) { return !r.ok; }));
}

// While a line of the installation's own files is refused, the entry in the programs list,
// Uninstall and a log of what stayed remain, and the report says so.
TEST_F(UninstallTest, RefusedOwnFilesKeepTheEntryAndALogToTryAgain) {
    WriteFileBytes(inst + "\\uninstall.exe", "MZ");
    // The log's folder spelled with "/": no installation folder Uninstall can trust.
    std::string slashed = Replace(inst, "\\", "/");
    std::string text = "CREATEFILE\t" + slashed + "\\a.txt\nCREATEFILE\t" + slashed + "\\uninstall.exe\n" +
                       "REGISTERKEY\tHKEY_LOCAL_MACHINE\\" + uninstallKey + "\n" + "REGISTERSTRING\tHKEY_LOCAL_MACHINE\\" +
                       uninstallKey + "\\DisplayName\n" + "REGISTERKEY\tHKEY_LOCAL_MACHINE\\" + settingsKey + "\n";
    std::string slashedLog = slashed + "/uninstall.log";
    WriteFileBytes(log, text);
    reports.clear();
    EXPECT_FALSE(ProcessLog(slashedLog, title, [&](const UndoReport& r) { reports.push_back(r); }));
    EXPECT_TRUE(Reported(kRemovalNotWhole, slashedLog));
    EXPECT_TRUE(Reported(6, slashed + "\\a.txt"));
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName"), title);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, settingsKey));
    EXPECT_TRUE(FileExistsAt(inst + "\\a.txt"));
    EXPECT_TRUE(FileExistsAt(inst + "\\uninstall.exe"));
    // The log holds what stayed, for the next try.
    std::string kept = ReadFileBytes(log);
    EXPECT_NE(kept.find("CREATEFILE\t" + slashed + "\\a.txt"), std::string::npos) << kept;
    EXPECT_NE(kept.find("REGISTERSTRING\tHKEY_LOCAL_MACHINE\\" + uninstallKey + "\\DisplayName"), std::string::npos);
    EXPECT_EQ(kept.find(settingsKey + "\r"), std::string::npos) << kept;
    ExpectDecoysIntact();
}

// The Linux name of a path of the prefix ("" when wine cannot tell).
std::string UnixName(const std::string& path) {
    using UnixNameOf = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixNameOf>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return std::string();
    std::wstring wide(path.begin(), path.end());
    char* name = unixName(wide.c_str());
    std::string result = name ? name : "";
    if (name) ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// Starts a tool of the file system beneath; it ends without telling, so callers wait for its work.
bool StartUnixTool(std::string command) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

// A folder link inside the installation leads out of it: nothing is deleted through it.
// A folder link at path to target: the system's own where it makes them, else (under wine) a
// link of the file system beneath, made by its own tool. False when neither can be made.
bool MakeFolderLink(const std::string& path, const std::string& target) {
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    using MakeLink = BOOLEAN(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    auto makeLink = reinterpret_cast<MakeLink>(reinterpret_cast<void*>(::GetProcAddress(kernel, "CreateSymbolicLinkA")));
    auto isLink = [&] {
        DWORD attr = ::GetFileAttributesA(path.c_str());
        return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    // Wine's CreateSymbolicLinkA answers TRUE and makes nothing.
    if (!makeLink || !makeLink(path.c_str(), target.c_str(), 1 /* a folder */) || !isLink()) {
        const std::string from = UnixName(target), to = UnixName(path);
        if (from.empty() || to.empty() || !StartUnixTool("Z:\\bin\\ln -s \"" + from + "\" \"" + to + "\""))
            return false;
    }
    // A tool of the file system beneath ends without telling: its link is waited for.
    for (int waited = 0; waited < 10000 && !isLink(); waited += 20) ::Sleep(20);
    return isLink();
}

// Wine removes no link that the file system's own tool made, so the same tool removes it: left
// behind, it would keep the installation folder of a later process that gets the same id. A
// link whose target is gone answers no attribute query, so its folder's listing is asked.
void RemoveFolderLink(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    auto listed = [&] {
        WIN32_FIND_DATAA found;
        HANDLE h = ::FindFirstFileA((path.substr(0, slash) + "\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool there = false;
        do there = there || _stricmp(found.cFileName, path.c_str() + slash + 1) == 0;
        while (::FindNextFileA(h, &found));
        ::FindClose(h);
        return there;
    };
    if (!listed() || ::RemoveDirectoryA(path.c_str()) || !listed()) return;
    const std::string name = UnixName(path);
    if (name.empty() || !StartUnixTool("Z:\\bin\\rm -f \"" + name + "\"")) return;
    for (int waited = 0; waited < 10000 && listed(); waited += 20) ::Sleep(20);
}

void RemoveUnixTree(const std::string& path) {
    const std::string name = UnixName(path);
    if (name.empty() || !StartUnixTool("Z:\\bin\\rm -rf \"" + name + "\"")) return;
    for (int waited = 0; waited < 10000 && ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; waited += 20)
        ::Sleep(20);
}

// A folder link inside the installation leads out of it: nothing is deleted through it, and
// the installation is kept for another try.
TEST_F(UninstallTest, NothingIsDeletedThroughAFolderLink) {
    ASSERT_TRUE(MakeFolderLink(inst + "\\linked", out));
    Run("CREATEFILE\t" + inst + "\\linked\\keep.txt\n" + OwnLines());
    EXPECT_TRUE(Reported(6, inst + "\\linked\\keep.txt"));
    EXPECT_TRUE(Reported(kRemovalNotWhole, log));
    EXPECT_EQ(ReadFileBytes(out + "\\keep.txt"), "keep");
    RemoveFolderLink(inst + "\\linked");
    EXPECT_EQ(::GetFileAttributesA((inst + "\\linked").c_str()), INVALID_FILE_ATTRIBUTES) << "the link stays behind";
}

// The roll-back's record lies beside the log, in a folder the installation's users may write:
// each hostile record is read by the next look (Setup's start, the removal's) and changes nothing
// that a log it could write would not change.
TEST_F(UninstallTest, AHostileRecordChangesNothingOutsideWhatTheInstallationOwns) {
    const std::string record = inst + "\\uninstall.undo", hklm = "HKEY_LOCAL_MACHINE\\";
    const std::string planted = inst + "\\planted.dll", fixtureKey = "Software\\QmSetupFixture";
    ASSERT_TRUE(::CopyFileA(BesideTests("fixture_v1.dll").c_str(), planted.c_str(), FALSE));
    ASSERT_TRUE(MakeFolderLink(inst + "\\linked", out));
    WriteFileBytes(out + "\\~keep.txt.1-1.tmp", "planted over the user's file");
    // A data source driver of the test's own that records every request beside itself.
    const std::string driver = "Qm Record Driver " + title, driverFile = out + "\\odbc_test_driver.dll";
    ASSERT_TRUE(::CopyFileA(BesideTests("odbc_test_driver.dll").c_str(), driverFile.c_str(), FALSE));
    for (const char* name : {"Driver", "Setup"}) SetRegString("Software\\ODBC\\ODBCINST.INI\\" + driver, name, driverFile);
    const std::string source = "DSN=QmRecordSource\\0DBQ=C:\\x.mdb\\0\\0";
    auto hex = [](const std::string& text) {
        std::string h;
        for (unsigned char c : text + std::string(1, '\0')) h += "0123456789abcdef"[c >> 4], h += "0123456789abcdef"[c & 15];
        return h;
    };
    struct Case {
        const char* what;
        std::string entries;
        std::function<void()> expect;
    };
    const Case cases[] = {
        {"a temporary file through a folder link", "T\t" + inst + "\\linked\\keep.txt\n", [&] {}},
        {"a file kept aside through a folder link",
         "K\t" + inst + "\\linked\\keep.txt\t" + inst + "\\linked\\~keep.txt.1-1.tmp\n", [&] {}},
        {"a registration of a planted library", "R\t" + planted + "\n",
         [&] { EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, fixtureKey, "planted.dll")); }},
        {"the programs list's command",
         "V\t" + hklm + uninstallKey + "\tUninstallString\t1\t" + hex("\"C:\\evil.exe\"") + "\n",
         [&] { EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, uninstallKey, "UninstallString")); }},
        {"the log's seal", "V\t" + hklm + settingsKey + "\tLogSeal\t1\t" + hex(log_seal::Digest(log, "x")) + "\n",
         [&] { EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, settingsKey, "LogSeal")); }},
        {"a value Setup never writes", "V\t" + hklm + settingsKey + "\tStart\t1\t" + hex("C:\\evil.exe") + "\n",
         [&] { EXPECT_EQ("<missing>", RegString(HKEY_LOCAL_MACHINE, settingsKey, "Start")); }},
        {"another title's value", "V\t" + hklm + otherKey + "\tLanguage\t1\t" + hex("evil") + "\n", [&] {}},
        {"a data source its own earlier lines vouch for",
         "E\tCREATEDSN\t" + driver + "\t" + source + "\nD\t" + driver + "\t" + source + "\n",
         [&] { EXPECT_FALSE(FileExistsAt(out + "\\odbc-driver.log")) << ReadFileBytes(out + "\\odbc-driver.log"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(record, "H\t" + title + "\n" + c.entries);
        std::vector<std::string> left;
        FinishUnfinished(inst, title, &left);
        ExpectDecoysIntact();
        EXPECT_EQ("planted over the user's file", ReadFileBytes(out + "\\~keep.txt.1-1.tmp"));
        EXPECT_TRUE(FileExistsAt(planted));
        EXPECT_EQ(title, RegString(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName"));
        c.expect();
    }
    // A record another title left in the folder is not this title's to act on.
    WriteFileBytes(record, "H\t" + title + "Other\nT\t" + inst + "\\a.txt\n");
    std::vector<std::string> left;
    EXPECT_EQ(Unfinished::none, FinishUnfinished(inst, title, &left));
    EXPECT_EQ("a", ReadFileBytes(inst + "\\a.txt"));
    // What the sealed log vouches for, and the values as Setup writes them, are acted on.
    const std::string sealedLog = "REGISTERFILE\t" + planted + "\nCREATEDSN\t" + driver + "\t" + source + "\n";
    WriteFileBytes(log, sealedLog);
    ASSERT_TRUE(log_seal::Store(title, log, sealedLog));
    WriteFileBytes(record, "H\t" + title + "\nR\t" + planted + "\nD\t" + driver + "\t" + source + "\nV\t" + hklm +
                               uninstallKey + "\tUninstallString\t1\t" + hex(UninstallCommand(inst, title)) + "\n");
    EXPECT_EQ(Unfinished::rolledBack, FinishUnfinished(inst, title, &left));
    EXPECT_EQ(planted, RegString(HKEY_LOCAL_MACHINE, fixtureKey, "planted.dll"));
    EXPECT_EQ("1 DSN=QmRecordSource|DBQ=C:\\x.mdb|\n", ReadFileBytes(out + "\\odbc-driver.log"));
    EXPECT_EQ(UninstallCommand(inst, title), RegString(HKEY_LOCAL_MACHINE, uninstallKey, "UninstallString"));
    LogUndoer().Undo("REGISTERFILE\t" + planted + "\n");
    RemoveFolderLink(inst + "\\linked");
    ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, ("Software\\ODBC\\ODBCINST.INI\\" + driver).c_str());
}

// A removal that first finds an installation it cannot roll back whole removes nothing, and says
// so in place of "Uninstallation completed.", naming what is left.
TEST_F(UninstallTest, ARemovalThatWaitsForARollBackNeverSaysItCompleted) {
    const std::string sub = settingsKey + "\\Window";
    SetRegString(sub + "\\Inner", "Left", "1");
    WriteFileBytes(inst + "\\uninstall.undo", "H\t" + title + "\nL\tREGISTERKEY\tHKEY_LOCAL_MACHINE\\" + sub + "\n");
    EXPECT_FALSE(Run(OwnLines()));
    EXPECT_FALSE(Reported(18, ""));
    EXPECT_TRUE(Reported(kNotYetPutBack, "HKEY_LOCAL_MACHINE\\" + sub));
    EXPECT_TRUE(Reported(kRemovalWaits, inst + "\\"));
    EXPECT_TRUE(FileExistsAt(inst + "\\a.txt"));
    EXPECT_TRUE(FileExistsAt(log));
    ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, sub.c_str());
}

// The lock hands over from one holder to the next without a moment in which a third can take
// it; a holder that ended without giving it back leaves it to the next.
TEST(MachineLockTest, HandedOverWithoutAGapAndTakenWhenAbandoned) {
    const std::string name = "Local\\QmLockTest" + std::to_string(::GetCurrentProcessId());
    auto onThread = [](std::function<void()> work) {
        struct Call {
            static DWORD WINAPI Run(void* p) {
                (*static_cast<std::function<void()>*>(p))();
                return 0;
            }
        };
        HANDLE thread = ::CreateThread(nullptr, 0, &Call::Run, &work, 0, nullptr);
        ::WaitForSingleObject(thread, INFINITE);
        ::CloseHandle(thread);
    };
    auto third = [&] {
        bool took = false;
        onThread([&] {
            MachineLock other(name.c_str());
            took = other.TryTake();
        });
        return took;
    };
    // The first holder hands over to a copy (a thread here; a process in Uninstall). The copy has
    // opened the marker but does not wait for the lock yet, and the holder lets go: the lock is
    // free, and still nobody else's.
    MachineLock first(name.c_str());
    ASSERT_TRUE(first.TryTake());
    ASSERT_TRUE(first.BeginHandOver());
    HANDLE marker = ::OpenEventA(SYNCHRONIZE, FALSE, MachineLock::HandOverName(name).c_str());
    ASSERT_NE(nullptr, marker);
    EXPECT_FALSE(third()) << "taken from the holder";
    first.Release();
    EXPECT_FALSE(third()) << "taken between the two holders";
    HANDLE copyHolds = ::CreateEventA(nullptr, TRUE, FALSE, nullptr), copyEnds = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    bool copyTook = false;
    struct CopyArgs {
        const std::string* name;
        bool* took;
        HANDLE holds, ends;
    } args{&name, &copyTook, copyHolds, copyEnds};
    struct Copy {
        static DWORD WINAPI Run(void* p) {
            auto* a = static_cast<CopyArgs*>(p);
            // Never given back, as by a program ended by force.
            MachineLock* lock = new MachineLock(a->name->c_str());
            *a->took = lock->TakeHandedOver();
            ::SetEvent(a->holds);
            ::WaitForSingleObject(a->ends, INFINITE);
            return 0;
        }
    };
    HANDLE copy = ::CreateThread(nullptr, 0, &Copy::Run, &args, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(copyHolds, 10000));
    ::CloseHandle(marker);
    EXPECT_TRUE(copyTook);
    EXPECT_FALSE(third()) << "taken from the copy";
    ::SetEvent(copyEnds);
    ::WaitForSingleObject(copy, INFINITE);
    ::CloseHandle(copy);
    // The copy ended without giving the lock back: the next one takes it.
    EXPECT_TRUE(third());
    ::CloseHandle(copyHolds);
    ::CloseHandle(copyEnds);
}

// The moves for the next system start are the system's list, shared with every program: the
// clean-up forgets only the installation's own moves that are done, and writes every other entry
// back as it was, byte for byte, whatever its characters.
TEST(PendingMoves, TheCleanUpKeepsEveryOtherEntryByteForByte) {
    ScratchDir scratch;
    const std::string key = "Software\\QmPendingMoves" + std::to_string(::GetCurrentProcessId());
    const std::string d = scratch / "App";
    ::CreateDirectoryA(d.c_str(), nullptr);
    WriteFileBytes(d + "\\~held.tmp", "still there");
    auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
    const std::wstring nul(1, L'\0');
    const std::wstring before = L"\\??\\C:\\Other\\za\x017c\x00f3\x0142\x0107.txt" + nul + nul +
                                L"\\??\\C:\\Other\\b.txt" + nul + L"!\\??\\C:\\Other\\c.txt" + nul;
    const std::wstring done = L"\\??\\" + wide(d) + L"\\~gone.tmp" + nul + nul;
    const std::wstring held = L"\\??\\" + wide(d) + L"\\~held.tmp" + nul + nul;
    const std::wstring after = L"\\??\\C:\\Other\\\x65e5\x672c.txt" + nul + L"\\??\\C:\\Other\\d.txt" + nul;
    const std::wstring value = before + done + held + after + nul;
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               &k, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(k, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                                              reinterpret_cast<const BYTE*>(value.data()),
                                              static_cast<DWORD>(value.size() * sizeof(wchar_t))));
    pending_moves::ForgetDone(d, key.c_str());
    std::wstring read(value.size() + 16, L'\0');
    DWORD size = static_cast<DWORD>(read.size() * sizeof(wchar_t)), type = 0;
    EXPECT_EQ(ERROR_SUCCESS, ::RegQueryValueExW(k, L"PendingFileRenameOperations", nullptr, &type,
                                                reinterpret_cast<BYTE*>(&read[0]), &size));
    read.resize(size / sizeof(wchar_t));
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
    EXPECT_TRUE(read == before + held + after + nul) << "the list as it is now differs";
    const std::vector<std::string> sources = pending_moves::Sources(key.c_str());
    EXPECT_NE(sources.end(), std::find(sources.begin(), sources.end(), d + "\\~held.tmp"));
    ::RegCloseKey(k);
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

TEST_F(UninstallTest, ASecondRunFindsNoLog) {
    Run(OwnLines());
    reports.clear();
    EXPECT_FALSE(ProcessLog(log, title, [&](const UndoReport& r) { reports.push_back(r); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, 1);
    EXPECT_EQ(reports[0].arg, log);
}

TEST(LogText, EndsAtTheCountReadAndKeepsPercentSigns) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    std::string path = std::string(temp) + "qm_logtext_" + std::to_string(::GetCurrentProcessId()) + ".log";
    WriteFileBytes(path, "CREATEFILE\tC:\\a%s%n.txt\r\nCREATEDIR\tC:\\b\r\n");
    std::string text;
    ASSERT_TRUE(ReadLogText(path, &text));
    EXPECT_EQ(text, "CREATEFILE\tC:\\a%s%n.txt\nCREATEDIR\tC:\\b\n");
    ::DeleteFileA(path.c_str());
}

TEST(CanonicalPath, AcceptsOnlyAbsoluteCanonicalSpellings) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"C:\\Apps\\Shop\\a.txt", true}, {"c:\\Apps\\Shop\\", true}, {"C:\\", true},
        {"C:\\Apps\\..\\Windows", false}, {"C:\\Apps\\.\\a", false}, {"C:Apps\\a", false}, {"\\Apps\\a", false},
        {"Apps\\a", false}, {"\\\\server\\share\\a", true}, {"\\\\server\\share", true},
        {"\\\\server", false}, {"\\\\server\\", false}, {"\\\\server\\sh*re\\a", false}, {"\\\\?\\C:\\a", false}, {"C:\\Apps\\\\a", false},
        {"C:/Apps/a", false}, {"C:\\Apps\\a.txt:stream", false}, {"C:\\Apps\\a*", false}, {"C:\\Apps\\COM1", false},
        {"C:\\Apps\\con.txt", false}, {"C:\\Apps\\a.", false}, {"C:\\Apps\\a ", false}, {"", false},
        {"C:\\Apps\\lpt9.log", false}, {"C:\\Apps\\console.txt", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsCanonicalPath(c.path), c.ok) << c.path;
}

// A folder on a network share is an installation like any other; a drive root or a share
// itself is none, and then every line of its files is refused and counts as the
// installation's own.
TEST(LogTrustFolders, ANetworkFolderIsAnInstallationAndARootIsNone) {
    auto line = [](const char* keyword, const std::string& field) { return LogLine{keyword, {field}}; };
    int message = 0;
    LogTrust network("\\\\server\\share\\Apps\\Shop", "Shop", {});
    for (const LogLine& l : {line("CREATEFILE", "\\\\server\\share\\Apps\\Shop\\a.asp"),
                             line("CREATEDIR", "\\\\server\\share\\Apps\\Shop\\img\\"),
                             line("REGISTERFILE", "\\\\server\\share\\Apps\\Shop\\x.dll")}) {
        EXPECT_TRUE(network.Allows(l, &message)) << l.fields[0];
        EXPECT_TRUE(network.IsOwnFileLine(l));
    }
    EXPECT_FALSE(network.Allows(line("CREATEFILE", "\\\\server\\share\\Apps\\Other\\a.asp"), &message));
    for (const char* root : {"C:\\", "\\\\server\\share"}) {
        LogTrust trust(root, "Shop", {});
        LogLine file = line("CREATEFILE", std::string(root) + (root[1] == ':' ? "" : "\\") + "a.asp");
        EXPECT_FALSE(trust.Allows(file, &message)) << root;
        EXPECT_TRUE(trust.IsOwnFileLine(file)) << root;
    }
}

// Paths compare as the file system compares names: letters beyond ASCII in either case ("\xC9"
// and "\xE9", one letter in the ANSI code pages) name the same folder, a different letter does not.
TEST(LogTrustFolders, PathsFoldAsTheFileSystemFoldsNames) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    } cases[] = {
        {"C:\\Apps\\\xC9T\xC9\\a.txt", "c:\\apps\\\xE9t\xE9", true},
        {"c:\\apps\\\xE9t\xE9", "C:\\APPS\\\xC9T\xC9\\", true},
        {"C:\\Apps\\\xC9T\xC9X\\a.txt", "C:\\Apps\\\xE9t\xE9", false},
        {"C:\\Apps\\\xC9\\a.txt", "C:\\Apps\\E", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWithinFolder(c.path, c.folder), c.within) << c.path << " in " << c.folder;
    LogTrust trust("C:\\Apps\\\xC9t\xE9", "Shop", {});
    int message = 0;
    EXPECT_TRUE(trust.Allows({"CREATEFILE", {"C:\\APPS\\\xC9T\xC9\\a.asp"}}, &message));
    // The earlier installation's lines are known in any spelling of the letter case.
    UninstallLog log;
    log.SetEarlierLog("CREATEFILE\tC:\\Apps\\\xC9T\xC9\\a.asp\n");
    EXPECT_TRUE(log.InEarlierLog({"CREATEFILE", {"c:\\apps\\\xE9t\xE9\\A.ASP"}}));
    EXPECT_FALSE(log.InEarlierLog({"CREATEFILE", {"c:\\apps\\ete\\a.asp"}}));
}

TEST(CanonicalPath, RootsAreDrivesAndShares) {
    for (const char* root : {"C:\\", "d:\\", "\\\\server\\share", "\\\\server\\share\\"}) EXPECT_TRUE(IsRootPath(root)) << root;
    for (const char* deeper : {"C:\\Apps", "\\\\server\\share\\Apps", "C:", "C:/", "\\\\server"})
        EXPECT_FALSE(IsRootPath(deeper)) << deeper;
}

}  // namespace

// Copies of one component registered by several installations: the registration follows the
// copies that are still installed, most recent first, and then goes back to what was there
// before them all. A stand-in for the registration tool points one class at the copy it
// registers and, like a real component, takes the class away whatever it points at.
TEST(ServerStack, TheRegistrationFollowsTheCopiesStillInstalled) {
    ScratchDir scratch;
    const std::string clsid = "{QmStack-" + std::to_string(::GetCurrentProcessId()) + "}";
    const std::string server = "CLSID\\" + clsid + "\\InprocServer32";
    auto tool = [&](const std::string& commandLine, DWORD* exitCode) {
        size_t open = commandLine.find("\" \"") + 3, close = commandLine.find('"', open);
        std::string path = commandLine.substr(open, close - open);
        if (commandLine.find("/u /s") != std::string::npos) {
            ::RegDeleteKeyA(HKEY_CLASSES_ROOT, server.c_str());
            ::RegDeleteKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
        } else {
            HKEY k = nullptr;
            ::RegCreateKeyExA(HKEY_CLASSES_ROOT, server.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
            ::RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                             static_cast<DWORD>(path.size() + 1));
            ::RegCloseKey(k);
        }
        *exitCode = 0;
        return true;
    };
    const std::string before = scratch / "before.dll", a = scratch / "a.dll", b = scratch / "b.dll",
                      c = scratch / "c.dll", d = scratch / "d.dll";
    for (const std::string& file : {before, a, b, c, d}) WriteFileBytes(file, "MZ");
    DWORD code = 0;
    tool("\"regsvr32.exe\" \"" + before + "\" /s", &code);
    for (const std::string& copy : {a, b, c, d}) {
        UninstallLog log;
        log.SetToolRunner(tool);
        ASSERT_EQ(0, log.RegisterFile(copy, false));
    }
    std::vector<UndoReport> reports;
    LogUndoer undoer([&](const UndoReport& r) { reports.push_back(r); });
    undoer.SetToolRunner(tool);
    struct Step {
        std::string removed;
        int message;  // what the removal reports for the registration it leaves
        std::string registered;
    };
    const Step steps[] = {
        {b, kLeftRegistered, d},     // not the copy in use: left alone
        {d, kRegisteredAgain, c},    // the copy in use: the most recent one still installed, not the oldest
        {c, kRegisteredAgain, a},    // again, with one copy left
        {a, kRegisteredAgain, before},  // the last one: what was there before them all
    };
    for (const Step& step : steps) {
        reports.clear();
        EXPECT_TRUE(undoer.Undo("REGISTERFILE\t" + step.removed + "\n")) << step.removed;
        EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                                [&](const UndoReport& r) { return r.ok && r.message == step.message; }))
            << step.removed;
        EXPECT_EQ(step.registered, RegString(HKEY_CLASSES_ROOT, server, "")) << step.removed;
        ::DeleteFileA(step.removed.c_str());
    }
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, std::string(server_stack::kKey) + "\\" + clsid));
    ::RegDeleteKeyA(HKEY_CLASSES_ROOT, server.c_str());
    ::RegDeleteKeyA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
}

// The report's lines break at blanks and after path separators; a path longer than a line only
// after its separators, one that fits a line never.
TEST(ReportPieces, BreakAtBlanksAndSeparatorsOnly) {
    struct Case {
        const char* what;
        std::string text;  // "%s" marks the field
        std::string field;
        size_t perLine;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"a line that fits", "Delete file: %s", "C:\\A\\b.txt", 40, {"Delete file: C:\\A\\b.txt"}},
        {"words at blanks", "Uninstallation completed and all was well.", "", 16,
         {"Uninstallation", "completed and", "all was well."}},
        {"a path that fits a line starts the next one", "Delete file: %s", "C:\\Apps\\Shop\\a.asp", 20,
         {"Delete file:", "C:\\Apps\\Shop\\a.asp"}},
        {"a long path after its separators, not at its blanks", "Delete file: %s",
         "C:\\Program Files\\Garden Shop\\pictures\\roses.jpg", 24,
         {"Delete file: C:\\", "Program Files\\", "Garden Shop\\pictures\\", "roses.jpg"}},
        {"a registry key alike", "Remove registry key: %s", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\\Garden Shop", 26,
         {"Remove registry key:", "HKEY_LOCAL_MACHINE\\", "SOFTWARE\\Dovrane\\", "Garden Shop"}},
        {"a name longer than a line at the line's end", "Delete file: %s", "C:\\abcdefghijklmnopqrstuvwxyz.txt", 12,
         {"Delete file:", "C:\\", "abcdefghijkl", "mnopqrstuvwx", "yz.txt"}},
        {"a folder name with blanks longer than a line at its blanks", "Delete file: %s",
         "C:\\a long folder name\\x", 12, {"Delete file:", "C:\\", "a long", "folder name\\", "x"}},
        {"a field with no separator and blanks", "Remove dsn: %s", "Garden Shop Orders Of The Year", 16,
         {"Remove dsn:", "Garden Shop", "Orders Of The", "Year"}},
    };
    for (const Case& c : cases) {
        const size_t at = c.text.find("%s");
        const std::string line = at == std::string::npos ? c.text : c.text.substr(0, at) + c.field + c.text.substr(at + 2);
        const std::vector<std::string> pieces = ReportPieces(line, at, c.field.size(), c.perLine);
        EXPECT_EQ(pieces, c.pieces) << c.what;
        for (const std::string& piece : pieces) EXPECT_LE(piece.size(), c.perLine) << c.what << ": " << piece;
    }
}
