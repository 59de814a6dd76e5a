#include "FileVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The fixture programs are built beside the test program.
std::string Fixture(const char* name) {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}

TEST(ReadFileVersion, ReadsTheNumbersOfRealExecutables) {
    struct Case {
        const char* file;
        DWORD expected[4];
    } cases[] = {
        {"version_commas.exe", {1, 1, 22, 1}},
        {"version_dotted.exe", {2, 0, 77, 88}},        // missing numbers keep the caller's
        {"version_five_numbers.exe", {5, 4, 3, 2}},    // the fifth is ignored
        {"version_two_translations.exe", {4, 2, 0, 0}},  // the last translation decides
    };
    for (const Case& c : cases) {
        DWORD v[4] = {99, 99, 77, 88};
        ASSERT_TRUE(ReadFileVersion(Fixture(c.file).c_str(), v)) << c.file;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c.expected[i], v[i]) << c.file << " number " << i;
    }
}

TEST(ReadFileVersion, FailsWithoutAVersionOrAPathThatFits) {
    DWORD v[4] = {1, 2, 3, 4};
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    EXPECT_FALSE(ReadFileVersion(self, v));  // the test program has no version resource
    EXPECT_FALSE(ReadFileVersion(Fixture("version_no_number.exe").c_str(), v));
    EXPECT_FALSE(ReadFileVersion("C:\\no\\such\\file.exe", v));
    EXPECT_FALSE(ReadFileVersion(("C:\\" + std::string(130, 'a') + ".exe").c_str(), v));
    EXPECT_FALSE(ReadFileVersion(nullptr, v));
    EXPECT_EQ(1u, v[0]);
    EXPECT_EQ(4u, v[3]);
}

TEST(CompareVersions, MostSignificantNumberFirst) {
    struct Case {
        DWORD a[4], b[4];
        int expected;
    } cases[] = {
        {{1, 2, 0, 0}, {1, 10, 0, 0}, -1},
        {{1, 10, 0, 0}, {1, 2, 0, 0}, 1},
        {{1, 1, 22, 1}, {1, 1, 22, 1}, 0},
        {{2, 0, 0, 0}, {1, 99, 99, 99}, 1},
        {{1, 1, 22, 1}, {1, 1, 22, 2}, -1},
        {{0xFFFFFFFF, 0, 0, 0}, {1, 0, 0, 0}, 1},  // unsigned
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, CompareVersions(c.a, c.b));
}

}  // namespace
