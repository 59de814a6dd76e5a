// The two builds in-process: what the packages hold, the failures that keep the old output,
// Abort, the errors counted into the last line, and a destination inside the site.
#include "BuildStrings.h"
#include "BuildTestSupport.h"
#include "FileVersion.h"
#include "PackageBuild.h"
#include "CrcList.h"
#include "ProjectModel.h"
#include "SecuredPage.h"
#include "SettingsText.h"
#include "SetupScript.h"
#include "UiLanguage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <cstring>

namespace {

// Reads the running test program's file version and keeps its first and fourth parts, the version
// the settings text is verified against.
formats::CheckVersion OwnVersion() {
    DWORD v[4] = {};
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    EXPECT_TRUE(ReadFileVersion(path, v));
    formats::CheckVersion version;
    version.v1 = v[0];
    version.v4 = v[3];
    return version;
}

std::string Scrambled(const std::string& plain) {
    // The scrambled form is kHeaderSize bytes longer than the plain text; for example, 11 plain
    // bytes give 11 + kHeaderSize.
    std::string out(plain.size() + secured::kHeaderSize, '\0');
    secured::EncodeSecuredPage(plain.data(), plain.size(), &out[0]);
    return out;
}

std::string Decoded(const std::string& secured) {
    // A zero byte is added after the data, but the decoder is given only secured.size(). The
    // length it reports then trims the result.
    std::string buffer = secured + '\0';
    size_t length = 0;
    EXPECT_EQ(secured::DecodeSecuredPage(&buffer[0], secured.size(), &length), secured::kDecodeOk);
    return buffer.substr(0, length);
}

// Byte comparison of programs and packages without printing them.
::testing::AssertionResult SameBytes(const std::string& a, const std::string& b) {
    // On a mismatch only the two sizes and the first differing offset are printed, never the
    // bytes. For example, "abc" and "abd" differ first at 2.
    if (a == b) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                         << at;
}

const PackageEntry* Find(const std::vector<PackageEntry>& entries, const std::string& name) {
    // Returns the first entry of that name; with two readme.txt entries, only the first is found.
    for (const PackageEntry& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

std::vector<std::string> Names(const std::vector<PackageEntry>& entries) {
    std::vector<std::string> names;
    for (const PackageEntry& e : entries) names.push_back(e.name);
    return names;
}

class PackageBuildTest : public ::testing::Test {
protected:
    // English is set for every test, so texts compared literally, such as "File saved with errors:
    // 1.", match.
    void SetUp() override {
        SetUiLanguage(kLangEnglish);
        // Each test gets a fresh sample site inside its own scratch folder.
        project_ = SampleProject(dir_.path());
    }
    BuildOutcome Run(bool setup, const std::string& destination) {
        BuildRequest request;
        request.project = &project_;
        request.destination = destination;
        request.console = &console_;
        request.resources = &resources_;
        // The console's flag is the build's abort flag, so RecordingConsole can stop a build from
        // inside Append.
        request.abort = &console_.abort;
        return setup ? BuildSetupPackage(request) : BuildRunFile(request);
    }
    std::string Text(UINT id) { return resources_.Text(id); }

    // dir_ is declared first, so it exists before SetUp fills project_ and is destroyed after the
    // other members.
    ScratchFolder dir_;
    formats::ProjectModel project_;
    RecordingConsole console_;
    TestResources resources_;
};

TEST_F(PackageBuildTest, SetupPackageEntriesAreWhatItsScriptNames) {
    // With encryptAsp, default.asp is packed scrambled and is decoded below.
    project_.encryptAsp = true;
    WriteFileBytes(dir_ / "licence.txt", "English terms\r\n");
    WriteFileBytes(dir_ / "licencja.txt", "Warunki\r\n");
    project_.licence = dir_ / "licence.txt";
    project_.licence2 = dir_ / "licencja.txt";
    // The destination gets a folder of its own, so anything else the build leaves there would show
    // up.
    CreateDirectoryA((dir_ / "out").c_str(), nullptr);
    std::string destination = dir_ / "out\\Setup.exe";

    BuildOutcome outcome = Run(true, destination);
    ASSERT_TRUE(outcome.saved) << console_.Text();
    EXPECT_EQ(outcome.errors, 0) << console_.Text();
    EXPECT_EQ(console_.LastLine(), Text(IDS_BUILD_SAVED));
    // Only the package is left in out: no temporary file survives a successful build.
    EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"Setup.exe"});

    std::vector<PackageEntry> entries;
    DWORD head = 0;
    ASSERT_TRUE(ReadPackage(destination, entries, &head));
    std::string setupProgram = EmbeddedProgram(kSetupProgram);
    // The package begins with the embedded setup program; the first entry's offset marks where
    // that program ends.
    EXPECT_TRUE(SameBytes(ReadFileBytes(destination).substr(0, head), setupProgram));
    ASSERT_GE(entries.size(), 7u);
    // The setup script, .index, is always the last entry.
    EXPECT_EQ(entries.back().name, ".index");

    formats::SetupScript script = formats::SetupScriptText(entries.back().data).Script();
    EXPECT_EQ(script.title, "Sample App");
    // Every numbered line names its entry; the site's five files come first.
    ASSERT_EQ(script.files.size(), 7u);
    std::map<std::string, std::string> sources = {
        {"default.asp", ReadFileBytes(dir_ / "site\\default.asp")},
        {"logo.gif", ReadFileBytes(dir_ / "site\\img\\logo.gif")},
        {"tool.dll", ReadFileBytes(dir_ / "site\\lib\\tool.dll")},
    };
    int readmes = 0;
    // The site's files come in the order the file system lists them, so each of the first five
    // entries is checked by its name, not its position.
    for (int i = 0; i < 5; ++i) {
        const PackageEntry& e = entries[i];
        SCOPED_TRACE(e.name);
        if (e.name == "default.asp") {
            EXPECT_EQ(Decoded(e.data), sources[e.name]);
            EXPECT_EQ(script.files[i].target, "<PROGRAM DIR>\\site");
        } else if (e.name == "readme.txt") {
            ++readmes;
            // The two readme.txt entries are told apart by the targets of their script lines.
            bool extra = script.files[i].target == "<PROGRAM DIR>\\docs\\";
            EXPECT_EQ(e.data, ReadFileBytes(extra ? dir_ / "extra\\readme.txt" : dir_ / "site\\readme.txt"));
        } else {
            ASSERT_TRUE(sources.count(e.name));
            EXPECT_EQ(e.data, sources[e.name]);
        }
        // Only tool.dll is registered: the site item's flag applies just to registrable files.
        EXPECT_EQ(script.files[i].registerAfter, e.name == "tool.dll");
    }
    EXPECT_EQ(readmes, 2);
    // After the site's five files come the uninstaller into the program folder and the engine
    // library into the system folder, registered.
    EXPECT_EQ(entries[5].name, "uninstall.exe");
    EXPECT_TRUE(SameBytes(entries[5].data, EmbeddedProgram(kUninstallProgram)));
    EXPECT_EQ(script.files[5].target, "<PROGRAM DIR>");
    EXPECT_EQ(entries[6].name, "Fennoway2.dll");
    EXPECT_TRUE(SameBytes(entries[6].data, EmbeddedProgram(kEngineLibrary)));
    EXPECT_EQ(script.files[6].target, "<SYSTEM DIR>");
    EXPECT_TRUE(script.files[6].registerAfter);
    // One dir line per folder of the site in walk order, the site's root first.
    EXPECT_EQ(script.dirs, (std::vector<std::string>{"<PROGRAM DIR>\\site", "<PROGRAM DIR>\\site\\img",
                                                      "<PROGRAM DIR>\\site\\lib"}));
    // The script's licence, licence2, exe and rti fields hold entry numbers: 7 to 10 here, right
    // after the seven file entries.
    ASSERT_EQ(script.licence, 7);
    EXPECT_EQ(entries[7].name, ".licence");
    EXPECT_EQ(entries[7].data, "English terms\r\n");
    ASSERT_EQ(script.licence2, 8);
    EXPECT_EQ(entries[8].name, ".licence2");
    ASSERT_EQ(script.exe, 9);
    EXPECT_EQ(entries[9].name, ".Quillmarsh.exe");
    EXPECT_TRUE(SameBytes(entries[9].data, EmbeddedProgram(kBrowserProgram)));
    ASSERT_EQ(script.rti, 10);
    EXPECT_EQ(entries[10].name, ".rti");
    // Twelve entries: seven files, two licences, the browser, the run-time archive and .index.
    EXPECT_EQ(entries.size(), 12u);

    std::vector<PackageEntry> rti;
    // The .rti entry is itself an archive, read from its bytes.
    ASSERT_TRUE(ReadArchiveBytes(entries[10].data, rti));
    EXPECT_EQ(Names(rti), (std::vector<std::string>{"Sample App.ini", "crc", "home.bmp", "home_over.bmp"}));
    std::string why;
    EXPECT_TRUE(formats::VerifySettingsText(rti[0].data.data(), rti[0].data.size(), OwnVersion(), &why)) << why;
    // bitmap1=2 and bitmapu1=3 match the positions of home.bmp and home_over.bmp in the run-time
    // archive, counted from 0 with the ini first.
    EXPECT_NE(rti[0].data.find("\tbitmap1=2\r\n\tbitmapu1=3\r\n"), std::string::npos);
    EXPECT_EQ(rti[2].data, ReadFileBytes(dir_ / "art\\home.bmp"));
    EXPECT_EQ(rti[3].data, ReadFileBytes(dir_ / "art\\home_over.bmp"));
    // Scrambled pages carry their own sum: the CRC list leaves them out. The list made while
    // packing is the one the CRC list writer makes of the same site.
    EXPECT_EQ(rti[1].data.find("default.asp"), std::string::npos);
    EXPECT_EQ(rti[1].data, formats::BuildCrcList(project_.files, true).text);
    EXPECT_NE(rti[1].data.find("<PROGRAM DIR>\\site\\img\\logo.gif\t"), std::string::npos);
}

TEST_F(PackageBuildTest, RunFileHoldsSettingsCrcListAndBitmapsInNumberOrder) {
    std::string destination = dir_ / "Sample.exe";
    BuildOutcome outcome = Run(false, destination);
    ASSERT_TRUE(outcome.saved) << console_.Text();
    EXPECT_EQ(outcome.errors, 0);
    EXPECT_EQ(console_.LastLine(), Text(IDS_BUILD_SAVED));
    std::vector<PackageEntry> entries;
    DWORD head = 0;
    ASSERT_TRUE(ReadPackage(destination, entries, &head));
    // No icon chosen: the head is the browser as embedded.
    EXPECT_TRUE(SameBytes(ReadFileBytes(destination).substr(0, head), EmbeddedProgram(kBrowserProgram)));
    // After the browser program the run file holds four entries in fixed order; the bitmaps'
    // positions are the numbers the settings refer to.
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"ini.ini", "crc", "home.bmp", "home_over.bmp"}));
    std::string why;
    EXPECT_TRUE(formats::VerifySettingsText(entries[0].data.data(), entries[0].data.size(), OwnVersion(), &why))
        << why;
    EXPECT_NE(entries[0].data.find("\tbitmap1=2\r\n\tbitmapu1=3\r\n"), std::string::npos);
    // Without encryptAsp the page is packed as it is, so unlike in the setup test it appears in
    // the CRC list.
    EXPECT_NE(entries[1].data.find("<PROGRAM DIR>\\site\\default.asp\t"), std::string::npos);
}

