/*
 * Tests the builder of the settings text and its verifier. Each edge case is built into an exact
 * body followed by a [Check] section whose Code1 mixes the body's checksum with two version
 * numbers and whose Code2 encodes the body's length. The verifier, given the same version numbers,
 * accepts the result and gives a reason when it refuses changed bytes, other versions, or missing
 * or malformed codes. The checksum is also compared with the platform's own image checksum on real
 * executables.
 */
#include "SettingsText.h"

#include <windows.h>
#include <imagehlp.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "FileVersion.h"
#include "QmVersion.h"
#include "SettingsCases.h"

namespace {

using formats::BrowserSettings;
using formats::CheckVersion;

// Only the first and the fourth version numbers enter the codes, so a CheckVersion holds major and
// revision as its v1 and v4.
const CheckVersion kVersion{QM_VERSION_MAJOR, QM_VERSION_REVISION};

// A build error is recorded as a non-fatal failure and the text is still returned; a failed result
// carries empty text, so later checks fail instead of crashing.
std::string Build(const BrowserSettings& s, CheckVersion v = kVersion) {
    formats::SettingsTextResult r = formats::BuildSettingsText(s, v);
    EXPECT_TRUE(r.ok) << r.error;
    return r.text;
}

// The pointer and size are passed, not a C string, so the verifier sees every byte of the text,
// including any NUL.
bool Verify(const std::string& text, CheckVersion v = kVersion, std::string* reason = nullptr) {
    return formats::VerifySettingsText(text.data(), text.size(), v, reason);
}

TEST(SettingsText, ExactTextsOfTheEdgeCases) {
    for (const formats_test::SettingsCase& c : formats_test::SettingsCases()) {
        BrowserSettings s;
        c.change(s);
        formats::SettingsTextResult r = formats::BuildSettingsText(s, kVersion);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.error;
        // The body is everything before the check section, and the case's expected text covers
        // only that body.
        const size_t check = r.text.find("[Check]\r\n\tCode1=");
        ASSERT_NE(std::string::npos, check) << c.name;
        EXPECT_EQ(c.body, r.text.substr(0, check)) << c.name;
        // The bitmap files the builder reports for the settings must match those the case lists.
        EXPECT_EQ(c.bitmapFiles, r.bitmapFiles) << c.name;
        // The codes of exactly that body, and no line end after Code2.
        const uint32_t code1 = formats::CheckCode1(formats::SettingsChecksum(c.body.data(), c.body.size()), kVersion);
        // Code2 depends only on the body's length in bytes, not on its content.
        const uint32_t code2 = formats::CheckCode2(static_cast<uint32_t>(c.body.size()));
        EXPECT_EQ(c.body + "[Check]\r\n\tCode1=" + std::to_string(code1) + "\r\n\tCode2=" + std::to_string(code2),
                  r.text)
            << c.name;
        EXPECT_TRUE(Verify(r.text)) << c.name;
    }
}

// Values pinned from an independent computation: the constants of the codes cannot drift.
TEST(SettingsText, CodesOfAKnownText) {
    // Bytes are summed as little-endian 16-bit words, and the length is added at the end: "ab" is
    // the word 0x6261, plus 2, giving 0x6263.
    EXPECT_EQ(0x6263u, formats::SettingsChecksum("ab", 2));
    // An odd last byte counts as the low byte of a word: 0x0062, plus the length 1.
    EXPECT_EQ(0x0062u + 1u, formats::SettingsChecksum("b", 1));
    EXPECT_EQ(0u, formats::SettingsChecksum("", 0));
    // 0xFFFF + 0x0001 folds to 0x0001.
    EXPECT_EQ(0x0001u + 4u, formats::SettingsChecksum("\xff\xff\x01\x00", 4));
    // LengthFromCode2 is the inverse of CheckCode2, as the round trips below show for every
    // length, including 0xFFFFFFFF.
    EXPECT_EQ(0x8998276Du, formats::CheckCode2(0));
    EXPECT_EQ(0x796824A5u, formats::LengthFromCode2(0));  // what a missing Code2 read as 0 gives
    for (uint32_t length : {1u, 400u, 50000u, 0xFFFFFFFFu})
        EXPECT_EQ(length, formats::LengthFromCode2(formats::CheckCode2(length)));
    // (77 * 1 + 8 * 1 + 604913275) XOR NOT 0x6263
    EXPECT_EQ((604913360u) ^ ~0x6263u, formats::CheckCode1(0x6263, CheckVersion{1, 1}));
}

// The text is far larger than 50000 bytes, so any fixed-size buffer in the builder would cut it.
// The numbered keys start at 1, so page 999 is written as defaultpage1000 and App1000.
TEST(SettingsText, GrowsBeyondAnyFixedBuffer) {
    BrowserSettings s;
    s.title = std::string(3000, 'T');
    s.exitConfirmation = true;
    s.exitText = std::string(3000, 'E');
    for (int i = 0; i < 1000; ++i) s.defaultPages.push_back("page" + std::to_string(i) + ".htm");
    s.urlType = 1;
    for (int i = 0; i < 1000; ++i) s.predefinedPages.push_back({"Name " + std::to_string(i), "http://home/p" + std::to_string(i)});
    const std::string text = Build(s);
    EXPECT_GT(text.size(), 50000u);
    EXPECT_NE(std::string::npos, text.find("\tdefaultpage1000=page999.htm\r\n"));
    EXPECT_NE(std::string::npos, text.find("\tApp1000=Name 999\r\n"));
    EXPECT_TRUE(Verify(text));
}

TEST(SettingsText, RefusesWhatTheBrowserWouldLoseOrMisread) {
    BrowserSettings s;
    // A full toolbar is accepted and its last key is button14, while fifteen buttons are refused
    // below.
    s.buttons.assign(formats::kMaxToolbarButtons, formats::ToolbarButton{"HOME", "", "", "", "", ""});
    const std::string text = Build(s);
    EXPECT_NE(std::string::npos, text.find("\tbutton14=HOME\r\n"));

    // Each case puts a CR, an LF or too many entries into one field. A line break would let a
    // value start new keys or a new [Check] section, so the builder must refuse it with an error
    // that names the field.
    struct Case {
        const char* what;
        std::function<void(BrowserSettings&)> change;
        const char* reason;
    } cases[] = {
        {"fifteen buttons", [](BrowserSettings& s) { s.buttons.resize(15); }, "too many toolbar buttons: 15"},
        {"title with a line break", [](BrowserSettings& s) { s.title = "A\r\n[Check]"; }, "application name"},
        {"exit text with LF", [](BrowserSettings& s) { s.exitText = "Bye\nTitle=x"; }, "exit text"},
        {"default page with CR", [](BrowserSettings& s) { s.defaultPages = {"a\rb"}; }, "default page"},
        {"button url", [](BrowserSettings& s) { s.buttons = {{"USER", "u\n", "", "", "", ""}}; }, "toolbar button"},
        {"pick list name", [](BrowserSettings& s) { s.predefinedPages = {{"x\n", "u"}}; }, "predefined page name"},
    };
    for (const Case& c : cases) {
        BrowserSettings bad;
        c.change(bad);
        formats::SettingsTextResult r = formats::BuildSettingsText(bad, kVersion);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(std::string::npos, r.error.find(c.reason)) << c.what << ": " << r.error;
        // On refusal no partial text is returned.
        EXPECT_TRUE(r.text.empty()) << c.what;
    }
}

// Every byte of the body is raised by 1 (a change in the low bit) and by 0x80 (a change in the
// high bit), and each single change must break Code1 or Code2. The bytes after [Check] are the
// codes themselves and are left alone.
TEST(VerifySettingsText, RefusesEveryChangedByteOfTheText) {
    BrowserSettings s;
    s.buttons = {{"USER", "a.htm", "a.bmp", "", "", ""}};
    const std::string text = Build(s);
    const size_t length = text.find("[Check]");
    ASSERT_TRUE(Verify(text));
    for (size_t i = 0; i < length; ++i) {
        for (int delta : {1, 0x80}) {
            std::string changed = text;
            changed[i] = static_cast<char>(changed[i] + delta);
            EXPECT_FALSE(Verify(changed)) << "byte " << i << " + " << delta;
        }
    }
}

TEST(VerifySettingsText, RefusesDamagedChecksWithoutCrashing) {
    const std::string text = Build(BrowserSettings());
    const size_t check = text.find("[Check]");
    const std::string body = text.substr(0, check);
    const uint32_t code1 = formats::CheckCode1(formats::SettingsChecksum(body.data(), body.size()), kVersion);
    auto Check = [&](uint32_t c1, uint32_t c2) {
        return "[Check]\r\n\tCode1=" + std::to_string(c1) + "\r\n\tCode2=" + std::to_string(c2);
    };
    // The same text with every CR removed. Its expected reason below is empty, and find("") always
    // matches, so any refusal is enough.
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;

    // When both codes are missing, the reason names Code2, so Code2 is looked for first. A damaged
    // Code2 may decode to a length of 0, to one past the data, or to nearly 4 GB, and each is
    // refused by the length check before it can be used. Code2 of 0 decodes to 0x796824A5, beyond
    // any of these files.
    struct Case {
        const char* what;
        std::string file;
        CheckVersion version;
        const char* reason;
    } cases[] = {
        {"line ends turned into LF", lf, kVersion, ""},
        {"another fourth version number", text, CheckVersion{kVersion.v1, kVersion.v4 + 1}, "Code1 does not match"},
        {"another first version number", text, CheckVersion{kVersion.v1 + 1, kVersion.v4}, "Code1 does not match"},
        {"no Code1", body + "[Check]\r\n\tCode2=" + std::to_string(formats::CheckCode2(check)), kVersion, "no Code1"},
        {"no Code2", body + "[Check]\r\n\tCode1=" + std::to_string(code1), kVersion, "no Code2"},
        {"no [Check] at all", body, kVersion, "no Code2"},
        {"Code2 giving L = 0", body + Check(code1, formats::CheckCode2(0)), kVersion, "empty text"},
        {"Code2 giving L one beyond the file", body + Check(code1, formats::CheckCode2(check + 200)), kVersion,
         "beyond"},
        {"Code2 giving L near 4 GB", body + Check(code1, formats::CheckCode2(0xFFFFFFF0u)), kVersion, "beyond"},
        {"Code2 of 0", body + Check(code1, 0), kVersion, "beyond"},
        {"Code2 not a number", body + "[Check]\r\n\tCode1=1\r\n\tCode2=12x", kVersion, "not a number"},
        {"Code2 beyond 32 bits", body + "[Check]\r\n\tCode1=1\r\n\tCode2=4294967296", kVersion, "not a number"},
        {"empty file", "", kVersion, "no Code2"},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(Verify(c.file, c.version, &reason)) << c.what;
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << c.what << ": " << reason;
    }
    // L beyond the data by exactly one byte: the file cut short by one.
    const std::string tail = Check(code1, formats::CheckCode2(check));
    std::string reason;
    EXPECT_FALSE(Verify(body.substr(0, check - 1) + tail, kVersion, &reason));
    // The codes are found as the browser's profile reads find them: any case, blanks around.
    EXPECT_TRUE(Verify(body + "[ check ]\r\n  CODE2 = " + std::to_string(formats::CheckCode2(check)) + "\r\ncode1=" +
                       std::to_string(code1) + "\r\n"));
}

// The browser reads its own version resource; this program carries the build's version.
TEST(VerifySettingsText, AcceptsTheTextOfAProgramOfTheSameBuild) {
    // The four numbers of this test program's own version resource must equal the build's version
    // macros. A text built with its first and fourth numbers must then verify.
    DWORD own[4] = {};
    ASSERT_TRUE(ReadOwnFileVersion(own));
    EXPECT_EQ(static_cast<DWORD>(QM_VERSION_MAJOR), own[0]);
    EXPECT_EQ(static_cast<DWORD>(QM_VERSION_MINOR), own[1]);
    EXPECT_EQ(static_cast<DWORD>(QM_VERSION_BUILD), own[2]);
    EXPECT_EQ(static_cast<DWORD>(QM_VERSION_REVISION), own[3]);
    const CheckVersion v{own[0], own[3]};
    EXPECT_TRUE(Verify(Build(BrowserSettings(), v), v));
}

// A file that cannot be opened gives an empty vector, which the size assertion in the caller
// catches.
std::vector<char> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// On an executable image the platform's checksum is the same sum over the file with its stored
// checksum field taken out.
TEST(SettingsChecksum, EqualsThePlatformChecksumOfRealImages) {
    // The test's own executable and two system libraries serve as real images.
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    char system[MAX_PATH] = {};
    ::GetSystemDirectoryA(system, MAX_PATH);
    for (const std::string& path : {std::string(self), std::string(system) + "\\kernel32.dll",
                                    std::string(system) + "\\imagehlp.dll"}) {
        std::vector<char> image = ReadWholeFile(path);
        ASSERT_GT(image.size(), 0x200u) << path;
        DWORD stored = 0, platform = 0;
        // CheckSumMappedFile returns a null header pointer on failure. It reports the checksum
        // stored in the image and the one it computes.
        ASSERT_NE(nullptr, ::CheckSumMappedFile(image.data(), static_cast<DWORD>(image.size()), &stored, &platform))
            << path;
        // The NT headers lie at the offset that e_lfanew in the DOS header gives. The platform
        // leaves the stored CheckSum field out of its sum, so zeroing it in the copy makes the
        // plain sum over all bytes comparable.
        const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
        IMAGE_NT_HEADERS* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(image.data() + dos->e_lfanew);
        nt->OptionalHeader.CheckSum = 0;
        EXPECT_EQ(platform, formats::SettingsChecksum(image.data(), image.size())) << path;
    }
}

}  // namespace
