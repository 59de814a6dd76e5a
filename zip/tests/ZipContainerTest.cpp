// Writing archives and reading them back: entry kinds, data in front, smartness, progress
// callbacks and stopping, limits, passwords, archives inside archives.
#include "TestUtil.h"
#include "ZipBytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;

namespace {

// Records every call, answers "stop" at the call number given.
class RecordingCallback : public CZipProgressCallback {
public:
    // stopAt_ is the one OnProgress call, counting from 1, that answers false. The default of -1
    // is never reached, so the callback then stops nothing.
    explicit RecordingCallback(int stopAt = -1) : stopAt_(stopAt) {}
    // Start and SetTotal pass the call on to the base class before recording, so its own
    // bookkeeping still runs.
    void Start(const std::string& inZip, const std::string& external) override {
        CZipProgressCallback::Start(inZip, external);
        calls.push_back("Start " + inZip + "|" + external);
    }
    void SetTotal(DWORD total) override {
        CZipProgressCallback::SetTotal(total);
        calls.push_back("SetTotal " + std::to_string(total));
    }
    // Each call records the bytes reported and returns false, meaning stop, only on call number
    // stopAt_.
    bool OnProgress(int bytes) override {
        calls.push_back("Advance " + std::to_string(bytes));
        return ++progressCalls != stopAt_;
    }
    void Finish() override { calls.push_back("Finish"); }

    std::vector<std::string> calls;
    int progressCalls = 0;

private:
    int stopAt_;
};

// The size of a file that may be open elsewhere without read sharing.
DWORD SizeOf(const std::string& path) {
    // Reads the size from the file's attributes instead of opening it, which works while the
    // archive still holds it open. Only the low 32 bits are returned, and 0 if the lookup fails.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return data.nFileSizeLow;
}

std::string MemoryBytes(const CZipMemoryFile& f) {
    return std::string(reinterpret_cast<const char*>(f.Data()), f.GetLength());
}

}  // namespace

// Four entries: deflated at level 9, stored at level 0, a folder, and deflated at level 1. The
// missing source is refused with false rather than an exception and adds nothing, so the archive
// holds four.
TEST(CZipContainer, WritesAndReadsStoredDeflatedAndDirectoryEntries) {
    ScratchDir dir;
    std::string text = TextData(300000), random = RandomData(70000);
    WriteFileBytes(dir / "text.txt", text);
    WriteFileBytes(dir / "random.bin", random);
    ::CreateDirectoryA((dir / "sub").c_str(), nullptr);
    std::string path = dir / "out.zip";
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        EXPECT_TRUE(zip.AddEntry(dir / "text.txt", "docs/text.txt", 9));
        EXPECT_TRUE(zip.AddEntry(dir / "random.bin", "random.bin", 0));
        EXPECT_TRUE(zip.AddEntry(dir / "sub", "sub"));
        EXPECT_TRUE(zip.AddEntry(dir / "text.txt", "fast.txt", 1));
        EXPECT_FALSE(zip.AddEntry(dir / "missing.txt", "m"));
        zip.Close();
    }
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(4, zip.GetCount());
    CZipEntryHeader h;
    ASSERT_TRUE(zip.GetFileInfo(h, 0));
    // Forward slashes in entry names are stored as backslashes, and the folder entry gets a
    // trailing backslash.
    EXPECT_EQ("docs\\text.txt", h.m_szFileName);
    EXPECT_EQ(8, h.m_uMethod);
    EXPECT_EQ(2, h.m_uFlag);  // level 9
    EXPECT_EQ(20, h.m_uVersionNeeded);
    // The text must deflate to under a third of its 300000 bytes.
    EXPECT_LT(h.m_uComprSize, text.size() / 3);
    EXPECT_EQ(0x81B40020u, h.m_uExternalAttr);
    ASSERT_TRUE(zip.GetFileInfo(h, 1));
    EXPECT_EQ(0, h.m_uMethod);
    // For a stored entry, the compressed size equals the 70000 source bytes.
    EXPECT_EQ(random.size(), h.m_uComprSize);
    ASSERT_TRUE(zip.GetFileInfo(h, 2));
    EXPECT_EQ("sub\\", h.m_szFileName);
    EXPECT_TRUE(h.IsDirectory());
    EXPECT_EQ(10, h.m_uVersionNeeded);
    EXPECT_EQ(0, h.m_uMethod);
    ASSERT_TRUE(zip.GetFileInfo(h, 3));
    EXPECT_EQ(6, h.m_uFlag);  // level 1
    EXPECT_FALSE(zip.GetFileInfo(h, 4));
    // Entries are read back in chunks of 1000, the default 4096 and 65536 bytes; the folder entry
    // reads as empty.
    EXPECT_EQ(text, ReadWholeEntry(zip, 0, 1000));
    EXPECT_EQ(random, ReadWholeEntry(zip, 1));
    EXPECT_EQ("", ReadWholeEntry(zip, 2));
    EXPECT_EQ(text, ReadWholeEntry(zip, 3, 65536));
    zip.Close();
}

