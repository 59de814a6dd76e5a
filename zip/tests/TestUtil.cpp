/*
 * Implements the test helpers: a per-test scratch folder under the temporary path, wiped before
 * use and after, and a recursive delete. It also reads and writes whole files, makes text-like and
 * random data that repeat for the same seed, and reads one archive entry in full through the
 * entry-reading calls.
 */
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>

// The folder name joins the process id, a counter that grows with each ScratchDir in the process,
// and the running test's suite and name, so folders within one process differ. Slashes in test
// names become '_' so the name stays a single folder. Leftovers from an earlier run with the same
// name are removed first.
ScratchDir::ScratchDir() {
    char base[MAX_PATH];
    ::GetTempPathA(MAX_PATH, base);
    static int counter = 0;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "zip";
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    path_ = std::string(base) + "ziptest-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++counter) + "-" + name;
    RemoveTree(path_);
    ::CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchDir::~ScratchDir() { RemoveTree(path_); }

// Clears the attributes of each item before deleting it, so read-only files and folders can still
// be removed.
void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string n = fd.cFileName;
            if (n == "." || n == "..") continue;
            std::string full = path + "\\" + n;
            ::SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else
                ::DeleteFileA(full.c_str());
        } while (::FindNextFileA(h, &fd));
        ::FindClose(h);
    }
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryA(path.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    // ASSERT_NE returns only from this helper; after a failed open the caller goes on, with the
    // failure recorded.
    ASSERT_NE(nullptr, f) << path;
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

std::string ReadFileBytes(const std::string& path) {
    std::string data;
    FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file gives an empty string, the same as an empty file.
    if (!f) return data;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
}

bool FileExistsAt(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string TextData(size_t size, unsigned seed) {
    static const char* words[] = {"archive ", "entry ", "deflate ", "volume ", "header ", "central ",
                                  "directory ", "record\r\n", "package ", "setup "};
    std::string s;
    unsigned x = seed;
    while (s.size() < size) {
        // A linear congruential step. Bits 16 and up pick one of the ten words, so the same seed
        // always gives the same text, cut to exactly size bytes.
        x = x * 1103515245 + 12345;
        s += words[(x >> 16) % 10];
    }
    s.resize(size);
    return s;
}

std::string RandomData(size_t size, unsigned seed) {
    std::string s(size, '\0');
    // Seed 0 starts the xorshift state at 1 rather than 0, where it would stay at zero. Each byte
    // is bits 24 to 31 of the state.
    unsigned long long x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// EXPECT rather than ASSERT is used, so a failure is recorded and whatever was read still comes
// back for comparison.
std::string ReadWholeEntry(CZipContainer& zip, WORD index, DWORD chunk) {
    std::string out;
    EXPECT_TRUE(zip.OpenEntry(index));
    std::vector<char> buf(chunk);
    DWORD n;
    while ((n = zip.ReadEntry(buf.data(), chunk)) > 0) out.append(buf.data(), n);
    EXPECT_EQ(1, zip.CloseFile());
    return out;
}
