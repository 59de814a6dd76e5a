#include "MachineLock.h"

namespace {

// A named object's handle, or nullptr when none of that name is there.
HANDLE OpenMarker(const std::string& name) { return ::OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str()); }

}  // namespace

bool MachineLock::TryTake() {
    if (held_) return true;
    if (!mutex_) mutex_.reset(::CreateMutexA(nullptr, FALSE, name_.c_str()));
    // No lock at all (a name another program took for something else, no rights to it):
    // nothing can be told apart from a running installation, so it counts as held by another.
    if (!mutex_) return false;
    DWORD waited = ::WaitForSingleObject(mutex_.get(), 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return false;
    // Taken between a holder and the program it hands the lock to: that program's.
    if (HANDLE marker = OpenMarker(Marker())) {
        ::CloseHandle(marker);
        ::ReleaseMutex(mutex_.get());
        return false;
    }
    held_ = true;
    return true;
}

void MachineLock::Release() {
    if (held_) ::ReleaseMutex(mutex_.get());
    held_ = false;
    marker_.reset();
}

bool MachineLock::BeginHandOver() {
    if (!held_) return false;
    // Manual reset, not set: the program started opens it and sets it once it holds it.
    marker_.reset(::CreateEventA(nullptr, TRUE, FALSE, Marker().c_str()));
    return static_cast<bool>(marker_);
}

bool MachineLock::WaitForHandOver(HANDLE process, DWORD timeoutMs) {
    if (!marker_) return false;
    HANDLE both[] = {marker_.get(), process};
    return ::WaitForMultipleObjects(2, both, FALSE, timeoutMs) == WAIT_OBJECT_0;
}

bool MachineLock::TakeHandedOver() {
    ScopedHandle marker(OpenMarker(Marker()));
    if (!marker) return TryTake();
    // Held now, the marker stays until the lock is this program's: the holder lets go once it
    // is set, and whoever takes the lock meanwhile gives it back.
    ::SetEvent(marker.get());
    if (!mutex_) mutex_.reset(::CreateMutexA(nullptr, FALSE, name_.c_str()));
    if (!mutex_) return false;
    // The holder lets go at once after it saw the marker set; a minute covers a busy machine.
    DWORD waited = ::WaitForSingleObject(mutex_.get(), 60000);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return held_;
}

HANDLE MachineLock::LendTo(DWORD processId) const {
    if (!held_) return nullptr;
    return ::CreateEventA(nullptr, TRUE, TRUE, (name_ + ".Lent." + std::to_string(processId)).c_str());
}

bool MachineLock::LentToThisProcess() const {
    HANDLE lent = OpenMarker(name_ + ".Lent." + std::to_string(::GetCurrentProcessId()));
    if (!lent) return false;
    ::CloseHandle(lent);
    return true;
}
