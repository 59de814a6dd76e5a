/*
 * Checks the CRC-32 helpers against zlib, and the registry of file CRCs against which the engine
 * checks files before use. One set of tests compares sums, both whole and fed in pieces; another
 * tests lookups in a standalone registry. The CheckFileTest fixture works on the process-wide
 * registry, destroying it before and after each test so that each one starts without a registry.
 */
#include "CrcRegistry.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

#include "ScopedWin.h"
#include "TestSupport.h"

using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

TEST(Crc32, MatchesZlibOnRandomDataFedWholeAndInPieces) {
    // A fixed seed keeps the random data, and thus any failure, the same on every run.
    std::mt19937 random(20240501);
    // Sizes include zero and lengths on either side of 4096 as well as one much larger.
    for (size_t size : {0u, 1u, 3u, 4095u, 4096u, 4097u, 100000u}) {
        std::string data(size, '\0');
        for (char& c : data) c = static_cast<char>(random());
        const uLong expected = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), size);
        EXPECT_EQ(expected, engine::Crc32(0, data.data(), size)) << size;
        // Despite its name this is a third: for 100000 bytes the first piece is 33333 and the
        // second 66667; for sizes 0 and 1 the first piece is empty. Passing the first sum as the
        // seed of the second must give the whole sum.
        const size_t half = size / 3;
        EXPECT_EQ(expected, engine::Crc32(engine::Crc32(0, data.data(), half), data.data() + half, size - half));
    }
}

TEST(ComputeFileCrc, CheckValuesAndRandomFilesAgreeWithZlib) {
    TempFolder folder;
    DWORD crc = 0;
    WriteFileBytes(folder.file("digits"), "123456789");
    ASSERT_EQ(engine::kCrcOk, engine::ComputeFileCrc(folder.file("digits").c_str(), &crc));
    // The standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(0xCBF43926u, crc);

    WriteFileBytes(folder.file("empty"), "");
    ASSERT_EQ(engine::kCrcOk, engine::ComputeFileCrc(folder.file("empty").c_str(), &crc));
    EXPECT_EQ(0u, crc);

    std::mt19937 random(7);
    // 12305 bytes, so the file is read across several 4096-byte lengths plus a short tail.
    std::string data(3 * 4096 + 17, '\0');
    for (char& c : data) c = static_cast<char>(random());
    WriteFileBytes(folder.file("random"), data);
    ASSERT_EQ(engine::kCrcOk, engine::ComputeFileCrc(folder.file("random").c_str(), &crc));
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()), crc);

    EXPECT_EQ(engine::kCrcCannotOpen, engine::ComputeFileCrc(folder.file("missing").c_str(), &crc));
    EXPECT_EQ(engine::kCrcCannotOpen, engine::ComputeFileCrc(nullptr, &crc));
}

TEST(CrcRegistry, FindIgnoresLetterCaseOnlyAndTheFirstRegistrationCounts) {
    engine::CrcRegistry registry;
    EXPECT_FALSE(registry.AddFile(nullptr, 1));
    EXPECT_TRUE(registry.AddFile("C:\\Site\\index.asp", 0x11111111));
    // Accepted as a second entry even though it differs only in letter case, as Count shows.
    EXPECT_TRUE(registry.AddFile("c:\\site\\INDEX.ASP", 0x22222222));
    EXPECT_EQ(2u, registry.Count());

    DWORD crc = 0;
    EXPECT_TRUE(registry.Find("c:\\SITE\\Index.Asp", &crc));
    // The first registration's value comes back, not the later one.
    EXPECT_EQ(0x11111111u, crc);
    // Names are compared as given, without resolving "." parts.
    EXPECT_FALSE(registry.Find("C:\\Site\\.\\index.asp", &crc));
    EXPECT_FALSE(registry.Find(nullptr, &crc));
}

class CheckFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::DestroyCrcRegistry();
        path_ = folder_.file("index.asp");
        WriteFileBytes(path_, "<% Response.Write 1 %>");
        engine::ComputeFileCrc(path_.c_str(), &crc_);
    }
    void TearDown() override { engine::DestroyCrcRegistry(); }
    void Register(const std::string& name, DWORD crc) {
        engine::CrcRegistry* registry = engine::CrcRegistryForAdding();
        ASSERT_NE(nullptr, registry);
        registry->AddFile(name.c_str(), crc);
    }
    static std::string Upper(std::string s) {
        for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return s;
    }

    TempFolder folder_;
    std::string path_;
    DWORD crc_ = 0;
};

TEST_F(CheckFileTest, WithoutARegistryEverythingPasses) {
    EXPECT_EQ(nullptr, engine::CurrentCrcRegistry());
    EXPECT_TRUE(engine::CheckFile(path_.c_str()));
}

TEST_F(CheckFileTest, ListedFilePassesOnlyWithItsCrc) {
    Register(path_, crc_);
    EXPECT_TRUE(engine::CheckFile(path_.c_str()));
    EXPECT_TRUE(engine::CheckFile(Upper(path_).c_str())) << "names differ in letter case only";

    // Only the digit differs, so the stored CRC no longer matches.
    WriteFileBytes(path_, "<% Response.Write 2 %>");  // one byte changed
    EXPECT_FALSE(engine::CheckFile(path_.c_str()));
    WriteFileBytes(path_, "<% Response.Write 1 %>");
    EXPECT_TRUE(engine::CheckFile(path_.c_str())) << "no state is kept between checks";
}

TEST_F(CheckFileTest, RulesForFilesThatCannotBeCheckedOrAreListedOddly) {
    // Flipping the lowest bit makes the registered CRC wrong for the file's real content.
    Register(path_, crc_ ^ 1);
    EXPECT_FALSE(engine::CheckFile(path_.c_str()));

    // Spelled otherwise than by the mapping: not found, so not checked.
    const std::string dotted = folder_.path() + ".\\index.asp";
    EXPECT_TRUE(engine::CheckFile(dotted.c_str()));

    // Registered twice: the first registration counts.
    const std::string twice = folder_.file("twice.asp");
    WriteFileBytes(twice, "abc");
    DWORD twiceCrc = 0;
    engine::ComputeFileCrc(twice.c_str(), &twiceCrc);
    Register(twice, twiceCrc ^ 1);
    // The correct CRC registered second does not override the wrong one registered first.
    Register(twice, twiceCrc);
    EXPECT_FALSE(engine::CheckFile(twice.c_str()));

    // Deleted, or locked against reading: passes (the open fails later, if at all).
    const std::string gone = folder_.file("gone.asp");
    Register(gone, 0x1234);
    EXPECT_TRUE(engine::CheckFile(gone.c_str()));
    {
        // Share mode 0 denies all other opens. path_ is registered with a wrong CRC, so the pass
        // below comes from the file being unreadable, not from a match.
        ScopedHandle exclusive(::CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(exclusive);
        EXPECT_TRUE(engine::CheckFile(path_.c_str()));
    }

    // An empty file passes with the CRC 0.
    const std::string empty = folder_.file("empty.asp");
    WriteFileBytes(empty, "");
    // Zero is the CRC of no bytes, as the ComputeFileCrc test shows.
    Register(empty, 0);
    EXPECT_TRUE(engine::CheckFile(empty.c_str()));
}

TEST_F(CheckFileTest, RegistryIsMadeOnFirstAddAndGoneAfterDestroy) {
    engine::CrcRegistry* registry = engine::CrcRegistryForAdding();
    ASSERT_NE(nullptr, registry);
    EXPECT_EQ(registry, engine::CrcRegistryForAdding());
    EXPECT_EQ(registry, engine::CurrentCrcRegistry());
    EXPECT_FALSE(registry->AddFile(nullptr, 0));
    // An entry with an empty name does not affect other files: path_ is not listed and still
    // passes.
    Register("", 5);
    EXPECT_TRUE(engine::CheckFile(path_.c_str()));
    engine::DestroyCrcRegistry();
    EXPECT_EQ(nullptr, engine::CurrentCrcRegistry());
}

}  // namespace
