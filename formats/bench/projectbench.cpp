// Project save and load with 2,000 list items against the same with 200: the figure is the
// ratio of the two times, measured in the same run (linear growth gives 10).
#include "ProjectFile.h"

#include <windows.h>

#include <cstdio>
#include <string>

using namespace formats;

namespace {

// Spreads the items round-robin over six lists by i % 6, so 200 items give about 34 of each kind.
// Among the file items (i = 2, 8, 14, 20, ...) the i % 4 flag alternates between false and true.
// The "\\0" in the data-source string is a literal backslash and zero, not a NUL byte.
ProjectModel ProjectWithItems(int items) {
    ProjectModel p;
    p.settings.title = "Bench";
    for (int i = 0; i < items; ++i) {
        std::string n = std::to_string(i);
        switch (i % 6) {
            case 0: p.settings.defaultPages.push_back("page" + n + ".asp"); break;
            case 1: p.settings.predefinedPages.push_back({"Page " + n, "pages\\p" + n + ".htm"}); break;
            case 2: p.files.push_back({"C:\\site\\folder" + n + "\\", "<PROGRAM DIR>\\", i % 4 == 0, true}); break;
            case 3: p.installs.push_back({"extra\\setup" + n + ".exe", "Install part " + n + "?"}); break;
            case 4:
                p.dataSources.push_back({"dsn" + n, "Microsoft Access Driver (*.mdb)",
                                         "DSN=dsn" + n + "\\0DBQ=<PROGRAM DIR>\\d" + n + ".mdb\\0\\0"});
                break;
            default: {
                ToolbarButton b = DefaultButton("USER");
                b.url = "u" + n + ".asp";
                b.bitmap = "C:\\bmp\\b" + n + ".bmp";
                p.settings.buttons.push_back(b);
            }
        }
    }
    return p;
}

// Divides the tick difference by the counter frequency: for example, 3,000,000 ticks at 10 MHz is
// 0.3 s.
double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// The fastest of several rounds of one save and one load, in seconds.
double SaveAndLoad(const std::string& path, const ProjectModel& project, int rounds) {
    // Starts far above any round's time so that the first round becomes the best.
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        LARGE_INTEGER a, b;
        ::QueryPerformanceCounter(&a);
        std::string why;
        ProjectModel loaded;
        // The timed span covers save, load and the equality check. A failure, or a project that
        // does not compare equal, ends the run with exit code 2, so a wrong result cannot pass as
        // a fast one.
        if (!SaveProject(path, project, &why) || !LoadProject(path, &loaded, &why) || !(loaded == project)) {
            std::fprintf(stderr, "projectbench: %s\n", why.empty() ? "the project did not come back whole" : why.c_str());
            std::exit(2);
        }
        ::QueryPerformanceCounter(&b);
        // Keeping the minimum filters out rounds slowed by other work on the machine.
        if (Seconds(a, b) < best) best = Seconds(a, b);
    }
    return best;
}

// The same in memory, without the file system: the text written and parsed back.
double FormatAndParse(const ProjectModel& project, int rounds) {
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        LARGE_INTEGER a, b;
        ::QueryPerformanceCounter(&a);
        ProjectModel parsed;
        std::string why;
        if (!ParseProject(FormatProject(project), &parsed, &why)) {
            std::fprintf(stderr, "projectbench: %s\n", why.c_str());
            std::exit(2);
        }
        ::QueryPerformanceCounter(&b);
        if (Seconds(a, b) < best) best = Seconds(a, b);
    }
    return best;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    // The process id keeps runs that happen at the same time from sharing one file.
    std::string path = std::string(temp) + "projectbench-" + std::to_string(::GetCurrentProcessId()) + ".wiz";
    ProjectModel small = ProjectWithItems(200), large = ProjectWithItems(2000);
    // This run's result is thrown away.
    SaveAndLoad(path, large, 2);  // warm the file system and the allocator
    double tSmall = SaveAndLoad(path, small, 15);
    double tLarge = SaveAndLoad(path, large, 15);
    ::DeleteFileA(path.c_str());
    // Linear cost gives about 10. The exit code is 0 only when the ratio is at most 12 and the
    // 2,000-item round takes under one second.
    double ratio = tLarge / tSmall;
    std::printf("project save+load: 200 items %.2f ms, 2000 items %.2f ms, ratio %.2f (limit 12), %s 1 s\n",
                tSmall * 1000, tLarge * 1000, ratio, tLarge < 1.0 ? "under" : "NOT under");
    // These figures are only printed and never affect the exit code. Comparing them with the file
    // figures separates the cost of formatting and parsing from the cost of the file system.
    double mSmall = FormatAndParse(small, 15), mLarge = FormatAndParse(large, 15);
    std::printf("in memory (text written and parsed): 200 items %.2f ms, 2000 items %.2f ms, ratio %.2f\n",
                mSmall * 1000, mLarge * 1000, mLarge / mSmall);
    return ratio <= 12.0 && tLarge < 1.0 ? 0 : 1;
}
