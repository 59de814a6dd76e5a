// Extraction to files: target names, folders on the way, progress and stopping, CRC and
// method checks, and names that try to leave the target folder.
#include "TestUtil.h"
#include "ZipBytes.h"

#include <gtest/gtest.h>

namespace {

// Progress callback that counts OnProgress calls and returns false on call number call_, which
// stops the extraction. SetTotal also records every total it is given. A call_ of -1 never
// matches, so the run goes to the end.
class StopAt : public CZipProgressCallback {
public:
    explicit StopAt(int call) : call_(call) {}
    void SetTotal(DWORD total) override {
        CZipProgressCallback::SetTotal(total);
        totals.push_back(total);
    }
    bool OnProgress(int) override { return ++calls != call_; }
    int calls = 0;
    std::vector<DWORD> totals;

private:
    int call_;
};

// An archive in a file, one entry per (name, data); names ending in "/" are folders.
std::string BuildArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
                         int level = -1) {
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipCreate);
    for (const auto& e : entries) {
        if (!e.first.empty() && e.first.back() == '/') {
            // A folder entry comes from a folder on disk.
            std::string folder = path + ".d\\" + e.first.substr(0, e.first.size() - 1);
            ZipPlatform::ForceDirectory(folder);
            EXPECT_TRUE(zip.AddEntry(folder, e.first));
            continue;
        }
        CZipMemoryFile src;
        if (!e.second.empty()) src.Write(e.second.data(), static_cast<UINT>(e.second.size()));
        // Rewind so AddEntryFromFile reads the data from the start, not from the end position left
        // by Write.
        src.SeekToBegin();
        EXPECT_TRUE(zip.AddEntryFromFile(src, e.first, level, 0));
    }
    zip.Close();
    return path;
}

// Renames entry names in place (same length), to write names our own writer would not.
void PatchNames(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = ReadFileBytes(path);
    size_t at = 0;
    // Every occurrence is replaced, which covers both the local header and the central record copy
    // of the name. Equal lengths keep every stored name length and offset valid. The search
    // resumes after the replacement, so text just inserted is not matched again.
    while ((at = bytes.find(from, at)) != std::string::npos) {
        bytes.replace(at, from.size(), to);
        at += to.size();
    }
    WriteFileBytes(path, bytes);
}

// Gives the entry called name the external attributes attr in the directory (the host may not
// store every attribute on its files: wine reports the archive bit on all of them).
void SetDirectoryAttributes(const std::string& path, const std::string& name, DWORD attr) {
    std::string bytes = ReadFileBytes(path);
    const std::string signature("PK\x01\x02", 4);
    // Walks each central directory record by its signature. The name starts at offset 46, its
    // length is the 16-bit field at offset 28, and the external attributes are the 32-bit field at
    // offset 38. The compare is 0 only when those name bytes equal name exactly.
    for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
        BYTE* record = reinterpret_cast<BYTE*>(&bytes[at]);
        if (bytes.compare(at + 46, ZipBytes::Get16(record + 28), name) == 0) ZipBytes::Put32(record + 38, attr);
    }
    WriteFileBytes(path, bytes);
}

}  // namespace

