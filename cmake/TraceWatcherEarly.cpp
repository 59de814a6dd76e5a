// Googletest on Windows watches every thread that gets a thread-local value (a scoped trace,
// a failure, a skip) with a thread of its own, started the first time. Started at the end of
// a test, that thread can still be in its start-up when the program exits, and wine's exit
// then crashes the finished program (the exit signal reaches a thread that has no thread
// block yet). So every test program makes the main thread's value at start-up and waits until
// the threads that this started have passed their start-up, which the thread-attach callback
// below tells, or have ended. Any other thread can meet the same end (one that the platform's
// libraries start for a test, or code under test that does not wait for its threads): at its
// exit the program waits, within a bound, for every thread still in its start-up.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// Threads that have passed their start-up, by id. A slot is claimed before its id is
// written: a reader that meets a slot still empty just looks again.
const LONG kAttachedSlots = 1024;
volatile LONG g_attachedCount = 0;
volatile DWORD g_attachedIds[kAttachedSlots];

void NTAPI RecordAttachedThread(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    const LONG slot = ::InterlockedIncrement(&g_attachedCount) - 1;
    if (slot < kAttachedSlots) g_attachedIds[slot] = ::GetCurrentThreadId();
}

bool HasAttached(DWORD id) {
    const LONG count = std::min(static_cast<LONG>(g_attachedCount), kAttachedSlots);
    for (LONG i = 0; i < count; ++i)
        if (g_attachedIds[i] == id) return true;
    // Slots beyond the table cannot be told apart: count such threads as started.
    return g_attachedCount > kAttachedSlots;
}

// Threads of this process that the system knows of, started or still starting.
std::vector<DWORD> ThreadIds() {
    std::vector<DWORD> ids;
    const HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 t = {sizeof t};
    for (BOOL ok = ::Thread32First(snap, &t); ok; ok = ::Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == ::GetCurrentProcessId()) ids.push_back(t.th32ThreadID);
    ::CloseHandle(snap);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Longest wait for threads in their start-up, at start-up and at exit: a thread the system
// starts without the callback must not hold the program for long, however slow a loaded
// machine makes each pause.
const DWORD kMostWaitMs = 10000;

// Waits until none of the threads in `ids` (but the caller) is still in its start-up: each has
// passed it or ended. Gives up `kMostWaitMs` after `begin`.
void WaitForStarts(const std::vector<DWORD>& ids, DWORD begin) {
    for (DWORD id : ids) {
        if (id == ::GetCurrentThreadId()) continue;
        const HANDLE thread = ::OpenThread(SYNCHRONIZE, FALSE, id);
        while (!HasAttached(id) && ::GetTickCount() - begin < kMostWaitMs) {
            if (!thread || ::WaitForSingleObject(thread, 1) != WAIT_TIMEOUT) break;
        }
        if (thread) ::CloseHandle(thread);
    }
}

// The exit's wait: threads that start while it waits are looked for again.
void WaitForStartsAtExit() {
    const DWORD begin = ::GetTickCount();
    for (;;) {
        std::vector<DWORD> starting;
        for (DWORD id : ThreadIds())
            if (id != ::GetCurrentThreadId() && !HasAttached(id)) starting.push_back(id);
        if (starting.empty() || ::GetTickCount() - begin >= kMostWaitMs) return;
        WaitForStarts(starting, begin);
        // A thread that ended before its start stays in the list only until it is gone.
        ::Sleep(0);
        std::vector<DWORD> still;
        for (DWORD id : ThreadIds())
            if (id != ::GetCurrentThreadId() && !HasAttached(id)) still.push_back(id);
        if (still == starting) return;
    }
}

class TraceWatcherEarly : public ::testing::Environment {
public:
    void SetUp() override {
        // Handlers registered with atexit run in the program's exit, before the system ends
        // the other threads.
        static bool atExit = std::atexit(&WaitForStartsAtExit) == 0;
        (void)atExit;
        const std::vector<DWORD> before = ThreadIds();
        { SCOPED_TRACE("start-up"); }
        const std::vector<DWORD> after = ThreadIds();
        std::vector<DWORD> started;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
        // Only the new threads are waited for, each until it has passed its start-up or ended.
        WaitForStarts(started, ::GetTickCount());
    }
};

const ::testing::Environment* const kTraceWatcherEarly =
    ::testing::AddGlobalTestEnvironment(new TraceWatcherEarly);

}  // namespace

// The loader calls the program's thread-local-storage callbacks in every new thread once it
// has a thread block; the C runtime's start and end markers enclose this section's entries.
extern "C" __attribute__((section(".CRT$XLM"), used))
const PIMAGE_TLS_CALLBACK qm_recordAttachedThread = RecordAttachedThread;
