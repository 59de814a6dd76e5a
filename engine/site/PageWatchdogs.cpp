#include "PageWatchdogs.h"

#include "DebugLog.h"

namespace engine {

namespace {
// A small stack is enough for the wait; the time-out question box needs a little more.
const DWORD kWatchdogStack = 0x10000;
}  // namespace

HRESULT CPageWatchdogs::Restart(unsigned logId, bool startNew, LPTHREAD_START_ROUTINE proc, void* param) {
    ScopedLock lock(lock_);
    if (!watchdogs_.empty()) ::SetEvent(watchdogs_.back().stop.get());
    // Watchdogs that have ended give back their handles.
    for (size_t i = 0; i < watchdogs_.size();) {
        if (::WaitForSingleObject(watchdogs_[i].thread.get(), 0) == WAIT_OBJECT_0) {
            watchdogs_.erase(watchdogs_.begin() + i);
        } else {
            ++i;
        }
    }
    MyFile("0x%X: Setting script timeout.\r\n", logId);
    if (!startNew) return S_OK;
    Watchdog w;
    w.stop.reset(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    if (!w.stop) return E_FAIL;
    w.thread.reset(::CreateThread(nullptr, kWatchdogStack, proc, param,
                                  CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &w.id));
    if (!w.thread) return E_FAIL;
    const HANDLE thread = w.thread.get();
    watchdogs_.push_back(std::move(w));
    ::ResumeThread(thread);
    return S_OK;
}

HANDLE CPageWatchdogs::StopEventIfCurrent(DWORD ownId) {
    ScopedLock lock(lock_);
    if (watchdogs_.empty() || watchdogs_.back().id != ownId) return nullptr;
    return watchdogs_.back().stop.get();
}

void CPageWatchdogs::StopAll() {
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
    ScopedLock lock(lock_);
    watchdogs_.clear();
}

}  // namespace engine
