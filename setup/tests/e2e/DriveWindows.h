// Driving another program's windows from a test process, as a person would: find a window by
// a part of its caption and the controls it has, read control texts, press buttons; and the
// checks' tally.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Prints "ok: what" or "FAILED: what" and counts the failures.
void Check(bool ok, const std::string& what);
int Failures();
// Prints the tally and gives the exit code of a driver.
int Finish();

// A top-level window's caption as the system keeps it (asked of no window: one that is busy
// has its caption too).
std::string Caption(HWND window);
std::wstring CaptionW(HWND window);
// A control's text, asked of the window itself (another process's controls keep their text
// to themselves).
std::string Text(HWND window);
std::wstring TextW(HWND window);

// The enabled, visible top-level window of process (0: of any process but this one) whose
// caption holds caption (empty: any) and which has every control of ids. Waits up to
// timeoutMs (a loaded machine is slow); counts a failure when none comes.
HWND WaitFor(DWORD process, const std::string& caption, const std::vector<int>& ids, int timeoutMs = 120000);
// The same without waiting and without counting a failure.
HWND FindNow(DWORD process, const std::string& caption, const std::vector<int>& ids);

// Presses a button of a dialog (the click notification, as the button sends it).
void Press(HWND dialog, int id);
// Waits until a control of the dialog is visible.
bool WaitVisible(HWND dialog, int id, int timeoutMs = 120000);

// A registry string, or "<missing>".
std::string RegValue(HKEY root, const std::string& key, const char* name);
