// A page's request to stop, seen by the engine's objects that the page's script calls.
//
// The platform's script engines do not all poll their host for an interrupt, so a page that
// has timed out or been aborted may keep running. Every script-visible member of the engine's
// objects therefore asks PageStopRequested() first and fails with E_ABORT once the page that
// runs on the calling thread has been told to stop; a script that keeps calling our objects
// then ends at its next call.
//
// A page whose script engine cannot be interrupted would go on running under the script's
// own error handling (`On Error Resume Next` or `try` swallow the E_ABORT). Such a page's flag
// holds a leave function instead, which never returns to the script: a page that could catch
// the failure leaves at its first call after the stop; any other page gets the E_ABORT of that
// call, its engine's own error road, and leaves at the next call if it made one, since it can
// only make one when it caught the failure after all.
//
// Use: the page run owns one PageStopFlag. Its script thread binds the flag to itself with a
// ScopedPageStopBinding for as long as the script engine runs the page's script; the time-out
// watchdog or Abort calls Set() from any thread. The flag must outlive the binding.
#pragma once

#include <windows.h>
#include <oleauto.h>

namespace engine {

class PageStopFlag {
public:
    void Set() { ::InterlockedExchange(&stopped_, 1); }
    void Reset() { ::InterlockedExchange(&stopped_, 0); }
    bool IsSet() const { return stopped_ != 0; }
    // How a run whose engine cannot be interrupted is left once its page must stop. Set on the
    // page's own thread, before its script runs; each run (an executed page's too) has its own.
    using LeaveFunction = void (*)();
    struct LeaveRule {
        LeaveFunction leave = nullptr;  // none: every call after the stop fails with E_ABORT
        bool atFirstCall = false;       // the script could catch the first failure
        bool refused = false;           // a call after the stop has failed already
    };
    void SetLeaveRule(const LeaveRule& rule) { rule_ = rule; }
    LeaveRule GetLeaveRule() const { return rule_; }
    // The leave function when the call now refused must leave, else null (the call fails, and
    // the next one leaves).
    LeaveFunction LeaveForRefusedCall() const {
        if (!rule_.leave) return nullptr;
        if (rule_.atFirstCall || rule_.refused) return rule_.leave;
        rule_.refused = true;
        return nullptr;
    }

private:
    volatile LONG stopped_ = 0;
    mutable LeaveRule rule_;  // read and written on the page's own thread only
};

// Binds a page's stop flag to the calling thread for the scope; the previous binding (an
// outer page run on the same thread, or none) comes back at its end.
class ScopedPageStopBinding {
public:
    explicit ScopedPageStopBinding(const PageStopFlag* flag);
    ~ScopedPageStopBinding();
    ScopedPageStopBinding(const ScopedPageStopBinding&) = delete;
    ScopedPageStopBinding& operator=(const ScopedPageStopBinding&) = delete;

private:
    const PageStopFlag* previous_;
};

// Drops the calling thread's binding, for a run that was broken off without its scope's end.
void ResetPageStopBinding();

// True when the page bound to the calling thread has been told to stop. Threads without a
// binding (the browser's thread, the engine's own set-up code) are never stopped.
bool PageStopRequested();

// For a call of a page that must stop: leaves the page's run (not returning) when its flag's
// rule says so, else returns.
void LeaveStoppedPage();

}  // namespace engine

// First statement of a script-visible member: no work for a page that must stop. No error
// information goes with the E_ABORT, and none left over from an earlier call either. Being the
// first statement, it holds nothing that a leave function would drop.
#define QM_RETURN_IF_PAGE_STOPPED()             \
    do {                                        \
        if (::engine::PageStopRequested()) {    \
            ::engine::LeaveStoppedPage();       \
            ::SetErrorInfo(0, nullptr);         \
            return E_ABORT;                     \
        }                                       \
    } while (0)
