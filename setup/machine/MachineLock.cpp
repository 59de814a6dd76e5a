#include "MachineLock.h"

bool MachineLock::TryTake() {
    if (held_) return true;
    if (!mutex_) mutex_.reset(::CreateMutexA(nullptr, FALSE, kMachineLockName));
    // No lock at all (a name another program took for something else, no rights to it):
    // nothing can be told apart from a running installation, so it counts as held by another.
    if (!mutex_) return false;
    DWORD waited = ::WaitForSingleObject(mutex_.get(), 0);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return held_;
}

void MachineLock::Release() {
    if (held_) ::ReleaseMutex(mutex_.get());
    held_ = false;
}
