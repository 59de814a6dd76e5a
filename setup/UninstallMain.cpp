// Uninstall.exe: installed beside every application; removes what its log recorded. The
// installed copy confirms and starts a copy of itself from the temporary folder (a running
// program cannot delete its own file); that copy does the removal and shows its report.
#include "SetupText.h"
#include "Uninstaller.h"

#include "OutputWnd.h"
#include "ScopedWin.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "res/uninstall_resource.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

const char kSettingsKey[] = "SOFTWARE\\Dovrane\\";

// The progress window: the output console over the frame, Close ends the program.
class CUninstallDlg : public CDialog {
public:
    CUninstallDlg() : CDialog(IDD_UNINSTALL) {}
    COutputWnd console;

protected:
    BOOL OnInitDialog() override {
        HWND frame = ::GetDlgItem(GetSafeHwnd(), IDC_CONSOLE_FRAME);
        RECT rect;
        ::GetWindowRect(frame, &rect);
        ::MapWindowPoints(nullptr, GetSafeHwnd(), reinterpret_cast<POINT*>(&rect), 2);
        rect.left += 8;
        rect.top += 14;
        rect.right -= 8;
        rect.bottom -= 8;
        console.Create(GetSafeHwnd(), rect, 2001);
        LOGFONTA font{};
        font.lfHeight = -12;
        lstrcpyA(font.lfFaceName, "Lucida Console");
        console.SetFont(font);
        HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_UNINSTALL));
        ::SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        ::SendMessageA(GetSafeHwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        return TRUE;
    }
    void OnOK() override {}
    void OnCancel() override { ::PostQuitMessage(0); }
};

std::string ReadLanguage(const std::string& title) {
    HKEY key = nullptr;
    std::string path = kSettingsKey + title;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char value[1024] = {};
    DWORD size = sizeof value - 1, type = 0;
    LONG result = ::RegQueryValueExA(key, "Language", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

std::string Caption() { return LoadLangString(IDS_CAPTION); }

int Remove(const std::string& title, const std::string& logPath) {
    CUninstallDlg window;
    if (!window.Create(nullptr)) return -1;
    ::SetWindowTextA(window.GetSafeHwnd(), ("Uninstall " + title).c_str());
    ::ShowWindow(window.GetSafeHwnd(), SW_SHOW);
    ::UpdateWindow(window.GetSafeHwnd());
    ProcessLog(logPath, title, [&](const UndoReport& report) {
        if (report.message == 0) return;
        // The field is put in as text: a log line is never a format.
        window.console.AddLine(LoadWithArg(report.message, report.arg));
        ::UpdateWindow(window.GetSafeHwnd());
        ::Sleep(1);
    });
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (::IsDialogMessageA(window.GetSafeHwnd(), &msg)) continue;
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    ::DestroyWindow(window.GetSafeHwnd());
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    if (__argc < 3) {
        CMessageDlg(LoadLangString(IDS_INFO), Caption(), 32516).DoModal();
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
    bool inTemp = !tempFolder.empty() && own.size() >= tempFolder.size() &&
                  _strnicmp(own.c_str(), tempFolder.c_str(), tempFolder.size()) == 0;
    if (!inTemp) {
        if (CQuestionDlg(LoadWithArg(19, title), Caption()).DoModal() != IDYES) return -1;
        std::string copy = tempFolder + "_uninstall.exe";
        // A copy that is still running cannot be replaced: another removal is under way.
        if (tempFolder.empty() || !::CopyFileA(own.c_str(), copy.c_str(), FALSE)) {
            CMessageDlg(LoadLangString(IDS_ALREADY_RUNNING), Caption(), 32513).DoModal();
            return -1;
        }
        // Every argument quoted: a temporary folder with a blank must not shift them.
        std::string line = "\"" + copy + "\" \"" + title + "\" \"" + logPath + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessA(copy.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            CMessageDlg(LoadLangString(IDS_ALREADY_RUNNING), Caption(), 32513).DoModal();
            return 0;
        }
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
        return 0;
    }
    ::SetCurrentDirectoryA(tempFolder.c_str());
    return Remove(title, logPath);
}
