#include "PageStop.h"

namespace engine {

namespace {
// One thread-local slot holding the stop flag of the page that runs on the thread. A plain
// TLS index rather than compiler thread-locals: it costs one call per check and needs no
// runtime support inside a library loaded at run time.
class StopFlagSlot {
public:
    StopFlagSlot() : index_(::TlsAlloc()) {}
    ~StopFlagSlot() {
        if (index_ != TLS_OUT_OF_INDEXES) ::TlsFree(index_);
    }
    const PageStopFlag* get() const {
        if (index_ == TLS_OUT_OF_INDEXES) return nullptr;
        // TlsGetValue resets the thread's last error; callers may still want theirs.
        const DWORD lastError = ::GetLastError();
        const PageStopFlag* flag = static_cast<const PageStopFlag*>(::TlsGetValue(index_));
        ::SetLastError(lastError);
        return flag;
    }
    void set(const PageStopFlag* flag) {
        if (index_ != TLS_OUT_OF_INDEXES) ::TlsSetValue(index_, const_cast<PageStopFlag*>(flag));
    }

private:
    DWORD index_;
};

StopFlagSlot g_slot;
}  // namespace

ScopedPageStopBinding::ScopedPageStopBinding(const PageStopFlag* flag) : previous_(g_slot.get()) {
    g_slot.set(flag);
}

ScopedPageStopBinding::~ScopedPageStopBinding() { g_slot.set(previous_); }

void ResetPageStopBinding() { g_slot.set(nullptr); }

bool PageStopRequested() {
    const PageStopFlag* flag = g_slot.get();
    return flag && flag->IsSet();
}

void LeaveStoppedPage() {
    const PageStopFlag* flag = g_slot.get();
    if (!flag || !flag->IsSet()) return;
    if (PageStopFlag::LeaveFunction leave = flag->LeaveForRefusedCall()) leave();
}

}  // namespace engine
