// One thread for the whole module that waits for the time-outs of every page: a page arms its
// time-out here instead of making a watchdog thread of its own, and the thread calls back once
// a time-out has passed. What a page does then (the question, the stop, the forced end) is the
// page's, on a thread the page makes only when its time-out passes.
//
// The thread starts with the first time-out (that Arm returns once it runs) and lives as long
// as the library: the library's unload ends it, at a moment when no page runs and the thread
// only waits.
#pragma once

#include <windows.h>

namespace engine {

namespace timeoutwatch {

// Called on the watch's thread, under the watch's lock, with the time-out's ticket: Disarm never
// returns while a call for its ticket runs, so `context` lives at least until Disarm.
using Callback = void (*)(void* context, unsigned ticket);

// Arms a time-out of `limitMs` from now; 0 when the watch's thread cannot be had.
unsigned Arm(DWORD limitMs, Callback callback, void* context);
// Disarms a time-out; false when it had already passed (its call has been made) or the ticket
// is unknown. A ticket of 0 is ignored.
bool Disarm(unsigned ticket);

}  // namespace timeoutwatch

}  // namespace engine