TEST_F(PackageBuildTest, ABadIconIsReportedAndTheBrowsersOwnIconKept) {
    // A six-byte file taken as a damaged icon.
    WriteFileBytes(dir_ / "broken.ico", std::string("\0\0\1\0\5\0", 6));
    project_.icons = {dir_ / "broken.ico"};
    std::string destination = dir_ / "Sample.exe";
    BuildOutcome outcome = Run(false, destination);
    ASSERT_TRUE(outcome.saved) << console_.Text();
    // The damaged icon counts as one error, yet the package is saved and keeps the browser's own
    // icon.
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_TRUE(console_.HasLine(Text(IDS_BUILD_ICON_FAILED))) << console_.Text();
    ASSERT_GE(console_.lines.size(), 2u);
    // The last two lines are the closing line with its count, then the item left out.
    EXPECT_EQ(console_.lines[console_.lines.size() - 2], "File saved with errors: 1.");
    EXPECT_EQ(console_.LastLine(), "  Not in the package: " + dir_ / "broken.ico");
    std::vector<PackageEntry> entries;
    DWORD head = 0;
    ASSERT_TRUE(ReadPackage(destination, entries, &head));
    EXPECT_TRUE(SameBytes(ReadFileBytes(destination).substr(0, head), EmbeddedProgram(kBrowserProgram)));
}

