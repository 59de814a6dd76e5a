// One Setup or Uninstall at a time on a machine. Two of them at once would each read the
// machine as it was before the other, and each write its own idea of it back: two Setups of a
// title both report success while one's log, registrations and shared-file counts go lost, and
// a removal during an installation undoes half of it. Both programs hold one machine-wide lock
// from before they change anything to their end; a second one says so and ends unchanged.
#pragma once

#include "ScopedWin.h"

// The lock's name, in the global namespace so that every session of the machine shares it.
constexpr char kMachineLockName[] = "Global\\Quillmarsh.SetupAndUninstall";

class MachineLock {
public:
    // Takes the lock when it is free, without waiting; false while another program holds it.
    // A lock whose holder ended without giving it back (killed, crashed) is free: the system
    // hands it over as abandoned.
    bool TryTake();
    bool Held() const { return held_; }
    // Gives the lock back (also at the end of the process).
    void Release();
    ~MachineLock() { Release(); }

private:
    ScopedHandle mutex_;
    bool held_ = false;
};
