// Uninstall.exe: installed beside every application; removes what its log recorded. The
// installed copy confirms and starts a copy of itself from the temporary folder (a running
// program cannot delete its own file); that copy does the removal, shows its report and ends
// with how the removal ended.
#include "LogTrust.h"
#include "MachineLock.h"
#include "PendingMoves.h"
#include "SetupText.h"
#include "UninstallDialogs.h"
#include "Uninstaller.h"

#include "ScopedWin.h"
#include "UiLanguage.h"
#include "uninstall_resource.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

std::string ReadLanguage(const std::string& title) {
    ScopedRegKey key;
    std::string path = kSettingsRoot + title;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    char value[1024] = {};
    DWORD size = sizeof value - 1, type = 0;
    const LONG result =
        ::RegQueryValueExA(key.get(), "Language", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    return result == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// The copy ends with how the removal ended (Removal): 0 completed, 3010 completed but for files
// another program held, which go at the next system start, 1 not completed.
int Remove(const std::string& title, const std::string& logPath) {
    CUninstallDlg window;
    if (!window.Open(title)) return -1;
    Removal outcome = Removal::notComplete;
    ProcessLog(
        logPath, title,
        [&](const UndoReport& report) {
            if (report.message == 0) return;
            // The field is put in as text: a log line is never a format. Where it stands in the
            // line is known, so that a path is broken only at its separators.
            const size_t fieldAt = LoadLangString(report.message).find("%s");
            window.Report(LoadWithArg(report.message, report.arg), fieldAt, report.arg.size());
            ::Sleep(1);
        },
        &outcome);
    window.EndReport();
    window.EndRemoval();
    window.WaitForClose();
    return static_cast<int>(outcome);
}

// A running program cannot delete its own file: the copy goes at the next system start (once,
// however often the removal runs).
void DeleteAtNextStart(const std::string& own) {
    for (const std::string& source : pending_moves::Sources())
        if (IsWithinFolder(source, own)) return;
    ::MoveFileExA(own.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 3) {
        CUninstallInfoDlg().DoModal();
        return 0;
    }
    const std::string title = __argv[1], logPath = __argv[2];
    SetUiLanguageFromName(ReadLanguage(title).c_str());

    char temp[MAX_PATH + 1] = {};
    DWORD length = ::GetTempPathA(MAX_PATH, temp);
    std::string tempFolder = length > 0 && length < MAX_PATH ? WithSlash(temp) : std::string();
    char self[32768] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof self - 1);
    std::string own = self;
    bool inTemp = !tempFolder.empty() && IsWithinFolder(own, tempFolder);
    // One Setup or Uninstall at a time: this one says so and ends before it asks or changes
    // anything. The installed copy holds the lock through its question and hands it to the
    // copy that removes: the copy holds it before the installed one lets go.
    MachineLock lock;
    if (!(inTemp ? lock.TakeHandedOver() : lock.TryTake())) {
        UninstallMessage(LoadLangString(IDS_ANOTHER_RUNNING), 32515 /* IDI_EXCLAMATION */);
        return -1;
    }
    if (!inTemp) {
        if (CConfirmRemoveDlg(title).DoModal() != IDYES) return -1;
        std::string copy = tempFolder + "_uninstall.exe";
        // A copy that is still running cannot be replaced: another removal is under way.
        if (tempFolder.empty() || !::CopyFileA(own.c_str(), copy.c_str(), FALSE)) {
            UninstallMessage(LoadLangString(IDS_ALREADY_RUNNING), 32513 /* IDI_HAND */);
            return -1;
        }
        // Every argument quoted: a temporary folder with a blank must not shift them.
        std::string line = "\"" + copy + "\" \"" + title + "\" \"" + logPath + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!lock.BeginHandOver() ||
            !::CreateProcessA(copy.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            UninstallMessage(LoadLangString(IDS_ALREADY_RUNNING), 32513 /* IDI_HAND */);
            return 0;
        }
        // The lock goes (with this program's end) once the copy holds the hand-over.
        lock.WaitForHandOver(pi.hProcess, 60000);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        return 0;
    }
    ::SetCurrentDirectoryA(tempFolder.c_str());
    DeleteAtNextStart(own);
    return Remove(title, logPath);
}