// Every line a build prints, in Polish, is made of the Polish texts of the build messages (their
// arguments put in): the reasons behind an error line included, which once came in English.
// A line is matched as a row of texts, since " gotowe" and the dots continue a line.
TEST_F(PackageBuildTest, EveryLineOfABuildInPolishIsOneOfItsPolishTexts) {
    // Polish is set here and English restored at the end, since the language is process-wide.
    SetUiLanguage(kLangPolish);
    std::string alternatives;
    // Turns a message text into a regex: a % followed by s, d, u or a digit becomes ".*" for its
    // argument, and regex metacharacters are escaped. For example, "Error %s." gives "Error .*\.".
    auto escape = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i], next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c == '%' && (next == 's' || next == 'd' || next == 'u' || (next >= '1' && next <= '9'))) {
                out += ".*";
                ++i;
            } else {
                if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
                out += c;
            }
        }
        return out;
    };
    // Each id from 1 to 399 is tried; empty texts are skipped.
    for (UINT id = 1; id < 400; ++id) {
        std::string text = resources_.Text(id);
        // A text that is all argument would match any line: none of the builds' is.
        if (text.empty() || text == "%s" || text == "%1") continue;
        alternatives += (alternatives.empty() ? "" : "|") + escape(text);
    }
    // A line may start with two spaces, as the reasons under an error line do. It may then hold
    // any row of texts and dots, so a text continued by another or by progress dots still matches.
    const std::regex line("(  )?(" + alternatives + "|\\.)*");

    // Each case starts from the unchanged sample, so no change carries into the next case.
    formats::ProjectModel original = project_;
    WriteFileBytes(dir_ / "broken.ico", std::string("\0\0\1\0\5\0", 6));
    CreateDirectoryA((dir_ / "a folder.exe").c_str(), nullptr);
    struct Case {
        const char* what;
        std::function<void(formats::ProjectModel&)> change;
        bool setup;
        std::string destination;
    } cases[] = {
        {"a saved package with an item missing", [&](formats::ProjectModel& p) { p.files.push_back({dir_ / "gone.htm", "<PROGRAM DIR>\\", false, false}); },
         true, dir_ / "Setup.exe"},
        {"a CRC-flagged item missing", [&](formats::ProjectModel& p) { p.files.push_back({dir_ / "gone.htm", "<PROGRAM DIR>\\", false, true}); },
         true, dir_ / "Setup.exe"},
        {"a damaged icon", [&](formats::ProjectModel& p) { p.icons = {dir_ / "broken.ico"}; }, false, dir_ / "Run.exe"},
        {"a relative path of a project never saved", [](formats::ProjectModel& p) { p.files.push_back({"page.htm", "<PROGRAM DIR>\\", false, false}); },
         true, dir_ / "Setup.exe"},
        {"a destination that is a folder", [](formats::ProjectModel&) {}, false, dir_ / "a folder.exe"},
        {"items after a gap", [](formats::ProjectModel& p) { p.unread = {{"files", "path003", {"004", "005"}}}; }, true,
         dir_ / "Setup.exe"},
        {"the browser's name as the title", [](formats::ProjectModel& p) { p.settings.title = "Quillmarsh"; }, true,
         dir_ / "Setup.exe"},
        {"a device name as the title", [](formats::ProjectModel& p) { p.settings.title = "COM1"; }, true, dir_ / "Setup.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        project_ = original;
        c.change(project_);
        console_.Reset();
        Run(c.setup, c.destination);
        // Each case must print at least two lines, so a silent build cannot pass the match.
        ASSERT_GE(console_.lines.size(), 2u) << console_.Text();
        for (const std::string& printed : console_.lines) EXPECT_TRUE(std::regex_match(printed, line)) << printed;
        // The texts of error boxes must be Polish too.
        for (const std::string& shown : console_.errors) EXPECT_TRUE(std::regex_match(shown, line)) << shown;
    }
    // English is restored for the tests that follow in the same process.
    SetUiLanguage(kLangEnglish);
}