TEST(ExtractEntry, FullPathAndBareNames) {
    ScratchDir dir;
    std::string zipPath = BuildArchive(dir / "a.zip", {{"a/b/c.txt", "deep"}, {"docs/", ""}});
    CZipContainer zip;
    zip.Open(zipPath, CZipContainer::zipOpenReadOnly);
    std::string out = dir / "out";
    // With full path, the entry's folders are kept under the target, and the doubled trailing
    // separator on the target collapses to one.
    EXPECT_EQ(out + "\\a\\b\\c.txt", zip.PredictExtractedName("a\\b\\c.txt", out + "\\\\", true));
    // Without full path only the last name part is used, and a given new name replaces it
    // entirely.
    EXPECT_EQ(out + "\\c.txt", zip.PredictExtractedName("a\\b\\c.txt", out, false));
    EXPECT_EQ(out + "\\new.exe", zip.PredictExtractedName("a\\b\\c.txt", out, false, "new.exe"));
    // An empty entry name predicts the target folder itself.
    EXPECT_EQ(out, zip.PredictExtractedName("", out, true));

    ASSERT_TRUE(zip.ExtractEntry(0, out, true));
    EXPECT_EQ("deep", ReadFileBytes(out + "\\a\\b\\c.txt"));
    ASSERT_TRUE(zip.ExtractEntry(0, out, false));
    EXPECT_EQ("deep", ReadFileBytes(out + "\\c.txt"));
    StopAt cb(-1);
    zip.SetCallback(&cb, cbExtract);
    // Extracting the folder entry reports a total of zero. The callback sees the stored name with
    // its forward slash, and the result on disk is a folder, which FileExists marks with -1.
    ASSERT_TRUE(zip.ExtractEntry(1, out, true));
    EXPECT_EQ(std::vector<DWORD>{0}, cb.totals);  // a folder reports a total of 0
    EXPECT_EQ("docs/", cb.m_szFileInZip);
    EXPECT_EQ(-1, ZipPlatform::FileExists(out + "\\docs"));
    // Index 5 is beyond the two entries, so the call returns false.
    EXPECT_FALSE(zip.ExtractEntry(5, out, true));
    // Passing 0 as the last argument also makes the call return false.
    EXPECT_FALSE(zip.ExtractEntry(0, out, true, nullptr, 0));
    zip.SetRootPath("a");
    EXPECT_EQ(out + "\\b\\c.txt", zip.PredictExtractedName("a\\b\\c.txt", out, false));
    zip.Close();
}

