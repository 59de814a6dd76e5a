#include "FileVersion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A program installed in a deep folder reads its version like any other: paths of 126
// characters and more, up to what the system's ANSI file functions take.
TEST(ReadFileVersion, ReadsFilesInDeepFolders) {
    char temp[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetTempPathA(MAX_PATH, temp));
    std::string root = std::string(temp) + "qm_deep_version_" + std::to_string(::GetCurrentProcessId());
    const std::string source = Fixture("version_commas.exe");
    // 240: folders themselves may not be longer than 248 characters.
    for (size_t length : {125u, 126u, 127u, 200u, 240u}) {
        // Folders of about 40 characters until the file name makes the path `length` long.
        const std::string name = "\\v.exe";
        std::string dir = root;
        ASSERT_TRUE(::CreateDirectoryA(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
        std::vector<std::string> made{dir};
        while (dir.size() + name.size() < length) {
            const size_t left = length - dir.size() - name.size();
            const size_t part = left > 42 ? 40 : left;  // never leaves a single character over
            dir += "\\" + std::string(part - 1, 'd');
            ASSERT_TRUE(::CreateDirectoryA(dir.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) << dir;
            made.push_back(dir);
        }
        const std::string path = dir + name;
        ASSERT_EQ(length, path.size());
        ASSERT_TRUE(::CopyFileA(source.c_str(), path.c_str(), FALSE)) << path;
        DWORD v[4] = {};
        EXPECT_TRUE(ReadFileVersion(path.c_str(), v)) << length;
        EXPECT_EQ(22u, v[2]) << length;
        ::DeleteFileA(path.c_str());
        for (auto it = made.rbegin(); it != made.rend(); ++it) ::RemoveDirectoryA(it->c_str());
    }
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
