// The time-out watchdogs of one page. The wait for the time-out is armed on the module's one
// watch (TimeOutWatch.h); only when a time-out passes does the page get a thread of its own,
// which runs the time-out's handling (`proc(param)`). The last time-out armed is the current
// one: a new time-out disarms it and tells a handling already under way to stop. The page's end
// and Abort disarm it, tell every handling to stop and wait for them. The handling's own work
// is the site's: this list only arms, starts, stops and waits.
#pragma once

#include <windows.h>

#include <vector>

#include "ScopedWin.h"

namespace engine {

class CPageWatchdogs {
public:
    CPageWatchdogs() = default;
    CPageWatchdogs(const CPageWatchdogs&) = delete;
    CPageWatchdogs& operator=(const CPageWatchdogs&) = delete;

    // Disarms the current time-out and tells its handling to stop, gives back the handles of
    // handlings that have ended and logs the new time-out under `logId`; then, when `startNew`
    // and `limitMs` is not INFINITE, arms a time-out of `limitMs` whose handling runs
    // `proc(param)` on a thread of its own. E_FAIL when the system gives no event or thread.
    HRESULT Restart(unsigned logId, bool startNew, DWORD limitMs, LPTHREAD_START_ROUTINE proc, void* param);
    // The stop event of the handling on thread `ownId` while it is the current one; null when
    // a newer time-out replaced it.
    HANDLE StopEventIfCurrent(DWORD ownId);
    // Disarms the time-out (logged under `logId` as the watchdog's end) and tells every
    // handling to stop.
    void StopAll(unsigned logId);
    // Waits for every handling but the calling thread, each at most `timeoutMs`; one that
    // does not end in time is logged under `logId`.
    void WaitAll(unsigned logId, DWORD timeoutMs);
    // Gives back every handle; the handlings have ended.
    void Clear();

private:
    // One handling of a time-out that passed: its thread and the event that ends it early.
    struct Watchdog {
        ScopedHandle thread;
        DWORD id = 0;
        ScopedHandle stop;
    };
    // The module's watch calls this when the armed time-out passes.
    static void Expired(void* self, unsigned ticket);
    // Disarms the armed time-out; true when there was one.
    bool Disarm();

    CriticalSection lock_;
    std::vector<Watchdog> watchdogs_;  // the last one is current
    unsigned armed_ = 0;               // ticket of the armed time-out (0: none)
    unsigned fired_ = 0;               // ticket of the last time-out that passed
    LPTHREAD_START_ROUTINE proc_ = nullptr;
    void* param_ = nullptr;
};

}  // namespace engine