// Bytes written through the storage before the first entry are not treated as a prefix.
// GetBytesBefore is 0, and the entry offset counts from the file's start: 12345 here, where the
// local header's signature begins.
TEST(CZipContainer, RawImageInFrontCountsOffsetsFromTheFileStart) {
    ScratchDir dir;
    std::string path = dir / "run.exe";
    std::string image = RandomData(12345);
    CZipMemoryFile ini;
    ini.Write("[Settings]\r\n", 12);
    ini.SeekToBegin();
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        zip.GetStorage().Write(image.data(), static_cast<DWORD>(image.size()), false);
        ASSERT_TRUE(zip.AddEntryFromFile(ini, "ini.ini"));
        zip.Close();
    }
    std::string bytes = ReadFileBytes(path);
    EXPECT_EQ(image, bytes.substr(0, image.size()));
    EXPECT_EQ(std::string("PK\x03\x04", 4), bytes.substr(image.size(), 4));
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    EXPECT_EQ(0u, zip.GetBytesBefore());
    CZipEntryHeader h;
    zip.GetFileInfo(h, 0);
    EXPECT_EQ(image.size(), h.m_uOffset);
    EXPECT_EQ("[Settings]\r\n", ReadWholeEntry(zip, 0));
    zip.Close();
}

// Method 0 is stored, 8 deflated. With smartness 7, 3 bytes and empty input are stored while 5
// bytes are deflated; smartness 0 deflates even 3 bytes. Random data stays deflated at 7 but is
// stored at 15, while text still deflates at 15.
TEST(CZipContainer, SmartnessStoresSmallFilesAndWhatDoesNotCompress) {
    struct {
        std::string data;
        int smartness;
        WORD method;
    } cases[] = {
        {"abc", 7, 0},
        {"abcde", 7, 8},
        {"", 7, 0},
        {"abc", 0, 8},
        {RandomData(100000), 7, 8},
        {RandomData(100000), 15, 0},
        {TextData(100000), 15, 8},
    };
    for (const auto& c : cases) {
        CZipMemoryFile archive, src;
        if (!c.data.empty()) src.Write(c.data.data(), static_cast<UINT>(c.data.size()));
        src.SeekToBegin();
        CZipContainer zip;
        zip.OpenOnFile(archive, CZipContainer::zipCreate);
        RecordingCallback cb;
        // The callback is registered only for cbAddStore, so it hears nothing unless the stored
        // second pass runs.
        zip.SetCallback(&cb, cbAddStore);
        ASSERT_TRUE(zip.AddEntryFromFile(src, "f", -1, c.smartness));
        ASSERT_EQ(1, zip.GetCount());
        CZipEntryHeader h;
        zip.GetFileInfo(h, 0);
        EXPECT_EQ(c.method, h.m_uMethod) << c.data.size() << " " << c.smartness;
        EXPECT_EQ(c.data, ReadWholeEntry(zip, 0));
        // The second, stored pass reports under key 4.
        EXPECT_EQ(c.smartness == 15 && c.method == 0 && c.data.size() > 5, !cb.calls.empty());
        zip.Close();
    }
}