TEST(ExtractEntry, TimeAndAttributesReachTheFile) {
    // Only these four bits are compared, so any other bits the system adds are masked away.
    const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    // A new file has the archive bit already: the cases around it catch one left unchanged.
    const struct {
        const char* name;
        DWORD attr;
    } cases[] = {
        {"ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {"archive.txt", FILE_ATTRIBUTE_ARCHIVE},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
        {"plain.txt", FILE_ATTRIBUTE_NORMAL},
    };
    ScratchDir dir;
    {
        CZipContainer zip;
        zip.Open(dir / "a.zip", CZipContainer::zipCreate);
        // Each source file gets the same modification time and its own case's attributes before it
        // is added.
        for (const auto& c : cases) {
            WriteFileBytes(dir / c.name, c.name);
            ZipPlatform::SetFileModTime(dir / c.name, 1100000000);
            ::SetFileAttributesA((dir / c.name).c_str(), c.attr);
            ASSERT_TRUE(zip.AddEntry(dir / c.name));
        }
        zip.Close();
    }
    // The directory is rewritten with the exact attributes, with FILE_ATTRIBUTE_NORMAL stored as
    // 0, since the host may not have kept them on the source files.
    for (const auto& c : cases) SetDirectoryAttributes(dir / "a.zip", c.name, c.attr == FILE_ATTRIBUTE_NORMAL ? 0 : c.attr);
    CZipContainer zip;
    zip.Open(dir / "a.zip", CZipContainer::zipOpenReadOnly);
    for (WORD i = 0; i < zip.GetCount(); ++i) ASSERT_TRUE(zip.ExtractEntry(i, dir / "out", true));
    zip.Close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What this system makes of the attributes (wine keeps the archive bit on every file).
        std::string reference = dir / "reference";
        WriteFileBytes(reference, "");
        ::SetFileAttributesA(reference.c_str(), c.attr);
        // The reference file shows which settable bits this system keeps for that attribute value,
        // so the expectation follows the host.
        DWORD expected = ::GetFileAttributesA(reference.c_str()) & settable;
        ::SetFileAttributesA(reference.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(reference.c_str());
        std::string out = dir / "out" + "\\" + c.name;
        EXPECT_EQ(expected, ::GetFileAttributesA(out.c_str()) & settable);
        time_t t = 0;
        ZipPlatform::GetFileModTime(out, t);
        // Zip times have two-second resolution, so a difference of up to 2 seconds is accepted.
        EXPECT_LE(std::abs(static_cast<long long>(t - 1100000000)), 2);
        EXPECT_EQ(std::string(c.name), ReadFileBytes(out));
    }
}

TEST(ExtractEntry, CallersDiskFileIsClosedWithTheEntrysTime) {
    ScratchDir dir;
    WriteFileBytes(dir / "t.txt", "timed");
    ZipPlatform::SetFileModTime(dir / "t.txt", 1200000000);
    {
        CZipContainer zip;
        zip.Open(dir / "a.zip", CZipContainer::zipCreate);
        ASSERT_TRUE(zip.AddEntry(dir / "t.txt"));
        zip.Close();
    }
    CZipContainer zip;
    zip.Open(dir / "a.zip", CZipContainer::zipOpenReadOnly);
    ASSERT_TRUE(zip.OpenEntry(0));
    CZipFile out((dir / "copy.txt").c_str(), CFile::modeCreate | CFile::modeWrite);
    char buf[16];
    // The 5-byte entry fits in one 16-byte read, so n is 5.
    DWORD n = zip.ReadEntry(buf, sizeof(buf));
    out.Write(buf, n);
    // CloseFile closes the caller's file, returns 1 and stamps it with the entry's time, which is
    // checked once the archive is closed.
    EXPECT_EQ(1, zip.CloseFile(out));
    EXPECT_TRUE(out.IsClosed());
    zip.Close();
    time_t t = 0;
    ZipPlatform::GetFileModTime(dir / "copy.txt", t);
    EXPECT_LE(std::abs(static_cast<long long>(t - 1200000000)), 2);
    EXPECT_EQ("timed", ReadFileBytes(dir / "copy.txt"));
}

TEST(ExtractEntry, NamesNeverLeaveTheTargetFolder) {
    ScratchDir dir;
    // Names of the same length as the placeholders, patched into the archive afterwards.
    struct {
        std::string hostile;
        std::string expected;  // relative to the target folder; empty: refused
    } cases[] = {
        {"../../../../evil.txt", "evil.txt"},
        {"a/../../../b/evil.txt", "a\\b\\evil.txt"},
        {"..\\..\\..\\..\\evil.tx", "evil.tx"},
        {"/windows/evil.txt....", "windows\\evil.txt...."},
        {"C:/windows/evil.txt..", "windows\\evil.txt.."},
        {"C:C:/x/../../../evil.t", "x\\evil.t"},
        {"\\\\server\\share\\evil.t", "server\\share\\evil.t"},
        {"x/.. /... /evil.txt...", "x\\evil.txt..."},
        {"../../../../../../../..", ""},
        // Device names would send the data to a device: refused wherever they stand.
        {"nul", ""},
        {"AUX", ""},
        {"com1.txt", ""},
        {"x/lpt9 .log", ""},
        {"con.tar.gz", ""},
        {"a/nul/b.txt", ""},
        {"nullify.txt", "nullify.txt"},
        {"com10.txt", "com10.txt"},
    };
    // Per the cases, parent steps, drive letters and leading separators are dropped rather than
    // resolved, so a/../../../b/evil.txt lands at a\b\evil.txt. Parts made only of dots and spaces
    // vanish. A name left empty is refused, and so is one with a device name as any part, even
    // with an extension or a trailing space. nullify and com10 still pass.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const auto& c = cases[i];
        // PatchNames needs equal lengths, so the placeholder has as many characters as the real
        // name.
        std::string placeholder(c.hostile.size(), 'q');
        std::string zipPath = dir / ("h" + std::to_string(i) + ".zip");
        BuildArchive(zipPath, {{placeholder, "payload"}});
        PatchNames(zipPath, placeholder, c.hostile);
        // Each case gets its own archive and target folder, so one result cannot hide another.
        std::string target = dir / ("t" + std::to_string(i));
        CZipContainer zip;
        zip.Open(zipPath, CZipContainer::zipOpenReadOnly);
        bool ok = zip.ExtractEntry(0, target, true);
        zip.Close();
        if (c.expected.empty()) {
            EXPECT_FALSE(ok) << c.hostile;
        } else {
            EXPECT_TRUE(ok) << c.hostile;
            EXPECT_EQ("payload", ReadFileBytes(target + "\\" + c.expected)) << c.hostile;
        }
    }
    // Nothing landed beside the target folders, nor at the root.
    EXPECT_FALSE(FileExistsAt(dir / "evil.txt"));
    // The drive-rooted names must not have produced files at the root of C:.
    EXPECT_FALSE(FileExistsAt("C:\\windows\\evil.txt.."));
    EXPECT_FALSE(FileExistsAt("C:\\evil.txt"));
}