// Whatever ends a build early, the destination keeps its old content and no temporary file
// is left beside it.
TEST_F(PackageBuildTest, FailuresKeepTheOldOutputAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        bool setup;
        std::function<void(formats::ProjectModel&, TestResources&)> spoil;
        UINT line;  // the message that names the failure
    } cases[] = {
        {"CRC-flagged item missing", true,
         [&](formats::ProjectModel& p, TestResources&) { p.files[0].path = dir_ / "gone\\"; },
         IDS_BUILD_CRC_UNREADABLE},
        {"CRC-flagged item missing, run file", false,
         [&](formats::ProjectModel& p, TestResources&) { p.files[0].path = dir_ / "gone\\"; },
         IDS_BUILD_CRC_UNREADABLE},
        {"bitmap missing", true,
         [&](formats::ProjectModel& p, TestResources&) { p.settings.buttons[0].bitmapOver = dir_ / "none.bmp"; },
         IDS_BUILD_ADD_FAILED},
        {"bitmap missing, run file", false,
         [&](formats::ProjectModel& p, TestResources&) { p.settings.buttons[0].bitmap = dir_ / "none.bmp"; },
         IDS_BUILD_ADD_FAILED},
        {"no setup header", true, [](formats::ProjectModel&, TestResources& r) { r.hidden = {kSetupProgram}; },
         IDS_BUILD_HEADER_FAILED},
        {"no browser", true, [](formats::ProjectModel&, TestResources& r) { r.hidden = {kBrowserProgram}; },
         IDS_BUILD_BROWSER_FAILED},
        {"no engine", true, [](formats::ProjectModel&, TestResources& r) { r.hidden = {kEngineLibrary}; },
         IDS_BUILD_UNINSTALL_FAILED},
        {"no uninstaller", true, [](formats::ProjectModel&, TestResources& r) { r.hidden = {kUninstallProgram}; },
         IDS_BUILD_UNINSTALL_FAILED},
        {"no browser, run file", false,
         [](formats::ProjectModel&, TestResources& r) { r.hidden = {kBrowserProgram}; }, IDS_BUILD_RUN_EXE_FAILED},
        {"name with a colon", true, [](formats::ProjectModel& p, TestResources&) { p.settings.title = "a:b"; },
         IDS_BUILD_BAD_NAME},
        {"the browser's own name", true,
         [](formats::ProjectModel& p, TestResources&) { p.settings.title = "QUILLMARSH"; }, IDS_BUILD_BAD_NAME},
        {"129 characters", true,
         [](formats::ProjectModel& p, TestResources&) { p.settings.title = std::string(129, 'n'); },
         IDS_BUILD_BAD_NAME},
    };
    CreateDirectoryA((dir_ / "out").c_str(), nullptr);
    std::string destination = dir_ / "out\\result.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The project is saved here and restored with the resources after the case, so each spoil
        // stands alone.
        formats::ProjectModel saved = project_;
        c.spoil(project_, resources_);
        // "OLD" stands for the previous output, which must survive every failure.
        WriteFileBytes(destination, "OLD");
        console_.Reset();
        BuildOutcome outcome = Run(c.setup, destination);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(ReadFileBytes(destination), "OLD");
        EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"result.exe"});
        std::string expected = Text(c.line);
        bool named = false;
        for (const std::string& line : console_.lines)
            if (line.compare(0, expected.find('%'), expected, 0, expected.find('%')) == 0) named = true;
        EXPECT_TRUE(named) << console_.Text();
        EXPECT_FALSE(console_.HasLine(Text(IDS_BUILD_SAVED)));
        project_ = saved;
        resources_.hidden.clear();
    }
}

// A CRC-flagged file that cannot be read would ship unchecked: both builds refuse it.
TEST_F(PackageBuildTest, AnUnreadableCheckedFileFailsTheBuild) {
    CreateDirectoryA((dir_ / "out").c_str(), nullptr);
    std::string destination = dir_ / "out\\result.exe";
    // Opening the file with no sharing keeps the builds from reading it while this handle is open.
    HANDLE locked = CreateFileA((dir_ / "site\\readme.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    // Both builds are tried against the same locked file.
    for (bool setup : {true, false}) {
        SCOPED_TRACE(setup ? "setup" : "run");
        WriteFileBytes(destination, "OLD");
        console_.Reset();
        EXPECT_FALSE(Run(setup, destination).saved);
        EXPECT_EQ(ReadFileBytes(destination), "OLD");
        EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"result.exe"});
        std::string named = Text(IDS_BUILD_CRC_UNREADABLE);
        // The message is expected with its %s replaced by the locked file's full path.
        EXPECT_TRUE(console_.HasLine(named.replace(named.find("%s"), 2, dir_ / "site\\readme.txt"))) << console_.Text();
    }
    CloseHandle(locked);
}