TEST(CZipContainer, AddProgressAndStopping) {
    ScratchDir dir;
    std::string data = TextData(200000);
    WriteFileBytes(dir / "big.txt", data);
    std::string path = dir / "a.zip";

    // Normal run: Start, SetTotal, one Advance per chunk, Finish.
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        RecordingCallback cb;
        zip.SetCallback(&cb, cbAdd);
        ASSERT_TRUE(zip.AddEntry(dir / "big.txt", "big.txt"));
        // The 200000 bytes are read in chunks of 65536: three full chunks make 196608, leaving
        // 3392 for the fourth.
        EXPECT_THAT(cb.calls, ElementsAre("Start big.txt|" + dir / "big.txt", "SetTotal 200000", "Advance 65536",
                                          "Advance 65536", "Advance 65536", "Advance 3392", "Finish"));
        zip.Close();
    }
    // Stopped on the first chunk: 106, and no trace of the entry.
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        ASSERT_TRUE(zip.AddEntry(dir / "big.txt", "first.txt", 0));
        // The first entry is stored at level 0, so its size in the file is known exactly. The
        // callback is set after it, so only the second entry is stopped, on its first chunk.
        RecordingCallback cb(1);
        zip.SetCallback(&cb, cbAdd);
        std::string file;
        // Error 106 carries the archive's path, and the stopped entry is not counted.
        EXPECT_EQ(106, ZipErrorOf([&] { zip.AddEntry(dir / "big.txt", "second.txt"); }, &file));
        EXPECT_EQ(path, file);
        EXPECT_EQ(1, zip.GetCount());
        zip.SetCallback(nullptr, cbAll);
        zip.Close();
        CZipContainer back;
        back.Open(path, CZipContainer::zipOpenReadOnly);
        ASSERT_EQ(1, back.GetCount());
        EXPECT_EQ(data, ReadWholeEntry(back, 0));
        // The size check adds up to 200116 bytes: a 30-byte local header, the 9-byte name
        // first.txt, the stored data, a 46-byte directory record with the name again, and the
        // 22-byte end record. Nothing of second.txt remains.
        back.Close();
        // Nothing of the stopped entry is left between the first entry and the directory.
        EXPECT_EQ(ReadFileBytes(path).size(), 30 + 9 + data.size() + 46 + 9 + 22);
    }
    // Stopped on the last chunk: the entry is complete, 106 all the same.
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        // Call 4 is the 3392-byte last chunk. The entry is already whole when the stop comes, so
        // it is kept, though 106 is still thrown.
        RecordingCallback cb(4);
        zip.SetCallback(&cb, cbAdd);
        EXPECT_EQ(106, ZipErrorOf([&] { zip.AddEntry(dir / "big.txt", "b.txt"); }));
        EXPECT_EQ(1, zip.GetCount());
        EXPECT_EQ(data, ReadWholeEntry(zip, 0));
        zip.Close();
    }
    // Stopped on a full chunk that was the last one (the size a multiple of the buffer): the
    // entry is complete and kept.
    {
        // 131072 bytes fill exactly two chunks, so call 2 delivers the last data even though no
        // short read has marked the end yet.
        std::string even = TextData(2 * 65536);
        WriteFileBytes(dir / "even.txt", even);
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        RecordingCallback cb(2);
        zip.SetCallback(&cb, cbAdd);
        EXPECT_EQ(106, ZipErrorOf([&] { zip.AddEntry(dir / "even.txt", "even.txt"); }));
        ASSERT_EQ(1, zip.GetCount());
        EXPECT_EQ(even, ReadWholeEntry(zip, 0));
        zip.Close();
    }
}

