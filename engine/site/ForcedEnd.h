// Ending a script thread by force without leaving a lock of the platform held. A thread ended
// wherever it stands may die inside a system library holding that library's lock (oleaut32's
// string cache, a heap, the loader), and the whole process then hangs at the next call that
// needs it. So a thread is ended only at a moment it runs the script engine's own code, which
// takes no such lock, and not while it holds the loader lock (which the loader holds while a
// library's own code runs at its load).
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace engine {

// Notes the library whose code serves `engine` (a script engine object) as a script engine's.
void NoteScriptEngineCode(IUnknown* engine);

// One look at `thread` (of id `threadId`): suspended, it is ended with `exitCode` when its next
// instruction lies in a script engine's code and it holds no loader lock, and resumed otherwise.
// True when it was ended (the caller waits for its end). Nothing here takes a lock or
// allocates while the thread is suspended, since the thread may hold any lock then.
bool EndThreadInScriptCode(HANDLE thread, DWORD threadId, DWORD exitCode);

// How long to let a thread run before the next look when it was not in a script engine's code.
const DWORD kForcedEndLookAgainMs = 1;
// How long a thread is looked for in a script engine's code before it is ended where it stands.
const DWORD kForcedEndSearchMs = 10000;

}  // namespace engine