TEST_F(PackageBuildTest, AnUnwritableDestinationLeavesNothing) {
    CreateDirectoryA((dir_ / "out").c_str(), nullptr);
    // The expected text names the missing folder with its trailing backslash.
    std::string noFolder = Text(IDS_BUILD_NO_FOLDER);
    noFolder.replace(noFolder.find("%s"), 2, dir_ / "missing\\");
    struct Case {
        const char* what;
        std::string destination;
        std::string setupLine, runLine;
    } cases[] = {
        {"folder missing", dir_ / "missing\\Setup.exe", noFolder, noFolder},
        {"destination is a folder", dir_ / "out", Text(IDS_BUILD_SETUP_OPEN_FAILED), Text(IDS_BUILD_RUN_OPEN_FAILED)},
    };
    for (const Case& c : cases) {
        for (bool setup : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (setup ? " (setup)" : " (run)"));
            console_.lines.clear();
            EXPECT_FALSE(Run(setup, c.destination).saved);
            EXPECT_TRUE(console_.HasLine(setup ? c.setupLine : c.runLine)) << console_.Text();
            // The build must not create the missing folder.
            EXPECT_FALSE(FileExists(dir_ / "missing"));
            // out stays empty: no temporary file is left there by either build.
            EXPECT_TRUE(FilesIn(dir_ / "out").empty());
        }
    }
}

TEST_F(PackageBuildTest, ForbiddenRunFileNamesAreRefusedBeforeAnything) {
    struct Case {
        const char* name;
        bool forbidden;
    } cases[] = {
        {"Quillmarsh.exe", true}, {"QUILLMARSH", true},     {"quillmarsh.exe.", true},
        {"quillmarsh.exe ", true}, {"quillmarsh.bin", true}, {"quillmarsh2.exe", false},
        {"quillmarsh.exe.exe", false}, {"my quillmarsh.exe", false}, {"app.exe", false},
    };
    // The forbidden names are the browser's own name with or without .exe, with trailing dots or
    // spaces, and with .bin. Longer or other names are allowed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsForbiddenRunFileName(dir_ / c.name), c.forbidden);
        if (!c.forbidden) continue;
        console_.lines.clear();
        EXPECT_FALSE(Run(false, dir_ / c.name).saved);
        // The refusal is the only line printed: it comes before anything else.
        EXPECT_EQ(console_.lines, std::vector<std::string>{Text(IDS_BUILD_FORBIDDEN_NAME)});
    }
    // FilesIn lists only files, and the sample keeps its files in subfolders, so any file here
    // would have been written by a refused build.
    EXPECT_EQ(FilesIn(dir_.path()), std::vector<std::string>{});
    // An empty title or the browser's own name, in any case, falls back to app.exe.
    EXPECT_EQ(ProposedRunFileName(""), "app.exe");
    EXPECT_EQ(ProposedRunFileName("QuillMarsh"), "app.exe");
    EXPECT_EQ(ProposedRunFileName("Shop"), "Shop.exe");
}

TEST_F(PackageBuildTest, AbortAtAnyProgressStepKeepsTheOldOutput) {
    // A file of several buffers, so the build makes progress steps inside one entry too.
    std::string big;
    // The bytes follow a fixed formula, so every build packs the same content.
    for (unsigned i = 0; i < 300000; ++i) big += static_cast<char>((i * 7919u) >> 3);
    WriteFileBytes(dir_ / "site\\big.bin", big);
    CreateDirectoryA((dir_ / "out").c_str(), nullptr);
    std::string destination = dir_ / "out\\Setup.exe";
    ASSERT_TRUE(Run(true, destination).saved) << console_.Text();
    // The dots of a full build are the number of progress steps an abort can hit.
    int steps = console_.dots;
    ASSERT_GT(steps, 8);
    std::vector<PackageEntry> complete;
    ASSERT_TRUE(ReadPackage(destination, complete));
    // Aborts at the first, third, middle, last-but-one and last step; even at the last step the
    // build must not save.
    for (int n : {1, 3, steps / 2, steps - 1, steps}) {
        SCOPED_TRACE(n);
        WriteFileBytes(destination, "OLD");
        console_.Reset(n);
        BuildOutcome outcome = Run(true, destination);
        EXPECT_FALSE(outcome.saved);
        EXPECT_EQ(ReadFileBytes(destination), "OLD");
        EXPECT_EQ(FilesIn(dir_ / "out"), std::vector<std::string>{"Setup.exe"});
        // No dot arrives after the one that pressed Abort.
        EXPECT_EQ(console_.dots, n);
        EXPECT_TRUE(console_.errors.empty()) << "no error box after an abort";
    }
    // The flag cleared, the same build completes again.
    console_.Reset();
    ASSERT_TRUE(Run(true, destination).saved);
    std::vector<PackageEntry> again;
    ASSERT_TRUE(ReadPackage(destination, again));
    ASSERT_EQ(Names(again), Names(complete));
    // The same entries with the same bytes; the run-time archive's own entries carry the time
    // they were made, so it is compared by its entries.
    for (size_t i = 0; i < again.size(); ++i) {
        if (again[i].name != ".rti") {
            EXPECT_TRUE(SameBytes(again[i].data, complete[i].data)) << again[i].name;
            continue;
        }
        std::vector<PackageEntry> a, b;
        ASSERT_TRUE(ReadArchiveBytes(again[i].data, a));
        ASSERT_TRUE(ReadArchiveBytes(complete[i].data, b));
        ASSERT_EQ(Names(a), Names(b));
        for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(SameBytes(a[k].data, b[k].data)) << a[k].name;
    }
}

