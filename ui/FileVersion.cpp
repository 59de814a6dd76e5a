#include "FileVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Paths are copied into a buffer of this size by the callers' convention.
const size_t kMaxPath = 126;
const char kSeparators[] = ",.;-#$%&*/\\\t ";
}  // namespace

bool ReadFileVersion(const char* path, DWORD version[4]) {
    if (!path || std::strlen(path) >= kMaxPath) return false;
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeA(path, &handle);
    if (size == 0) return false;
    std::vector<char> block(size);
    if (!::GetFileVersionInfoA(path, 0, size, block.data())) return false;

    struct Translation {
        WORD language, codePage;
    };
    Translation* translations = nullptr;
    UINT bytes = 0;
    if (!::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &bytes) ||
        bytes < sizeof(Translation))
        return false;

    for (UINT i = 0; i < bytes / sizeof(Translation); ++i) {
        char key[64];
        std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\FileVersion", translations[i].language,
                      translations[i].codePage);
        char* value = nullptr;
        UINT length = 0;
        if (!::VerQueryValueA(block.data(), key, reinterpret_cast<void**>(&value), &length) || !value) return false;
        std::string text(value, strnlen(value, length));
        int n = 0;
        for (char* token = std::strtok(&text[0], kSeparators); token && n < 4;
             token = std::strtok(nullptr, kSeparators))
            version[n++] = static_cast<DWORD>(std::atoi(token));
        if (n == 0) return false;
    }
    return true;
}

int CompareVersions(const DWORD a[4], const DWORD b[4]) {
    for (int i = 0; i < 4; ++i) {
        if (a[i] < b[i]) return -1;
        if (a[i] > b[i]) return 1;
    }
    return 0;
}
