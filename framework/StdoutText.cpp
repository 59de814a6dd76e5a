/*
 * Collects text with LF turned into CR LF and sends all of it to terminal::WriteAnsi in one write
 * on each flush.
 */
#include "StdoutText.h"

#include "TerminalText.h"

void CStdoutText::Add(const std::string& text) {
    for (char c : text) {
        if (c == '\n') pending_ += '\r';
        pending_ += c;
    }
}

void CStdoutText::Flush() {
    terminal::WriteAnsi(STD_OUTPUT_HANDLE, pending_);
    pending_.clear();
    flushed_ = ::GetTickCount();
}