TEST_F(PackageBuildTest, SkippedItemsAreCountedInTheLastLine) {
    project_.encryptAsp = true;
    // A secured page whose body was altered cannot be scrambled: nothing is packed for it, and
    // the page after it keeps its own content.
    std::string bad = Scrambled("<% x = 1 %>");
    // Changing the last byte alters the page after it was scrambled, so its check no longer holds.
    bad.back() ^= 0x55;
    CreateDirectoryA((dir_ / "pages").c_str(), nullptr);
    WriteFileBytes(dir_ / "pages\\a_bad.asp", bad);
    WriteFileBytes(dir_ / "pages\\b_good.asp", "<% good %>");
    formats::FileItem pages;
    pages.path = dir_ / "pages";
    pages.target = "<PROGRAM DIR>\\";
    project_.files.push_back(pages);
    formats::FileItem gone;
    gone.path = dir_ / "no such file.txt";
    gone.target = "<PROGRAM DIR>\\";
    project_.files.push_back(gone);

    std::string destination = dir_ / "Setup.exe";
    BuildOutcome outcome = Run(true, destination);
    ASSERT_TRUE(outcome.saved) << console_.Text();
    // Two errors: the altered page and the missing item.
    EXPECT_EQ(outcome.errors, 2) << console_.Text();
    // The closing line, then what the package lacks.
    std::vector<std::string> tail(console_.lines.end() - 3, console_.lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"File saved with errors: 2.", "  Not in the package: " + dir_ / "pages\\a_bad.asp",
                                              "  Not in the package: " + dir_ / "no such file.txt"}))
        << console_.Text();
    // A page found in a folder is named by its bare name; an item missing from disk is named by
    // its full path.
    EXPECT_TRUE(console_.HasLine("ERROR: cannot add a_bad.asp file or directory to archive")) << console_.Text();
    EXPECT_TRUE(console_.HasLine("ERROR: cannot add " + dir_ / "no such file.txt" + " file or directory to archive"));

    std::vector<PackageEntry> entries;
    ASSERT_TRUE(ReadPackage(destination, entries));
    EXPECT_EQ(Find(entries, "a_bad.asp"), nullptr);
    ASSERT_NE(Find(entries, "b_good.asp"), nullptr);
    EXPECT_EQ(Decoded(Find(entries, "b_good.asp")->data), "<% good %>");
    formats::SetupScript script = formats::SetupScriptText(entries.back().data).Script();
    // No numbered file line of the script points at .index: every file entry comes before it.
    for (size_t i = 0; i < script.files.size(); ++i) EXPECT_NE(entries[i].name, ".index");
    EXPECT_EQ(entries[script.exe].name, ".Quillmarsh.exe");
    EXPECT_EQ(entries[script.rti].name, ".rti");
}

// Relative paths of a project are its folder's: the build packs the project's own files, not
// files of the same names in the folder the program runs in.
TEST_F(PackageBuildTest, RelativePathsAreTakenFromTheProjectsFolder) {
    // A second sample with altered files is made the current folder, so any path read relative to
    // it would pack the DECOY bytes.
    ScratchFolder decoy;
    SampleProject(decoy.path());
    WriteFileBytes(decoy / "site\\default.asp", "DECOY");
    WriteFileBytes(decoy / "art\\home.bmp", "BM DECOY");
    project_.folder = dir_.path();
    project_.files[0].path = "site\\";
    project_.files[1].path = "extra\\readme.txt";
    project_.settings.buttons[0].bitmap = "art\\home.bmp";
    // A forward slash and ".." in a bitmap path must still resolve under the project's folder.
    project_.settings.buttons[0].bitmapOver = "art/../art/home_over.bmp";
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA(decoy.path().c_str()));

    // A project without a folder (never loaded or saved) has no place for its relative paths:
    // both builds refuse them, naming each, and write nothing.
    project_.folder.clear();
    for (bool setup : {true, false}) {
        console_.Reset();
        BuildOutcome refused = Run(setup, dir_ / "Refused.exe");
        EXPECT_FALSE(refused.saved) << console_.Text();
        // The two relative paths named are the site item and the first button's bitmap.
        EXPECT_TRUE(console_.HasLine("ERROR: cannot add site\\ file or directory to archive")) << console_.Text();
        EXPECT_TRUE(console_.HasLine("ERROR: cannot add art\\home.bmp file or directory to archive")) << console_.Text();
        EXPECT_FALSE(FileExists(dir_ / "Refused.exe"));
    }
    project_.folder = dir_.path();
    console_.Reset();
    BuildOutcome setup = Run(true, dir_ / "Setup.exe");
    BuildOutcome run = Run(false, dir_ / "Sample.exe");
    // The current folder is restored before any assertion can end the test early.
    SetCurrentDirectoryA(before);
    ASSERT_TRUE(setup.saved && run.saved) << console_.Text();
    EXPECT_EQ(0, setup.errors + run.errors) << console_.Text();
    std::vector<PackageEntry> entries;
    ASSERT_TRUE(ReadPackage(dir_ / "Setup.exe", entries));
    ASSERT_NE(Find(entries, "default.asp"), nullptr);
    EXPECT_EQ(ReadFileBytes(dir_ / "site\\default.asp"), Find(entries, "default.asp")->data);
    ASSERT_TRUE(ReadPackage(dir_ / "Sample.exe", entries));
    ASSERT_NE(Find(entries, "home.bmp"), nullptr);
    EXPECT_EQ(ReadFileBytes(dir_ / "art\\home.bmp"), Find(entries, "home.bmp")->data);
    EXPECT_NE(Find(entries, "home_over.bmp"), nullptr);
}

