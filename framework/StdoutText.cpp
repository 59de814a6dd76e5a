#include "StdoutText.h"

#include <cstdio>

void CStdoutText::Add(const std::string& text) {
    for (char c : text) {
        if (c == '\n') pending_ += '\r';
        pending_ += c;
    }
}

void CStdoutText::Flush() {
    std::fflush(stdout);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    for (size_t at = 0; at < pending_.size();) {
        DWORD written = 0;
        if (!::WriteFile(out, pending_.data() + at, static_cast<DWORD>(pending_.size() - at), &written, nullptr) ||
            written == 0)
            break;  // no output to write to: the program goes on all the same
        at += written;
    }
    pending_.clear();
    flushed_ = ::GetTickCount();
}
