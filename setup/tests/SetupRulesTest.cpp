// The rules of Setup that need no installation: the uninstall log's writing and reading, the
// registry keys it records, the Destination step's folders, the package checks made before
// any change, and the start-up's refusals.
#include "SetupTestSupport.h"

#include "Administrator.h"
#include "Destination.h"
#include "LogSeal.h"
#include "ModalDriver.h"
#include "SetupPackage.h"
#include "SetupStrings.h"
#include "SetupText.h"
#include "SetupWizard.h"
#include "TestUtil.h"
#include "UndoLog.h"

#include "ScopedWin.h"
#include "UiLanguage.h"

#include <gtest/gtest.h>

namespace {

// --- the log -------------------------------------------------------------------------------------

TEST(UninstallLogFormat, WrittenLinesReadBackWithTheirFields) {
    ScratchDir scratch;
    UninstallLog log;
    log.CreateDir("C:\\App");
    log.CreateDir("C:\\App\\sub\\");
    log.CreateFile("C:\\App\\a b.txt");
    // The DSN's attribute text holds backslash-zero pairs as plain two-character sequences,
    // including the one before 0421.mdb that is part of a file name. They pass through writing and
    // reading untouched, and the line carries two fields after its keyword.
    log.CreateDsn("Some Driver", "DSN=x\\0DBQ=C:\\App\\0421.mdb\\0\\0");
    std::string path = scratch / "uninstall.log";
    ASSERT_TRUE(log.Write(path));
    std::string bytes = ReadWhole(path);
    // Write puts a single TAB between the keyword and each field and ends every line with CR LF,
    // in the order the entries were logged.
    EXPECT_EQ("CREATEDIR\tC:\\App\\\r\nCREATEDIR\tC:\\App\\sub\\\r\nCREATEFILE\tC:\\App\\a b.txt\r\n"
              "CREATEDSN\tSome Driver\tDSN=x\\0DBQ=C:\\App\\0421.mdb\\0\\0\r\n",
              bytes);
    // ReadLogLines splits the bytes back into a keyword and its fields. Index 3 is the DSN line,
    // whose driver name and attribute text come back as two separate fields.
    std::vector<LogLine> lines = ReadLogLines(bytes);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("CREATEDIR", lines[0].keyword);
    EXPECT_EQ(std::vector<std::string>{"C:\\App\\"}, lines[0].fields);
    EXPECT_EQ((std::vector<std::string>{"Some Driver", "DSN=x\\0DBQ=C:\\App\\0421.mdb\\0\\0"}), lines[3].fields);
}

// The rows check three things: how line endings and blank lines are read, and how the registry
// fields of a log line are split into a root handle, a key path and a value name.
TEST(UninstallLogFormat, ReadingRules) {
    struct Row {
        const char* text;
        size_t lines;
    };
    // LF and CR LF endings are both accepted, and empty lines are skipped. A last line with no
    // ending is still read. A line lacking a keyword or a field is dropped, as happens to all
    // three lines of the final row.
    const Row rows[] = {
        {"CREATEFILE\tC:\\a\nCREATEFILE\tC:\\b\n", 2},
        {"CREATEFILE\tC:\\a\r\nCREATEFILE\tC:\\b\r\n", 2},
        {"\r\n\r\nCREATEFILE\tC:\\a\r\n\n\nCREATEFILE\tC:\\b", 2},
        {"CREATEFILE\t\t\tC:\\a\n", 1},  // runs of TAB separate once
        {"CREATEFILE\n\tC:\\a\nJUNK\n", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(row.lines, ReadLogLines(row.text).size()) << row.text;

    // The field is the text as logged, and ok is the expected result. Root, key and value are what
    // a successful split must yield; value stays null for the key-only rows.
    struct Key {
        const char* field;
        bool ok;
        HKEY root;
        const char* key;
        const char* value;
    };
    // Root names match in any letter case. A root with no key after it is refused, and an unknown
    // root name is refused rather than matched to a similar one.
    const Key keys[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X", true, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", nullptr},
        {"hkey_current_user\\Software\\X\\Y", true, HKEY_CURRENT_USER, "Software\\X\\Y", nullptr},
        {"HKEY_LOCAL_MACHINE", false, nullptr, "", nullptr},
        {"HKEY_NOWHERE\\SOFTWARE\\X", false, nullptr, "", nullptr},  // never taken as another root
    };
    for (const Key& k : keys) {
        HKEY root = nullptr;
        std::string key;
        // Root and key are compared only when the split should succeed; a refusal leaves nothing
        // defined to compare.
        EXPECT_EQ(k.ok, SplitRegistryKey(k.field, &root, &key)) << k.field;
        if (k.ok) {
            EXPECT_EQ(k.root, root);
            EXPECT_EQ(k.key, key);
        }
    }
    // For values, the last backslash separates the value name from the key. A trailing backslash
    // gives an empty value name. A root followed by a single component is refused, because no key
    // would remain once the value name is taken off.
    const Key values[] = {
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\Name", true, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", "Name"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\X\\", true, HKEY_LOCAL_MACHINE, "SOFTWARE\\X", ""},
        {"HKEY_Users\\.DEFAULT\\Name", true, HKEY_USERS, ".DEFAULT", "Name"},
        {"HKEY_LOCAL_MACHINE\\Name", false, nullptr, "", ""},
        {"BOGUS\\SOFTWARE\\X\\Name", false, nullptr, "", ""},
    };
    for (const Key& v : values) {
        HKEY root = nullptr;
        std::string key, value;
        EXPECT_EQ(v.ok, SplitRegistryValue(v.field, &root, &key, &value)) << v.field;
        if (v.ok) {
            EXPECT_EQ(v.root, root);
            EXPECT_EQ(v.key, key);
            EXPECT_EQ(v.value, value);
        }
    }
    // RootKeyName is the reverse of the split: it turns a predefined root handle back into the
    // name written in the log.
    EXPECT_STREQ("HKEY_CLASSES_ROOT", RootKeyName(HKEY_CLASSES_ROOT));
    EXPECT_STREQ("HKEY_CURRENT_CONFIG", RootKeyName(HKEY_CURRENT_CONFIG));
}

TEST(UninstallLogRegistry, OnlyTheKeysTheInstallationMadeAreRecordedParentsFirst) {
    // The process id keeps this key apart from other test runs working in HKEY_CURRENT_USER at the
    // same time.
    const std::string base = "Software\\QmSetupRules" + std::to_string(::GetCurrentProcessId());
    HKEY existing = nullptr;
    // Existing is made before the log is created, so the installation must treat it as already
    // there and never record it.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_CURRENT_USER, (base + "\\Existing").c_str(), 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &existing, nullptr));
    ::RegCloseKey(existing);
    UninstallLog log;
    // Asking for two levels below Existing creates both of them. The log records New before
    // Deeper, parent first. A return of 0 is the success this test expects.
    EXPECT_EQ(0, log.RegisterKey(HKEY_CURRENT_USER, base + "\\Existing\\New\\Deeper"));
    // The string goes into New, which the previous call created. Its log line joins key and value
    // name into one field, HKEY_CURRENT_USER\...\New\Value.
    EXPECT_EQ(0, log.RegisterString(HKEY_CURRENT_USER, base + "\\Existing\\New", "Value", "text"));
    // Text() ends lines with a bare LF. Only Write uses CR LF, as the first test shows.
    EXPECT_EQ("REGISTERKEY\tHKEY_CURRENT_USER\\" + base + "\\Existing\\New\nREGISTERKEY\tHKEY_CURRENT_USER\\" + base +
                  "\\Existing\\New\\Deeper\nREGISTERSTRING\tHKEY_CURRENT_USER\\" + base + "\\Existing\\New\\Value\n",
              log.Text());
    // A key that exists is opened, not recorded.
    UninstallLog again;
    // Opening a key that already exists adds nothing, so a log holding only that key stays empty.
    EXPECT_EQ(0, again.RegisterKey(HKEY_CURRENT_USER, base + "\\Existing"));
    EXPECT_TRUE(again.Empty());

    // Undoing the log removes New together with Deeper below it. Existing, which was never
    // recorded, survives, and the test then deletes it itself.
    LogUndoer undoer;
    EXPECT_TRUE(undoer.Undo(log.Text()));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, base + "\\Existing\\New"));
    EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, base + "\\Existing"));
    ::RegDeleteKeyA(HKEY_CURRENT_USER, (base + "\\Existing").c_str());
    ::RegDeleteKeyA(HKEY_CURRENT_USER, base.c_str());
}

