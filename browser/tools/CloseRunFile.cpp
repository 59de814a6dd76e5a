// Closes a run file as a person would: WM_CLOSE to its window, Yes to the exit question when
// the run file asks one, and then waits for its process to end (scripts/run.sh,
// scripts/own-site.sh).
//   quillmarsh_close.exe <window title> [seconds]
// The title is read and compared in UTF-16, so a title in any language is found as it is
// spelled. Exit code: 0 once the process has ended (its own exit code is printed), 1 when no
// window of that title came, 2 when the process did not end in time, 3 for a command line it
// cannot use.
#include "ScopedWin.h"
#include "TerminalText.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

enum ExitCode { kClosed = 0, kNoWindow = 1, kNotEnded = 2, kUsage = 3 };

const char kUsageText[] = "usage: quillmarsh_close <window title> [seconds]\n";

const char kHelpText[] =
    "usage: quillmarsh_close <window title> [seconds]\n"
    "\n"
    "Closes a run file as a person would: waits for its window of that title, sends it WM_CLOSE,\n"
    "answers Yes to the exit question when the run file asks one, and waits for its process to\n"
    "end, within the seconds given (30 unless given). It prints how the run file ended and its\n"
    "exit code. It needs the run file running in the same wine prefix.\n"
    "\n"
    "Exit codes:\n"
    "  0  the run file ended (its own exit code is printed)\n"
    "  1  no window of that title came\n"
    "  2  the run file did not end in time\n"
    "  3  a command line it cannot use, named on stderr\n";

struct Search {
    const std::wstring* title;
    HWND owner;  // null: a top-level window of that title; else a dialog that owner owns
    HWND found;
};

BOOL CALLBACK Take(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (!::IsWindowVisible(hwnd)) return TRUE;
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    if (std::wcscmp(name, L"#32770") != 0) return TRUE;
    if (s->owner) {
        if (::GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
    } else {
        wchar_t text[512] = {};
        ::GetWindowTextW(hwnd, text, 512);
        if (*s->title != text) return TRUE;
    }
    s->found = hwnd;
    return FALSE;
}

HWND Find(const std::wstring* title, HWND owner) {
    Search s{title, owner, nullptr};
    ::EnumWindows(&Take, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

void Say(DWORD stdHandle, const std::wstring& line) { terminal::Write(stdHandle, line + L"\r\n"); }

int Refuse(const std::wstring& why) {
    Say(STD_ERROR_HANDLE, L"quillmarsh_close: " + why);
    terminal::WriteAnsi(STD_ERROR_HANDLE, kUsageText);
    return kUsage;
}

}  // namespace

int main() {
    const std::vector<std::wstring> args = terminal::Arguments();
    for (const std::wstring& arg : args) {
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            terminal::WriteAnsi(STD_OUTPUT_HANDLE, kHelpText);
            return kClosed;
        }
    }
    if (args.empty() || args[0].empty()) return Refuse(L"no window title given");
    if (args.size() > 2) return Refuse(L"one title and the seconds, no more: " + args[2] + L" (quote a title with blanks)");
    DWORD seconds = 30;
    if (args.size() == 2) {
        const std::wstring& given = args[1];
        if (given.empty() || given.size() > 6 || given.find_first_not_of(L"0123456789") != std::wstring::npos ||
            (seconds = static_cast<DWORD>(std::wcstoul(given.c_str(), nullptr, 10))) == 0)
            return Refuse(L"the seconds to wait are no number above 0: " + given);
    }
    const std::wstring& title = args[0];
    const DWORD ms = seconds * 1000;
    const DWORD start = ::GetTickCount();
    HWND window = nullptr;
    while (!(window = Find(&title, nullptr)) && ::GetTickCount() - start < ms) ::Sleep(100);
    if (!window) {
        Say(STD_ERROR_HANDLE, L"no window titled \"" + title + L"\"");
        return kNoWindow;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    ScopedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    bool answered = false;
    while (::GetTickCount() - start < ms) {
        if (process.get() && ::WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(process.get(), &code);
            Say(STD_OUTPUT_HANDLE, std::wstring(L"closed") + (answered ? L" after Yes to the exit question" : L"") +
                                       L"; exit code " + std::to_wstring(code));
            return kClosed;
        }
        if (!process.get()) ::Sleep(100);
        HWND question = answered ? nullptr : Find(nullptr, window);
        if (question && ::GetDlgItem(question, IDYES)) {
            ::PostMessageW(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(question, IDYES)));
            answered = true;
        }
        if (!process.get() && !::IsWindow(window)) {
            Say(STD_OUTPUT_HANDLE, L"closed");
            return kClosed;
        }
    }
    Say(STD_ERROR_HANDLE, L"\"" + title + L"\" did not end within " + std::to_wstring(ms / 1000) + L" s");
    return kNotEnded;
}
