// The time-out watchdogs of one page: a thread each, the last one started is the current one.
// A new time-out replaces the current watchdog (it is told to stop, and the handles of those
// that have ended are given back); the page's end and Abort tell them all to stop and wait for
// them. The watchdog's own work is the site's: this list only starts, stops and waits.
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

    // Tells the current watchdog to stop, gives back the handles of those that have ended and
    // logs the new time-out under `logId`; then, when `startNew`, starts a watchdog running
    // `proc(param)`, current from then on. E_FAIL when the system gives no event or thread.
    HRESULT Restart(unsigned logId, bool startNew, LPTHREAD_START_ROUTINE proc, void* param);
    // The stop event of the watchdog on thread `ownId` while it is the current one; null when
    // a newer one replaced it.
    HANDLE StopEventIfCurrent(DWORD ownId);
    // Tells every watchdog to stop.
    void StopAll();
    // Waits for every watchdog but the calling thread, each at most `timeoutMs`; one that
    // does not end in time is logged under `logId`.
    void WaitAll(unsigned logId, DWORD timeoutMs);
    // Gives back every handle; the watchdogs have ended.
    void Clear();

private:
    // One watchdog: its thread and the event that ends it early.
    struct Watchdog {
        ScopedHandle thread;
        DWORD id = 0;
        ScopedHandle stop;
    };

    CriticalSection lock_;
    std::vector<Watchdog> watchdogs_;  // the last one is current
};

}  // namespace engine
