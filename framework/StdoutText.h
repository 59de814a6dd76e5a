// Text for a console program's standard output, gathered and written past the C runtime.
// The runtime hands a console every character as a write of its own, after a console check,
// even from a buffer of its own (3,231 writes for 100 lines of a build under wine, which then
// took minutes instead of seconds on a console). Text added here (in the ANSI code page) goes
// out in one write of the standard output handle, line ends as CR LF as the runtime writes
// them, in the encoding of where it goes (TerminalText.h).
#pragma once

#include <windows.h>

#include <string>

class CStdoutText {
public:
    CStdoutText() : flushed_(::GetTickCount()) {}
    ~CStdoutText() { Flush(); }
    CStdoutText(const CStdoutText&) = delete;
    CStdoutText& operator=(const CStdoutText&) = delete;

    // Adds text; each "\n" becomes CR LF.
    void Add(const std::string& text);
    // Writes what was added (after whatever the C runtime still holds for stdout).
    void Flush();
    // Flushes when ms have passed since the last flush: a person at the console still sees
    // the text as it comes, within that time.
    void FlushWhenDue(DWORD ms) {
        if (::GetTickCount() - flushed_ >= ms) Flush();
    }

private:
    std::string pending_;
    DWORD flushed_;
};
