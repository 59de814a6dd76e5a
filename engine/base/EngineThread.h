// How the engine starts a thread of its own. Under wine a process that exits while one of its
// threads is still in its start-up (made, but not yet attached by the loader) dies in its exit;
// a host may well end right after a page, as the request command does, or a kiosk closed at
// once. So no call of the engine that starts a thread returns before the thread runs its own
// code: from then on the exit ends it as it ends any other thread.
#pragma once

#include <windows.h>

#include "ScopedWin.h"

namespace engine {

// Longest wait for a new thread's start. A thread starts once the loader has attached it,
// which no engine call holds up; the bound only keeps a host that calls the engine from
// under the loader lock from hanging.
const DWORD kThreadStartLimitMs = 10000;

// Makes a thread that runs `proc(param)` on a stack of `stack` bytes (`flags` as CreateThread
// takes them), puts its handle into `*thread` and its id into `*id` (may be null) before it
// runs, so that the thread finds both in place, and returns once the thread runs `proc`, or
// has ended. False, with nothing made, when the system gives no thread.
bool StartThread(LPTHREAD_START_ROUTINE proc, void* param, SIZE_T stack, DWORD flags, ScopedHandle* thread,
                 DWORD* id);

}  // namespace engine