TEST(ExtractEntry, ProgressAndStopping) {
    ScratchDir dir;
    std::string data = TextData(200000);
    std::string zipPath = BuildArchive(dir / "a.zip", {{"big.txt", data}});
    CZipContainer zip;
    zip.Open(zipPath, CZipContainer::zipOpenReadOnly);
    {
        StopAt cb(-1);
        zip.SetCallback(&cb, cbExtract);
        ASSERT_TRUE(zip.ExtractEntry(0, dir / "all", true));
        EXPECT_EQ(4, cb.calls);  // 65536 x 3 + 3392
        EXPECT_EQ(200000u, cb.m_uTotalSoFar);
        EXPECT_EQ(std::vector<DWORD>{200000}, cb.totals);
    }
    {
        // Stopping on the first chunk throws 105 and leaves entry state 0.
        StopAt cb(1);  // an early chunk: unfinished
        zip.SetCallback(&cb, cbExtract);
        EXPECT_EQ(105, ZipErrorOf([&] { zip.ExtractEntry(0, dir / "early", true); }));
        EXPECT_EQ(0, zip.GetEntryState());
    }
    {
        // Stopping on the last of the four chunks throws 106 instead, because the file is already
        // complete.
        StopAt cb(4);  // the last chunk: the file is whole
        zip.SetCallback(&cb, cbExtract);
        EXPECT_EQ(106, ZipErrorOf([&] { zip.ExtractEntry(0, dir / "last", true); }));
        EXPECT_EQ(data, ReadFileBytes(dir / "last\\big.txt"));
    }
    zip.Close();
    // A full chunk that was the last one (the size a multiple of the buffer) is whole too.
    std::string even = TextData(2 * 65536);
    zip.Open(BuildArchive(dir / "even.zip", {{"even.txt", even}}), CZipContainer::zipOpenReadOnly);
    StopAt cb(2);
    zip.SetCallback(&cb, cbExtract);
    EXPECT_EQ(106, ZipErrorOf([&] { zip.ExtractEntry(0, dir / "even", true); }));
    EXPECT_EQ(even, ReadFileBytes(dir / "even\\even.txt"));
    zip.Close();
}

