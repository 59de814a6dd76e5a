/*
 * Drives another process's windows for end-to-end tests and keeps a tally of check results. Look
 * is the EnumWindows callback: it keeps the first top-level window that matches the process, is
 * visible and enabled, contains the caption, and has every listed control. FindNow makes one pass
 * with it, while WaitFor repeats that pass every 50 ms and records a failure through Check if it
 * times out. Check adds to g_failures, and Finish turns that count into the exit code, so Finish
 * belongs after the last check.
 */
#include "DriveWindows.h"

#include <cstdio>

namespace {

int g_failures = 0;

struct Search {
    DWORD process;
    std::string caption;
    std::vector<int> ids;
    HWND found = nullptr;
};

BOOL CALLBACK Look(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // A process of 0 skips only this test process's own windows; any other value must match
    // exactly.
    if (search->process ? process != search->process : process == ::GetCurrentProcessId()) return TRUE;
    if (!::IsWindowVisible(window) || !::IsWindowEnabled(window)) return TRUE;
    if (!search->caption.empty() && Caption(window).find(search->caption) == std::string::npos) return TRUE;
    for (int id : search->ids)
        if (!::GetDlgItem(window, id)) return TRUE;
    search->found = window;
    // Returning FALSE stops the enumeration, so the first matching window wins.
    return FALSE;
}

}  // namespace

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_failures;
}

int Failures() { return g_failures; }

int Finish() {
    std::printf("%d failure(s)\n", g_failures);
    return g_failures ? 1 : 0;
}

std::string Caption(HWND window) {
    // The system's copy of the caption: no message goes to the window, which may be busy.
    std::string text(::GetWindowTextLengthA(window) + 1, '\0');
    // Shrinks the string to the count actually copied, dropping the terminator slot and any slack
    // if the caption got shorter.
    text.resize(::GetWindowTextA(window, &text[0], static_cast<int>(text.size())));
    return text;
}

std::wstring CaptionW(HWND window) {
    std::wstring text(::GetWindowTextLengthW(window) + 1, L'\0');
    text.resize(::GetWindowTextW(window, &text[0], static_cast<int>(text.size())));
    return text;
}

std::string Text(HWND window) {
    DWORD_PTR length = 0;
    // A hung window costs at most 10 seconds per message and then yields an empty string instead
    // of blocking the test.
    if (!::SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 10000, &length)) return {};
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_BLOCK, 10000,
                               &copied))
        return {};
    // A reported count at or beyond the buffer size is not trusted and gives an empty string. A
    // length of 5 makes a 6-character buffer, and 5 copied keeps all 5.
    text.resize(copied < text.size() ? copied : 0);
    return text;
}

std::wstring TextW(HWND window) {
    // As long as the window says its text is (a report of thousands of lines is longer than
    // any fixed buffer).
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, 10000, &length)) return {};
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), SMTO_BLOCK, 10000,
                               &copied))
        return {};
    text.resize(copied < text.size() ? copied : 0);
    return text;
}

HWND FindNow(DWORD process, const std::string& caption, const std::vector<int>& ids) {
    Search search{process, caption, ids};
    ::EnumWindows(&Look, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitFor(DWORD process, const std::string& caption, const std::vector<int>& ids, int timeoutMs) {
    // Polls in 50 ms steps, so a timeoutMs of 0 or less searches nothing and fails at once.
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (HWND found = FindNow(process, caption, ids)) return found;
        ::Sleep(50);
    }
    std::string list;
    // For ids {3, 7} this builds " 3 7" for the failure message.
    for (int id : ids) list += " " + std::to_string(id);
    Check(false, "a window \"" + caption + "\" with the controls" + list);
    return nullptr;
}

// Posting returns without waiting for the dialog to handle the click.
void Press(HWND dialog, int id) {
    if (!dialog) return;
    ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

bool WaitVisible(HWND dialog, int id, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs && dialog; waited += 50) {
        if (::IsWindowVisible(::GetDlgItem(dialog, id))) return true;
        ::Sleep(50);
    }
    return false;
}

std::string RegValue(HKEY root, const std::string& key, const char* name) {
    HKEY k = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "<missing>";
    char buf[2048] = {};
    // Leaving one byte spare keeps the zeroed buffer terminated even if the stored value has no
    // terminator.
    DWORD size = sizeof buf - 1;
    LONG r = ::RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
    ::RegCloseKey(k);
    return r == ERROR_SUCCESS ? buf : "<missing>";
}
