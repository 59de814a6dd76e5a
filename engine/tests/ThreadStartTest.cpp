// The engine's threads have started when the call that made them returns: a host may exit
// right after it, and under wine a process that exits while a thread is still in its start-up
// dies. Here every start-up is made slow (the loader's attach of the new thread takes a while),
// so that a call that returned without waiting would be caught with its thread still starting.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "EngineThread.h"
#include "ScopedWin.h"
#include "TimeOutWatch.h"

namespace {

const DWORD kSlowStartMs = 300;

volatile LONG g_slowStarts = 0;  // while set, each new thread's start-up takes kSlowStartMs
// Threads that have passed a slowed start-up, by id; a slot is claimed before it is written.
const LONG kPassedSlots = 64;
volatile LONG g_passedCount = 0;
volatile DWORD g_passed[kPassedSlots];

void NTAPI SlowStartUp(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH || !g_slowStarts) return;
    ::Sleep(kSlowStartMs);
    const LONG slot = ::InterlockedIncrement(&g_passedCount) - 1;
    if (slot < kPassedSlots) g_passed[slot] = ::GetCurrentThreadId();
}

bool Passed(DWORD id) {
    for (LONG i = 0; i < std::min(static_cast<LONG>(g_passedCount), kPassedSlots); ++i)
        if (g_passed[i] == id) return true;
    return false;
}

// The threads of this process, started or still starting.
std::set<DWORD> ThreadIds() {
    std::set<DWORD> ids;
    const HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 t = {sizeof t};
    for (BOOL ok = ::Thread32First(snap, &t); ok; ok = ::Thread32Next(snap, &t))
        if (t.th32OwnerProcessID == ::GetCurrentProcessId()) ids.insert(t.th32ThreadID);
    ::CloseHandle(snap);
    return ids;
}

DWORD WINAPI Returns(void* ran) {
    ::InterlockedExchange(static_cast<volatile LONG*>(ran), 1);
    return 7;
}

void NothingToDo(void*, unsigned) {}

TEST(ThreadStart, TheCallThatStartsAThreadReturnsOnlyOnceTheThreadRuns) {
    struct Case {
        const char* name;
        std::function<void()> start;
        bool alwaysStarts;  // else only the first time in the process
    };
    volatile LONG ran = 0;
    ScopedHandle thread;
    DWORD id = 0;
    const Case cases[] = {
        {"StartThread",
         [&] {
             ASSERT_TRUE(engine::StartThread(&Returns, const_cast<LONG*>(&ran), 0, 0, &thread, &id));
             EXPECT_TRUE(thread);
             EXPECT_NE(0u, id);
         },
         true},
        // The module's time-out watch starts with the first time-out of the process.
        {"timeoutwatch::Arm",
         [] {
             const unsigned ticket = engine::timeoutwatch::Arm(60000, &NothingToDo, nullptr);
             ASSERT_NE(0u, ticket);
             engine::timeoutwatch::Disarm(ticket);
         },
         false},
    };
    for (const Case& c : cases) {
        const LONG passedBefore = g_passedCount;
        const std::set<DWORD> before = ThreadIds();
        ::InterlockedExchange(&g_slowStarts, 1);
        c.start();
        for (DWORD id : ThreadIds()) {
            if (!before.count(id)) {
                EXPECT_TRUE(Passed(id)) << c.name << " returned while its thread was still starting";
            }
        }
        ::InterlockedExchange(&g_slowStarts, 0);
        if (c.alwaysStarts) {
            EXPECT_GT(g_passedCount, passedBefore) << c.name;
        }
        // Whatever the call started ends its start-up before the next case looks.
        ::Sleep(2 * kSlowStartMs);
    }
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(thread.get(), 10000));
    DWORD code = 0;
    ::GetExitCodeThread(thread.get(), &code);
    EXPECT_EQ(7u, code);
    EXPECT_EQ(1, ran);
}

}  // namespace

// The loader calls the program's thread-local-storage callbacks in every new thread before
// the thread runs its own code.
extern "C" __attribute__((section(".CRT$XLN"), used))
const PIMAGE_TLS_CALLBACK qm_slowStartUp = SlowStartUp;