// A second installation into the same folder is given the earlier log's text. The file it writes
// starts with those lines, and each one appears exactly once.
TEST(UninstallLogWrite, ASecondInstallationKeepsTheVouchedFirstOnesLinesOnce) {
    ScratchDir scratch;
    std::string path = scratch / "uninstall.log";
    // The earlier log text uses LF endings. Written out again, its lines come back with CR LF.
    std::string first = "CREATEDIR\tC:\\App\\\nCREATEFILE\tC:\\App\\a.txt\nSHAREDFILE\tC:\\sys\\e.dll\n";
    // The file already at the log's place holds an unrelated line. That line is absent from the
    // result, so Write replaces the file instead of appending to it.
    WriteWhole(path, "SHELLICON\tC:\\Users\\Desktop\\Other.lnk\r\n");
    UninstallLog log;
    log.SetEarlierLog(first);
    // a.txt is already in the earlier log and is not logged a second time; b.txt is new and is
    // added after the earlier lines.
    log.CreateFile("C:\\App\\a.txt");
    log.CreateFile("C:\\App\\b.txt");
    // The earlier installation counted the shared file: this one neither counts nor logs it.
    EXPECT_EQ(0, log.SharedFile("C:\\sys\\e.dll", true, false));
    EXPECT_EQ(std::string::npos, log.Text().find("SHAREDFILE"));
    ASSERT_TRUE(log.Write(path));
    // Whatever else was at the log's place is replaced, never merged.
    EXPECT_EQ("CREATEDIR\tC:\\App\\\r\nCREATEFILE\tC:\\App\\a.txt\r\nSHAREDFILE\tC:\\sys\\e.dll\r\n"
              "CREATEFILE\tC:\\App\\b.txt\r\n",
              ReadWhole(path));
}