TEST(CZipContainer, DirectoryWritingReportsAndCanBeStopped) {
    ScratchDir dir;
    std::string path = dir / "many.zip";
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipCreate);
    CZipMemoryFile empty;
    // 600 empty entries give the directory 600 records to report on while Flush writes it.
    for (int i = 0; i < 600; ++i) ASSERT_TRUE(zip.AddEntryFromFile(empty, "e" + std::to_string(i)));
    RecordingCallback cb;
    zip.SetCallback(&cb, cbSave);
    EXPECT_EQ(0, zip.Flush());
    // Save reports carry no names, hence the empty Start; Flush returns 0 when it completes.
    EXPECT_THAT(cb.calls, ElementsAre("Start |", "SetTotal 600", "Advance 256", "Advance 256", "Advance 256", "Finish"));

    // Stopped: the file is cut back where the directory began, and 106 says it is safe.
    ASSERT_TRUE(zip.AddEntryFromFile(empty, "last"));
    // Stops on the second report. The directory offset is read after the throw, and closing after
    // the exception must leave the file ending exactly there.
    RecordingCallback stop(2);
    zip.SetCallback(&stop, cbSave);
    EXPECT_EQ(106, ZipErrorOf([&] { zip.Flush(); }));
    DWORD directoryOffset = zip.GetCentralDirectory().m_info.offset;
    zip.Close(CZipContainer::closeAfterException);
    DWORD size = 0;
    ZipPlatform::GetFileSize(path, size);
    EXPECT_EQ(directoryOffset, size);
}

TEST(CZipContainer, LimitsOfNamesAndEntries) {
    CZipMemoryFile archive, empty;
    CZipContainer zip;
    zip.OpenOnFile(archive, CZipContainer::zipCreate);
    // A name of 65536 characters is refused with 109; the object is then closed in the
    // after-exception mode.
    EXPECT_EQ(109, ZipErrorOf([&] { zip.AddEntryFromFile(empty, std::string(65536, 'n')); }));
    zip.Close(CZipContainer::closeAfterException);

    CZipMemoryFile archive2;
    CZipContainer many;
    many.OpenOnFile(archive2, CZipContainer::zipCreate);
    // 65535 entries fill the archive and the next one is refused with false; entries with empty
    // names are given numbered names.
    for (int i = 0; i < 65535; ++i) ASSERT_TRUE(many.AddEntryFromFile(empty, "", 0, 0, 16)) << i;
    EXPECT_FALSE(many.AddEntryFromFile(empty, "one too many", 0, 0, 16));
    CZipEntryHeader h;
    many.GetFileInfo(h, 12);
    EXPECT_EQ("file12", h.m_szFileName);  // empty names are numbered
    many.Close();
    CZipContainer back;
    back.OpenOnFile(archive2, CZipContainer::zipOpenReadOnly);
    EXPECT_EQ(65535, back.GetCount());
    back.Close();
}

TEST(CZipContainer, RefusalsAreFalseOrZero) {
    // Calls on an object with no archive open return false, 0 or an empty string rather than
    // throwing.
    CZipContainer closed;
    char buf[4];
    EXPECT_FALSE(closed.OpenEntry(0));
    EXPECT_EQ(0u, closed.ReadEntry(buf, 4));
    EXPECT_EQ(0, closed.CloseFile());
    EXPECT_FALSE(closed.SetRootPath("x"));
    EXPECT_FALSE(closed.SetSystemCompatibility(3));
    EXPECT_EQ("", closed.Close());

    CZipMemoryFile archive, src;
    src.Write("0123456789", 10);
    src.SeekToBegin();
    CZipContainer zip;
    zip.OpenOnFile(archive, CZipContainer::zipCreate);
    ASSERT_TRUE(zip.AddEntryFromFile(src, "ten", 0));
    EXPECT_FALSE(zip.OpenEntry(1));
    EXPECT_FALSE(zip.SetSystemCompatibility(4));
    // A password with a byte above 127 is refused.
    EXPECT_FALSE(zip.SetPassword("caf\xE9"));
    ASSERT_TRUE(zip.OpenEntry(0));
    // While an entry is open, opening another, changing the password and adding are all refused,
    // and a null buffer or a zero size reads nothing.
    EXPECT_FALSE(zip.OpenEntry(0));  // one entry at a time
    EXPECT_FALSE(zip.SetPassword("x"));
    EXPECT_FALSE(zip.AddEntryFromFile(src, "no"));
    EXPECT_EQ(0u, zip.ReadEntry(nullptr, 4));
    EXPECT_EQ(0u, zip.ReadEntry(buf, 0));
    // A stored entry of 10 bytes read 4 at a time: 4, 4, 2, 0.
    EXPECT_EQ(4u, zip.ReadEntry(buf, 4));
    EXPECT_EQ(4u, zip.ReadEntry(buf, 4));
    EXPECT_EQ(2u, zip.ReadEntry(buf, 4));
    EXPECT_EQ(0u, zip.ReadEntry(buf, 4));
    // 1 means the whole entry was read and its CRC matched.
    EXPECT_EQ(1, zip.CloseFile());
    // Only 3 of 10 bytes read: -1, no CRC check.
    ASSERT_TRUE(zip.OpenEntry(0));
    EXPECT_EQ(3u, zip.ReadEntry(buf, 3));
    EXPECT_EQ(-1, zip.CloseFile());
    zip.Close();
}

