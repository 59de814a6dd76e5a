// Drives modal windows from inside their own message loop: a step runs from a thread timer,
// which the modal loop dispatches like any other message. A test schedules the step, calls
// DoModal, and the step acts on the dialog (sets texts, clicks buttons) until it ends.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>

namespace modal_driver {

inline std::deque<std::function<void()>>& Steps() {
    static std::deque<std::function<void()>> steps;
    return steps;
}

inline void CALLBACK RunStep(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (Steps().empty()) return;
    auto step = std::move(Steps().front());
    Steps().pop_front();
    step();
}

// Runs step once the current (or next) message loop is idle for a moment.
inline void Schedule(std::function<void()> step) {
    Steps().push_back(std::move(step));
    ::SetTimer(nullptr, 0, 1, &RunStep);
}

inline BOOL CALLBACK TakeEnabledTopLevel(HWND hwnd, LPARAM found) {
    if (!::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(found) = hwnd;
    return FALSE;
}

// The enabled, visible top-level window of this thread that is active (the modal dialog).
// While another process holds the activation (tests run side by side) this thread has no
// active window: the modal dialog is then the enabled, visible one of the thread's windows,
// since a modal loop disables its owner.
inline HWND ActiveWindow() {
    HWND active = ::GetActiveWindow();
    if (active) return active;
    HWND found = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &TakeEnabledTopLevel, reinterpret_cast<LPARAM>(&found));
    return found;
}

struct OwnedSearch {
    HWND owner;
    HWND found;
};

inline BOOL CALLBACK TakeOwned(HWND hwnd, LPARAM search) {
    auto* s = reinterpret_cast<OwnedSearch*>(search);
    if (!::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd) || ::GetWindow(hwnd, GW_OWNER) != s->owner) return TRUE;
    s->found = hwnd;
    return FALSE;
}

// The enabled, visible top-level window of this thread that owner owns: the modal dialog a
// window opened over itself, whichever window holds the activation.
inline HWND OwnedBy(HWND owner) {
    OwnedSearch search{owner, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &TakeOwned, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline void Click(HWND dialog, int id) { ::SendMessageA(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

inline void SetText(HWND dialog, int id, const std::string& text) {
    ::SetWindowTextA(::GetDlgItem(dialog, id), text.c_str());
}

inline std::string Text(HWND hwnd) {
    char buf[4096] = {};
    ::GetWindowTextA(hwnd, buf, sizeof buf);
    return buf;
}

}  // namespace modal_driver
