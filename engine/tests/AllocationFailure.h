// A test program that links AllocationFailure.cpp has its own operator new: it passes every
// allocation to malloc, but fails those of one thread while asked to, as a full memory would,
// so that a test reaches the engine's handling of std::bad_alloc in the engine's own code.
#pragma once

#include <windows.h>

namespace enginetest {

// While it lives, every operator new of the thread that made it throws std::bad_alloc, after the
// first `allowed` ones (a memory that runs out half-way through an operation). One at a time.
class ScopedAllocationFailure {
public:
    explicit ScopedAllocationFailure(LONG allowed = 0);
    ~ScopedAllocationFailure();
    ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
    ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
    // How many allocations failed so far.
    LONG Failed() const;
};

}  // namespace enginetest
