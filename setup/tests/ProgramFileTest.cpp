// The last step of Setup: the installed program written as a run file again (the browser
// entry, the chosen icon, the run-time archive), the Desktop and Programs shortcuts, and what
// of it the uninstall log records.
#include "SetupTestSupport.h"

#include "LogTrust.h"
#include "ProgramFile.h"
#include "SetupStrings.h"
#include "SetupText.h"
#include "TestUtil.h"
#include "UndoLog.h"

#include "IconStamp.h"
#include "SettingsArchive.h"
#include "UiLanguage.h"

#include "ScopedWin.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <functional>

namespace {

// The title serves as the setup script's title, the program's file name and the shortcuts' names,
// so the expected paths below are built from it.
const char kTitle[] = "QmProg";

// Records every question and warning that ProgramFile gives and answers the retry questions from a
// queue.
class FakeFinishHost : public FinishHost {
public:
    // Answers are taken front first, one per question; once the queue is empty each further
    // question is answered No.
    std::deque<int> answers;
    // Runs before the answer is taken, so a test can change the world between the question and the
    // retry, such as closing a handle that keeps the program locked.
    std::function<void()> onRetry;
    int retries = 0;
    std::vector<std::string> warnings, questions;

    int AskRetry(const std::string& text) override {
        ++retries;
        questions.push_back(text);
        if (onRetry) onRetry();
        if (answers.empty()) return kAnswerNo;
        int a = answers.front();
        answers.pop_front();
        return a;
    }
    void Warn(const std::string& text) override { warnings.push_back(text); }
};

// The browser build that the package carries as its entry 1; a run file's head must equal these
// bytes when no icon is stamped.
std::string Browser() { return ReadWhole(BesideTests("..\\browser\\Quillmarsh.exe")); }

// The run-time archive with a settings text and a CRC list of its own.
const std::string kSettings = "[Settings]\r\nTitle=QmProg\r\n[Check]\r\nCode1=1\r\nCode2=2\r\n";
// One CRC line in the list's tab-separated form, with the program-directory placeholder
// unexpanded.
const std::string kCrc = "<PROGRAM DIR>\\site\\default.asp\t1234\r\n";
// Built once: its entries carry the time of the build.
const std::string& RunTimeArchive() {
    // Built once and kept in a static so that every package and every comparison in the run sees
    // the very same bytes; two builds would differ in their entry times. A failed build is
    // reported as a test failure and leaves the archive empty.
    static const std::string archive = [] {
        std::string bytes, why;
        EXPECT_TRUE(formats::BuildRuntimeArchive(kTitle, kSettings, kCrc, {}, &bytes, &why)) << why;
        return bytes;
    }();
    return archive;
}

// Icon files from the shared fixtures, and damaged copies of one.
std::string Ico(const char* name) { return ReadWhole(BesideTests(name)); }
// Writes v little-endian into four bytes at the given offset, the byte order of the ICO header
// fields it overwrites. For example, v = 0x7FFFFFF0 at offset 14 becomes F0 FF FF 7F there.
void Put32(std::string& s, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// One installation's worth of state under a fresh scratch folder: the package, the destination
// folder, the uninstall log, the host and the choices that Stamp and Finish pass to ProgramFile.
struct Finishing {
    ScratchDir scratch;
    std::string title;
    std::string package = scratch / "package.exe";
    std::string destination;
    // Depends on the order of declaration: title and destination come before it, so the
    // constructor has already set them when this initializer runs, giving, for example,
    // "<scratch>\App\QmProg.exe".
    std::string program = destination + "\\" + title + ".exe";
    UninstallLog log;
    FakeFinishHost host;
    SetupScript script;
    FinishChoice choice;
    ShellFolders folders;

    // The folder parameter lets a test put blanks in the destination's name; the Desktop and
    // Programs folders are always made inside the scratch folder, so no test touches the user's
    // real shell folders.
    explicit Finishing(std::string t = kTitle, const std::string& folder = "App")
        : title(std::move(t)), destination(scratch / folder) {
        // Fixed to English so that the warnings and questions match the English strings the tests
        // compare against.
        SetUiLanguage(kLangEnglish);
        ::CreateDirectoryA(destination.c_str(), nullptr);
        choice.packagePath = package;
        choice.destination = destination;
        choice.title = title;
        folders.desktop = scratch / "Desktop";
        folders.programs = scratch / "Programs";
        ::CreateDirectoryA(folders.desktop.c_str(), nullptr);
        ::CreateDirectoryA(folders.programs.c_str(), nullptr);
    }
    // Entry 0 a payload file, 1 the browser, 2 the run-time archive, then the extra items.
    bool Build(const std::string& setupKeys, const std::vector<PackageItem>& extra = {},
               const std::string& browser = Browser(), const std::string& rti = RunTimeArchive()) {
        // Names that start with a dot are the entries the script's exe= and rti= keys point at by
        // index; kBoth sets them to 1 and 2.
        std::vector<PackageItem> items = {{"readme.txt", "read me"}, {".Quillmarsh.exe", browser}, {".rti", rti}};
        items.insert(items.end(), extra.begin(), extra.end());
        // The [shell] icon key names the installed program, so the shortcuts take their icon from
        // it.
        std::string text = "[setup]\r\ntitle=" + title + "\r\n" + setupKeys +
                           "[shell]\r\nicon=<PROGRAM DIR>\\" + title + ".exe\r\n";
        // Kept so that Stamp and Finish hand ProgramFile the same script text the package was
        // built with.
        script = SetupScript(text);
        // The package head is a plain "MZ" followed by filler, not a working program; only the
        // appended items and the script are read back.
        return BuildPackage(package, "MZ" + std::string(500, 'h'), items, text, 0);
    }
    // Each ends the installation as Setup does once its last step is done: what it replaced
    // and kept aside goes.
    bool Stamp(const ResourceUpdateApi& api = ResourceUpdateApi::System()) {
        // A new ProgramFile for each call, so nothing it has learned carries over from an earlier
        // Stamp or Finish on the same fixture.
        ProgramFile file(script, log, host);
        // System() is the real resource-update functions; tests swap single members of it to make
        // a stamp fail in a chosen way.
        file.SetResourceUpdate(api);
        return Ended(file.StampProgramIcon(choice), file);
    }
    bool Finish() {
        ProgramFile file(script, log, host);
        // CreateShortcuts is expected to write the program file as well, since the logs after
        // Finish begin with its CREATEFILE line.
        return Ended(file.CreateShortcuts(choice, folders), file);
    }
    // Copies ProgramFile's reports out before the object goes, and drops the log's kept copies
    // only when the step succeeded, as Setup does at its end.
    bool Ended(bool made, const ProgramFile& file) {
        damaged = file.Damaged();
        notInstalled = file.NotInstalled();
        failedSteps = file.FailedSteps();
        if (made) log.DropKept();
        return made;
    }
    bool damaged = false;
    std::vector<std::string> notInstalled, failedSteps;
};

// Points exe at entry 1 and rti at entry 2 of the package Build makes.
const std::string kBoth = "exe=1\r\nrti=2\r\n";

// The program file read the way the browser reads its own file: the archive found from the
// end, entries 0 and 1 extracted.
void ExpectRunFile(const std::string& path, const std::string& head) {
    // The file must be exactly the head followed by the archive: no padding, nothing missing,
    // nothing trailing.
    std::string bytes = ReadWhole(path);
    std::string rti = RunTimeArchive();
    ASSERT_EQ(head.size() + rti.size(), bytes.size());
    EXPECT_TRUE(bytes.compare(head.size(), std::string::npos, rti) == 0) << "the archive follows the head";
    CZipContainer zip;
    // The container is opened on the whole file, so it has to find the archive from the end, past
    // the head, as the browser does.
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    ASSERT_GE(zip.GetCount(), 2);
    // Entry 0 of the archive is the settings text and entry 1 is the CRC list, in the order they
    // were passed to BuildRuntimeArchive.
    EXPECT_EQ(kSettings, ReadWholeEntry(zip, 0));
    EXPECT_EQ(kCrc, ReadWholeEntry(zip, 1));
    zip.Close();
}

// The program's icon images 1 to 3 and the group icon that shows image 1.
struct ProgramIcons {
    std::vector<std::string> images;
    std::string group;
};
// Group-icon resources begin with a 6-byte header whose count is at offset 4, followed by 14-byte
// entries whose image id is at offset 12. The first group with an entry naming image 1 is copied
// whole into data, and returning FALSE ends the enumeration there.
BOOL CALLBACK GroupShowingImage1(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR data) {
    HRSRC r = ::FindResourceA(module, name, type);
    const BYTE* p = r ? static_cast<const BYTE*>(::LockResource(::LoadResource(module, r))) : nullptr;
    DWORD size = r ? ::SizeofResource(module, r) : 0;
    // The loop checks both the stated count and the resource's size, so a group that claims more
    // entries than its bytes hold is read only as far as its bytes go.
    for (DWORD i = 0; p && 6 + 14 * (i + 1) <= size && i < *reinterpret_cast<const WORD*>(p + 4); ++i)
        if (*reinterpret_cast<const WORD*>(p + 6 + 14 * i + 12) == 1) {
            reinterpret_cast<std::string*>(data)->assign(reinterpret_cast<const char*>(p), size);
            return FALSE;
        }
    return TRUE;
}

// Loaded as a data file, so the program's resources are read without running any of its code.
ProgramIcons IconsOf(const std::string& path) {
    ProgramIcons icons;
    HMODULE m = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // A file that does not load gives no images and an empty group, which the size assertions of
    // the callers then report.
    if (!m) return icons;
    auto bytes = [&](LPCSTR type, LPCSTR name) {
        HRSRC r = ::FindResourceA(m, name, type);
        HGLOBAL g = r ? ::LoadResource(m, r) : nullptr;
        const char* p = g ? static_cast<const char*>(::LockResource(g)) : nullptr;
        return p ? std::string(p, ::SizeofResource(m, r)) : std::string();
    };
    // An image id that is missing gives an empty string in its place, so the vector always holds
    // kStampedImages entries and the comparison shows which id is missing.
    for (WORD id = 1; id <= kStampedImages; ++id) icons.images.push_back(bytes(RT_ICON, MAKEINTRESOURCEA(id)));
    ::EnumResourceNamesA(m, RT_GROUP_ICON, &GroupShowingImage1, reinterpret_cast<LONG_PTR>(&icons.group));
    ::FreeLibrary(m);
    return icons;
}

// What a stamp with the icon file must have put in: its first three images (the last one
// repeated), described by the group icon.
void ExpectIconsOf(const std::string& program, const std::string& ico) {
    std::vector<IcoImage> images;
    std::string reason;
    // The test's own reading of the icon file is what the stamped resources are compared against.
    ASSERT_TRUE(ParseIco(reinterpret_cast<const BYTE*>(ico.data()), ico.size(), images, reason)) << reason;
    ProgramIcons icons = IconsOf(program);
    ASSERT_EQ(static_cast<size_t>(kStampedImages), icons.images.size());
    // A group holding exactly kStampedImages entries: the 6-byte header plus 14 bytes for each.
    ASSERT_EQ(6u + 14u * kStampedImages, icons.group.size());
    EXPECT_EQ(kStampedImages, *reinterpret_cast<const WORD*>(icons.group.data() + 4));
    for (int i = 0; i < kStampedImages; ++i) {
        // When the icon file has fewer images than are stamped, the last image stands in for the
        // rest; for example, a two-image file gives images 1, 2 and 2.
        const IcoImage& want = images[std::min<size_t>(i, images.size() - 1)];
        EXPECT_EQ(std::string(want.data.begin(), want.data.end()), icons.images[i]) << "image " << i + 1;
        const char* entry = icons.group.data() + 6 + 14 * i;
        EXPECT_EQ(want.width, static_cast<BYTE>(entry[0])) << "group entry " << i;
        // Checks the entry's width byte at 0, its byte count at 8 and its image id at 12, which
        // must number the images 1 up to kStampedImages in order.
        EXPECT_EQ(want.data.size(), *reinterpret_cast<const DWORD*>(entry + 8)) << "group entry " << i;
        EXPECT_EQ(i + 1, *reinterpret_cast<const WORD*>(entry + 12)) << "group entry " << i;
    }
}

// --- the program file -----------------------------------------------------------------------

TEST(ProgramFile, WithoutAnIconTheProgramIsTheBrowserEntryAndTheRunTimeArchive) {
    // No chosenIcon is set, so no stamp is tried and the program must be the browser entry byte
    // for byte.
    Finishing f;
    std::string browser = Browser();
    ASSERT_FALSE(browser.empty());
    ASSERT_TRUE(f.Build(kBoth));
    // A file of that name from before is replaced, and recorded: it is this installation's now.
    WriteWhole(f.program, "an older program");
    ASSERT_TRUE(f.Stamp());
    ExpectRunFile(f.program, browser);
    // The browser's own icon images must survive being written out as the program.
    EXPECT_EQ(IconsOf(BesideTests("..\\browser\\Quillmarsh.exe")).images, IconsOf(f.program).images);
    // The CREATEFILE line is present although a file of that name was there before: the older file
    // is replaced and the new one belongs to this installation.
    EXPECT_EQ("CREATEFILE\t" + f.program + "\n", f.log.Text());
    EXPECT_EQ(0, f.host.retries);
    EXPECT_TRUE(f.host.warnings.empty());
    // Nothing else is left in the destination, neither the older file under another name nor a
    // temporary file.
    EXPECT_EQ(std::vector<std::string>{std::string(kTitle) + ".exe"}, FolderNames(f.destination));
}

TEST(ProgramFile, AChosenIconReplacesTheProgramsIconImages) {
    // Icon files with three and with two images, so that ExpectIconsOf also covers the last image
    // being repeated.
    for (const char* name : {"program3.ico", "other2.ico"}) {
        SCOPED_TRACE(name);
        Finishing f;
        // icon1=3 names the package's entry 3, the chosen.ico that Build appends after its first
        // three items; choice.chosenIcon picks the same entry.
        ASSERT_TRUE(f.Build(kBoth + "icon1=3\r\n", {{"chosen.ico", Ico(name)}}));
        f.choice.chosenIcon = 3;
        ASSERT_TRUE(f.Stamp());
        ExpectIconsOf(f.program, Ico(name));
        // The stamped program is still the head of a run file the browser reads.
        std::string bytes = ReadWhole(f.program);
        ASSERT_GT(bytes.size(), RunTimeArchive().size());
        // Stamping changes the head's size, so the head is taken as whatever comes before the
        // archive's bytes.
        ExpectRunFile(f.program, bytes.substr(0, bytes.size() - RunTimeArchive().size()));
        EXPECT_TRUE(f.host.warnings.empty());
        EXPECT_EQ("CREATEFILE\t" + f.program + "\n", f.log.Text());
    }
}

// Resource-update functions that fail: a commit refused after it wrote half the file, or no
// update handle at all.
std::string g_updated;
// Remembers the path the update was begun on, so that HalfWrittenCommit knows which file to spoil,
// and then begins the real update.
HANDLE WINAPI RememberingBegin(LPCWSTR path, BOOL deleteExisting) {
    char ansi[MAX_PATH * 2] = {};
    ::WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi, nullptr, nullptr);
    g_updated = ansi;
    return ::BeginUpdateResourceW(path, deleteExisting);
}
// The real update is discarded first, so the file holds what it held before; it is then cut to
// half its size and failure is reported with ERROR_WRITE_FAULT, leaving a damaged file behind a
// failed commit.
BOOL WINAPI HalfWrittenCommit(HANDLE update, BOOL discard) {
    ::EndUpdateResourceW(update, TRUE);
    // A discard request is honoured as it is, so only a real commit spoils the file.
    if (discard) return TRUE;
    std::string bytes = ReadWhole(g_updated);
    WriteWhole(g_updated, bytes.substr(0, bytes.size() / 2));
    ::SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
}
// Fails as though the system had no resource-update functions at all.
HANDLE WINAPI NoUpdateHandle(LPCWSTR, BOOL) {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}

TEST(ProgramFile, AFailedCommitLeavesTheUnstampedProgram) {
    Finishing f;
    ASSERT_TRUE(f.Build(kBoth + "icon1=3\r\n", {{"chosen.ico", Ico("program3.ico")}}));
    f.choice.chosenIcon = 3;
    ResourceUpdateApi api = ResourceUpdateApi::System();
    api.begin = &RememberingBegin;
    api.end = &HalfWrittenCommit;
    // Cleared so that the check below shows whether RememberingBegin was called in this test.
    g_updated.clear();
    // The stamp failing is not a failure of the step: Stamp still returns true, only with a
    // warning.
    ASSERT_TRUE(f.Stamp(api));
    EXPECT_FALSE(g_updated.empty()) << "the stamp was tried";
    // Though the commit left half a file, the program that remains must be the unstamped browser
    // with its archive, whole.
    ExpectRunFile(f.program, Browser());
    EXPECT_EQ(std::vector<std::string>{LoadLangString(IDS_ICON_NOT_STAMPED)}, f.host.warnings);
    EXPECT_EQ("CREATEFILE\t" + f.program + "\n", f.log.Text());
    EXPECT_EQ(std::vector<std::string>{std::string(kTitle) + ".exe"}, FolderNames(f.destination));
}

TEST(ProgramFile, WithoutUpdateFunctionsTheProgramStaysUnstampedOrTheLibraryOfThePackageStampsIt) {
    // No library in the package: the error is shown and the program keeps its own icon.
    {
        Finishing f;
        ASSERT_TRUE(f.Build(kBoth + "icon1=3\r\n", {{"chosen.ico", Ico("program3.ico")}}));
        f.choice.chosenIcon = 3;
        ResourceUpdateApi api = ResourceUpdateApi::System();
        api.begin = &NoUpdateHandle;
        ASSERT_TRUE(f.Stamp(api));
        ExpectRunFile(f.program, Browser());
        ASSERT_EQ(1u, f.host.warnings.size());
        // ERROR_CALL_NOT_IMPLEMENTED is 120, which is 78 in hex, so the warning carries the error
        // code that NoUpdateHandle set.
        EXPECT_EQ(ReplaceAll(LoadLangString(IDS_ICON_NOT_STAMPED_ERROR), "%X", "78"), f.host.warnings[0]);
    }
    // The package's library supplies the functions; it is loaded from the temporary folder and
    // removed again.
    {
        Finishing f;
        // unicows=4 points at the library the test appends as entry 4, after chosen.ico at entry
        // 3.
        ASSERT_TRUE(f.Build(kBoth + "icon1=3\r\nunicows=4\r\n",
                            {{"chosen.ico", Ico("program3.ico")}, {"unicows.dll", ReadWhole(BesideTests("update_library.dll"))}}));
        f.choice.chosenIcon = 3;
        ResourceUpdateApi api = ResourceUpdateApi::System();
        api.begin = &NoUpdateHandle;
        ::SetEnvironmentVariableA("QM_UPDATE_LIBRARY_CALLS", nullptr);
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        size_t librariesBefore = 0, librariesAfter = 0;
        // Files in the temporary folder whose names begin with "uni" are counted before and after,
        // so a library file left behind shows as one more.
        for (const std::string& n : FolderNames(temp)) librariesBefore += n.compare(0, 3, "uni") == 0;
        ASSERT_TRUE(f.Stamp(api));
        for (const std::string& n : FolderNames(temp)) librariesAfter += n.compare(0, 3, "uni") == 0;
        char calls[16] = {};
        ::GetEnvironmentVariableA("QM_UPDATE_LIBRARY_CALLS", calls, sizeof calls);
        // At least three calls are expected, as begin, update and end each go through the library
        // when it stamps.
        EXPECT_GE(std::atoi(calls), 3) << "the library's functions did the stamp";
        EXPECT_TRUE(f.host.warnings.empty());
        ExpectIconsOf(f.program, Ico("program3.ico"));
        EXPECT_EQ(librariesBefore, librariesAfter) << "the library's file is deleted";
    }
}

TEST(ProgramFile, DamagedIconFilesAreNotOfferedAndNeverStamped) {
    std::string good = Ico("program3.ico");
    ASSERT_GT(good.size(), 100u);
    // Each row is the good icon file with one field spoiled. In the ICO layout the header is 6
    // bytes with its count at offset 4, and each 16-byte directory entry holds its size at offset
    // 8 and its image's offset at offset 12.
    struct Row {
        const char* what;
        std::string bytes;
    };
    std::vector<Row> rows;
    rows.push_back({"an image beyond the end", good});
    // The second directory entry's offset is moved to 10 bytes past the file's end.
    Put32(rows.back().bytes, 6 + 16 + 12, static_cast<DWORD>(good.size() + 10));
    rows.push_back({"an image size of 2 GB", good});
    // The first entry's size is made far larger than the file.
    Put32(rows.back().bytes, 6 + 8, 0x7FFFFFF0);
    rows.push_back({"an offset that wraps around", good});
    // The first entry's offset is made so large that adding the size to it passes the top of 32
    // bits.
    Put32(rows.back().bytes, 6 + 12, 0xFFFFFFF0);
    rows.push_back({"a count of 60000", good});
    // The count at offset 4 becomes 0xEA60, that is 60000, with far fewer entries present in the
    // file.
    rows.back().bytes[4] = static_cast<char>(0x60);
    rows.back().bytes[5] = static_cast<char>(0xEA);
    rows.push_back({"a cut file", good.substr(0, good.size() / 2)});
    rows.push_back({"not an icon", "plain text, not an icon at all"});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Finishing f;
        // bad.ico sits at entry 4, between two good icon files at entries 3 and 5, so the list
        // shows that only the damaged one is dropped and that the order is kept.
        ASSERT_TRUE(f.Build(kBoth + "icon1=3\r\nicon2=4\r\nicon3=5\r\n",
                            {{"good.ico", good}, {"bad.ico", row.bytes}, {"other.ico", Ico("other2.ico")}}));
        // The offered choices hold icon handles, which must be destroyed here because the test
        // only wants their entries.
        std::vector<IconChoice> offered = LoadIconChoices(f.script, f.package);
        std::vector<long> entries;
        for (const IconChoice& c : offered) {
            entries.push_back(c.entry);
            ::DestroyIcon(c.icon);
        }
        // Extra parentheses keep the braced vector from being split into two macro arguments.
        EXPECT_EQ((std::vector<long>{3, 5}), entries);
        // Chosen anyway: the program keeps its own icon and is still made whole.
        f.choice.chosenIcon = 4;
        ASSERT_TRUE(f.Stamp());
        ExpectRunFile(f.program, Browser());
        EXPECT_EQ(std::vector<std::string>{LoadLangString(IDS_ICON_NOT_STAMPED)}, f.host.warnings);
    }
}

