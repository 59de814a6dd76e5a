#include "PageWatchdogs.h"

#include "DebugLog.h"
#include "EngineThread.h"
#include "TimeOutWatch.h"

namespace engine {

namespace {
// A small stack is enough for the handling; the time-out question box needs a little more.
const DWORD kWatchdogStack = 0x10000;
}  // namespace

bool CPageWatchdogs::Disarm() {
    unsigned ticket;
    {
        ScopedLock lock(lock_);
        ticket = armed_;
        armed_ = 0;
    }
    // Outside the page's lock: the watch calls Expired under its own lock, and Expired takes
    // the page's.
    return timeoutwatch::Disarm(ticket);
}

HRESULT CPageWatchdogs::Restart(unsigned logId, bool startNew, DWORD limitMs, LPTHREAD_START_ROUTINE proc,
                                void* param) {
    Disarm();
    {
        ScopedLock lock(lock_);
        if (!watchdogs_.empty()) ::SetEvent(watchdogs_.back().stop.get());
        // Handlings that have ended give back their handles.
        for (size_t i = 0; i < watchdogs_.size();) {
            if (::WaitForSingleObject(watchdogs_[i].thread.get(), 0) == WAIT_OBJECT_0) {
                watchdogs_.erase(watchdogs_.begin() + i);
            } else {
                ++i;
            }
        }
        proc_ = proc;
        param_ = param;
    }
    MyFile("0x%X: Setting script timeout.\r\n", logId);
    if (!startNew || limitMs == INFINITE) return S_OK;
    const unsigned ticket = timeoutwatch::Arm(limitMs, &CPageWatchdogs::Expired, this);
    if (!ticket) return E_FAIL;
    ScopedLock lock(lock_);
    // The time-out may have passed already (a tiny limit): then there is nothing to disarm.
    if (fired_ != ticket) armed_ = ticket;
    return S_OK;
}

void CPageWatchdogs::Expired(void* param, unsigned ticket) {
    CPageWatchdogs* self = static_cast<CPageWatchdogs*>(param);
    ScopedLock lock(self->lock_);
    self->fired_ = ticket;
    if (self->armed_ == ticket) self->armed_ = 0;
    Watchdog w;
    w.stop.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!w.stop) return;
    // The handling finds itself in the list (StopEventIfCurrent) once it runs, which it does
    // before this returns.
    self->watchdogs_.push_back(std::move(w));
    Watchdog& made = self->watchdogs_.back();
    if (!StartThread(self->proc_, self->param_, kWatchdogStack, STACK_SIZE_PARAM_IS_A_RESERVATION, &made.thread,
                     &made.id))
        self->watchdogs_.pop_back();
}

HANDLE CPageWatchdogs::StopEventIfCurrent(DWORD ownId) {
    ScopedLock lock(lock_);
    if (armed_ || watchdogs_.empty() || watchdogs_.back().id != ownId) return nullptr;
    return watchdogs_.back().stop.get();
}

void CPageWatchdogs::StopAll(unsigned logId) {
    if (Disarm()) MyFile("0x%X: Waiting successful in TimeoutProc.\r\n", logId);
    ScopedLock lock(lock_);
    for (Watchdog& w : watchdogs_) ::SetEvent(w.stop.get());
}

void CPageWatchdogs::WaitAll(unsigned logId, DWORD timeoutMs) {
    std::vector<HANDLE> threads;
    {
        ScopedLock lock(lock_);
        for (Watchdog& w : watchdogs_)
            if (w.id != ::GetCurrentThreadId()) threads.push_back(w.thread.get());
    }
    for (HANDLE thread : threads) {
        if (::WaitForSingleObject(thread, timeoutMs) == WAIT_TIMEOUT)
            MyFile("0x%X: Cannot wait no more for timeout thread 0x%X.\r\n", logId,
                   reinterpret_cast<UINT_PTR>(thread));
    }
}

void CPageWatchdogs::Clear() {
    Disarm();
    ScopedLock lock(lock_);
    watchdogs_.clear();
}

}  // namespace engine
