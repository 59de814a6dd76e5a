// A fault inside the script engine ends the page, not the process.
//
// The platform's script engines can fault on ordinary page code (a null pointer, a stack
// overflow in deep recursion), and a page may call objects that fault. Such a fault is a
// structured exception, which C++ handlers do not see. RunGuardedAgainstFaults runs a call
// under a structured-exception frame of its own: a hardware fault raised inside the call that
// no deeper frame handles ends the call on the spot. Nothing of what ran inside is unwound:
// the caller must treat everything the call had in hand as lost (the page's script engine is
// abandoned, never called or released again) and must not rely on destructors inside it.
#pragma once

#include <windows.h>

namespace engine {

// Runs fn(arg). True when it returned; false when a fault ended it, with the exception code
// in *faultCode, or when LeaveGuardedRun left it, with the code given there.
bool RunGuardedAgainstFaults(void (*fn)(void*), void* arg, DWORD* faultCode);

// Leaves the innermost guarded call of the calling thread on the spot, as a fault would, with
// `code` for its caller; everything in between is dropped unwound, as after a fault. Returns
// only when the thread runs no guarded call.
void LeaveGuardedRun(DWORD code);

// The code LeaveGuardedRun gives when a page whose engine cannot be interrupted is left at its
// first call after its end (not an exception code: no fault carries it).
const DWORD kStoppedPageLeft = 0x2051E5F7;

}  // namespace engine
