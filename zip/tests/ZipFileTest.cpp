/*
 * Exercises the file layer: the growable in-memory file, the disk file used through its
 * CZipFileBase interface, path splitting, and the ZipPlatform helpers. Path splitting separates
 * prefix, drive, folder, title and extension. The helpers cover sizes, times, attributes, renames,
 * folders, free space and temporary names. The memory file grows its capacity in multiples of its
 * constructor's step and counts as closed until the first write allocates it. Failures arrive
 * either as CZipException codes read through ZipErrorOf, or as a false return when a call is told
 * not to throw.
 */
#include "TestUtil.h"
#include "ZipFile.h"
#include "ZipPlatform.h"

#include <gtest/gtest.h>

TEST(CZipMemoryFile, GrowsInSteps) {
    CZipMemoryFile f(1024);
    EXPECT_TRUE(f.IsClosed());
    f.Write("x", 1);
    EXPECT_FALSE(f.IsClosed());
    // One byte needs one 1024 step, and 1501 bytes need two steps, so the capacity becomes 2048.
    EXPECT_EQ(1024u, f.Capacity());
    std::string more(1500, 'y');
    f.Write(more.data(), 1500);
    EXPECT_EQ(2048u, f.Capacity());
    EXPECT_EQ(1501u, f.GetLength());
    EXPECT_EQ(1501u, f.GetPosition());
}

TEST(CZipMemoryFile, CannotGrowWithStepZero) {
    // With a step of 0 no capacity can be added, so the first write fails with 505 and the file
    // stays closed.
    CZipMemoryFile f(0);
    EXPECT_EQ(505, ZipErrorOf([&] { f.Write("x", 1); }));
    EXPECT_TRUE(f.IsClosed());
}

// A position near 4 GB plus the count passes the end of the address range: refused, the data
// already held stay as they were (a wrapped size once let the copy land in front of the block).
TEST(CZipMemoryFile, WriteBeyondFourGigabytesIsRefused) {
    // 0xFFFFFFF8 + 16 wraps past 32 bits to 8, while 0xFFFFFF00 + 16 stays in range but asks for
    // nearly 4 GB. Both must fail with 505 and leave the length, capacity and data alone.
    for (DWORD position : {0xFFFFFFF8u, 0xFFFFFF00u}) {
        CZipMemoryFile f(1024);
        f.Write("abc", 3);
        f.Seek(static_cast<LONG>(position), CZipFileBase::begin);
        EXPECT_EQ(505, ZipErrorOf([&] { f.Write("0123456789abcdef", 16); })) << std::hex << position;
        EXPECT_EQ(3u, f.GetLength());
        EXPECT_EQ(1024u, f.Capacity());
        EXPECT_EQ("abc", std::string(reinterpret_cast<const char*>(f.Data()), 3));
    }
}

TEST(CZipMemoryFile, ReadsSeeksAndCuts) {
    CZipMemoryFile f;
    f.Write("0123456789", 10);
    char buf[8] = {};
    // Write left the position at 10, the end, so the read returns nothing.
    EXPECT_EQ(0u, f.Read(buf, 4));  // at the end
    f.Seek(20, CZipFileBase::begin);
    EXPECT_EQ(0u, f.Read(buf, 4));  // beyond the end
    // Seek returns the new position, 10 - 3 = 7, and only 3 bytes remain, so a request for 8
    // yields 3.
    EXPECT_EQ(7u, f.Seek(-3, CZipFileBase::end));
    EXPECT_EQ(3u, f.Read(buf, 8));
    EXPECT_EQ("789", std::string(buf, 3));
    f.SetLength(4);  // shorter: the position moves to the new length
    EXPECT_EQ(4u, f.GetPosition());
    EXPECT_EQ(4u, f.GetLength());
    f.SeekToBegin();
    f.SetLength(5000);  // longer than the capacity: grows, position stays
    EXPECT_EQ(0u, f.GetPosition());
    EXPECT_EQ(5000u, f.GetLength());
    // A memory file has no path, so the path is empty.
    EXPECT_EQ("", f.GetFilePath());
    f.Close();
    EXPECT_TRUE(f.IsClosed());
    // Close drops the data, so the length reads 0.
    EXPECT_EQ(0u, f.GetLength());
}

