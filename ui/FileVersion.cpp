/*
 * Reads the numeric file version from the version resource of a given file or of the running
 * program, and compares two such four-number versions. ReadOwnFileVersion finds the program's own
 * path and passes it to ReadFileVersion. CompareVersions orders the arrays either one fills.
 */
#include "FileVersion.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char kSeparators[] = ",.;-#$%&*/\\\t ";
}  // namespace

// Any path the system can open is read: a program installed in a deep folder must still be
// able to read its own version.
bool ReadFileVersion(const char* path, DWORD version[4]) {
    if (!path) return false;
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

    // Every translation is read into the same array, so the last one's numbers stand. A
    // translation without a FileVersion text makes the whole read fail.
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

bool ReadOwnFileVersion(DWORD version[4]) {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return false;
        if (n < path.size()) break;
        // GetModuleFileNameA returns the buffer size when it cuts the name off. From MAX_PATH the
        // buffer doubles up to 33280 characters, and a name still cut off there gives false.
        if (path.size() >= 32768) return false;
        path.resize(path.size() * 2);
    }
    return ReadFileVersion(path.data(), version);
}

int CompareVersions(const DWORD a[4], const DWORD b[4]) {
    for (int i = 0; i < 4; ++i) {
        if (a[i] < b[i]) return -1;
        if (a[i] > b[i]) return 1;
    }
    return 0;
}
