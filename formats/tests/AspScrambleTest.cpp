#include "AspScramble.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "EngineGlobals.h"
#include "PageTranslator.h"
#include "ScopedWin.h"
#include "SecuredPage.h"
#include "TestSupport.h"

namespace {

using enginetest::ReadFileBytes;
using enginetest::WriteFileBytes;

// A page of exactly `size` bytes: script where there is room for it, then static text.
std::string Page(size_t size) {
    // Pages of 64 bytes or more start with a loop script and some non-ASCII bytes. Pages of 8 to
    // 63 bytes start with one expression, and shorter pages hold only filler. The filler carries a
    // 0xFF byte, and resize cuts the page to the exact size, even in the middle of a tag.
    std::string page = size >= 64 ? "<html><% For i = 1 To 3 %><%= i %><% Next %>\xe9t\xe9</html>\r\n"
                       : size >= 8 ? "<%= 1 %>"
                                   : "";
    while (page.size() < size) page += "<p>static \xff text " + std::to_string(page.size()) + "</p>\r\n";
    page.resize(size);
    return page;
}

std::string Decoded(const std::string& file) {
    std::vector<char> buffer(file.begin(), file.end());
    // DecodeSecuredPage decodes the copy in place and reports the decoded length through length;
    // only file.size() bytes are passed as the input length.
    buffer.push_back('\0');
    size_t length = 0;
    EXPECT_EQ(secured::kDecodeOk, secured::DecodeSecuredPage(buffer.data(), file.size(), &length));
    return std::string(buffer.data(), length);
}

// The pages are translated by the engine from a private home folder.
class AspScrambleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // homeDir is a fixed char array. The whole array is saved for TearDown, and strncpy writes
        // at most one byte less than its size.
        memcpy(savedHome_, engine::EngineSettings().homeDir, sizeof savedHome_);
        strncpy(engine::EngineSettings().homeDir, site_.path().c_str(), sizeof engine::EngineSettings().homeDir - 1);
    }
    void TearDown() override { memcpy(engine::EngineSettings().homeDir, savedHome_, sizeof savedHome_); }

    // The script and the static blocks the engine makes of a page of the site.
    std::string Translation(const std::string& name) {
        engine::PageTranslator translator;
        // The result code goes first, so a different result shows up in the comparison together
        // with the script and each static block, all joined by |.
        const int result = translator.TranslatePage(("http://home/" + name).c_str(), 0);
        std::string out = std::to_string(result) + "|" +
                          std::string(translator.Script().data(), translator.Script().length());
        for (int i = 0; i < translator.StaticBlockCount(); ++i) {
            const char* text = nullptr;
            size_t length = 0;
            EXPECT_TRUE(translator.GetStaticBlock(i, &text, &length));
            out += "|" + std::string(text, length);
        }
        return out;
    }
    std::string Path(const std::string& name) const { return site_.file(name); }

    enginetest::TempFolder site_;
    char savedHome_[1024] = {};
};

TEST_F(AspScrambleTest, ScrambledPagesReadAndTranslateAsThePlainOnes) {
    for (size_t size : {0u, 13u, 14u, 1010u, 1011u, 5u << 20}) {
        const std::string plain = Page(size);
        WriteFileBytes(Path("plain.asp"), plain);
        ASSERT_EQ(formats::kScrambled, formats::ScrambleFile(Path("plain.asp").c_str(), Path("secured.asp").c_str(), true))
            << size;
        const std::string file = ReadFileBytes(Path("secured.asp"));
        // The secured file is always 14 bytes longer than the page, the empty page included.
        ASSERT_EQ(size + 14, file.size());
        EXPECT_TRUE(secured::IsSecuredPage(file.data(), file.size()));
        EXPECT_EQ(plain, Decoded(file)) << size;
        EXPECT_EQ(Translation("plain.asp"), Translation("secured.asp")) << size;
        // Requires result 0, so that the translations being compared are successful ones and not
        // two equal failures.
        EXPECT_EQ(0, Translation("plain.asp").compare(0, 2, "0|")) << size;

        // Scrambling a secured page again gives the same file; scrambling off gives the plain
        // text back, from the plain page and from the secured one alike.
        ASSERT_EQ(formats::kScrambled, formats::ScrambleFile(Path("secured.asp").c_str(), Path("again.asp").c_str(), true));
        // Scrambling an already secured page reproduces the earlier secured file byte for byte.
        EXPECT_TRUE(file == ReadFileBytes(Path("again.asp"))) << size;
        for (const char* source : {"secured.asp", "plain.asp"}) {
            ASSERT_EQ(formats::kPlain, formats::ScrambleFile(Path(source).c_str(), Path("back.asp").c_str(), false));
            EXPECT_TRUE(plain == ReadFileBytes(Path("back.asp"))) << size << " " << source;
        }
    }
}

