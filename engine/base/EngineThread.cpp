#include "EngineThread.h"

#include <new>

#include "DebugLog.h"

namespace engine {

namespace {

// What the new thread needs until it runs its own code. The starting thread and the new one
// each hold it; the last to let go deletes it, so a start that outlasts the wait reads no
// record that has gone.
struct ThreadStart {
    LPTHREAD_START_ROUTINE proc;
    void* param;
    ScopedHandle running;
    volatile LONG holders;

    void Release() {
        if (::InterlockedDecrement(&holders) == 0) delete this;
    }
};

DWORD WINAPI StartedThreadProc(void* p) {
    ThreadStart* start = static_cast<ThreadStart*>(p);
    const LPTHREAD_START_ROUTINE proc = start->proc;
    void* const param = start->param;
    ::SetEvent(start->running.get());
    start->Release();
    return proc(param);
}

}  // namespace

bool StartThread(LPTHREAD_START_ROUTINE proc, void* param, SIZE_T stack, DWORD flags, ScopedHandle* thread,
                 DWORD* id) {
    ThreadStart* start = new (std::nothrow) ThreadStart{proc, param, ScopedHandle(), 2};
    if (!start) return false;
    start->running.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    DWORD madeId = 0;
    ScopedHandle made;
    if (start->running)
        made.reset(::CreateThread(nullptr, stack, &StartedThreadProc, start, flags | CREATE_SUSPENDED, &madeId));
    if (!made) {
        delete start;
        return false;
    }
    const HANDLE handle = made.get();
    *thread = std::move(made);
    if (id) *id = madeId;
    ::ResumeThread(handle);
    const HANDLE waits[2] = {start->running.get(), handle};
    const DWORD waited = ::WaitForMultipleObjects(2, waits, FALSE, kThreadStartLimitMs);
    // A thread ended before its start never lets go of the record.
    if (waited == WAIT_OBJECT_0 + 1 && ::WaitForSingleObject(start->running.get(), 0) != WAIT_OBJECT_0)
        start->Release();
    if (waited == WAIT_TIMEOUT)
        MyFile("Thread 0x%X has not started after %u ms.\r\n", static_cast<unsigned>(madeId),
               static_cast<unsigned>(kThreadStartLimitMs));
    start->Release();
    return true;
}

}  // namespace engine
