#include "TimeOutWatch.h"

#include <algorithm>
#include <vector>

#include "EngineThread.h"
#include "ScopedWin.h"
#include "ServerModule.h"

namespace engine {

namespace timeoutwatch {

namespace {

struct Armed {
    unsigned ticket;
    ULONGLONG due;  // on the watch's clock
    Callback callback;
    void* context;
};

// The watch's state, made on first use and kept for the life of the process.
struct Watch {
    CriticalSection lock;
    std::vector<Armed> armed;
    unsigned lastTicket = 0;
    ScopedHandle wake{::CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    ScopedHandle thread;
    ULONGLONG waitingUntil = 0;  // what the thread waits for now (0: nothing armed)
    DWORD lastTick = 0;
    ULONGLONG wraps = 0;

    // Milliseconds that do not wrap round after 49 days; read under the lock.
    ULONGLONG Now() {
        const DWORD tick = ::GetTickCount();
        if (tick < lastTick) wraps += 1ULL << 32;
        lastTick = tick;
        return wraps + tick;
    }
};

Watch& TheWatch() {
    static Watch* watch = new Watch();
    return *watch;
}

DWORD WINAPI WatchThread(void*) {
    Watch& w = TheWatch();
    for (;;) {
        DWORD wait = INFINITE;
        {
            ScopedLock lock(w.lock);
            const ULONGLONG now = w.Now();
            // Time-outs that have passed are called back, in the order they were armed.
            for (size_t i = 0; i < w.armed.size();) {
                if (w.armed[i].due <= now) {
                    const Armed fired = w.armed[i];
                    w.armed.erase(w.armed.begin() + i);
                    fired.callback(fired.context, fired.ticket);
                } else {
                    ++i;
                }
            }
            ULONGLONG next = 0;
            for (const Armed& a : w.armed)
                if (!next || a.due < next) next = a.due;
            w.waitingUntil = next;
            // A wait of INFINITE - 1 ms at most: the sum would wrap round past 49 days.
            if (next) wait = static_cast<DWORD>(std::min<ULONGLONG>(next - now, INFINITE - 1));
        }
        ::WaitForSingleObject(w.wake.get(), wait);
    }
}

// The library's unload: no page runs any more, so the thread only waits (or is on its way to
// its wait); it is ended there, before the library's code goes. At the process's exit the
// system has ended it already.
void EndWatchThread() {
    Watch& w = TheWatch();
    // The thread takes the lock only for a moment; a thread that the process's exit ended may
    // have died holding it, so it is not waited for long.
    bool held = false;
    for (int i = 0; i < 100 && !(held = w.lock.try_lock()); ++i) ::Sleep(1);
    if (w.thread) {
        ::TerminateThread(w.thread.get(), 0);
        ::WaitForSingleObject(w.thread.get(), 1000);
        w.thread.reset();
    }
    w.armed.clear();
    w.waitingUntil = 0;
    if (held) w.lock.unlock();
}

}  // namespace

unsigned Arm(DWORD limitMs, Callback callback, void* context) {
    Watch& w = TheWatch();
    ScopedLock lock(w.lock);
    if (!w.thread) {
        if (!w.wake) return 0;
        // The thread has started when this returns (a host may exit right after the page).
        if (!StartThread(&WatchThread, nullptr, 0x10000, STACK_SIZE_PARAM_IS_A_RESERVATION, &w.thread, nullptr))
            return 0;
        w.waitingUntil = 0;
        Module().AtUnload(&EndWatchThread);
    }
    if (++w.lastTicket == 0) ++w.lastTicket;
    const ULONGLONG due = w.Now() + limitMs;
    w.armed.push_back(Armed{w.lastTicket, due, callback, context});
    // The thread is woken only when it would wait past the new time-out: pages with the same
    // limit arm later time-outs than the one it waits for.
    if (!w.waitingUntil || due < w.waitingUntil) {
        w.waitingUntil = due;
        ::SetEvent(w.wake.get());
    }
    return w.lastTicket;
}

bool Disarm(unsigned ticket) {
    if (!ticket) return false;
    Watch& w = TheWatch();
    ScopedLock lock(w.lock);
    for (size_t i = 0; i < w.armed.size(); ++i) {
        if (w.armed[i].ticket == ticket) {
            // The thread finds out at its next wake that it has one less to wait for.
            w.armed.erase(w.armed.begin() + i);
            return true;
        }
    }
    return false;
}

}  // namespace timeoutwatch

}  // namespace engine