TEST_F(AspScrambleTest, SumsCountBytesAsSigned) {
    struct Case {
        std::string page;
        uint32_t sum;
    } cases[] = {{"", 0u}, {"\xff", 0xFFFFFFFFu}, {"\x80\x7f", 0xFFFFFFFFu}, {"ab", 0xC3u}};
    for (const Case& c : cases) {
        WriteFileBytes(Path("p.asp"), c.page);
        ASSERT_EQ(formats::kScrambled, formats::ScrambleFile(Path("p.asp").c_str(), Path("s.asp").c_str(), true));
        const std::string file = ReadFileBytes(Path("s.asp"));
        ASSERT_EQ(c.page.size() + 14, file.size());
        uint32_t stored = 0;
        // The sum is stored most significant byte first in bytes 10 to 13, each byte XORed with
        // the key table entry at the same position.
        for (size_t i = 10; i < 14; ++i)
            stored = (stored << 8) | static_cast<uint8_t>(file[i] ^ secured::KeyTable()[i]);
        EXPECT_EQ(c.sum, stored) << c.page.size();
    }
}

TEST_F(AspScrambleTest, FailuresLeaveTheDestinationAsItWas) {
    WriteFileBytes(Path("page.asp"), Page(3000));
    ASSERT_EQ(formats::kScrambled, formats::ScrambleFile(Path("page.asp").c_str(), Path("secured.asp").c_str(), true));
    std::string altered = ReadFileBytes(Path("secured.asp"));
    // Flipping one bit well inside the body makes the stored sum disagree with the content.
    altered[2000] ^= 0x20;
    WriteFileBytes(Path("altered.asp"), altered);
    // Too large for memory: a sparse file of 1.5 GB.
    {
        ScopedHandle big(::CreateFileA(Path("huge.asp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(big);
        LARGE_INTEGER at;
        // 1536 << 20 bytes is 1.5 GB; moving the pointer and setting the end of file sets that
        // size without writing any data.
        at.QuadPart = 1536ll << 20;
        ASSERT_TRUE(::SetFilePointerEx(big.get(), at, nullptr, FILE_BEGIN));
        ASSERT_TRUE(::SetEndOfFile(big.get()));
    }
    struct Case {
        const char* what;
        std::string source;
        std::string destination;
        int result;
    } cases[] = {
        {"missing source", Path("missing.asp"), Path("out.asp"), formats::kSourceUnreadable},
        {"source is a folder", site_.path(), Path("out.asp"), formats::kSourceUnreadable},
        {"destination folder missing", Path("page.asp"), Path("no\\out.asp"), formats::kDestinationFailed},
        {"destination is a folder", Path("page.asp"), site_.path(), formats::kDestinationFailed},
        {"secured page with a changed body", Path("altered.asp"), Path("out.asp"), formats::kSecuredSumMismatch},
        {"no memory for the source", Path("huge.asp"), Path("out.asp"), formats::kNoMemory},
    };
    for (const Case& c : cases) {
        // out.asp is rewritten before each case and checked after both the scrambling and the
        // plain mode.
        WriteFileBytes(Path("out.asp"), "old content");
        for (bool scramble : {true, false}) {
            EXPECT_EQ(c.result, formats::ScrambleFile(c.source.c_str(), c.destination.c_str(), scramble)) << c.what;
            EXPECT_EQ("old content", ReadFileBytes(Path("out.asp"))) << c.what;
        }
    }
    ::DeleteFileA(Path("huge.asp").c_str());
}

}  // namespace