TEST(CZipContainer, PasswordProtectedEntries) {
    CZipMemoryFile archive, src;
    std::string data = TextData(50000);
    src.Write(data.data(), static_cast<UINT>(data.size()));
    src.SeekToBegin();
    CZipContainer zip;
    zip.OpenOnFile(archive, CZipContainer::zipCreate);
    ASSERT_TRUE(zip.SetPassword("secret"));
    ASSERT_TRUE(zip.AddEntryFromFile(src, "locked.txt"));
    CZipMemoryFile none;
    ASSERT_TRUE(zip.AddEntryFromFile(none, "empty.txt"));  // smartness 2: empty files go without
    zip.Close();

    CZipContainer back;
    back.OpenOnFile(archive, CZipContainer::zipOpenReadOnly);
    CZipEntryHeader h;
    back.GetFileInfo(h, 0);
    // Bits 0 and 3 of the flag are both set on the locked entry; the empty entry goes without
    // encryption, with bit 0 clear.
    EXPECT_EQ(9, h.m_uFlag & 9);
    back.GetFileInfo(h, 1);
    EXPECT_EQ(0, h.m_uFlag & 1);
    std::string file;
    // With no password set, opening the encrypted entry throws 110 carrying the archive's path.
    EXPECT_EQ(110, ZipErrorOf([&] { back.OpenEntry(0); }, &file));
    // One check byte guards the password, and the encryption header is random: about one
    // wrong password in 256 passes the check, and the entry's data fail instead (inflation or
    // CRC). Hundreds of wrong passwords meet both ways; none ever gives the text.
    int refused = 0;
    // reading stays true only when the throw came after OpenEntry succeeded, and CloseFile with
    // true then drops the half-read entry before the next try. With one check byte, about 1 in 256
    // wrong passwords pass, so about 598 of the 600 should be refused with 110, well above 500.
    for (int i = 0; i < 600; ++i) {
        back.SetPassword("wrong" + std::to_string(i));
        std::string got;
        bool reading = false;
        const int code = ZipErrorOf([&] {
            back.OpenEntry(0);
            reading = true;
            std::vector<char> buf(4096);
            for (DWORD n; (n = back.ReadEntry(buf.data(), 4096)) > 0;) got.append(buf.data(), n);
            reading = false;
            back.CloseFile();
        });
        if (reading) back.CloseFile(nullptr, true);
        EXPECT_NE(0, code) << "wrong" << i;
        EXPECT_NE(data, got) << "wrong" << i;
        if (code == 110) ++refused;
    }
    EXPECT_GT(refused, 500);  // mostly at the check byte
    back.SetPassword("secret");
    EXPECT_EQ(data, ReadWholeEntry(back, 0));
    back.Close();
}