// A seal ties a title to a log path and the log's exact text. Only a log matching all three is
// vouched for.
TEST(UninstallLogWrite, OnlyALogThatMatchesItsSealIsVouchedFor) {
    std::string title = "QmSeal" + std::to_string(::GetCurrentProcessId());
    // The test creates this key under HKEY_LOCAL_MACHINE before storing a seal and deletes it at
    // the end.
    std::string key = "SOFTWARE\\Dovrane\\" + title;
    HKEY k = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               &k, nullptr));
    ::RegCloseKey(k);
    const std::string path = "C:\\Apps\\Shop\\uninstall.log", text = "CREATEFILE\tC:\\Apps\\Shop\\a.txt\n";
    // Before Store there is no seal, so even the exact triple fails to match.
    EXPECT_FALSE(log_seal::Matches(title, path, text));
    ASSERT_TRUE(log_seal::Store(title, path, text));
    EXPECT_TRUE(log_seal::Matches(title, path, text));
    EXPECT_TRUE(log_seal::Matches(title, "c:\\apps\\SHOP\\Uninstall.log", text));
    // One extra line in the text is enough to break the match, as is another path or a different
    // title in the next two checks.
    EXPECT_FALSE(log_seal::Matches(title, path, text + "SHELLICON\tC:\\x.lnk\n"));
    EXPECT_FALSE(log_seal::Matches(title, "C:\\Apps\\Other\\uninstall.log", text));
    EXPECT_FALSE(log_seal::Matches(title + "X", path, text));
    // Once the seal is removed, the triple that matched before no longer does.
    log_seal::Remove(title);
    EXPECT_FALSE(log_seal::Matches(title, path, text));
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