// A program file that cannot be made asks whether to retry, but for a damaged entry, which no
// retry mends; only a file made whole in this run is recorded, and no part of one is ever left.
TEST(ProgramFile, AProgramFileThatCannotBeMadeGivesTheRetryQuestion) {
    // The browser and archive bytes serve as landmarks for finding an entry's bytes inside a built
    // package.
    std::string browser = Browser();
    std::string rti = RunTimeArchive();
    std::string package;
    {
        // A throwaway build, made only so that a package's bytes can be copied and then damaged.
        Finishing probe;
        ASSERT_TRUE(probe.Build(kBoth));
        package = ReadWhole(probe.package);
    }
    // Flips one bit in the middle of the first place where inside occurs in the package. The
    // damaged bytes are the same length, so nothing else in the package moves.
    auto flipped = [&](const std::string& inside) {
        std::string bytes = package;
        size_t at = bytes.find(inside);
        EXPECT_NE(std::string::npos, at);
        if (at != std::string::npos) bytes[at + inside.size() / 2] ^= 0x10;
        return bytes;
    };
    enum Cause { locked, damagedBrowser, damagedArchive };
    struct Row {
        const char* what;
        Cause cause;
        std::deque<int> answers;
        bool result, made;
        int retries;
    };
    const std::vector<Row> rows = {
        {"in use, No", locked, {kAnswerNo}, true, false, 1},
        {"in use, Abort", locked, {kAnswerAbort}, false, false, 1},
        {"in use, Yes after it was closed", locked, {kAnswerYes}, true, true, 1},
        {"a damaged browser entry", damagedBrowser, {kAnswerYes, kAnswerNo}, false, false, 0},
        {"a damaged run-time archive", damagedArchive, {kAnswerNo}, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Finishing f;
        ASSERT_TRUE(f.Build(kBoth));
        // A 4096-byte run from the browser's middle is found in the package, so the flipped bit
        // lies inside the browser entry and not in its header.
        if (row.cause == damagedBrowser) WriteWhole(f.package, flipped(browser.substr(browser.size() / 2, 4096)));
        if (row.cause == damagedArchive) WriteWhole(f.package, flipped(rti));
        ScopedHandle lock;
        if (row.cause == locked) {
            WriteWhole(f.program, "the running program");
            // A handle opened with no sharing keeps the program from being opened for writing, as
            // a running copy of it would.
            lock.reset(::CreateFileA(f.program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(lock.valid());
            // Only for the Yes row is the handle released while the question is open, so the retry
            // that follows succeeds.
            if (row.made) f.host.onRetry = [&] { lock.reset(); };
        }
        f.host.answers = row.answers;
        EXPECT_EQ(row.result, f.Stamp());
        // Released here as well, so that the program can be read and the scratch folder removed
        // whatever the row did.
        lock.reset();
        // Damaged entries ask no question, so the Yes queued for the damaged browser is never used
        // and Stamp returns false without one.
        EXPECT_EQ(row.retries, f.host.retries);
        // Only damage in the package counts as damaged; a locked file does not.
        EXPECT_EQ(row.cause != locked, f.damaged);
        // No leaves the installation without its program: the last step names it.
        EXPECT_EQ(row.answers.front() == kAnswerNo && row.cause == locked ? std::vector<std::string>{f.program}
                                                                          : std::vector<std::string>{},
                  f.notInstalled);
        if (!f.host.questions.empty()) {
            // The question names the file by its name alone, not by its whole path.
            EXPECT_EQ("Cannot create file '" + std::string(kTitle) + ".exe'. Do you wish to retry?", f.host.questions[0]);
        }
        if (row.made) {
            ExpectRunFile(f.program, browser);
            EXPECT_EQ("CREATEFILE\t" + f.program + "\n", f.log.Text());
        } else {
            EXPECT_EQ("", f.log.Text());
            // When nothing is made, a locked older program stays untouched and a damaged entry
            // leaves no program at all; the log records nothing either way.
            EXPECT_EQ(row.cause == locked ? "the running program" : "", ReadWhole(f.program));
        }
        // Nothing half made is left beside it.
        std::vector<std::string> names = FolderNames(f.destination);
        // At most the program itself, or the locked older file, remains in the destination, and no
        // temporary or partly written file.
        EXPECT_LE(names.size(), 1u);
    }
}

TEST(ProgramFile, WithoutABrowserEntryNothingIsWrittenAndNothingAppended) {
    Finishing f;
    // Without an exe= key the script names no browser entry, so there is no head to write the
    // archive after.
    ASSERT_TRUE(f.Build("rti=2\r\n"));
    // A package without a browser entry is not an error: Stamp succeeds and writes nothing.
    ASSERT_TRUE(f.Stamp());
    EXPECT_TRUE(FolderNames(f.destination).empty());
    EXPECT_EQ("", f.log.Text());
    EXPECT_EQ(0, f.host.retries);
}

// --- the shortcuts --------------------------------------------------------------------------

struct LinkData {
    std::string path, arguments, folder, description;
};
// Reads a saved .lnk back through the shell's own link object; false means it could not be created
// or the file could not be loaded.
bool ReadLink(const std::string& file, LinkData* data) {
    ScopedCoInit com;
    ComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(link.put()))))
        return false;
    ComPtr<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.put())))) return false;
    std::wstring wide(file.begin(), file.end());
    // The path is widened one char at a time, which keeps it unchanged for ASCII paths such as the
    // scratch folders here.
    if (FAILED(persist->Load(wide.c_str(), STGM_READ))) return false;
    char buf[2048];
    // Each buffer is emptied before each getter, so a getter that writes nothing gives an empty
    // field rather than the one read before.
    buf[0] = 0;
    // SLGP_RAWPATH gives the target as it was stored, without expanding environment strings.
    link->GetPath(buf, sizeof buf, nullptr, SLGP_RAWPATH);
    data->path = buf;
    buf[0] = 0;
    link->GetArguments(buf, sizeof buf);
    data->arguments = buf;
    buf[0] = 0;
    link->GetWorkingDirectory(buf, sizeof buf);
    data->folder = buf;
    buf[0] = 0;
    link->GetDescription(buf, sizeof buf);
    data->description = buf;
    return true;
}

