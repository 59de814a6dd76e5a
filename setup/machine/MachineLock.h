// One Setup or Uninstall at a time on a machine. Two of them at once would each read the
// machine as it was before the other, and each write its own idea of it back: two Setups of a
// title both report success while one's log, registrations and shared-file counts go lost, and
// a removal during an installation undoes half of it. Both programs hold one machine-wide lock
// from before they change anything to their end; a second one says so and ends unchanged.
//
// The lock is a mutex, which belongs to the thread that took it and cannot be given to another
// process. A holder that starts a program to carry on under its lock (Uninstall's copy) hands
// it over through a marker beside it: the holder makes the marker, the copy opens it and waits
// for the mutex, and only then does the holder let go. While the marker is there, whoever takes
// the mutex lets it go again at once and counts the lock as held: no third program can come in
// between. A program that Setup starts while it holds the lock (an extra installer that is a
// Setup of ours) runs under its parent's lock when the parent lent it by the child's process id.
#pragma once

#include "ScopedWin.h"

#include <string>

// The lock's name, in the global namespace so that every session of the machine shares it.
constexpr char kMachineLockName[] = "Global\\Quillmarsh.SetupAndUninstall";

class MachineLock {
public:
    // name: the lock's name (tests give one of their own).
    explicit MachineLock(const char* name = kMachineLockName) : name_(name) {}
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // Takes the lock when it is free, without waiting; false while another program holds it or
    // is handed it. A lock whose holder ended without giving it back (killed, crashed) is free:
    // the system hands it over as abandoned.
    bool TryTake();
    bool Held() const { return held_; }
    // Gives the lock back (also at the end of the process).
    void Release();
    ~MachineLock() { Release(); }

    // The holder, before it starts the program that is to hold the lock next: makes the marker.
    bool BeginHandOver();
    // The holder, after it started that program (process): true once the program holds the
    // marker, false when it ended first or took longer than timeoutMs. The holder then lets go.
    bool WaitForHandOver(HANDLE process, DWORD timeoutMs);
    // The program started to hold the lock next: takes the lock handed to it (waiting for its
    // holder to let go), or, with no marker there, takes it as TryTake does.
    bool TakeHandedOver();

    // Setup's own child, started suspended by the holder: the lock is lent to that process id
    // until the returned handle is closed (nullptr when it cannot be lent).
    HANDLE LendTo(DWORD processId) const;
    // Whether the lock is lent to this process by the Setup that started it.
    bool LentToThisProcess() const;

    // The name of the hand-over's marker of the lock named lockName.
    static std::string HandOverName(const std::string& lockName) { return lockName + ".HandOver"; }

private:
    std::string Marker() const { return HandOverName(name_); }
    std::string name_;
    ScopedHandle mutex_, marker_;
    bool held_ = false;
};