TEST(CZipContainer, NestedArchiveBuiltInMemory) {
    ScratchDir dir;
    CZipMemoryFile inner(1024);
    CZipContainer innerZip;
    // The inner archive is flushed, not closed, so its memory file holds a complete archive while
    // innerZip stays open. It is rewound so the outer add reads it from the start, and it is
    // closed only after the outer archive.
    innerZip.OpenOnFile(inner, CZipContainer::zipCreate);
    CZipMemoryFile ini, crc;
    ini.Write("[Settings]\r\nTitle=App\r\n", 23);
    crc.Write("x.asp 1234\r\n", 12);
    ini.SeekToBegin();
    crc.SeekToBegin();
    ASSERT_TRUE(innerZip.AddEntryFromFile(ini, "App.ini"));
    ASSERT_TRUE(innerZip.AddEntryFromFile(crc, "crc"));
    EXPECT_EQ(0, innerZip.Flush());
    inner.SeekToBegin();

    std::string path = dir / "package.zip";
    CZipContainer outer;
    outer.Open(path, CZipContainer::zipCreate);
    ASSERT_TRUE(outer.AddEntryFromFile(inner, ".rti"));
    outer.Close();
    innerZip.Close();

    CZipContainer back;
    back.Open(path, CZipContainer::zipOpenReadOnly);
    CZipMemoryFile extracted(1024);
    ASSERT_TRUE(back.OpenEntry(0));
    char buf[1000];
    DWORD n;
    while ((n = back.ReadEntry(buf, sizeof(buf))) > 0) extracted.Write(buf, n);
    // Passing the memory file to CloseFile keeps it open with its data, so it can be compared and
    // then opened as an archive.
    EXPECT_EQ(1, back.CloseFile(extracted));  // a memory file is left open with its data
    back.Close();
    EXPECT_EQ(MemoryBytes(inner), MemoryBytes(extracted));

    CZipContainer nested;
    nested.OpenOnFile(extracted, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(2, nested.GetCount());
    EXPECT_EQ("[Settings]\r\nTitle=App\r\n", ReadWholeEntry(nested, 0));
    EXPECT_EQ("x.asp 1234\r\n", ReadWholeEntry(nested, 1));
    nested.Close();
}

TEST(CZipContainer, ExistingArchiveGrowsAndKeepsItsComment) {
    ScratchDir dir;
    WriteFileBytes(dir / "a.txt", "alpha");
    WriteFileBytes(dir / "b.txt", "bravo!");
    std::string path = dir / "grow.zip";
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        ASSERT_TRUE(zip.AddEntry(dir / "a.txt"));
        zip.Close();
    }
    {
        CZipContainer zip;
        // zipOpen adds to the existing archive. With the root path set, the entry takes the name
        // b.txt, relative to that root.
        zip.Open(path, CZipContainer::zipOpen);
        ASSERT_TRUE(zip.SetRootPath(dir.path() + "\\"));
        ASSERT_TRUE(zip.AddEntry(dir / "b.txt"));  // relative to the root path
        EXPECT_EQ(0, zip.Flush());
        ASSERT_TRUE(zip.AddEntry(dir / "a.txt", "again.txt"));  // after a flush, too
        // Closed with true as the second argument, the archive file takes the latest entry's time.
        // The check allows 2 seconds, the resolution of the DOS times that zip entries hold.
        zip.Close(CZipContainer::closeNormal, true);
    }
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(3, zip.GetCount());
    CZipEntryHeader h;
    zip.GetFileInfo(h, 1);
    EXPECT_EQ("b.txt", h.m_szFileName);
    EXPECT_EQ("bravo!", ReadWholeEntry(zip, 1));
    EXPECT_EQ("alpha", ReadWholeEntry(zip, 2));
    zip.Close();
    time_t archiveTime = 0, fileTime = 0;
    ZipPlatform::GetFileModTime(path, archiveTime);
    ZipPlatform::GetFileModTime(dir / "b.txt", fileTime);
    EXPECT_LE(std::abs(static_cast<long long>(archiveTime - fileTime)), 2);  // the latest entry's time
}

