// Hands the formats' results to the independent checks of formats/tests/*.py:
//   formats_probe samples <folder>       writes the settings texts of the edge cases as 0.ini, 1.ini, ...
//                                         with this program's own version numbers
//   formats_probe checksum <file>...     prints the settings checksum of each whole file
//   formats_probe crclist <out> <scramble 0|1> (<path> <target>)...
//                                         writes the CRC list of CRC-flagged items
//   formats_probe scramble <in> <out> <scramble 0|1>
//                                         prints the result of ScrambleFile
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AspScramble.h"
#include "CrcList.h"
#include "FileVersion.h"
#include "SettingsCases.h"
#include "SettingsText.h"

namespace {

int Samples(const std::string& folder) {
    DWORD own[4] = {};
    if (!ReadOwnFileVersion(own)) {
        fprintf(stderr, "cannot read this program's version\n");
        return 1;
    }
    const auto cases = formats_test::SettingsCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        formats::BrowserSettings s;
        cases[i].change(s);
        formats::SettingsTextResult r = formats::BuildSettingsText(s, formats::CheckVersion{own[0], own[3]});
        if (!r.ok) {
            fprintf(stderr, "%s: %s\n", cases[i].name, r.error.c_str());
            return 1;
        }
        std::ofstream out(folder + "\\" + std::to_string(i) + ".ini", std::ios::binary);
        out << r.text;
        if (!out) return 1;
    }
    return 0;
}

int Checksums(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            fprintf(stderr, "cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        printf("%lu\n", static_cast<unsigned long>(formats::SettingsChecksum(data.data(), data.size())));
    }
    return 0;
}

int CrcList(const char* out, bool scrambleAsp, int argc, char** argv) {
    std::vector<formats::FileItem> items;
    for (int i = 0; i + 1 < argc; i += 2) items.push_back({argv[i], argv[i + 1], false, true});
    const formats::CrcListResult r = formats::BuildCrcList(items, scrambleAsp);
    if (!r.ok) {
        fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    std::ofstream file(out, std::ios::binary);
    file << r.text;
    return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "samples") == 0) return Samples(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "checksum") == 0) return Checksums(argc - 2, argv + 2);
    if (argc >= 4 && argc % 2 == 0 && strcmp(argv[1], "crclist") == 0)
        return CrcList(argv[2], strcmp(argv[3], "1") == 0, argc - 4, argv + 4);
    if (argc == 5 && strcmp(argv[1], "scramble") == 0) {
        printf("%d\n", formats::ScrambleFile(argv[2], argv[3], strcmp(argv[4], "1") == 0));
        return 0;
    }
    fprintf(stderr, "usage: formats_probe samples <folder> | checksum <file>... | crclist <out> <0|1> (<path> <target>)...\n"
            "       | scramble <in> <out> <0|1>\n");
    return 2;
}
