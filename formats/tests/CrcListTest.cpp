/*
 * Tests BuildCrcList, which turns file items into lines of installed path, tab and signed CRC-32,
 * each line ending in CR LF. The fixture builds a small site in a temporary folder and remembers
 * each file's bytes, so expected lines are computed on their own with zlib's crc32. The tests
 * cover folder expansion and target paths, skipping .asp files when pages are scrambled, failures
 * that name the path, agreement with the engine's CRC check, and progress reports.
 */
#include "CrcList.h"

#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CrcRegistry.h"
#include "TestSupport.h"

namespace {

using formats::BuildCrcList;
using formats::FileItem;
using formats::CrcListResult;

std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> lines;
    size_t start = 0;
    // Collects the lines into a set, so the comparison ignores order. start reaches the text's
    // size only when the last line ends in CR LF, and the check after the loop enforces this.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.insert(text.substr(start, end - start));
    EXPECT_EQ(text.size(), start) << "the text ends in CR LF";
    return lines;
}

std::string Line(const std::string& path, const std::string& bytes) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    // Prints the CRC as a signed 32-bit number, so 0xFFFFFFFF becomes -1.
    return path + "\t" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(crc)));
}

// Bytes whose CRC-32 is above 0x7FFFFFFF, which the list prints with a minus sign.
std::string HighCrcBytes() {
    // Tries GIF89a0, GIF89a1 and so on until a CRC has its top bit set; the loop has no other
    // exit.
    for (int i = 0;; ++i) {
        const std::string bytes = "GIF89a" + std::to_string(i);
        if (crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())) > 0x7FFFFFFFu)
            return bytes;
    }
}

class CrcListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::CreateDirectoryA(root_.file("site").c_str(), nullptr);
        ::CreateDirectoryA(root_.file("site\\css").c_str(), nullptr);
        ::CreateDirectoryA(root_.file("site\\img").c_str(), nullptr);
        ::CreateDirectoryA(root_.file("site\\empty").c_str(), nullptr);
        Put("site\\index.asp", "<% Response.Write 1 %>");
        Put("site\\INFO.ASP", "<html>info</html>");
        Put("site\\readme.txt", "");
        Put("site\\css\\main.css", "body { margin: 0 }");
        Put("site\\img\\a.gif", gif_);
        Put("single.htm", "<p>one</p>");
        Put("unlisted.txt", "not flagged");
    }
    void Put(const std::string& name, const std::string& bytes) {
        enginetest::WriteFileBytes(root_.file(name), bytes);
        // Stores the bytes under the same relative name, so Expected can build a line without
        // reading the file back.
        bytes_[name] = bytes;
    }
    std::string Expected(const std::string& installed, const std::string& name) { return Line(installed, bytes_[name]); }

    enginetest::TempFolder root_;
    const std::string gif_ = HighCrcBytes();
    std::map<std::string, std::string> bytes_;
};

TEST_F(CrcListTest, ListsEveryFlaggedFileUnderItsInstalledPath) {
    // The folder given with a trailing backslash behaves as without one; a target without a
    // closing backslash gets one.
    const std::vector<FileItem> items = {
        {root_.file("site\\"), "<PROGRAM DIR>\\", false, true},
        {root_.file("single.htm"), "<PROGRAM DIR>\\docs", false, true},
        {root_.file("unlisted.txt"), "<PROGRAM DIR>\\", false, false},
    };
    struct Case {
        bool scrambleAsp;
        std::set<std::string> lines;
    } cases[] = {
        {false,
         {Expected("<PROGRAM DIR>\\site\\index.asp", "site\\index.asp"),
          Expected("<PROGRAM DIR>\\site\\INFO.ASP", "site\\INFO.ASP"),
          Expected("<PROGRAM DIR>\\site\\readme.txt", "site\\readme.txt"),
          Expected("<PROGRAM DIR>\\site\\css\\main.css", "site\\css\\main.css"),
          Expected("<PROGRAM DIR>\\site\\img\\a.gif", "site\\img\\a.gif"),
          Expected("<PROGRAM DIR>\\docs\\single.htm", "single.htm")}},
        // Scrambled pages carry their own sum: no ".asp" in any letter case is listed.
        {true,
         {Expected("<PROGRAM DIR>\\site\\readme.txt", "site\\readme.txt"),
          Expected("<PROGRAM DIR>\\site\\css\\main.css", "site\\css\\main.css"),
          Expected("<PROGRAM DIR>\\site\\img\\a.gif", "site\\img\\a.gif"),
          Expected("<PROGRAM DIR>\\docs\\single.htm", "single.htm")}},
    };
    for (const Case& c : cases) {
        // Runs with scrambling off and on. The empty readme.txt is still listed, the empty folder
        // adds no line, and unlisted.txt, whose flag is false, never appears.
        const CrcListResult r = BuildCrcList(items, c.scrambleAsp);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(c.lines, Lines(r.text)) << c.scrambleAsp;
        // r.files counts only listed files, so skipped .asp pages are not included.
        EXPECT_EQ(c.lines.size(), r.files);
        // Items keep their order, a folder's files before the next item.
        EXPECT_EQ(0u, r.text.rfind("<PROGRAM DIR>\\site\\", 0));
        EXPECT_NE(std::string::npos, r.text.find("<PROGRAM DIR>\\docs\\single.htm\t"));
        // The docs line must be the last one, with its CR LF as the final two bytes.
        EXPECT_EQ(r.text.size() - 2, r.text.find("\r\n", r.text.find("<PROGRAM DIR>\\docs\\single.htm\t")));
    }
    const std::string gifLine = Expected("<PROGRAM DIR>\\site\\img\\a.gif", "site\\img\\a.gif");
    // Confirms that the gif line really exercises the minus sign.
    EXPECT_NE(std::string::npos, gifLine.find("\t-")) << gifLine;
    // Success with no items; an item without the flag gives empty text.
    EXPECT_TRUE(BuildCrcList({}, false).ok);
    EXPECT_EQ("", BuildCrcList({{root_.file("single.htm"), "x\\", false, false}}, false).text);
}

