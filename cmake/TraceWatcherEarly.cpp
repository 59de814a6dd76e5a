// Googletest on Windows watches every thread that gets a thread-local value (a scoped trace,
// a failure, a skip) with a thread of its own, started the first time. Started at the end of
// a test, that thread can still be in its start-up when the program exits, and wine's exit
// then crashes the finished program (the exit signal reaches a thread that has no thread
// block yet). So every test program makes the main thread's value at start-up and waits until
// the watcher has passed its start-up, which the thread-attach callback below tells.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

namespace {

volatile LONG g_threadsAttached = 0;

void NTAPI CountAttachedThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) ::InterlockedIncrement(&g_threadsAttached);
}

// Threads of this process that the system knows of, started or still starting.
int ThreadCount() {
    const HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 t = {sizeof t};
    for (BOOL ok = ::Thread32First(snap, &t); ok; ok = ::Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    ::CloseHandle(snap);
    return count;
}

class TraceWatcherEarly : public ::testing::Environment {
public:
    void SetUp() override {
        const LONG attached = g_threadsAttached;
        const int before = ThreadCount();
        { SCOPED_TRACE("start-up"); }
        if (before < 0 || ThreadCount() <= before) return;  // no watcher was started now
        for (int waited = 0; g_threadsAttached == attached && waited < 60000; waited += 5)
            ::Sleep(5);
    }
};

const ::testing::Environment* const kTraceWatcherEarly =
    ::testing::AddGlobalTestEnvironment(new TraceWatcherEarly);

}  // namespace

// The loader calls the program's thread-local-storage callbacks in every new thread once it
// has a thread block; the C runtime's start and end markers enclose this section's entries.
extern "C" __attribute__((section(".CRT$XLM"), used))
const PIMAGE_TLS_CALLBACK qm_countAttachedThread = CountAttachedThread;
