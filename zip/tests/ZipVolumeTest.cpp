// Archives across fixed-size volumes: the marker, splitting, one-piece records, the limit of
// volumes, turning a small one into an ordinary archive, and reading volumes back.
#include "TestUtil.h"
#include "ZipBytes.h"

#include <gtest/gtest.h>

namespace {

// A progress callback that refuses its call-th call and accepts every other.
class Refuse : public CZipProgressCallback {
public:
    explicit Refuse(int call) : call_(call) {}
    // Counts each call; with call 1 the first call already returns false.
    bool OnProgress(int) override { return ++calls != call_; }
    int calls = 0;

private:
    int call_;
};

// A span callback that accepts every call.
class DiskFunctor : public CZipFunctor {
public:
    bool OnProgress(int) override { return true; }
};

}  // namespace

TEST(Volumes, DataSplitAcrossFixedSizeVolumesReadsBack) {
    ScratchDir dir;
    std::string a = RandomData(150000, 3), b = TextData(5000), c = RandomData(60000, 4);
    WriteFileBytes(dir / "a.bin", a);
    WriteFileBytes(dir / "b.txt", b);
    WriteFileBytes(dir / "c.bin", c);
    std::string path = dir / "span.zip";
    CZipContainer zip;
    // Volumes are 100000 bytes; all volumes but the last are numbered .000, .001 and so on, and
    // the last keeps the .zip name.
    zip.Open(path, CZipContainer::zipCreateSpan, 100000);
    ASSERT_TRUE(zip.AddEntry(dir / "a.bin", "a.bin", 0, 0));
    ASSERT_TRUE(zip.AddEntry(dir / "b.txt", "b.txt", -1, 0));
    ASSERT_TRUE(zip.AddEntry(dir / "c.bin", "c.bin", -1, 15));  // compression checked through a temporary
    EXPECT_FALSE(zip.OpenEntry(0));  // a new multi-volume archive is only written
    zip.Close();

    std::string v0 = ReadFileBytes(dir / "span.000");
    EXPECT_EQ(100000u, v0.size());
    // The first volume starts with the 4-byte split marker and then the first local header.
    EXPECT_EQ(std::string("PK\x07\x08PK\x03\x04", 8), v0.substr(0, 8));
    EXPECT_EQ(100000u, ReadFileBytes(dir / "span.001").size());
    EXPECT_TRUE(FileExistsAt(dir / "span.zip"));
    // Data of about 215000 bytes fills two full volumes and ends in span.zip, so there is no third
    // numbered volume.
    EXPECT_FALSE(FileExistsAt(dir / "span.002"));

    CZipContainer back;
    back.Open(path, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(3, back.GetCount());
    CZipEntryHeader h;
    back.GetFileInfo(h, 0);
    // Entries written into volumes carry bit 3, with their values in a data descriptor.
    EXPECT_EQ(8, h.m_uFlag & 8);
    back.GetFileInfo(h, 2);
    EXPECT_EQ(0, h.m_uMethod);  // random data: stored after the check
    // c.bin begins in the second volume.
    EXPECT_EQ(1, h.m_uDiskStart);
    EXPECT_EQ(a, ReadWholeEntry(back, 0));
    EXPECT_EQ(b, ReadWholeEntry(back, 1));
    EXPECT_EQ(c, ReadWholeEntry(back, 2));
    EXPECT_FALSE(back.AddEntry(dir / "b.txt", "more"));  // and an existing one only read
    EXPECT_EQ(-1, back.Flush());
    ASSERT_TRUE(back.ExtractEntry(0, dir / "out", true));
    EXPECT_EQ(a, ReadFileBytes(dir / "out\\a.bin"));
    back.Close();
}

TEST(Volumes, ALocalHeaderThatDoesNotFitStartsTheNextVolume) {
    ScratchDir dir;
    std::string path = dir / "fit.zip";
    // The marker (4), one header (30 + 5) and 961 bytes of data leave 20 bytes of the first volume.
    CZipMemoryFile first;
    // 925 bytes: with the 4-byte marker, the 35-byte header and a 16-byte descriptor the first
    // volume holds 980 bytes, so 2.bin's 35-byte header does not fit in the 20 left and starts
    // volume 1 at offset 0.
    std::string data(1000 - 4 - 35 - 20 - 16, 'x');
    first.Write(data.data(), static_cast<UINT>(data.size()));
    first.SeekToBegin();
    CZipMemoryFile second;
    second.Write("yy", 2);
    second.SeekToBegin();
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipCreateSpan, 1000);
    ASSERT_TRUE(zip.AddEntryFromFile(first, "1.bin", 0, 0));
    ASSERT_TRUE(zip.AddEntryFromFile(second, "2.bin", 0, 0));
    CZipEntryHeader h;
    zip.GetFileInfo(h, 1);
    EXPECT_EQ(1, h.m_uDiskStart);
    EXPECT_EQ(0u, h.m_uOffset);
    zip.Close();
    EXPECT_EQ(980u, ReadFileBytes(dir / "fit.000").size());
    CZipContainer back;
    back.Open(path, CZipContainer::zipOpenReadOnly);
    EXPECT_EQ("yy", ReadWholeEntry(back, 1));
    back.Close();
}

