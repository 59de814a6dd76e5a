/*
 * Checks the zip layout that BuildRuntimeArchive and AddSettingsEntries produce. EntriesOf reads
 * every entry back in index order as name and content pairs, and the tests compare those pairs
 * with the expected order. Scratch folders hold the bitmap files on disk and the run file being
 * created. The last test shows that one bad bitmap anywhere in the list rejects the whole archive
 * and leaves the output untouched.
 */
#include "SettingsArchive.h"

#include "Scratch.h"

#include <gtest/gtest.h>

using namespace formats;

namespace {

struct Entry {
    std::string name;
    std::string data;
};

// Each entry is opened, drained and closed before the next index is read. A CloseFile result other
// than 1 is reported as a failure but does not stop the loop.
std::vector<Entry> EntriesOf(CZipContainer& zip) {
    std::vector<Entry> entries;
    for (WORD i = 0; i < zip.GetCount(); ++i) {
        CZipEntryHeader header;
        zip.GetFileInfo(header, i);
        std::string data;
        EXPECT_TRUE(zip.OpenEntry(i));
        char buf[4096];
        // Reads 4096-byte chunks until ReadEntry returns 0.
        for (DWORD n; (n = zip.ReadEntry(buf, sizeof buf)) > 0;) data.append(buf, n);
        EXPECT_EQ(1, zip.CloseFile());
        entries.push_back({header.m_szFileName, data});
    }
    return entries;
}

}  // namespace

TEST(SettingsArchive, TheRuntimeArchiveHoldsSettingsCrcAndBitmapsInTheBrowsersOrder) {
    Scratch dir;
    PutFile(dir / "n.bmp", "BM normal");
    PutFile(dir / "img[1].bmp", "BM pressed");
    std::vector<std::string> announced;
    std::string bytes, why;
    // The callback receives each bitmap path as it is packed. The check after the call requires
    // the paths in list order, one call per bitmap.
    ASSERT_TRUE(BuildRuntimeArchive("Shop", "[Settings]\r\n", "<PROGRAM DIR>\\a.htm\t-1\r\n",
                                    {dir / "n.bmp", dir / "img[1].bmp"}, &bytes, &why,
                                    [&](const std::string& b) { announced.push_back(b); }))
        << why;
    EXPECT_EQ((std::vector<std::string>{dir / "n.bmp", dir / "img[1].bmp"}), announced);

    CZipMemoryFile memory;
    // The archive bytes are loaded into a memory file, so the result is read back without touching
    // disk.
    memory.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    CZipContainer zip;
    zip.OpenOnFile(memory, CZipContainer::zipOpenReadOnly);
    std::vector<Entry> entries = EntriesOf(zip);
    zip.Close();
    // The expected order is the settings file "<name>.ini", then "crc" holding the check text
    // unchanged, then the bitmaps by base name in the order given.
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("Shop.ini", entries[0].name);
    EXPECT_EQ("[Settings]\r\n", entries[0].data);
    EXPECT_EQ("crc", entries[1].name);
    EXPECT_EQ("<PROGRAM DIR>\\a.htm\t-1\r\n", entries[1].data);
    EXPECT_EQ("n.bmp", entries[2].name);
    EXPECT_EQ("BM normal", entries[2].data);
    EXPECT_EQ("img[1].bmp", entries[3].name);
    EXPECT_EQ("BM pressed", entries[3].data);
}

TEST(SettingsArchive, ARunFileNamesItsSettingsIniIniAndAnEmptyCrcListIsAnEntryToo) {
    Scratch dir;
    {
        CZipContainer zip;
        zip.Open(dir / "run.exe", CZipContainer::zipCreate);
        std::string why;
        // kRunFileSettingsEntry produces the entry name "ini.ini". An empty check text still gets
        // a "crc" entry, with no content.
        ASSERT_TRUE(AddSettingsEntries(zip, kRunFileSettingsEntry, "text", "", {}, &why)) << why;
        zip.Close();
    }
    CZipContainer zip;
    zip.Open(dir / "run.exe", CZipContainer::zipOpenReadOnly);
    std::vector<Entry> entries = EntriesOf(zip);
    zip.Close();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("ini.ini", entries[0].name);
    EXPECT_EQ("crc", entries[1].name);
    EXPECT_EQ("", entries[1].data);
}

// A bitmap that cannot be packed would give every later bitmap the wrong number: the archive
// is refused, naming the file.
TEST(SettingsArchive, AMissingBitmapFailsTheArchive) {
    Scratch dir;
    PutFile(dir / "a.bmp", "BM");
    // Two kinds of failure are tried: a path that does not exist, and the scratch folder itself,
    // which is a directory. Each is placed between two good bitmaps.
    for (const std::string& bad : {dir / "gone.bmp", dir.path()}) {
        std::string bytes = "untouched", why;
        EXPECT_FALSE(BuildRuntimeArchive("Shop", "s", "c", {dir / "a.bmp", bad, dir / "a.bmp"}, &bytes, &why));
        EXPECT_NE(std::string::npos, why.find(bad)) << why;
        EXPECT_EQ("untouched", bytes);
    }
}
