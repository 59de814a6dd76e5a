// Scrambling 64 MB of pages against copying the same files with CopyFile: the figure is the
// ratio of the two times, measured in the same run on the same files (at most 1.5 is the aim).
#include "AspScramble.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kPages = 256;
const size_t kPageSize = 256 * 1024;  // 256 pages of 256 KB: 64 MB

double Now() {
    LARGE_INTEGER f, t;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

bool WritePage(const std::string& path, int n) {
    std::string page;
    while (page.size() < kPageSize)
        page += "<html><% For i = 1 To " + std::to_string(n) + " %><p><%= i %> line " + std::to_string(page.size()) +
                "</p><% Next %></html>\r\n";
    page.resize(kPageSize);
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(h, page.data(), static_cast<DWORD>(page.size()), &written, nullptr) &&
                    written == page.size();
    ::CloseHandle(h);
    return ok;
}

void Clean(const std::string& folder, const char* prefix) {
    for (int i = 0; i < kPages; ++i) ::DeleteFileA((folder + prefix + std::to_string(i) + ".asp").c_str());
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "scramblebench" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    for (int i = 0; i < kPages; ++i) {
        if (!WritePage(folder + "page" + std::to_string(i) + ".asp", i)) {
            std::fprintf(stderr, "cannot write the pages in %s\n", folder.c_str());
            return 1;
        }
    }

    // Rounds alternate, so that a busy moment of the machine falls on both; the best round of
    // each counts.
    std::vector<double> copy, scramble;
    for (int round = 0; round < 9; ++round) {
        double start = Now();
        for (int i = 0; i < kPages; ++i) {
            const std::string n = std::to_string(i) + ".asp";
            if (!::CopyFileA((folder + "page" + n).c_str(), (folder + "copy" + n).c_str(), FALSE)) return 1;
        }
        copy.push_back(Now() - start);
        start = Now();
        for (int i = 0; i < kPages; ++i) {
            const std::string n = std::to_string(i) + ".asp";
            if (formats::ScrambleFile((folder + "page" + n).c_str(), (folder + "secured" + n).c_str(), true) !=
                formats::kScrambled)
                return 1;
        }
        scramble.push_back(Now() - start);
        Clean(folder, "copy");
        Clean(folder, "secured");
    }
    Clean(folder, "page");
    ::RemoveDirectoryA(folder.c_str());

    const double c = *std::min_element(copy.begin(), copy.end());
    const double s = *std::min_element(scramble.begin(), scramble.end());
    std::printf("64 MB in %d pages: CopyFile %.3f s, scrambling %.3f s, ratio %.2f (aim: at most 1.50)\n", kPages, c,
                s, s / c);
    return 0;
}
