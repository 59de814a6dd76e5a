// Closes a run file as a person would: WM_CLOSE to its window, Yes to the exit question when
// the run file asks one, and then waits for its process to end (scripts/run.sh).
//   quillmarsh_close.exe <window title> [seconds]
// Exit code: 0 once the process has ended (its own exit code is printed), 1 when no window of
// that title came, 2 when the process did not end in time.
#include "ScopedWin.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
    const char* title;
    HWND owner;  // null: a top-level window of that title; else a dialog that owner owns
    HWND found;
};

BOOL CALLBACK Take(HWND hwnd, LPARAM data) {
    auto* s = reinterpret_cast<Search*>(data);
    if (!::IsWindowVisible(hwnd)) return TRUE;
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    if (std::string(name) != "#32770") return TRUE;
    if (s->owner) {
        if (::GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
    } else {
        char text[512] = {};
        ::GetWindowTextA(hwnd, text, sizeof text);
        if (std::string(text) != s->title) return TRUE;
    }
    s->found = hwnd;
    return FALSE;
}

HWND Find(const char* title, HWND owner) {
    Search s{title, owner, nullptr};
    ::EnumWindows(&Take, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: quillmarsh_close <window title> [seconds]\n");
        return 1;
    }
    const char* title = argv[1];
    const DWORD ms = (argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 30) * 1000;
    const DWORD start = ::GetTickCount();
    HWND window = nullptr;
    while (!(window = Find(title, nullptr)) && ::GetTickCount() - start < ms) ::Sleep(100);
    if (!window) {
        std::fprintf(stderr, "no window titled \"%s\"\n", title);
        return 1;
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    ScopedHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid));
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    bool answered = false;
    while (::GetTickCount() - start < ms) {
        if (process.get() && ::WaitForSingleObject(process.get(), 100) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(process.get(), &code);
            std::printf("closed%s; exit code %lu\n", answered ? " after Yes to the exit question" : "",
                        static_cast<unsigned long>(code));
            return 0;
        }
        if (!process.get()) ::Sleep(100);
        HWND question = answered ? nullptr : Find(nullptr, window);
        if (question && ::GetDlgItem(question, IDYES)) {
            ::PostMessageA(question, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(question, IDYES)));
            answered = true;
        }
        if (!process.get() && !::IsWindow(window)) {
            std::printf("closed\n");
            return 0;
        }
    }
    std::fprintf(stderr, "\"%s\" did not end within %lu s\n", title, static_cast<unsigned long>(ms / 1000));
    return 2;
}
