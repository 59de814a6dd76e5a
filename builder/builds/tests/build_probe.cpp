// Hands the package checks of outputs_check.py what only this system's own code knows:
//   build_probe decode <in> <out>   the page as the engine reads it (secured pages decoded)
//   build_probe shortname <path>    the short name the system gives the path
#include "SecuredPage.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "shortname") == 0) {
        char path[MAX_PATH * 4];
        DWORD n = GetShortPathNameA(argv[2], path, sizeof path);
        if (n == 0 || n >= sizeof path) return 1;
        std::puts(path);
        return 0;
    }
    if (argc != 4 || std::strcmp(argv[1], "decode") != 0) {
        std::fputs("usage: build_probe decode <in> <out> | shortname <path>\n", stderr);
        return 2;
    }
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) return 1;
    std::vector<char> bytes;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(in);
    size_t length = bytes.size();
    bytes.push_back('\0');
    size_t plain = 0;
    if (secured::DecodeSecuredPage(bytes.data(), length, &plain) != secured::kDecodeOk) {
        std::fprintf(stderr, "%s: the secured page's sum does not match\n", argv[2]);
        return 1;
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(bytes.data(), 1, plain, out) != plain) return 1;
    return std::fclose(out) == 0 ? 0 : 1;
}