// An output written into the site it packs must not pack itself or its temporary file,
// however the destination is spelled, and the answer is the same at every build: a package
// built there before is replaced (by either build), never taken for a file of the site. A file
// of the site in its place is refused as an input and kept.
TEST_F(PackageBuildTest, ADestinationInsideTheSiteIsNotPackedAtTheFirstBuildOrTheNext) {
    struct Case {
        const char* spelling;
        const char* onDisk;
    } cases[] = {
        {"site\\Setup.exe", "Setup.exe"},
        {"site\\img\\..\\SETUP.EXE", "Setup.exe"},
        {"site/lib/../out.exe", "out.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spelling);
        std::string onDisk = dir_ / (std::string("site\\") + c.onDisk);
        // Setup twice, then a run file over the package, then Setup over the run file.
        for (bool setup : {true, true, false, true}) {
            SCOPED_TRACE(setup ? "setup" : "run file");
            console_.Reset();
            // Each spelling is built four times: setup twice, then a run file over the package,
            // then setup over the run file.
            ASSERT_TRUE(Run(setup, dir_ / c.spelling).saved) << console_.Text();
            std::vector<PackageEntry> entries;
            ASSERT_TRUE(ReadPackage(onDisk, entries));
            for (const PackageEntry& e : entries) {
                EXPECT_TRUE(_stricmp(e.name.c_str(), c.onDisk) != 0) << e.name;
                EXPECT_TRUE(_strnicmp(e.name.c_str(), "pkw", 3) != 0) << e.name;
            }
            // The CRC list (the site is flagged) names the site's files but not the package.
            std::string crcList;
            if (setup) {
                std::vector<PackageEntry> rti;
                ASSERT_TRUE(ReadArchiveBytes(Find(entries, ".rti")->data, rti));
                // In the setup package the CRC list is the second entry of .rti; in the run file
                // it is the second entry of the package itself.
                crcList = rti[1].data;
            } else {
                crcList = entries[1].data;
            }
            EXPECT_EQ(crcList.find(c.onDisk), std::string::npos) << crcList;
            EXPECT_NE(crcList.find("logo.gif"), std::string::npos) << crcList;
        }
        // The package is deleted, so the next spelling starts without it.
        DeleteFileA(onDisk.c_str());
    }
    // The control: a file of the site as the destination is an input, refused by both builds.
    std::string logo = dir_ / "site\\img\\logo.gif";
    std::string before = ReadFileBytes(logo);
    for (bool setup : {true, false}) {
        console_.Reset();
        // An existing file of the site as the destination is refused, and its bytes are left
        // unchanged.
        EXPECT_FALSE(Run(setup, logo).saved);
        std::string refusal = Text(IDS_BUILD_DESTINATION_INPUT);
        EXPECT_TRUE(console_.HasLine(refusal.replace(refusal.find("%s"), 2, logo))) << console_.Text();
        EXPECT_EQ(before, ReadFileBytes(logo));
    }
}

}  // namespace

// Whatever Setup would refuse the build refuses first, naming the item and why, and writes
// nothing; a target outside the installation (a folder with a drive letter) is Setup's too.
TEST_F(PackageBuildTest, ItemsSetupWouldRefuseAreRefusedWithTheirReason) {
    WriteFileBytes(dir_ / "data.txt", "data");
    WriteFileBytes(dir_ / "uninstall.log", "SHELLICON\tC:\\Users\\Desktop\\Other.lnk\r\n");
    CreateDirectoryA((dir_ / "logs").c_str(), nullptr);
    // The same log name in another case, and inside a folder item, is refused as well.
    WriteFileBytes(dir_ / "logs\\UNINSTALL.LOG", "x");
    const struct {
        std::string path, target;
        UINT reason;  // 0: built
    } cases[] = {
        {dir_ / "data.txt", "", IDS_TARGET_EMPTY},
        {dir_ / "data.txt", "data\\", IDS_TARGET_UNKNOWN_ROOT},
        {dir_ / "data.txt", "<PROGRAM FILES>\\Shop\\", IDS_TARGET_UNKNOWN_ROOT},
        {dir_ / "data.txt", "<PROGRAM DIR>\\..\\..\\", IDS_TARGET_BAD_PART},
        {dir_ / "data.txt", "<PROGRAM DIR>\\con\\", IDS_TARGET_BAD_PART},
        {dir_ / "uninstall.log", "<PROGRAM DIR>\\", IDS_TARGET_LOG_NAME},
        {dir_ / "logs\\UNINSTALL.LOG", "<PROGRAM DIR>\\", IDS_TARGET_LOG_NAME},
        {dir_ / "logs\\", "<PROGRAM DIR>\\", IDS_TARGET_LOG_NAME},
        {dir_ / "data.txt", "C:\\Data/Shop\\", 0},
    };
    // Each case adds one item to the unchanged sample.
    const formats::ProjectModel sample = project_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " -> " + c.target);
        project_ = sample;
        formats::FileItem item;
        item.path = c.path;
        item.target = c.target;
        project_.files.push_back(item);
        console_.Reset();
        std::string destination = dir_ / "Setup.exe";
        // Any old package is deleted, so FileExists shows that a refused build wrote nothing.
        DeleteFileA(destination.c_str());
        BuildOutcome outcome = Run(true, destination);
        // Reason 0 is the drive-letter target: it is built, and its script line keeps the target
        // as typed, mixed slashes included.
        if (!c.reason) {
            ASSERT_TRUE(outcome.saved) << console_.Text();
            std::vector<PackageEntry> entries;
            ASSERT_TRUE(ReadPackage(destination, entries));
            formats::SetupScript script = formats::SetupScriptText(entries.back().data).Script();
            bool found = false;
            // The last data.txt entry decides found; the sample has no other file of that name.
            for (size_t i = 0; i < script.files.size(); ++i)
                if (entries[i].name == "data.txt") found = script.files[i].target == c.target;
            EXPECT_TRUE(found) << console_.Text();
            continue;
        }
        EXPECT_FALSE(outcome.saved);
        EXPECT_FALSE(FileExists(destination));
        // A folder item is named by the file in it that Setup would refuse.
        std::string named = c.path.back() == '\\' ? c.path + "UNINSTALL.LOG" : c.path;
        // For a folder item the error names the refused file inside it, then the reason on an
        // indented line.
        EXPECT_TRUE(console_.HasLine("ERROR: Setup cannot install " + named)) << console_.Text();
        EXPECT_TRUE(console_.HasLine("  " + Text(c.reason))) << console_.Text();
    }
}

