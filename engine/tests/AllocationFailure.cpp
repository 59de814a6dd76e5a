#include "AllocationFailure.h"

#include <stdlib.h>
#include <new>

namespace {

// The thread whose allocations fail (0: none) and how many did.
volatile DWORD g_failingThread = 0;
volatile LONG g_failed = 0;
volatile LONG g_allowed = 0;  // allocations of the failing thread that still succeed

void* Allocate(size_t size) {
    if (g_failingThread && ::GetCurrentThreadId() == g_failingThread && g_allowed-- <= 0) {
        ::InterlockedIncrement(&g_failed);
        throw std::bad_alloc();
    }
    if (void* p = malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace enginetest {

ScopedAllocationFailure::ScopedAllocationFailure(LONG allowed) {
    g_failed = 0;
    g_allowed = allowed;
    g_failingThread = ::GetCurrentThreadId();
}

ScopedAllocationFailure::~ScopedAllocationFailure() { g_failingThread = 0; }

LONG ScopedAllocationFailure::Failed() const { return g_failed; }

}  // namespace enginetest

// The library's own operator delete gives the memory back to free.
void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