TEST(CZipFile, OpenFailureThrowsOrReturnsFalse) {
    ScratchDir dir;
    CZipFile f;
    // The third argument chooses between returning false and throwing, and the missing folder
    // makes the thrown cause badPath.
    EXPECT_FALSE(f.Open((dir / "missing\\a.txt").c_str(), CFile::modeRead, false));
    EXPECT_TRUE(f.IsClosed());
    try {
        f.Open((dir / "missing\\a.txt").c_str(), CFile::modeRead, true);
        FAIL();
    } catch (CFileException* e) {
        EXPECT_EQ(CFileException::badPath, e->m_cause);
        e->Delete();
    }
    ASSERT_TRUE(f.Open((dir / "b.bin").c_str(), CFile::modeCreate | CFile::modeReadWrite, true));
    CZipFileBase& base = f;
    base.Write("abcdef", 6);
    // Cutting to 3 moves the position from 6 to the new end, as with the memory file.
    base.SetLength(3);
    EXPECT_EQ(3u, base.GetPosition());
    EXPECT_EQ(0u, base.SeekToBegin());
    char buf[4] = {};
    EXPECT_EQ(3u, base.Read(buf, 4));
    base.Flush();
    EXPECT_EQ(dir / "b.bin", base.GetFilePath());
    base.Close();
    EXPECT_TRUE(base.IsClosed());
    base.Close();  // closing twice does nothing
}

TEST(CZipPathParts, SplitsAndJoins) {
    struct {
        const char* path;
        const char *prefix, *drive, *dir, *title, *ext, *full, *noDrive;
    } cases[] = {
        {"\\\\?\\UNC\\srv\\share\\a.txt", "\\\\?\\UNC\\", "", "srv\\share", "a", "txt", "\\\\?\\UNC\\srv\\share\\a.txt",
         "srv\\share\\a.txt"},
        {"C:\\dir\\sub\\", "", "C:", "dir\\sub", "", "", "C:\\dir\\sub", "dir\\sub"},
        {"\\\\server\\share\\f", "\\\\", "", "server\\share", "f", "", "\\\\server\\share\\f", "server\\share\\f"},
        {"\\\\?\\D:\\x.tar.gz", "\\\\?\\", "D:", "", "x.tar", "gz", "\\\\?\\D:\\x.tar.gz", "x.tar.gz"},
        {"rel/path/name.zip", "", "", "rel/path", "name", "zip", "rel/path\\name.zip", "rel/path\\name.zip"},
    };
    // Per the cases, a long-path or UNC prefix is kept apart from the drive, and a trailing
    // separator gives an empty title. The extension is only what follows the last dot, as in x.tar
    // and gz. GetFullPath joins with a backslash even after forward slashes, and GetNoDrive drops
    // both prefix and drive.
    for (const auto& c : cases) {
        CZipPathParts p(c.path);
        EXPECT_EQ(c.prefix, p.m_szPrefix) << c.path;
        EXPECT_EQ(c.drive, p.m_szDrive) << c.path;
        EXPECT_EQ(c.dir, p.m_szDirectory) << c.path;
        EXPECT_EQ(c.title, p.m_szFileTitle) << c.path;
        EXPECT_EQ(c.ext, p.m_szFileExt) << c.path;
        EXPECT_EQ(c.full, p.GetFullPath()) << c.path;
        EXPECT_EQ(c.noDrive, p.GetNoDrive()) << c.path;
    }
}

