// Uninstall's speed: undoing the log of a 1,000-file installation (20 folders) as the
// temporary copy does it - the log read and deleted, every line checked and undone, every
// outcome reported in the progress window's console with the 1 ms pause - against a bare loop
// of DeleteFile and RemoveDirectory over the same files with the same pause per line, in the
// same run. Each is timed five times, alternating, on a tree made anew before each round; the
// best round of each counts.
//
//   uninstall_bench [<work folder>]      prints both times and their ratio
#include "SetupText.h"
#include "TestPackage.h"
#include "UninstallDialogs.h"
#include "Uninstaller.h"

#include "UiLanguage.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int kFiles = 1000, kFolders = 20, kRounds = 5;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

struct Tree {
    std::vector<std::string> folders, files;
    std::string log;
};

// The installation: its folder, 20 subfolders, 1,000 small files, and the log Setup writes.
Tree Make(const std::string& root) {
    Tree tree;
    tree.folders.push_back(root + "\\");
    for (int d = 0; d < kFolders; ++d) tree.folders.push_back(root + "\\pages" + std::to_string(d) + "\\");
    std::string log;
    for (const std::string& folder : tree.folders) {
        ::CreateDirectoryA(folder.c_str(), nullptr);
        log += "CREATEDIR\t" + folder + "\n";
    }
    for (int i = 0; i < kFiles; ++i) {
        std::string file = tree.folders[1 + i % kFolders] + "page" + std::to_string(i) + ".asp";
        WriteWhole(file, "<% Response.Write \"page " + std::to_string(i) + "\" %>\r\n");
        tree.files.push_back(file);
        log += "CREATEFILE\t" + file + "\n";
    }
    tree.log = root + "\\uninstall.log";
    // In text mode, as Setup writes it: CR LF line ends.
    std::string onDisk;
    for (char c : log) onDisk += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteWhole(tree.log, onDisk);
    return tree;
}

// What Uninstall does, with its window and console.
double Undo(const std::string& root, CUninstallDlg& window) {
    Tree tree = Make(root);
    LARGE_INTEGER a, b;
    ::QueryPerformanceCounter(&a);
    ProcessLog(tree.log, "QmBench", [&](const UndoReport& report) {
        if (report.message == 0) return;
        window.Report(LoadWithArg(report.message, report.arg));
        ::Sleep(1);
    });
    window.EndReport();
    ::QueryPerformanceCounter(&b);
    if (::GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES) std::printf("the undo left %s\n", root.c_str());
    return Seconds(a, b);
}

// The bare loop: the same files and folders, last first, the same pause per line.
double Bare(const std::string& root) {
    Tree tree = Make(root);
    LARGE_INTEGER a, b;
    ::QueryPerformanceCounter(&a);
    ::DeleteFileA(tree.log.c_str());
    for (auto f = tree.files.rbegin(); f != tree.files.rend(); ++f) {
        ::DeleteFileA(f->c_str());
        ::Sleep(1);
    }
    for (auto d = tree.folders.rbegin(); d != tree.folders.rend(); ++d) {
        ::RemoveDirectoryA(d->c_str());
        ::Sleep(1);
    }
    ::QueryPerformanceCounter(&b);
    return Seconds(a, b);
}

}  // namespace

int main(int argc, char** argv) {
    char temp[MAX_PATH];
    ::GetTempPathA(MAX_PATH, temp);
    std::string base = argc > 1 ? argv[1] : std::string(temp) + "qm_uninstall_bench";
    ::CreateDirectoryA(base.c_str(), nullptr);
    const std::string root = base + "\\Apps" + std::to_string(::GetCurrentProcessId());
    CUninstallDlg window;
    if (!window.Open("QmBench")) {
        std::printf("the progress window cannot be made\n");
        return 1;
    }
    double undo = 1e9, bare = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        undo = std::min(undo, Undo(root, window));
        bare = std::min(bare, Bare(root));
    }
    ::DestroyWindow(window.GetSafeHwnd());
    ::RemoveDirectoryA(base.c_str());
    std::printf("lines: %d files, %d folders (best of %d rounds each)\n", kFiles, kFolders + 1, kRounds);
    std::printf("bare DeleteFile/RemoveDirectory + 1 ms a line: %.3f s\n", bare);
    std::printf("Uninstall's undo with its console:            %.3f s\n", undo);
    std::printf("undo / bare: %.2fx (at most 1.5x)\n", undo / bare);
    return 0;
}