void ExpectLink(const std::string& file, const std::string& target, const std::string& arguments,
                const std::string& folder, const std::string& description) {
    SCOPED_TRACE(file);
    LinkData link;
    ASSERT_TRUE(ReadLink(file, &link));
    // Paths are compared without regard to case, as Windows treats them.
    EXPECT_EQ(0, _stricmp(target.c_str(), link.path.c_str())) << link.path;
    EXPECT_EQ(arguments, link.arguments);
    // The expected folder ends in a backslash, so the folder read back goes through WithSlash
    // before the compare.
    EXPECT_EQ(0, _stricmp(folder.c_str(), WithSlash(link.folder).c_str())) << link.folder;
    EXPECT_EQ(description, link.description);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(Shortcuts, ProgramsGroupAndDesktopLinksReadBackAndAreUndone) {
    // Blanks in the title and the folder reach the links' names and quoted arguments whole.
    for (const char* title : {kTitle, "Qm Shop Two"}) {
        SCOPED_TRACE(title);
        Finishing f(title, std::string(title) + " Folder");
        ASSERT_TRUE(f.Build(kBoth));
        std::string d = f.destination + "\\";
        // Any file of that name will do as the link's target; it is not run.
        WriteWhole(d + "Uninstall.exe", "stands in for the uninstaller");
        ASSERT_TRUE(f.Finish());

        std::string group = f.folders.programs + "\\" + title;
        ExpectLink(group + "\\" + title + ".lnk", f.program, "", d, title);
        // The uninstall link passes the title and the log's path as two quoted arguments, so
        // blanks in either stay in one argument each.
        ExpectLink(group + "\\Uninstall.lnk", d + "Uninstall.exe",
                   "\"" + std::string(title) + "\" \"" + d + "uninstall.log\"", d, "Uninstall");
        ExpectLink(f.folders.desktop + "\\" + title + ".lnk", f.program, "", d, title);
        // The log order: the program, the group folder with a trailing backslash, the group's
        // program link, its uninstall link, and last the desktop link.
        EXPECT_EQ("CREATEFILE\t" + f.program + "\nCREATEDIR\t" + group + "\\\nSHELLICON\t" + group + "\\" + title +
                      ".lnk\nSHELLICON\t" + group + "\\Uninstall.lnk\nSHELLICON\t" + f.folders.desktop + "\\" +
                      title + ".lnk\n",
                  f.log.Text());

        // Uninstall's undo, with its trust in the log, removes every one of them.
        ::DeleteFileA((d + "Uninstall.exe").c_str());
        // The trust knows the destination, the title and the two shell folders, and is expected to
        // admit log lines that lie within them.
        LogTrust trust(f.destination, title, {f.folders.desktop, f.folders.programs});
        std::vector<UndoReport> reports;
        LogUndoer undoer([&](const UndoReport& r) { reports.push_back(r); });
        undoer.SetTrust(&trust);
        EXPECT_TRUE(undoer.Undo(f.log.Text()));
        // One report for each of the five log lines.
        EXPECT_EQ(5u, reports.size());
        for (const UndoReport& r : reports) EXPECT_TRUE(r.ok) << r.message << " " << r.arg;
        // The group folder is gone along with its links, and the Desktop and Programs folders are
        // empty again.
        EXPECT_FALSE(Exists(group));
        EXPECT_FALSE(Exists(f.program));
        EXPECT_TRUE(FolderNames(f.folders.desktop).empty());
        EXPECT_TRUE(FolderNames(f.folders.programs).empty());
    }
}

TEST(Shortcuts, TheCheckBoxesDecideWhichLinksAndWhetherAGroupIsMade) {
    struct Row {
        bool desktop, startMenu;
    };
    // The case of both boxes ticked is the default that the test above checks.
    for (const Row& row : {Row{false, false}, Row{true, false}, Row{false, true}}) {
        SCOPED_TRACE(std::string("desktop ") + (row.desktop ? "on" : "off") + ", start menu " +
                     (row.startMenu ? "on" : "off"));
        Finishing f;
        ASSERT_TRUE(f.Build(kBoth));
        f.choice.desktop = row.desktop;
        f.choice.startMenu = row.startMenu;
        ASSERT_TRUE(f.Finish());
        std::string group = f.folders.programs + "\\" + kTitle;
        EXPECT_EQ(row.startMenu, Exists(group));
        // Two links in the group: the program's and the uninstaller's.
        EXPECT_EQ(row.startMenu ? 2u : 0u, FolderNames(group).size());
        // The group is the only thing the step may put in the Programs folder.
        EXPECT_EQ(row.startMenu ? 1u : 0u, FolderNames(f.folders.programs).size());
        EXPECT_EQ(row.desktop ? 1u : 0u, FolderNames(f.folders.desktop).size());
        size_t links = 0;
        for (const LogLine& line : ReadLogLines(f.log.Text())) links += line.keyword == "SHELLICON";
        EXPECT_EQ((row.desktop ? 1u : 0u) + (row.startMenu ? 2u : 0u), links);
        // A group folder is made and recorded only when the Start menu box is ticked.
        EXPECT_EQ(row.startMenu, f.log.Text().find("CREATEDIR\t") != std::string::npos);
    }
}

TEST(Shortcuts, OnlyLinksThatWereSavedAreRecorded) {
    // A group that exists already is used and not recorded; folders that are missing or are
    // files give no links and no lines.
    {
        Finishing f;
        ASSERT_TRUE(f.Build(kBoth));
        std::string group = f.folders.programs + "\\" + kTitle;
        ::CreateDirectoryA(group.c_str(), nullptr);
        ASSERT_TRUE(f.Finish());
        // A folder that was there before is not this installation's, so the log has no line that
        // would remove it on uninstall.
        EXPECT_EQ(std::string::npos, f.log.Text().find("CREATEDIR"));
        EXPECT_EQ(2u, FolderNames(group).size());
    }
    {
        Finishing f;
        ASSERT_TRUE(f.Build(kBoth));
        // A Programs folder whose parent does not exist; the step must not make it.
        f.folders.programs = f.scratch / "NoSuch\\Programs";
        ::RemoveDirectoryA(f.folders.desktop.c_str());
        // A file stands where the Desktop folder should be, so a link cannot be saved there.
        WriteWhole(f.folders.desktop, "a file where the desktop folder should be");
        ASSERT_TRUE(f.Finish());
        // Only the program's line remains in the log; no link and no folder is recorded.
        EXPECT_EQ("CREATEFILE\t" + f.program + "\n", f.log.Text());
        EXPECT_FALSE(Exists(f.folders.programs));
        // Each link not made is named as a step that failed.
        const std::string group = f.folders.programs + "\\" + kTitle;
        EXPECT_EQ((std::vector<std::string>{"Shortcut not made: " + group + "\\" + kTitle + ".lnk",
                                            "Shortcut not made: " + group + "\\Uninstall.lnk",
                                            "Shortcut not made: " + f.folders.desktop + "\\" + kTitle + ".lnk"}),
                  f.failedSteps);
    }
    // A desktop folder whose path is longer than 260 characters: a link there is recorded
    // with its whole path exactly when it was saved.
    {
        Finishing f;
        ASSERT_TRUE(f.Build(kBoth));
        std::wstring deep = L"\\\\?\\" + std::wstring(f.scratch.path().begin(), f.scratch.path().end());
        std::string ansi = f.scratch.path();
        // Six parts of 51 characters each add 306 characters, so the path is longer than 300
        // whatever the scratch folder's own length.
        for (int i = 0; i < 6; ++i) {
            std::string part = "\\" + std::string(50, static_cast<char>('a' + i));
            ansi += part;
            deep += std::wstring(part.begin(), part.end());
            ::CreateDirectoryW(deep.c_str(), nullptr);
        }
        ASSERT_GT(ansi.size(), 300u);
        // The ANSI form is what ProgramFile is given, with no prefix.
        f.folders.desktop = ansi;
        f.choice.startMenu = false;
        ASSERT_TRUE(f.Finish());
        std::wstring link = deep + L"\\" + std::wstring(kTitle, kTitle + sizeof kTitle - 1) + L".lnk";
        bool saved = ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
        std::string line = "SHELLICON\t" + ansi + "\\" + kTitle + ".lnk\n";
        // Either outcome passes; what must hold is that the log line is there exactly when the
        // link file exists.
        EXPECT_EQ(saved, f.log.Text().find(line) != std::string::npos) << f.log.Text();
        std::printf("a link under a %u-character folder was %s\n", static_cast<unsigned>(ansi.size()),
                    saved ? "saved and recorded" : "not saved and not recorded");
        // So deep a folder is out of reach of the scratch folder's removal by ANSI paths.
        ::DeleteFileW(link.c_str());
        // Six folders are removed deepest first, each by cutting the last part from the path.
        for (int i = 0; i < 6; ++i) {
            ::RemoveDirectoryW(deep.c_str());
            deep.erase(deep.find_last_of(L'\\'));
        }
    }
}

TEST(Shortcuts, TheShellFoldersAreTheUsersOwn) {
    // Compared against the current user's own folders from SHGetFolderPath, not the common
    // all-users ones.
    ShellFolders folders = ShellFolders::OfCurrentUser();
    char desktop[MAX_PATH] = {}, programs[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktop)));
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs)));
    EXPECT_EQ(0, _stricmp(desktop, folders.desktop.c_str())) << folders.desktop;
    EXPECT_EQ(0, _stricmp(programs, folders.programs.c_str())) << folders.programs;
}

}  // namespace