TEST_F(CrcListTest, FailsNamingWhatCouldNotBeListed) {
    // Another program holds the file open without sharing: it cannot be read.
    const std::string locked = root_.file("site\\css\\main.css");
    // Opened with share mode 0, so while hold lives, any other attempt to open the file fails,
    // including the one inside BuildCrcList.
    ScopedHandle hold(::CreateFileA(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(hold);
    struct Case {
        std::vector<FileItem> items;
        std::string named;
    } cases[] = {
        {{{root_.file("site"), "<PROGRAM DIR>\\", false, true}}, locked},
        {{{locked, "<PROGRAM DIR>\\", false, true}}, locked},
        {{{root_.file("single.htm"), "<PROGRAM DIR>\\", false, true}, {root_.file("gone\\"), "<PROGRAM DIR>\\", false, true}},
         root_.file("gone\\")},
        {{{"", "<PROGRAM DIR>\\", false, true}}, "\"\""},
    };
    // Each case expects failure, empty text and an error naming the path. The cases are the locked
    // file found inside a folder or given directly, a missing folder after a good item (whose line
    // must not survive), and an empty path, named as two quote marks.
    for (const Case& c : cases) {
        const CrcListResult r = BuildCrcList(c.items, false);
        EXPECT_FALSE(r.ok) << c.named;
        EXPECT_NE(std::string::npos, r.error.find(c.named)) << r.error;
        EXPECT_EQ("", r.text);
    }
    // An item without the flag is never looked at.
    EXPECT_TRUE(BuildCrcList({{root_.file("gone"), "<PROGRAM DIR>\\", false, false}}, false).ok);
}

TEST_F(CrcListTest, TheEnginesCheckAcceptsEachListedFileUntilItChanges) {
    const CrcListResult r = BuildCrcList({{root_.file("site"), "<PROGRAM DIR>\\", false, true}}, false);
    ASSERT_TRUE(r.ok) << r.error;
    // Registered as the browser registers an installed list: the placeholder made the folder.
    std::vector<std::string> paths;
    std::istringstream in(r.text);
    for (std::string line; std::getline(in, line);) {
        const size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab) << line;
        // Turns a line back into a real path by replacing the placeholder prefix with the
        // temporary root.
        const std::string path = root_.path() + line.substr(strlen("<PROGRAM DIR>\\"), tab - strlen("<PROGRAM DIR>\\"));
        // atoi reads the signed number, and the cast to DWORD restores the unsigned CRC, for
        // example -1 back to 0xFFFFFFFF.
        ASSERT_TRUE(engine::CrcRegistryForAdding()->AddFile(path.c_str(), static_cast<DWORD>(atoi(line.c_str() + tab + 1))));
        paths.push_back(path);
    }
    // Five files: the two pages, readme, css and gif, since scrambling is off.
    ASSERT_EQ(5u, paths.size());
    for (const std::string& path : paths) {
        EXPECT_TRUE(engine::CheckFile(path.c_str())) << path;
        std::string bytes = enginetest::ReadFileBytes(path);
        const std::string original = bytes;
        // An empty file has no middle byte, so it gains one byte instead. Otherwise one bit in the
        // middle is flipped, a change CRC-32 always detects.
        if (bytes.empty())
            bytes = "x";
        else
            bytes[bytes.size() / 2] ^= 0x01;
        enginetest::WriteFileBytes(path, bytes);
        EXPECT_FALSE(engine::CheckFile(path.c_str())) << path;
        // Restoring the bytes must make the check pass again, so the registry entry itself stays
        // unchanged.
        enginetest::WriteFileBytes(path, original);
        EXPECT_TRUE(engine::CheckFile(path.c_str())) << path;
    }
    // Tears down the global registry that the AddFile calls filled.
    engine::DestroyCrcRegistry();
}

TEST_F(CrcListTest, ReportsProgressEveryFiftyFiles) {
    ::CreateDirectoryA(root_.file("many").c_str(), nullptr);
    // 120 text files plus one .asp page, which is skipped because scrambleAsp is true.
    for (int i = 0; i < 120; ++i) Put("many\\f" + std::to_string(i) + ".txt", std::to_string(i));
    Put("many\\page.asp", "skipped, not counted");
    std::vector<size_t> reports;
    const CrcListResult r =
        BuildCrcList({{root_.file("many"), "<PROGRAM DIR>\\", false, true}}, true, [&](size_t n) { reports.push_back(n); });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(120u, r.files);
    // A report comes after every 50th file, so 120 files give 50 and 100, with none for the last
    // 20.
    EXPECT_EQ((std::vector<size_t>{50, 100}), reports);
}

}  // namespace
