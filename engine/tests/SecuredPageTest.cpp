#include "SecuredPage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CharBuffer.h"

namespace {

std::string Encode(const std::string& plain) {
    std::string out(plain.size() + secured::kHeaderSize, '\0');
    secured::EncodeSecuredPage(plain.data(), plain.size(), &out[0]);
    return out;
}

// Decodes a copy of `file`; gives the result and the plain text.
int Decode(const std::string& file, std::string* plain) {
    std::vector<char> buffer(file.begin(), file.end());
    buffer.push_back('\x7f');  // the caller's extra byte, not yet a terminator
    size_t length = 0;
    const int r = secured::DecodeSecuredPage(buffer.data(), file.size(), &length);
    if (r == secured::kDecodeOk) {
        EXPECT_EQ('\0', buffer[length]) << "the plain text is NUL-terminated";
        plain->assign(buffer.data(), length);
    }
    return r;
}

TEST(SecuredPage, KeyTableNeverChanges) {
    // Every secured site ever built depends on these bytes: a change here makes them unreadable.
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < secured::kKeySize; ++i) h = (h ^ secured::KeyTable()[i]) * 16777619u;
    EXPECT_EQ(0x76D310EDu, h);
}

TEST(SecuredPage, EncodeThenDecodeIsIdentityForRandomBodies) {
    std::mt19937 random(1234);
    std::vector<size_t> sizes = {0, 1, 13, 14, 15, 1009, 1010, 1011, 1024, 2048, 102400};
    for (int i = 0; i < 24; ++i) sizes.push_back(random() % 102401);
    for (size_t size : sizes) {
        std::string plain(size, '\0');
        for (char& c : plain) c = static_cast<char>(random());
        const std::string file = Encode(plain);
        ASSERT_EQ(size + 14, file.size());
        ASSERT_TRUE(secured::IsSecuredPage(file.data(), file.size()));
        std::string decoded;
        ASSERT_EQ(secured::kDecodeOk, Decode(file, &decoded)) << "size " << size;
        EXPECT_EQ(plain, decoded) << "size " << size;
    }
}

// The byte sum against the plain definition: every byte as a signed value, 32-bit wrap. Sizes
// around the four-byte groups and the 512-byte blocks of the fast sum, at every alignment.
TEST(SecuredPage, ByteSumCountsEveryByteAsSigned) {
    std::mt19937 random(1141);
    std::vector<uint8_t> random_bytes(70000);
    for (uint8_t& b : random_bytes) b = static_cast<uint8_t>(random());
    const std::vector<uint8_t>& bytes = random_bytes;
    const std::vector<uint8_t> ones(70000, 0xFF);
    for (const std::vector<uint8_t>* data : {&bytes, &ones}) {
        for (size_t size : {0u, 1u, 3u, 4u, 5u, 511u, 512u, 513u, 1023u, 4096u, 69997u}) {
            for (size_t start : {0u, 1u, 2u, 3u}) {
                uint32_t expected = 0;
                for (size_t i = 0; i < size; ++i) expected += static_cast<uint32_t>(static_cast<int8_t>((*data)[start + i]));
                EXPECT_EQ(expected, secured::PageByteSum(data->data() + start, size)) << size << " at " << start;
            }
        }
    }
}

TEST(SecuredPage, ATamperedByteIsDetected) {
    std::string plain(3000, 'x');
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>('a' + i % 26);
    const std::string file = Encode(plain);
    // A changed sum byte or body byte (before and after the key wraps) fails the sum.
    for (size_t pos : {size_t(10), size_t(13), size_t(14), size_t(500), size_t(1024), file.size() - 1}) {
        std::string bad = file;
        bad[pos] = static_cast<char>(bad[pos] ^ 0x01);
        std::string decoded;
        EXPECT_EQ(secured::kDecodeSumMismatch, Decode(bad, &decoded)) << "byte " << pos;
    }
    // A changed marker byte makes the file a plain one: it passes through as it stands.
    std::string bad = file;
    bad[3] = static_cast<char>(bad[3] ^ 0x20);
    std::string decoded;
    ASSERT_EQ(secured::kDecodeOk, Decode(bad, &decoded));
    EXPECT_EQ(bad, decoded);
}

TEST(SecuredPage, FormatDetails) {
    const uint8_t* key = secured::KeyTable();
    // An empty page: the marker and a zero sum, decoding to the empty text.
    const std::string empty = Encode("");
    ASSERT_EQ(14u, empty.size());
    for (int i = 0; i < 10; ++i) EXPECT_EQ("$$SECURE$$"[i], static_cast<char>(empty[i] ^ key[i]));
    for (int i = 10; i < 14; ++i) EXPECT_EQ(0, static_cast<uint8_t>(empty[i] ^ key[i]));
    std::string decoded = "junk";
    ASSERT_EQ(secured::kDecodeOk, Decode(empty, &decoded));
    EXPECT_EQ("", decoded);

    // Bytes 0x80..0xFF count negative: one 0xFF byte sums to 0xFFFFFFFF.
    EXPECT_EQ(0xFFFFFFFFu, secured::PageByteSum("\xff", 1));
    const std::string ff = Encode("\xff");
    for (int i = 10; i < 14; ++i) EXPECT_EQ(0xFF, static_cast<uint8_t>(ff[i] ^ key[i]));

    // The key index follows the file offset and wraps inside the body.
    std::string plain(1100, 'q');
    const std::string file = Encode(plain);
    EXPECT_EQ(static_cast<char>('q' ^ key[14]), file[14]);
    EXPECT_EQ(static_cast<char>('q' ^ key[0]), file[1024]);
}

TEST(SecuredPage, ShortOrUnmarkedFilesArePlain) {
    std::string decoded;
    // 13 bytes are plain even when they start with the scrambled marker.
    const std::string file = Encode("").substr(0, 13);
    ASSERT_EQ(secured::kDecodeOk, Decode(file, &decoded));
    EXPECT_EQ(file, decoded);
    ASSERT_EQ(secured::kDecodeOk, Decode("<html>$$SECURE$$</html>", &decoded));
    EXPECT_EQ("<html>$$SECURE$$</html>", decoded);
    ASSERT_EQ(secured::kDecodeOk, Decode("", &decoded));
    EXPECT_EQ("", decoded);
}

TEST(CharBuffer, GrowsKeepsBytesAndStaysTerminated) {
    engine::CharBuffer b;
    EXPECT_STREQ("", b.data());
    ASSERT_TRUE(b.Append("ab", 2));
    EXPECT_EQ(engine::CharBuffer::kInitialCapacity, b.capacity());
    std::string expected = "ab";
    for (int i = 0; i < 5000; ++i) {
        ASSERT_TRUE(b.Append("x\0y", 3));
        expected.append("x\0y", 3);
    }
    EXPECT_EQ(expected, std::string(b.data(), b.length()));
    EXPECT_EQ('\0', b.data()[b.length()]);
    b.Truncate(2);
    EXPECT_STREQ("ab", b.data());
    ASSERT_TRUE(b.Assign("VBScript"));
    EXPECT_STREQ("VBScript", b.data());
    EXPECT_EQ(8u, b.length());
    engine::CharBuffer moved(std::move(b));
    EXPECT_STREQ("VBScript", moved.data());
    EXPECT_STREQ("", b.data());
}

}  // namespace
