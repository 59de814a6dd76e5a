#include "SetupTestSupport.h"

#include "SetupPackage.h"
#include "SetupText.h"
#include "UninstallLog.h"

#include <gtest/gtest.h>

namespace {

// The maker's key is the parent of every application's key, and tests of the other programs
// make and delete keys in it at any moment. An installation that found it missing would record
// it as made by itself, and its undo would fail while another test's key is in it (or take it
// from under a test that is about to write there). So it is there before any test of this
// program installs: no test here records, makes or removes it.
class MakerKeyThere : public ::testing::Environment {
public:
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMakerKey, 0, nullptr, 0, KEY_QUERY_VALUE,
                                                   nullptr, &key, nullptr));
        ::RegCloseKey(key);
    }
};

const ::testing::Environment* const g_makerKey = ::testing::AddGlobalTestEnvironment(new MakerKeyThere);

}  // namespace

std::string BesideTests(const std::string& name) { return FolderPart(OwnModulePath()) + name; }

std::string RegString(HKEY root, const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "<missing>";
    char buf[4096] = {};
    DWORD size = sizeof buf - 1, type = 0;
    LONG r = ::RegQueryValueExA(k, value.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    ::RegCloseKey(k);
    return r == ERROR_SUCCESS ? std::string(buf) : std::string("<missing>");
}

bool RegKeyExists(HKEY root, const std::string& key) {
    HKEY k = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
    ::RegCloseKey(k);
    return true;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found{};
    HANDLE find = ::FindFirstFileA((WithSlash(folder) + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string n = found.cFileName;
        if (n != "." && n != "..") names.push_back(n);
    } while (::FindNextFileA(find, &found));
    ::FindClose(find);
    return names;
}
