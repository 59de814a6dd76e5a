// The exit codes of the engine's own threads: what a debugger or a thread list shows of how
// each one ended.
#pragma once

#include <windows.h>

namespace engine {

const DWORD kScriptThreadEnded = 4;                                // a page's script thread, every way
const DWORD kWatchdogThreadEnded = 0;                              // a page's time-out watchdog
const DWORD kDownloadThreadSwitched = static_cast<DWORD>(-5);      // data announced, result to come
const DWORD kDownloadThreadFailed = static_cast<DWORD>(-6);        // failure reported to urlmon
const DWORD kThreadForcedEnd = static_cast<DWORD>(-7);             // ended from outside (time-out, Abort)

}  // namespace engine
