// The installation engine's speed on a generated package of 1,000 files and 50 MB, against
// the archive layer's own extraction of the same entries in the same process (the engine's
// overhead alone). run-bench.sh adds unzip of the same archive and wine's start-up.
//
//   setup_bench make <package>            writes the package
//   setup_bench run <package> <folder>    prints "zip <seconds>" and "engine <seconds>"
//   setup_bench make-large <package>      writes a package of 2,000 files and 200 MB
//   setup_bench check <package> <folder>  the check Setup makes of a package before its first
//                                         step (every entry's data read against its CRC)
//                                         against the installation of the same package:
//                                         prints "install <seconds>" and "check <seconds>"
//   setup_bench record <package> <folder> the installation of the large package with the
//                                         roll-back's record on disk against without it, as a
//                                         first installation and over an earlier one: prints
//                                         "first <without> <with>" and "over <without> <with>"
//   setup_bench nothing                   returns at once (wine's start-up)
#include "InstallEngine.h"
#include "RollbackJournal.h"
#include "SetupText.h"
#include "TestPackage.h"
#include "TestUtil.h"
#include "UndoLog.h"

#include "UiLanguage.h"
#include "ZipContainer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

int kFiles = 1000;
const int kFolders = 20;
size_t kBytes = 50u << 20;

class QuietHost : public InstallHost {
public:
    void Console(const std::string&) override {}
    void Progress(int) override {}
    bool AbortRequested() override { return false; }
    int AskOverwrite(const std::string&) override { return kAnswerYes; }
    int AskRetry(const std::string&) override { return kAnswerNo; }
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string&, const std::string&) override {}
    void HideWindow(bool) override {}
};

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

// Half text that deflates, half bytes that do not, like a site of pages and pictures.
std::string Content(int n, size_t size) {
    std::string s(size, '\0');
    unsigned x = 2166136261u ^ static_cast<unsigned>(n);
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (n % 2) ? static_cast<char>(x >> 24) : "<p>Some page text of the site.</p>\r\n"[i % 36];
    }
    return s;
}

std::string Script() {
    std::string s = "[setup]\r\ntitle=QmSetupBench\r\n[files]\r\n";
    for (int d = 0; d < kFolders; ++d) s += "dir" + std::to_string(d) + "=<PROGRAM DIR>\\d" + std::to_string(d) + "\r\n";
    for (int i = 0; i < kFiles; ++i)
        s += "file" + std::to_string(i) + "=<PROGRAM DIR>\\d" + std::to_string(i % kFolders) + "\r\n";
    return s;
}