TEST(ExtractEntry, AlteredCrcIsReportedAfterTheBytes) {
    ScratchDir dir;
    std::string data = TextData(5000);
    std::string zipPath = BuildArchive(dir / "a.zip", {{"t.txt", data}});
    std::string bytes = ReadFileBytes(zipPath);
    size_t cd = bytes.find(std::string("PK\x01\x02", 4));
    // Offset 14 is the CRC in the first local header, and 16 past the central signature is the CRC
    // in the central record. Both are altered alike, so the headers still agree and only the data
    // check fails.
    bytes[14] ^= 0x55;       // local header CRC
    bytes[cd + 16] ^= 0x55;  // central record CRC
    WriteFileBytes(zipPath, bytes);
    CZipContainer zip;
    zip.Open(zipPath, CZipContainer::zipOpenReadOnly);
    std::string file;
    // 102 is raised only after the bytes are written, as the check of the output below confirms,
    // and the reported file is the archive.
    EXPECT_EQ(102, ZipErrorOf([&] { zip.ExtractEntry(0, dir / "out", true); }, &file));
    EXPECT_EQ(zipPath, file);
    // The exception left the archive in the middle of an entry, so it is closed with
    // closeAfterException.
    zip.Close(CZipContainer::closeAfterException);
    EXPECT_EQ(data, ReadFileBytes(dir / "out\\t.txt"));
}

TEST(ExtractEntry, UnknownMethodAndMismatchedLocalHeader) {
    ScratchDir dir;
    std::string zipPath = BuildArchive(dir / "a.zip", {{"t.txt", TextData(3000)}});
    std::string bytes = ReadFileBytes(zipPath);
    size_t cd = bytes.find(std::string("PK\x01\x02", 4));
    std::string method12 = bytes;
    // Offset 8 in the local header and offset 10 in the central record hold the compression
    // method; both are set to 12.
    method12[8] = 12;
    method12[cd + 10] = 12;
    WriteFileBytes(dir / "m12.zip", method12);
    std::string mismatch = bytes;
    // Offset 26 is the local name length, and 4 differs from the 5 characters of t.txt.
    mismatch[26] = 4;  // local name length differs from the central one
    WriteFileBytes(dir / "mismatch.zip", mismatch);
    for (const char* name : {"m12.zip", "mismatch.zip"}) {
        CZipContainer zip;
        zip.Open(dir / name, CZipContainer::zipOpenReadOnly);
        std::string file;
        // Both faults are found when the entry is opened and are reported as 101 with the
        // archive's name.
        EXPECT_EQ(101, ZipErrorOf([&] { zip.OpenEntry(0); }, &file)) << name;
        EXPECT_EQ(dir / name, file);
        zip.Close(CZipContainer::closeAfterException);
    }
}

TEST(ExtractEntry, BrokenDeflateStreamIsAZlibDataError) {
    ScratchDir dir;
    std::string zipPath = BuildArchive(dir / "a.zip", {{"t.txt", TextData(3000)}});
    std::string bytes = ReadFileBytes(zipPath);
    // 30 bytes of fixed local header plus the 5-byte name t.txt reach the first byte of deflate
    // data. There, 0xFF sets the final flag and block type 3.
    bytes[30 + 5] = static_cast<char>(0xFF);  // a final block of the reserved type 3
    WriteFileBytes(zipPath, bytes);
    CZipContainer zip;
    zip.Open(zipPath, CZipContainer::zipOpenReadOnly);
    std::string file;
    EXPECT_EQ(504, ZipErrorOf([&] { zip.ExtractEntry(0, dir / "out", true); }, &file));
    EXPECT_EQ(zipPath, file);
    zip.Close(CZipContainer::closeAfterException);
}

TEST(ExtractEntry, TargetThatCannotBeCreatedThrowsTheFileException) {
    ScratchDir dir;
    std::string zipPath = BuildArchive(dir / "a.zip", {{"t.txt", "x"}});
    ::CreateDirectoryA((dir / "out").c_str(), nullptr);
    ::CreateDirectoryA((dir / "out\\t.txt").c_str(), nullptr);  // a folder in the way
    CZipContainer zip;
    zip.Open(zipPath, CZipContainer::zipOpenReadOnly);
    try {
        // A folder named like the entry makes creating the output file fail. The failure comes out
        // as a CFileException carrying the output path, not as a CZipException.
        zip.ExtractEntry(0, dir / "out", true);
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(dir / "out\\t.txt", e->m_strFileName);
        e->Delete();
    }
    zip.Close(CZipContainer::closeAfterException);
}