TEST(Volumes, ASmallArchiveBecomesAnOrdinaryOne) {
    ScratchDir dir;
    std::string text = TextData(300000), random = RandomData(300000);
    WriteFileBytes(dir / "t.txt", text);
    WriteFileBytes(dir / "r.bin", random);
    ::CreateDirectoryA((dir / "d").c_str(), nullptr);
    for (int variant = 0; variant < 2; ++variant) {
        // Small enough to stay in the write buffer, and large enough to need the file mapping.
        std::string path = dir / ("one" + std::to_string(variant) + ".zip");
        CZipContainer zip;
        // A 1 MiB volume limit holds the whole archive, so Close turns it into a single ordinary
        // file.
        zip.Open(path, CZipContainer::zipCreateSpan, 1 << 20);
        ASSERT_TRUE(zip.AddEntry(dir / "t.txt", "t.txt", -1, 0));
        ASSERT_TRUE(zip.AddEntry(dir / "d", "d", -1, 0));
        if (variant) {
            ASSERT_TRUE(zip.AddEntry(dir / "r.bin", "r.bin", 0, 0));
        }
        zip.Close();
        // No numbered volume was left behind.
        EXPECT_FALSE(FileExistsAt(dir / ("one" + std::to_string(variant) + ".000")));
        std::string bytes = ReadFileBytes(path);
        EXPECT_EQ(std::string("PK\x03\x04", 4), bytes.substr(0, 4));
        // Neither the split marker nor any descriptor signature remains.
        EXPECT_EQ(std::string::npos, bytes.find(std::string("PK\x07\x08", 4)));
        CZipContainer back;
        back.Open(path, CZipContainer::zipOpen);  // an ordinary archive: read-write
        ASSERT_EQ(variant ? 3 : 2, back.GetCount());
        for (WORD i = 0; i < back.GetCount(); ++i) {
            CZipEntryHeader h;
            back.GetFileInfo(h, i);
            // The descriptor bit is cleared in each converted entry.
            EXPECT_EQ(0, h.m_uFlag & 8) << i;
            EXPECT_EQ(0, h.m_uDiskStart);
        }
        EXPECT_EQ(text, ReadWholeEntry(back, 0));
        if (variant) {
            EXPECT_EQ(random, ReadWholeEntry(back, 2));
        }
        // Adding succeeds here, unlike in an archive left as volumes.
        ASSERT_TRUE(back.AddEntry(dir / "t.txt", "again.txt", -1, 0));
        back.Close();
    }
}

TEST(Volumes, FlushFinishesAndReopensANewMultiVolumeArchive) {
    ScratchDir dir;
    std::string data = RandomData(25000);
    WriteFileBytes(dir / "r.bin", data);
    std::string path = dir / "f.zip";
    CZipContainer zip;
    zip.Open(path, CZipContainer::zipCreateSpan, 10000);
    ASSERT_TRUE(zip.AddEntry(dir / "r.bin", "r.bin", 0, 0));
    // Flush finishes the volumes and opens the archive again for reading.
    zip.Flush();
    // 25000 stored bytes in 10000-byte volumes make .000, .001 and the .zip; index 2 is the last
    // of them.
    EXPECT_EQ(2, zip.GetCentralDirectory().m_info.thisVolume);  // reopened: .000, .001 and .zip
    // The entry reads back after Flush, while a multi-volume archive that is still being written
    // refuses OpenEntry.
    EXPECT_EQ(data, ReadWholeEntry(zip, 0));
    zip.Close();
}

TEST(Volumes, LimitsAndRequirements) {
    ScratchDir dir;
    {
        // Volumes of 40 bytes: every entry needs a volume or two; the 1000th is refused.
        CZipContainer zip;
        zip.Open(dir / "many.zip", CZipContainer::zipCreateSpan, 40);
        CZipMemoryFile empty;
        std::string file;
        int code = ZipErrorOf(
            [&] {
                for (int i = 0; i < 2000; ++i) zip.AddEntryFromFile(empty, "e", 0, 0);
            },
            &file);
        // Error 108 is raised while a new volume is needed, and the file it names is many.998, the
        // last volume created.
        EXPECT_EQ(108, code);
        EXPECT_EQ(dir / "many.998", file);
        EXPECT_TRUE(FileExistsAt(dir / "many.998"));
        zip.Close(CZipContainer::closeAfterException);
    }
    {
        CZipContainer zip;
        std::string file;
        // A volume size of 0 without a span callback gives 103 naming the archive; with a callback
        // set it gives 107.
        EXPECT_EQ(103, ZipErrorOf([&] { zip.Open(dir / "r.zip", CZipContainer::zipCreateSpan, 0); }, &file));
        EXPECT_EQ(dir / "r.zip", file);
        zip.Close(CZipContainer::closeAfterException);
        DiskFunctor disk;
        zip.SetSpanCallback(&disk);
        EXPECT_EQ(107, ZipErrorOf([&] { zip.Open(dir / "r.zip", CZipContainer::zipCreateSpan, 0); }));
        zip.Close(CZipContainer::closeAfterException);
    }
}

TEST(Volumes, StoppingAnAddInAMultiVolumeArchiveLeavesItUnfinished) {
    ScratchDir dir;
    WriteFileBytes(dir / "big.bin", RandomData(200000));
    CZipContainer zip;
    zip.Open(dir / "s.zip", CZipContainer::zipCreateSpan, 100000);
    // Refusing the first progress call stops the add with error 105.
    Refuse cb(1);
    zip.SetCallback(&cb, cbAdd);
    EXPECT_EQ(105, ZipErrorOf([&] { zip.AddEntry(dir / "big.bin", "big.bin", 0, 0); }));
    EXPECT_EQ(1, zip.GetEntryState());
    // Closing in the write-after-exception mode still writes a directory, which lists no entries.
    zip.Close(CZipContainer::closeWriteAfterException);
    CZipContainer back;
    back.Open(dir / "s.zip", CZipContainer::zipOpenReadOnly);
    EXPECT_EQ(0, back.GetCount());
    back.Close();
}