TEST(CZipContainer, CloseAfterExceptionWritesNothingMore) {
    ScratchDir dir;
    std::string path = dir / "broken.zip";
    std::string data = TextData(100000);
    WriteFileBytes(dir / "t.txt", data);
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipCreate);
    ASSERT_TRUE(zip.AddEntry(dir / "t.txt"));
    // Storage Flush pushes the buffered bytes to disk. Closing after an exception must add
    // nothing, and with no directory written the file then fails to open with 116.
    zip.GetStorage().Flush();
    DWORD flushed = SizeOf(path);
    EXPECT_GT(flushed, 0u);
    zip.Close(CZipContainer::closeAfterException);
    EXPECT_EQ(flushed, SizeOf(path));
    EXPECT_EQ(116, ZipErrorOf([&] {
                  CZipContainer again;
                  again.Open(path, CZipContainer::zipOpenReadOnly);
              }));
}

// A file opened for writing whose directory cannot be read is left exactly as it was, whatever
// mode the caller closes with (a normal Close once appended an empty directory to it).
TEST(CZipContainer, AFailedOpenLeavesTheFileAsItWas) {
    ScratchDir dir;
    std::string text = "just some text, not an archive\r\n";
    std::string damaged;
    {
        CZipMemoryFile archive, src;
        src.Write("payload", 7);
        src.SeekToBegin();
        CZipContainer zip;
        zip.OpenOnFile(archive, CZipContainer::zipCreate);
        ASSERT_TRUE(zip.AddEntryFromFile(src, "a.txt"));
        zip.Close();
        damaged = MemoryBytes(archive);
        // Breaks the fourth byte of the central directory signature, so the open fails with 101,
        // while plain text fails with 116.
        damaged[damaged.find(std::string("PK\x01\x02", 4)) + 3] = 9;
    }
    const struct {
        const char* name;
        const std::string& bytes;
        int code;
    } files[] = {{"text.txt", text, 116}, {"damaged.zip", damaged, 101}};
    for (const auto& f : files) {
        // Each close mode must leave the file byte for byte as written, and the object must then
        // create a new archive. An archive with no entries starts straight with the end record's
        // signature.
        for (int mode : {CZipContainer::closeNormal, CZipContainer::closeAfterException,
                         CZipContainer::closeWriteAfterException}) {
            SCOPED_TRACE(std::string(f.name) + " closed in mode " + std::to_string(mode));
            WriteFileBytes(dir / f.name, f.bytes);
            CZipContainer zip;
            std::string file;
            EXPECT_EQ(f.code, ZipErrorOf([&] { zip.Open(dir / f.name, CZipContainer::zipOpen); }, &file));
            EXPECT_EQ(dir / f.name, file);
            EXPECT_TRUE(zip.IsClosed());
            zip.Close(mode);
            EXPECT_EQ(f.bytes, ReadFileBytes(dir / f.name));
            // The object is free for the next archive.
            zip.Open(dir / "fresh.zip", CZipContainer::zipCreate);
            zip.Close();
            EXPECT_EQ(0u, ReadFileBytes(dir / "fresh.zip").find(std::string("PK\x05\x06", 4)));
        }
    }
}

TEST(CZipContainer, CopiesACompressedEntryFromAnotherArchive) {
    CZipMemoryFile a, b, src;
    std::string data = TextData(90000);
    src.Write(data.data(), static_cast<UINT>(data.size()));
    src.SeekToBegin();
    CZipContainer from;
    from.OpenOnFile(a, CZipContainer::zipCreate);
    ASSERT_TRUE(from.AddEntryFromFile(src, "t.txt"));
    from.Flush();
    CZipContainer to;
    to.OpenOnFile(b, CZipContainer::zipCreate);
    RecordingCallback cb;
    to.SetCallback(&cb, cbAddTmp);
    ASSERT_TRUE(to.GetFromArchive(from, 0));
    // The copy is reported to cbAddTmp with the entry's name and an empty external path.
    EXPECT_EQ("Start t.txt|", cb.calls.front());
    EXPECT_EQ(data, ReadWholeEntry(to, 0));
    to.Close();
    from.Close();
}

