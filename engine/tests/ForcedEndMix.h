// Pages whose scripts loop, building strings, arrays, dictionaries and objects, until their
// thread is ended by force: class terminators that loop when the engine of a page ended by End,
// Transfer or its time-out closes, and pages' own loops ended after their time-out or their
// client's Abort, in VBScript and JScript. For the test and the benchmark of forced ends.
#pragma once

#include <windows.h>

#include <string>

namespace enginetest {

class ForcedEndMix {
public:
    // Writes the site into `siteFolder` (ending in a backslash).
    explicit ForcedEndMix(const std::string& siteFolder);

    struct Kind {
        const char* name;
        const char* page;      // the page's file
        const char* expected;  // the answer, or the head of a timed-out answer; null: aborted
        bool timesOut;         // the answer ends with the time-out report
        DWORD abortAfterMs;    // the client aborts its binding after this long (0: never)
    };
    static int Kinds();
    static const Kind& KindOf(int i);  // request `i` is of kind i % Kinds()

    // Makes requests `first` to `first + count - 1`, `inFlight` at a time, pumping the calling
    // thread's messages; the number of wrong answers, the first of them in `failure`. Each
    // finished request adds one to `finished` (may be null).
    static int Run(int first, int count, int inFlight, std::string* failure, volatile LONG* finished = nullptr);
    // An ordinary page's request `i`: false, with the reason, when its answer is wrong.
    static bool RunOrdinary(int i, std::string* failure);
};

}  // namespace enginetest
