// Benchmark: the 5,000-file setup package build with the Build page's console on screen against
// the same build with a console that discards its lines, in the same run. The console may cost
// at most 1.2 times the build without it.
//   console_bench.exe [files] [rounds]
// Run it on a display (scripts/run-console-bench.sh uses a private Xvfb).
#include "PackwrightApp.h"
#include "PropertySheet.h"
#include "WizardBuild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Stands in for the on-screen console: lines are dropped, but errors still reach stderr so a
// failed build is visible.
class DiscardingSink : public IBuildConsole {
public:
    void NewLine(const std::string&) override {}
    void Append(const std::string&) override {}
    void ShowError(const std::string& message) override { std::fprintf(stderr, "build error: %s\n", message.c_str()); }
};

// Each file is 2048 bytes; existing files are left untouched, so later runs reuse the site without
// rewriting it.
std::string MakeSite(int files) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    std::string site = std::string(temp) + "console-bench-site\\";
    ::CreateDirectoryA(site.c_str(), nullptr);
    std::string body(2048, 'x');
    for (int i = 0; i < files; ++i) {
        std::string path = site + "page" + std::to_string(i) + ".htm";
        if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        HANDLE f = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        ::WriteFile(f, body.data(), static_cast<DWORD>(body.size()), &written, nullptr);
        ::CloseHandle(f);
    }
    return site;
}

// Takes a copy and sorts it; for an even count it returns the upper of the two middle values, and
// for 3 rounds the second.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class Bench : public CWinApp {
public:
    // The timer fires inside DoModal's modal loop, so Measure runs with the sheet on screen;
    // sheet_ points to a local that is valid only until DoModal returns.
    bool InitInstance() override {
        // A non-numeric argument makes atoi return 0.
        files_ = __argc > 1 ? std::atoi(__argv[1]) : 5000;
        rounds_ = __argc > 2 ? std::atoi(__argv[2]) : 3;
        context_.FindFolders();
        context_.project = NewProject();
        context_.project.settings.title = "Bench";
        // The whole site folder is a single item of the project.
        context_.project.files = {{MakeSite(files_), "<PROGRAM DIR>\\", false, false}};
        CPackwrightPropertySheet sheet(context_);
        sheet_ = &sheet;
        ::SetTimer(nullptr, 0, 500, &Bench::Run);
        sheet.DoModal();
        return false;
    }

private:
    // The timer is killed first, so Measure runs exactly once.
    static void CALLBACK Run(HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        static_cast<Bench*>(CWinApp::Current())->Measure();
    }

    double Time(bool onScreen) {
        char temp[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, temp);
        std::string out = std::string(temp) + "console-bench.exe";
        LARGE_INTEGER f, a, b;
        ::QueryPerformanceFrequency(&f);
        ::QueryPerformanceCounter(&a);
        bool ok;
        if (onScreen) {
            // The on-screen build goes through the Build page, whose console draws every line.
            ok = sheet_->BuildPage().Build(BuildKind::kSetupPackage, out);
        } else {
            // The discarding build uses the same project, destination and abort flag; only the
            // console differs.
            DiscardingSink sink;
            CModuleBuildResources resources;
            BuildRequest request;
            request.project = &context_.project;
            request.destination = out;
            request.console = &sink;
            request.resources = &resources;
            request.abort = &context_.abort;
            ok = BuildSetupPackage(request).saved;
        }
        ::QueryPerformanceCounter(&b);
        if (!ok) std::fprintf(stderr, "the build failed\n");
        ::DeleteFileA(out.c_str());
        return static_cast<double>(b.QuadPart - a.QuadPart) / f.QuadPart;
    }

    void Measure() {
        sheet_->SetActivePage(CPackwrightPropertySheet::kBuild);
        CWinApp::DrainMessages();
        std::vector<double> screen, discard;
        // An untimed first build so that both timings read the site from the file cache.
        Time(false);  // warm the file cache
        for (int r = 0; r < rounds_; ++r) {
            discard.push_back(Time(false));
            // The console is cleared before every on-screen round, so each starts with an empty
            // console.
            sheet_->BuildPage().Console().Clear();
            screen.push_back(Time(true));
            std::printf("round %d: discarding %.2f s, console on screen %.2f s\n", r + 1, discard.back(), screen.back());
            std::fflush(stdout);
        }
        double ratio = Median(screen) / Median(discard);
        std::printf("%d files, median of %d rounds: discarding %.2f s, console %.2f s, ratio %.2f (limit 1.20)\n",
                    files_, rounds_, Median(discard), Median(screen), ratio);
        // Exit code 0 only when the on-screen median is at most 1.2 times the discarding median.
        exitCode_ = ratio <= 1.2 ? 0 : 1;
        // Ending the dialog returns DoModal, and InitInstance then returns.
        sheet_->EndDialog(IDCANCEL);
    }

    WizardContext context_;
    CPackwrightPropertySheet* sheet_ = nullptr;
    int files_ = 5000, rounds_ = 3;
};

}  // namespace

int main() {
    Bench bench;
    return bench.Main();
}