namespace {

// The raw deflate stream a new zlib stream makes of data: what every entry held while each had
// a stream of its own.
std::string FreshDeflate(const std::string& data, int level) {
    // The output is sized from deflateBound plus 64, so a single Z_FINISH call must end the
    // stream, and the result is cut to total_out. Level -1 is zlib's default.
    z_stream s = {};
    EXPECT_EQ(Z_OK, deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// The compressed bytes of entry index as they stand in the archive's file.
std::string StoredBytes(const std::string& archive, const CZipContainer& zip, WORD index) {
    // The local header sits at the bytes before plus the entry's offset. Its name and extra-field
    // lengths are at bytes 26 and 28, and the data start after the 30 fixed bytes and both fields,
    // running for the compressed size.
    const CZipEntryHeader& h = *zip.GetCentralDirectory()[index];
    size_t local = zip.GetBytesBefore() + h.m_uOffset;
    size_t nameLength = ZipBytes::Get16(reinterpret_cast<const BYTE*>(archive.data()) + local + 26);
    size_t extraLength = ZipBytes::Get16(reinterpret_cast<const BYTE*>(archive.data()) + local + 28);
    return archive.substr(local + 30 + nameLength + extraLength, h.m_uComprSize);
}

}  // namespace

// Entries share one deflate stream and keep their buffers from one to the next; each entry's
// bytes must still be exactly those of a stream of its own: after a large entry a small one
// (the window holds the large one's bytes), levels changing between entries, entries of
// similar content in a row, files and memory sources.
TEST(CZipContainer, EntriesAreByteForByteWhatAStreamOfTheirOwnMakes) {
    ScratchDir dir;
    struct Entry {
        std::string data;
        int level;
        bool fromFile;
    };
    // Smartness 0 is passed for every entry, which keeps even the random one deflated (the
    // smartness test shows 0 deflating 3 bytes), so each can be compared with a fresh stream. The
    // 65536- and 65537-byte pair sits on either side of the 65536-byte chunk the add progress test
    // reads in.
    std::vector<Entry> entries = {
        {TextData(300000, 3), -1, true}, {TextData(700, 3), -1, true},  {TextData(700, 3), -1, false},
        {TextData(5000, 4), 1, true},    {TextData(5000, 4), 9, true},  {std::string(4000, 'a'), 6, false},
        {RandomData(3000, 5), -1, true}, {TextData(120000, 6), 2, true}, {std::string("abcabcabcabc"), -1, true},
        {TextData(64 * 1024, 7), -1, false}, {TextData(64 * 1024 + 1, 7), -1, true}, {TextData(258, 8), 1, false},
    };
    std::string path = dir / "shared.zip";
    {
        CZipContainer zip;
        zip.Open(path, CZipContainer::zipCreate);
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string name = "e" + std::to_string(i);
            if (entries[i].fromFile) {
                WriteFileBytes(dir / name, entries[i].data);
                ASSERT_TRUE(zip.AddEntry(dir / name, name, entries[i].level, 0, 4096 + 1000 * i));
            } else {
                CZipMemoryFile source(1024);
                source.Write(entries[i].data.data(), static_cast<UINT>(entries[i].data.size()));
                source.SeekToBegin();
                ASSERT_TRUE(zip.AddEntryFromFile(source, name, entries[i].level, 0));
            }
        }
        zip.Close();
    }
    std::string archive = ReadFileBytes(path);
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(entries.size(), zip.GetCount());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        // EXPECT_TRUE on the comparison reports a mismatch without printing both binary streams.
        EXPECT_TRUE(StoredBytes(archive, zip, static_cast<WORD>(i)) == FreshDeflate(entries[i].data, entries[i].level));
        EXPECT_EQ(entries[i].data, ReadWholeEntry(zip, static_cast<WORD>(i)));
    }
    zip.Close();
}