TEST(ZipPlatform, FileHelpers) {
    ScratchDir dir;
    std::string a = dir / "a.txt";
    WriteFileBytes(a, "12345");
    DWORD size = 0;
    EXPECT_TRUE(ZipPlatform::GetFileSize(a, size));
    EXPECT_EQ(5u, size);
    EXPECT_FALSE(ZipPlatform::GetFileSize(dir / "none", size));
    EXPECT_EQ(1, ZipPlatform::FileExists(a));
    // FileExists gives 1 for a file, -1 for a folder and 0 when nothing is there.
    EXPECT_EQ(-1, ZipPlatform::FileExists(dir.path()));
    EXPECT_EQ(0, ZipPlatform::FileExists(dir / "none"));

    time_t t = 1000000000;  // 2001
    EXPECT_TRUE(ZipPlatform::SetFileModTime(a, t));
    time_t got = 0;
    EXPECT_TRUE(ZipPlatform::GetFileModTime(a, got));
    EXPECT_EQ(t, got);

    EXPECT_TRUE(ZipPlatform::SetFileAttr(a, FILE_ATTRIBUTE_READONLY));
    DWORD attr = 0;
    EXPECT_TRUE(ZipPlatform::GetFileAttr(a, attr));
    EXPECT_TRUE(attr & FILE_ATTRIBUTE_READONLY);
    ZipPlatform::SetFileAttr(a, FILE_ATTRIBUTE_NORMAL);

    EXPECT_TRUE(ZipPlatform::RenameFile(a, dir / "b.txt"));
    // Renaming the now-missing source throws 114 by default, while passing false returns false
    // instead.
    EXPECT_EQ(114, ZipErrorOf([&] { ZipPlatform::RenameFile(a, dir / "c.txt"); }));
    EXPECT_FALSE(ZipPlatform::RenameFile(a, dir / "c.txt", false));
    EXPECT_TRUE(ZipPlatform::RemoveFile(dir / "b.txt"));
    std::string file;
    // Removing a missing file throws 113 and names that file.
    EXPECT_EQ(113, ZipErrorOf([&] { ZipPlatform::RemoveFile(dir / "b.txt"); }, &file));
    EXPECT_EQ(dir / "b.txt", file);

    // ForceDirectory creates every missing level and accepts a trailing separator. It fails when a
    // file stands where a folder is needed and succeeds on a drive root.
    EXPECT_TRUE(ZipPlatform::ForceDirectory(dir / "x\\y\\z\\"));
    EXPECT_EQ(-1, ZipPlatform::FileExists(dir / "x\\y\\z"));
    EXPECT_TRUE(ZipPlatform::ForceDirectory(dir / "x\\y"));  // already there
    WriteFileBytes(dir / "f", "");
    EXPECT_FALSE(ZipPlatform::ForceDirectory(dir / "f\\g"));  // a file is in the way
    EXPECT_TRUE(ZipPlatform::ForceDirectory("C:\\"));

    EXPECT_GT(ZipPlatform::GetDeviceFreeSpace(dir.path()), 0u);
    EXPECT_FALSE(ZipPlatform::IsDriveRemovable(dir.path()));

    std::string text = "abc/\\";
    // Converting to OEM and back leaves plain letters and both separators as they were.
    ZipPlatform::AnsiOem(text, true);
    ZipPlatform::AnsiOem(text, false);
    EXPECT_EQ("abc/\\", text);
}

TEST(ZipPlatform, TemporaryFileFallsBackWhenTheHintHasNoRoom) {
    ScratchDir dir;
    // With room for 10 bytes on the hint folder's disk, the name lies in that folder, contains PLM
    // and the file already exists.
    std::string inHint = ZipPlatform::GetTmpFileName(dir.path(), 10);
    ASSERT_FALSE(inHint.empty());
    EXPECT_EQ(0u, inHint.find(dir.path()));
    EXPECT_NE(std::string::npos, inHint.find("PLM"));
    EXPECT_TRUE(FileExistsAt(inHint));  // the system creates it
    ::DeleteFileA(inHint.c_str());
    // No disk has 4 GB - 1 free here once clamped below that... ask for more than the hint
    // folder's disk has: the name comes from elsewhere or is empty, never from the hint.
    DWORD free = ZipPlatform::GetDeviceFreeSpace(dir.path());
    if (free < 0xFFFFFFFFu) {
        std::string other = ZipPlatform::GetTmpFileName(dir.path(), free + 1);
        EXPECT_EQ(std::string::npos, other.find(dir.path()));
        if (!other.empty()) ::DeleteFileA(other.c_str());
    }
}
