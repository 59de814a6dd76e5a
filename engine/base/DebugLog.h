// The debug log: one plain-text trace file that the browser and the engine append to while a
// user runs them with "/debug" or "/log". Writers of every process take turns through one
// named semaphore, so their lines interleave whole in the order they were written.
#pragma once

#include <windows.h>

// Appends one line to the log: "+%5dms " (milliseconds since this module's previous line),
// then the printf-style text, cut to 511 bytes. Callers end their text with "\r\n".
// Does nothing at all while logging is off. Safe from any thread of any process.
void MyFile(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(ms_printf, 1, 2)))
#endif
    ;

namespace engine {

// The shared name of the semaphore and the fixed place of the file.
extern const char kLogSemaphoreName[];
extern const char kLogFilePath[];

// Called once when the module loads: sets the switches, starts the tick count and creates
// (or opens) the log semaphore, whether or not logging is on.
void DebugLogInit(bool loggingOn, int delayMs);
// Called once when the module unloads: closes the semaphore handle.
void DebugLogTerm();

bool DebugLogEnabled();
int DebugLogDelay();

// The log semaphore handle (null before DebugLogInit or when it could not be made).
// Forced thread terminations take it first so that no thread dies holding it.
HANDLE DebugLogSemaphore();
// How long a writer waits for the semaphore before it gives up on the line.
constexpr DWORD kLogWaitMs = 300;

// Test hooks: point the file and the semaphore somewhere private so that tests running in
// parallel do not share them. Null restores the real ones. Call before DebugLogInit.
void DebugLogSetFilePathForTest(const char* path);
void DebugLogSetSemaphoreNameForTest(const char* name);

}  // namespace engine
