#include "SetupTestSupport.h"

#include "SetupPackage.h"
#include "SetupText.h"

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
