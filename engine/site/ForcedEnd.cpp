#include "ForcedEnd.h"

#include <objsafe.h>

#include "ComBase.h"
#include "ScopedWin.h"

namespace engine {

namespace {

// Not in every import library of the platform's headers.
const IID kObjectSafetyId = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};

// The code of each script engine library noted, read without a lock by a thread that has
// another suspended: an entry is written whole before the count takes it in, and never changes.
struct CodeRange {
    DWORD start;
    DWORD end;
};
const LONG kMaxEngineLibraries = 8;
CodeRange g_engineCode[kMaxEngineLibraries];
volatile LONG g_engineCodeCount = 0;
CriticalSection g_noteLock;  // between writers only

HMODULE ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(address), &module);
    return module;
}

// The library whose code serves an object: the one holding its first interface's table.
HMODULE ModuleOfObject(IUnknown* object) { return ModuleOfAddress(*reinterpret_cast<void* const*>(object)); }

bool InScriptEngineCode(DWORD address) {
    const LONG count = g_engineCodeCount;
    ::MemoryBarrier();
    for (LONG i = 0; i < count; ++i)
        if (address >= g_engineCode[i].start && address < g_engineCode[i].end) return true;
    return false;
}

// Whether the thread owns the loader lock (the process block's LoaderLock, at the same place
// on every 32-bit system), read without taking it.
bool HoldsLoaderLock(DWORD threadId) {
#if defined(__i386__)
    const BYTE* processBlock;
    __asm__ __volatile__("movl %%fs:0x30, %0" : "=r"(processBlock));
    const RTL_CRITICAL_SECTION* loaderLock = *reinterpret_cast<RTL_CRITICAL_SECTION* const*>(processBlock + 0xA0);
    return loaderLock && static_cast<DWORD>(reinterpret_cast<UINT_PTR>(loaderLock->OwningThread)) == threadId;
#else
    (void)threadId;
    return true;
#endif
}

}  // namespace

void NoteScriptEngineCode(IUnknown* engine) {
    if (!engine) return;
    // An engine handed out by a wrapper (a test's counting factory) is the library's own
    // behind its other interfaces.
    ComPtr<IObjectSafety> own;
    engine->QueryInterface(kObjectSafetyId, own.put_void());
    const HMODULE module = ModuleOfObject(own ? static_cast<IUnknown*>(own.get()) : engine);
    // The engine's own code (a program that links it) is never a script engine's.
    if (!module || module == ModuleOfAddress(reinterpret_cast<const void*>(&NoteScriptEngineCode))) return;
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    const IMAGE_NT_HEADERS* headers =
        reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    CodeRange range;
    range.start = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(base));
    range.end = range.start + headers->OptionalHeader.SizeOfImage;
    ScopedLock lock(g_noteLock);
    const LONG count = g_engineCodeCount;
    for (LONG i = 0; i < count; ++i)
        if (g_engineCode[i].start == range.start) return;
    if (count == kMaxEngineLibraries) return;
    g_engineCode[count] = range;
    ::MemoryBarrier();
    ::InterlockedExchange(&g_engineCodeCount, count + 1);
}

bool EndThreadInScriptCode(HANDLE thread, DWORD threadId, DWORD exitCode) {
    if (::SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
    CONTEXT context;
    context.ContextFlags = CONTEXT_CONTROL;
#if defined(__i386__)
    const bool inEngine = ::GetThreadContext(thread, &context) && InScriptEngineCode(context.Eip);
#else
    const bool inEngine = false;
#endif
    if (inEngine && !HoldsLoaderLock(threadId) && ::TerminateThread(thread, exitCode)) return true;
    ::ResumeThread(thread);
    return false;
}

}  // namespace engine