// A write that fails returns false and sets a nonzero system error code. Whatever was at the
// target path is left as it was.
TEST(UninstallLogWrite, AFailedWriteIsReportedAndChangesNothing) {
    ScratchDir scratch;
    UninstallLog log;
    log.CreateFile("C:\\App\\a.txt");
    DWORD error = 0;
    // The folder named missing does not exist, so the file cannot be created there.
    EXPECT_FALSE(log.Write(scratch / "missing\\uninstall.log", &error));
    EXPECT_NE(0u, error);
    // A folder in the log's place: the folder stays, and no temporary file is left.
    std::string folder = scratch / "uninstall.log";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    // The error is reset so that the second failure is shown to set it again.
    error = 0;
    EXPECT_FALSE(log.Write(folder, &error));
    EXPECT_NE(0u, error);
    // The folder that occupied the log's place still exists and is still a folder.
    EXPECT_NE(0u, ::GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    // The scratch folder holds exactly one name afterwards, the folder itself, so any temporary
    // file the write made is gone.
    EXPECT_EQ(std::vector<std::string>{"uninstall.log"}, FolderNames(scratch.path()));
}

// --- the Destination step -------------------------------------------------------------------------

TEST(DestinationFolder, Table) {
    struct Row {
        const char* typed;
        const char* used;  // empty: refused
    };
    using P = DestinationProblem;
    // Each row gives the typed folder, the folder used, and the expected problem. An accepted
    // folder loses its trailing separators and gets backslashes instead of slashes. Its . and ..
    // parts are resolved and doubled separators collapse. A drive or share root is refused, even
    // when reached through .., and so are device names and wildcards. Anything not a full drive or
    // share path is refused as not absolute.
    const struct {
        const char* typed;
        const char* used;  // empty: refused
        DestinationProblem problem;
    } rows[] = {
        {"C:\\Apps\\", "C:\\Apps", P::none},
        {"D:\\Apps", "D:\\Apps", P::none},
        {"\\\\server\\share\\Apps\\", "\\\\server\\share\\Apps", P::none},
        {"C:/Apps/Slash Shop", "C:\\Apps\\Slash Shop", P::none},
        {"C:\\Program Files\\..\\Hostile Shop Up\\", "C:\\Hostile Shop Up", P::none},
        {"C:\\Apps\\.\\Shop\\\\", "C:\\Apps\\Shop", P::none},
        {"C:\\", "", P::root},
        {"C:/", "", P::root},
        {"C:\\Apps\\..", "", P::root},
        {"\\\\server\\share", "", P::root},
        {"\\\\server\\share\\", "", P::root},
        {"C:\\Apps\\con\\Shop", "", P::badName},
        {"C:\\Apps\\a*b", "", P::badName},
        {"Apps", "", P::notAbsolute},
        {"C:Apps", "", P::notAbsolute},
        {"\\Apps", "", P::notAbsolute},
        {"", "", P::notAbsolute},
        {"\\\\server", "", P::notAbsolute},
        {"..\\Apps", "", P::notAbsolute},
    };
    for (const auto& row : rows) {
        // problem starts as none, so a refusal is only seen if NormalizeDestination sets it.
        DestinationProblem problem = P::none;
        EXPECT_EQ(row.used, NormalizeDestination(row.typed, &problem)) << row.typed;
        EXPECT_EQ(row.problem, problem) << row.typed;
    }

    // The <PROGRAM FILES> and <PROJECT NAME> placeholders are replaced, and the proposal always
    // ends in a backslash.
    EXPECT_EQ("C:\\Program Files\\Shop\\", ProposedFolder("<PROGRAM FILES>\\<PROJECT NAME>\\", "Shop", "C:\\Program Files"));
    // An empty template yields the program files folder. The next line shows that the same result
    // comes back even when the given program files folder is empty.
    EXPECT_EQ("C:\\Program Files\\", ProposedFolder("", "Shop", "C:\\Program Files"));
    EXPECT_EQ("C:\\Program Files\\", ProposedFolder("", "Shop", ""));
    // The doubled backslash in D:\\X collapses to one. With an empty name, the proposal still
    // gains a further folder, as the expected text shows.
    EXPECT_EQ("D:\\X\\Quillmarsh\\", ProposedFolder("D:\\\\X", "", "C:\\Program Files"));

    // The first argument is the free space and the second the space needed, so equal sizes are
    // enough: 1024 of 1024 passes and 1023 fails.
    EXPECT_TRUE(EnoughSpace(1024, 1024));
    EXPECT_FALSE(EnoughSpace(1023, 1024));
    // Both sizes are beyond 32 bits (4 << 40 is 4 TiB), so the comparison must be done in 64 bits.
    EXPECT_TRUE(EnoughSpace(5ull << 40, 4ull << 40)) << "sizes above 4 TB";
    // 5 << 40 bytes divided by 1024 is 5 << 30, which is 5368709120, written with a k after it.
    EXPECT_EQ("5368709120k", KilobytesText(5ull << 40));

    // A folder still to be made has the free space of its volume.
    DWORD64 root = 0, below = 0;
    // FreeBytesFor accepts a folder that does not exist yet and reports the free space of the
    // volume it would be on.
    ASSERT_TRUE(FreeBytesFor("C:\\", &root));
    ASSERT_TRUE(FreeBytesFor("C:\\NotThere\\Deeper", &below));
    EXPECT_GT(root, 0u);
    // The two readings are taken at different moments, and other processes change the free space
    // in between. A difference under 64 MiB is taken as the same volume.
    EXPECT_LT((root > below ? root - below : below - root), 64ull << 20);
}

// --- the package, checked before any change -------------------------------------------------------

std::string GoodScript() { return "[setup]\r\ntitle=Good\r\n[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\\data\r\n"; }

// The four checks run in order and stop at the first failure, which leaves its reason in why. A
// package passes only when the open, the script read, the script check and the data check all
// succeed.
bool Accepts(const std::string& path, std::string* why) {
    SetupPackage package;
    SetupScript script;
    return package.Open(path, why) && package.ReadScript(&script, why) && package.CheckScript(script, why) &&
           package.CheckData(why);
}

// Reads a little-endian unsigned number of size bytes starting at at. It goes from the highest
// byte down, shifting each one in. For example, bytes 34 12 with size 2 give 0x1234.
DWORD Le(const std::string& bytes, size_t at, int size) {
    DWORD value = 0;
    // Each byte is cast to unsigned char first, so bytes at or above 0x80 are not sign-extended
    // into the higher bits.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Where an entry's data starts, from its local header at local.
size_t DataOf(const std::string& bytes, size_t local) { return local + 30 + Le(bytes, local + 26, 2) + Le(bytes, local + 28, 2); }

// Encodes ASCII text as UTF-16 little-endian: the FF FE byte-order mark, then each character
// followed by a zero byte.
std::string Utf16(const std::string& ascii) {
    std::string wide = "\xFF\xFE";
    for (char c : ascii) wide += std::string(1, c) + '\0';
    return wide;
}

TEST(SetupPackageCheck, DamagedPackagesAreRefusedBeforeAnyChange) {
    ScratchDir scratch;
    std::string good = scratch / "good.exe";
    // The stub is 4096 bytes of M, followed by a text entry and a random entry of 30000 bytes
    // each.
    ASSERT_TRUE(BuildPackage(good, std::string(4096, 'M'),
                             {{"a.txt", TextData(30000, 1)}, {"b.bin", RandomData(30000, 2)}}, GoodScript(), 0));
    std::string why;
    ASSERT_TRUE(Accepts(good, &why)) << why;
    std::string bytes = ReadWhole(good);

    // Every cut of the file is refused: 64 points spread over the whole package.
    for (int i = 1; i <= 64; ++i) {
        // With i running from 1 to 64, the cuts fall strictly between 0 and the full size. For a
        // 65000-byte package they are at 1000, 2000, and so on up to 64000.
        size_t cut = bytes.size() * i / 65;
        std::string path = scratch / "cut.exe";
        WriteWhole(path, bytes.substr(0, cut));
        EXPECT_FALSE(Accepts(path, &why)) << "cut at " << cut;
    }
    struct Damage {
        const char* what;
        std::string bytes;
    };
    // Each damage works on its own copy of the good bytes, with only the lowest bit of one byte
    // changed.
    auto flip = [&](size_t at) {
        std::string b = bytes;
        b[at] ^= 0x01;
        return b;
    };
    // The first local file header and the first central directory header are located by their ZIP
    // signatures.
    size_t local = bytes.find("PK\x03\x04");
    size_t central = bytes.find("PK\x01\x02");
    // rfind takes the last copy of the script's first 20 characters, which is where the script
    // entry's data lies.
    size_t script = bytes.rfind(GoodScript().substr(0, 20));
    ASSERT_NE(std::string::npos, script);
    // In standard ZIP layout, central + 28 is the directory's name-length field, central + 16 its
    // CRC-32, and local + 30 the first byte of the local name. local + 1 and central + 2 fall
    // inside the signatures themselves.
    std::vector<Damage> damages = {
        {"not a zip file", std::string(20000, 'x')},
        {"a local header", flip(local + 1)},
        {"the directory", flip(central + 2)},
        {"an entry's name length in the directory", flip(central + 28)},
        {"the script's data", flip(script + 3)},
        // Found only by reading every entry's data, or both of its headers.
        {"a byte of an entry's data", flip(DataOf(bytes, bytes.find("PK\x03\x04", local + 1)) + 20000)},
        {"an entry's CRC in the directory", flip(central + 16)},
        {"a local name other than the directory's", flip(local + 30)},
    };
    for (const Damage& d : damages) {
        std::string path = scratch / "damaged.exe";
        WriteWhole(path, d.bytes);
        EXPECT_FALSE(Accepts(path, &why)) << d.what;
    }

    // A flipped byte in the middle of deflated data.
    std::string deflated = scratch / "deflated.exe";
    // A single text entry built without the final argument. Its data is damaged in the middle of
    // the stored compressed bytes.
    ASSERT_TRUE(BuildPackage(deflated, "MZ", {{"a.txt", TextData(30000, 3)}},
                             "[setup]\r\ntitle=Good\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n"));
    ASSERT_TRUE(Accepts(deflated, &why)) << why;
    std::string packed = ReadWhole(deflated);
    size_t data = DataOf(packed, packed.find("PK\x03\x04"));
    // Offset 18 of the local header is the compressed size. Half of it, counted from the data
    // start, lands in the middle of the deflated stream, and bit 0x10 is flipped there.
    packed[data + Le(packed, packed.find("PK\x03\x04") + 18, 4) / 2] ^= 0x10;
    WriteWhole(deflated, packed);
    EXPECT_FALSE(Accepts(deflated, &why)) << "deflated data";
}

TEST(SetupPackageCheck, ScriptsThatNameWhatIsNotThereOrLeaveTheInstallationAreRefused) {
    ScratchDir scratch;
    struct Row {
        const char* what;
        std::vector<PackageItem> items;
        std::string script;
        bool accepted;
    };
    // Entry numbers in a script count the items from 0. The number one past the last item is the
    // script's own entry, which is refused wherever a payload is expected. The refused rows also
    // cover these cases: two items reaching one file through letter case or slash form; device
    // names, wildcards, trailing dots and control characters; and paths too long for any
    // installation folder.
    const std::vector<Row> rows = {
        {"good", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", true},
        {"a file line without entry", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\r\n", false},
        {"the script itself as a payload", {}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a licence without entry", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nlicence=5\r\n", false},
        {"browser, run-time archive and icons present", {{"a.txt", "a"}, {"b.exe", "b"}, {"c.rti", "c"}, {"d.ico", "d"}},
         "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nexe=1\r\nrti=2\r\nicon1=3\r\nicon2=3\r\n", true},
        {"a browser without entry", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nexe=1\r\n", false},
        {"the script as the run-time archive", {{"a.txt", "a"}, {"b.exe", "b"}},
         "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nexe=1\r\nrti=2\r\n", false},
        {"a negative browser entry", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nexe=-3\r\n", false},
        {"an icon without entry", {{"a.txt", "a"}, {"d.ico", "d"}},
         "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nicon1=1\r\nicon2=9\r\n", false},
        {"a resource library without entry", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nunicows=4\r\n", false},
        {"a device name", {{"nul", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a name of dots", {{"sub/..", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a target climbing out", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\\..\\..\r\n", false},
        {"an absolute target, outside the installation", {{"a.txt", "a"}}, "[files]\r\nfile0=C:\\Data\\\r\n", true},
        {"a relative target", {{"a.txt", "a"}}, "[files]\r\nfile0=Data\\\r\n", false},
        {"an empty target before more files", {{"a.txt", "a"}, {"b.txt", "b"}},
         "[files]\r\nfile0=\r\nfile1=<PROGRAM DIR>\r\n", false},
        {"an empty folder line", {{"a.txt", "a"}}, "[files]\r\ndir0=\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"the installation's log as an entry", {{"UnInstall.Log", "SHELLICON\tC:\\x.lnk"}},
         "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"the log in a subfolder", {{"uninstall.log", "x"}}, "[files]\r\nfile0=<PROGRAM DIR>\\sub\r\n", false},
        {"a folder climbing out", {{"a.txt", "a"}}, "[files]\r\ndir0=<PROGRAM DIR>\\..\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a title whose program file is uninstall.exe", {{"uninstall.exe", "MZ"}},
         "[setup]\r\ntitle=Uninstall\r\n[files]\r\nfile0=<PROGRAM DIR>\\\r\n", false},
        {"the same without uninstall.exe in the package", {{"a.txt", "a"}},
         "[setup]\r\ntitle=UNINST~1\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a title whose program file is a root file", {{"site/tool.exe", "MZ"}},
         "[setup]\r\ntitle=TOOL\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"the same file in a subfolder", {{"site/tool.exe", "MZ"}},
         "[setup]\r\ntitle=TOOL\r\n[files]\r\nfile0=<PROGRAM DIR>\\site\\\r\n", true},
        {"a script in UTF-16", {{"a.txt", "a"}}, Utf16("[files]\r\nfile0=<PROGRAM DIR>\r\n"), false},
        {"a script that names no files", {{"a.txt", "a"}}, "[setup]\r\ntitle=Shop\r\n[files]\r\n", false},
        {"a script cut short inside its last line", {{"a.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>", false},
        {"an entry no item names", {{"a.txt", "a"}, {"b.txt", "b"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"an entry named twice", {{"a.txt", "a"}, {"b.exe", "b"}},
         "[files]\r\nfile0=<PROGRAM DIR>\r\n[setup]\r\nexe=1\r\nrti=1\r\n", false},
        {"two items that install one file", {{"a.txt", "a"}, {"A.TXT", "b"}},
         "[files]\r\nfile0=<PROGRAM DIR>\\sub\r\nfile1=<PROGRAM DIR>/SUB/\r\n", false},
        {"a site file installed as Uninstall's program", {{"Uninstall.exe", "site"}, {"uninstall.exe", "MZ"}},
         "[files]\r\nfile0=<PROGRAM DIR>\\\r\nfile1=<PROGRAM DIR>\r\n", false},
        {"one name in two folders", {{"a.txt", "a"}, {"a.txt", "b"}},
         "[files]\r\nfile0=<PROGRAM DIR>\r\nfile1=<PROGRAM DIR>\\sub\r\n", true},
        {"a wildcard in a name", {{"shop?.mdb", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a trailing dot", {{"shop.mdb.", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a control character", {{"shop\x01.mdb", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a device name as a stem", {{"com1.mdb", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a path too long in any installation folder", {{"a.txt", "a"}},
         "[files]\r\nfile0=<PROGRAM DIR>\\" + std::string(300, 'd') + "\r\n", false},
        {"a folder too long in any installation folder", {{"a.txt", "a"}},
         "[files]\r\ndir0=<PROGRAM DIR>\\" + std::string(250, 'd') + "\r\nfile0=<PROGRAM DIR>\r\n", false},
        {"a long path that fits", {{"a.txt", "a"}},
         "[files]\r\nfile0=<PROGRAM DIR>\\" + std::string(240, 'd') + "\r\n", true},
        // Last: the name it is extracted under is checked below.
        {"a name climbing out stays inside", {{"../../x.txt", "a"}}, "[files]\r\nfile0=<PROGRAM DIR>\r\n", true},
    };
    for (const Row& row : rows) {
        std::string path = scratch / "p.exe";
        ASSERT_TRUE(BuildPackage(path, "MZ", row.items, row.script)) << row.what;
        std::string why;
        // why is printed with the row so that an unexpected refusal shows its reason.
        EXPECT_EQ(row.accepted, Accepts(path, &why)) << row.what << ": " << why;
    }
    // The name an entry that climbs is extracted under.
    std::string path = scratch / "p.exe";
    // path still holds the package of the table's last row, whose only item is named ../../x.txt.
    SetupPackage package;
    ASSERT_TRUE(package.Open(path));
    // The climbing parts are dropped, and entry 0 is extracted under its last name, x.txt.
    EXPECT_EQ("x.txt", ExtractedFileName(package.Zip(), 0));
}

// --- start-up --------------------------------------------------------------------------------------

// Answers the next modal window (a message or a question) with a button, noting its text.
// The answer waits for the window: a busy machine may run the timer before it is active.
void Answer(int button, std::string* text) {
    // The answer runs later, from the modal driver, while the code under test is waiting in its
    // own modal window.
    modal_driver::Schedule([button, text] {
        HWND dialog = modal_driver::ActiveWindow();
        // If no window is active yet, or the active one lacks the question text or the wanted
        // button, the answer waits 20 ms and schedules itself again. It keeps doing so until the
        // right window is up.
        if (!dialog || !::GetDlgItem(dialog, IDC_QUESTION_TEXT) || !::GetDlgItem(dialog, button)) {
            ::Sleep(20);
            Answer(button, text);
            return;
        }
        // The text is recorded before the click, while the window still exists.
        if (text) *text = modal_driver::Text(::GetDlgItem(dialog, IDC_QUESTION_TEXT));
        modal_driver::Click(dialog, button);
    });
}

TEST(SetupStart, WithoutAdministratorRightsNoEndsSetupBeforeItReadsAnything) {
    SetUiLanguage(kLangEnglish);
    SetAdministratorCheck([] { return false; });
    std::string asked;
    // Answering No to the rights question must end Setup. Start then returns false before it tries
    // to open the missing package.
    Answer(IDNO, &asked);
    SetupWizard wizard;
    ScratchDir scratch;
    // The package does not exist: reading it would show the corrupted-file message.
    EXPECT_FALSE(wizard.Start(scratch / "none.exe"));
    SetAdministratorCheck(nullptr);
    // The only window shown was the not-administrator question; the corrupted-file message never
    // appeared.
    EXPECT_EQ(LoadLangString(IDS_NOT_ADMIN), asked);
    EXPECT_TRUE(modal_driver::Steps().empty());
}

TEST(SetupStart, BadPackagesAndTitlesEndSetupWithTheCorruptedFileMessage) {
    SetUiLanguage(kLangEnglish);
    ScratchDir scratch;
    const std::vector<std::string> scripts = {
        "[setup]\r\ntitle=\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n",
        "[setup]\r\ntitle=A/B\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n",
        "[setup]\r\ntitle=..\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n",
        "[setup]\r\ntitle=Shop.\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n",
        "[setup]\r\ntitle=Sh\"op\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n",
        "",
        // The browser's own name, which the builds refuse, also as the fallback of no title.
        "[setup]\r\ntitle=QuillMarsh\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n",
        "[files]\r\nfile0=<PROGRAM DIR>\r\n",
    };
    // Each script is built into a package with one item. Each one must end Start with the
    // corrupted-file message, answered with OK.
    for (const std::string& script : scripts) {
        std::string path = scratch / "p.exe";
        ASSERT_TRUE(BuildPackage(path, "MZ", {{"a.txt", "a"}}, script));
        std::string shown;
        Answer(IDOK, &shown);
        SetupWizard wizard;
        EXPECT_FALSE(wizard.Start(path)) << script;
        EXPECT_EQ(LoadLangString(IDS_SETUP_CORRUPTED), shown) << script;
    }
    std::string path = scratch / "p.exe";
    const std::string data = TextData(5000, 4);
    // A valid title gives a package that starts. Its data is then damaged in place for the second
    // half of the test.
    ASSERT_TRUE(BuildPackage(path, "MZ", {{"a.txt", data}}, "[setup]\r\ntitle=Shop\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n", 0));
    SetupWizard wizard;
    EXPECT_TRUE(wizard.Start(path));
    EXPECT_EQ("Shop", wizard.Title());
    // For this package the wizard reports four steps.
    EXPECT_EQ(4, wizard.Steps());

    // A damaged byte of an entry's data: the package is refused before the first step.
    std::string bytes = ReadWhole(path);
    // A 40-character slice of the entry's text locates its data in the file, and a byte 5 past the
    // slice's start is changed.
    bytes[bytes.find(data.substr(2000, 40)) + 5] ^= 0x01;
    WriteWhole(path, bytes);
    std::string shown;
    Answer(IDOK, &shown);
    SetupWizard damaged;
    EXPECT_FALSE(damaged.Start(path));
    EXPECT_EQ(LoadLangString(IDS_SETUP_CORRUPTED), shown);
}

// An installation of the same title elsewhere, which its entry in the programs list names
// and whose log is still there, is the one a second installation must not take over.
TEST(SetupStart, AnInstallationOfTheTitleElsewhereIsFound) {
    SetUiLanguage(kLangEnglish);
    ScratchDir scratch;
    std::string path = scratch / "p.exe";
    // A title of this process's own: its entry in the programs list is written here.
    const std::string title = "QmElsewhere" + std::to_string(::GetCurrentProcessId());
    // The package's title is the process-specific one, so the programs-list entry made below
    // belongs to this test alone.
    ASSERT_TRUE(BuildPackage(path, "MZ", {{"a.txt", "a"}}, "[setup]\r\ntitle=" + title + "\r\n[files]\r\nfile0=<PROGRAM DIR>\r\n"));
    SetupWizard wizard;
    ASSERT_TRUE(wizard.Start(path));
    // The entry's key is the uninstall root followed by the title, and the command written into it
    // names the First folder.
    std::string first = scratch / "First", key = std::string(kUninstallRoot) + title;
    ::CreateDirectoryA(first.c_str(), nullptr);
    // With no programs-list entry, no other installation is found.
    EXPECT_EQ("", wizard.OtherInstallation(scratch / "Second")) << "no entry";
    ScopedRegKey entry;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               entry.put(), nullptr));
    std::string command = UninstallCommand(first, title);
    ::RegSetValueExA(entry.get(), "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                     static_cast<DWORD>(command.size() + 1));
    // An entry whose folder holds no log is not reported: there would be nothing for its uninstall
    // to remove.
    EXPECT_EQ("", wizard.OtherInstallation(scratch / "Second")) << "no log: nothing left to remove";
    WriteWhole(first + "\\uninstall.log", "CREATEDIR\t" + first + "\\\r\n");
    // With both an entry and a log, the First folder is reported for a second installation into
    // Second.
    EXPECT_EQ(first, wizard.OtherInstallation(scratch / "Second"));
    std::string upper = first;
    // The same folder path, written in upper case, is the installation itself, so nothing is
    // reported.
    for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ("", wizard.OtherInstallation(upper)) << "the same folder in another letter case";
    // The key's handle is closed before the key is deleted.
    entry.reset();
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, key.c_str());
}

}  // namespace

// How long a path is depends on the folder chosen: the Destination step asks for the longest
// path the installation would make there when it is longer than Windows allows.
TEST(SetupStart, ThePathsOfTheChosenFolderMustFit) {
    SetUiLanguage(kLangEnglish);
    ScratchDir scratch;
    std::string path = scratch / "p.exe";
    // Each file goes 236 characters deep below the chosen folder, and the longest name is
    // longer.txt at 10 characters.
    const std::string deep = std::string(236, 'd');
    ASSERT_TRUE(BuildPackage(path, "MZ", {{"a.txt", "a"}, {"longer.txt", "b"}},
                             "[setup]\r\ntitle=QmLong\r\n[files]\r\ndir0=<PROGRAM DIR>\\" + deep +
                                 "\r\nfile0=<PROGRAM DIR>\\" + deep + "\r\nfile1=<PROGRAM DIR>\\" + deep + "\r\n"));
    SetupWizard wizard;
    ASSERT_TRUE(wizard.Start(path));
    EXPECT_EQ("", wizard.OverlongPath("C:\\Apps"));  // 7 + 1 + 236 + 1 + 10 = 255
    // The folder of 248 characters is too long already; the longest path is named.
    EXPECT_EQ("C:\\Apps\\Shop1\\" + deep + "\\longer.txt", wizard.OverlongPath("C:\\Apps\\Shop1"));
    // One character shorter, the file path is still 12 + 1 + 236 + 1 + 10 = 260 characters, and
    // that path is named. Against the 255 that fit for C:\Apps, this puts the limit between 255
    // and 260.
    EXPECT_EQ("C:\\Apps\\Shop\\" + deep + "\\longer.txt", wizard.OverlongPath("C:\\Apps\\Shop"));
}