namespace {

// Every file below folder with its bytes, but the one named except.
std::map<std::string, std::string> TreeBytes(const std::string& folder, const std::string& except) {
    // folder must end in a backslash; subfolders are walked with one added. Keys are full paths,
    // so a change of bytes anywhere shows.
    std::map<std::string, std::string> files;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return files;
    do {
        std::string name = fd.cFileName, path = folder + name;
        if (name == "." || name == "..") continue;
        // Folders are entered and files read whole; except is the destination, which each case
        // writes itself.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (const auto& file : TreeBytes(path + "\\", except)) files.insert(file);
        } else if (path != except) {
            files[path] = ReadFileBytes(path);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return files;
}

}  // namespace

// What Setup could not install whole, the setup build refuses before it writes anything,
// naming the file: a site file that would be installed as Uninstall's program, or as another
// site file once case and slashes are folded, and a path too long in any installation folder.
// The inputs stay byte for byte, and the package built before is kept.
TEST_F(PackageBuildTest, FilesSetupCouldNotInstallWholeAreRefused) {
    CreateDirectoryA((dir_ / "tools").c_str(), nullptr);
    WriteFileBytes(dir_ / "tools\\Uninstall.EXE", "a program of the site");
    WriteFileBytes(dir_ / "tools\\DEFAULT.asp", "another home page");
    WriteFileBytes(dir_ / "data.txt", "data");
    // The prefix of the detail line that names the installed file a site file would collide with.
    const std::string sameAs = "it would be installed as the same file as ";
    const struct {
        std::string path, target;
        std::string detail;  // empty: built
    } cases[] = {
        {dir_ / "tools\\Uninstall.EXE", "<PROGRAM DIR>\\", sameAs + "uninstall.exe"},
        {dir_ / "tools\\Uninstall.EXE", "<PROGRAM DIR>/", sameAs + "uninstall.exe"},
        {dir_ / "tools\\DEFAULT.asp", "<PROGRAM DIR>/SITE/", sameAs + dir_ / "site\\default.asp"},
        {dir_ / "tools\\DEFAULT.asp", "<PROGRAM DIR>\\site\\", sameAs + dir_ / "site\\default.asp"},
        // In "C:\P\", the shortest installation folder: a folder of 243 characters is longer
        // than Windows makes, one of 300 too; one of 240 still takes a file of 8.
        {dir_ / "data.txt", "<PROGRAM DIR>\\" + std::string(300, 'd') + "\\", Text(IDS_TARGET_TOO_LONG)},
        {dir_ / "data.txt", "<PROGRAM DIR>\\" + std::string(243, 'd') + "\\", Text(IDS_TARGET_TOO_LONG)},
        {dir_ / "data.txt", "<PROGRAM DIR>\\" + std::string(240, 'd') + "\\", ""},
        // Beside them, not over them: built.
        {dir_ / "tools\\", "<PROGRAM DIR>\\", ""},
    };
    // Each case adds one item to this unchanged copy of the sample.
    const formats::ProjectModel sample = project_;
    const std::string destination = dir_ / "Setup.exe";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " -> " + c.target);
        project_ = sample;
        formats::FileItem item;
        item.path = c.path;
        item.target = c.target;
        project_.files.push_back(item);
        console_.Reset();
        // The package built before is written first, so its survival can be checked after a
        // refusal.
        WriteFileBytes(destination, "the package built before");
        // The snapshot leaves out the destination, which only a successful case may replace.
        const auto before = TreeBytes(dir_.path(), destination);
        BuildOutcome outcome = Run(true, destination);
        // An empty detail marks a case expected to build; only saving is checked then.
        if (c.detail.empty()) {
            EXPECT_TRUE(outcome.saved) << console_.Text();
            continue;
        }
        EXPECT_FALSE(outcome.saved);
        EXPECT_TRUE(console_.HasLine("ERROR: Setup cannot install " + c.path)) << console_.Text();
        EXPECT_TRUE(console_.HasLine("  " + c.detail)) << console_.Text();
        EXPECT_EQ("the package built before", ReadFileBytes(destination));
        EXPECT_TRUE(before == TreeBytes(dir_.path(), destination)) << "the inputs changed";
        std::vector<std::string> written = FilesIn(dir_.path());
        std::sort(written.begin(), written.end());
        // The list is sorted, since the folder's listing order is not fixed; only the old package
        // and data.txt may be there.
        EXPECT_EQ(std::vector<std::string>({"Setup.exe", "data.txt"}), written) << "nothing else written";
    }
}