// A first run of the baseline warms the caches; then each side's best of three (or of rounds),
// taken in turn.
template <typename Baseline, typename Measured>
std::pair<double, double> BestOfThree(Baseline baseline, Measured measured, int rounds = 3) {
    baseline();
    double baselineBest = 1e9, measuredBest = 1e9;
    for (int round = 0; round < rounds; ++round) {
        baselineBest = std::min(baselineBest, baseline());
        measuredBest = std::min(measuredBest, measured());
    }
    return {baselineBest, measuredBest};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "nothing") == 0) return 0;
    bool large = argc >= 2 && (std::strcmp(argv[1], "make-large") == 0 || std::strcmp(argv[1], "check") == 0 ||
                               std::strcmp(argv[1], "record") == 0);
    if (large) {
        kFiles = 2000;
        kBytes = 200u << 20;
    }
    if (argc >= 3 && (std::strcmp(argv[1], "make") == 0 || std::strcmp(argv[1], "make-large") == 0)) {
        std::vector<PackageItem> items;
        for (int i = 0; i < kFiles; ++i)
            items.push_back({"f" + std::to_string(i) + ".dat", Content(i, kBytes / kFiles)});
        return BuildPackage(argv[2], "MZ", items, Script()) ? 0 : 1;
    }
    if (argc < 4 || (std::strcmp(argv[1], "run") != 0 && std::strcmp(argv[1], "check") != 0 &&
                     std::strcmp(argv[1], "record") != 0))
        return 2;
    std::string package = argv[2], folder = argv[3];
    SetUiLanguage(kLangEnglish);

    auto zipLayer = [&] {
        RemoveTree(folder);
        ::CreateDirectoryA(folder.c_str(), nullptr);
        for (int d = 0; d < kFolders; ++d) ::CreateDirectoryA((folder + "\\d" + std::to_string(d)).c_str(), nullptr);
        LARGE_INTEGER a, b;
        ::QueryPerformanceCounter(&a);
        CZipContainer zip;
        zip.Open(package, CZipContainer::zipOpenReadOnly);
        for (int i = 0; i < kFiles; ++i)
            zip.ExtractEntry(static_cast<WORD>(i), folder + "\\d" + std::to_string(i % kFolders), false);
        zip.Close();
        ::QueryPerformanceCounter(&b);
        RemoveTree(folder);
        return Seconds(a, b);
    };
    HRESULT hr = S_OK;
    // One installation, timed from its start to its end (what it kept aside deleted); with
    // record, the roll-back's record is opened first and deleted at the end, as Setup does;
    // over an earlier installation (made untimed before) every file replaces another.
    auto install = [&](bool record, bool over) {
        SetupScript script(Script());
        QuietHost host;
        InstallTarget target;
        target.packagePath = package;
        target.destination = folder;
        target.title = "QmSetupBench";
        target.setupFolder = FolderPart(package);
        RemoveTree(folder);
        ::CreateDirectoryA(folder.c_str(), nullptr);
        UninstallLog earlier;
        if (over) {
            InstallEngine first(script, earlier, host);
            hr = first.Install(target);
        }
        UninstallLog log;
        log.SetEarlierLog(earlier.Text());
        InstallEngine engine(script, log, host);
        LARGE_INTEGER a, b;
        ::QueryPerformanceCounter(&a);
        if (record) log.OpenJournal(folder + "\\" + kJournalName, "QmBench");
        HRESULT result = engine.Install(target);
        if (record) log.Commit();
        log.DropKept();
        if (record) log.DiscardJournal();
        ::QueryPerformanceCounter(&b);
        if (FAILED(result)) hr = result;
        LogUndoer().Undo(log.Merged());
        RemoveTree(folder);
        return Seconds(a, b);
    };
    auto installation = [&] { return install(false, false); };
    if (std::strcmp(argv[1], "record") == 0) {
        // The difference is a write a file, small against a loaded machine's noise: best of five.
        auto first = BestOfThree([&] { return install(false, false); }, [&] { return install(true, false); }, 5);
        auto over = BestOfThree([&] { return install(false, true); }, [&] { return install(true, true); }, 5);
        std::printf("first %.3f %.3f\nover %.3f %.3f\n", first.first, first.second, over.first, over.second);
        return SUCCEEDED(hr) ? 0 : 1;
    }
    if (large) {
        // Everything start-up checks: the headers, both names of every entry, the script, and
        // every entry's data.
        bool whole = false;
        auto check = [&] {
            LARGE_INTEGER a, b;
            ::QueryPerformanceCounter(&a);
            SetupPackage checked;
            SetupScript script;
            whole = checked.Open(package) && checked.ReadScript(&script) && checked.CheckScript(script, nullptr) &&
                    checked.CheckData();
            checked.Close();
            ::QueryPerformanceCounter(&b);
            return Seconds(a, b);
        };
        auto best = BestOfThree(check, installation);
        std::printf("install %.3f\ncheck %.3f\n", best.second, best.first);
        return whole && SUCCEEDED(hr) ? 0 : 1;
    }
    auto best = BestOfThree(zipLayer, installation);
    std::printf("zip %.3f\nengine %.3f\n", best.first, best.second);
    return SUCCEEDED(hr) ? 0 : 1;
}
