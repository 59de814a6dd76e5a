#include "DebugLog.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "ScopedWin.h"

namespace engine {

const char kLogSemaphoreName[] = "Quillmarsh log file write semaphore";
const char kLogFilePath[] = "C:\\Quillmarsh.log";

namespace {

// Plain data only: the writer may run before or after static constructors of other units.
volatile LONG g_loggingOn = 0;
volatile LONG g_delayMs = 0;
HANDLE g_semaphore = nullptr;
DWORD g_lastTick = 0;  // read and written only while the semaphore is held
char g_filePath[MAX_PATH] = "";
char g_semaphoreName[MAX_PATH] = "";

const char* filePath() { return g_filePath[0] ? g_filePath : kLogFilePath; }
const char* semaphoreName() { return g_semaphoreName[0] ? g_semaphoreName : kLogSemaphoreName; }

void copyBounded(char* dst, size_t size, const char* src) {
    dst[0] = '\0';
    if (src) {
        strncpy(dst, src, size - 1);
        dst[size - 1] = '\0';
    }
}

// Appends prefix and text in one write; the file is opened and closed for each line so that
// no handle is held between lines and the line is on disk when the call returns.
void appendLine(const char* text) {
    ScopedHandle file(::CreateFileA(filePath(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_FLAG_WRITE_THROUGH, nullptr));
    if (!file) {
        ::OutputDebugStringA("Cannot open file in MyFile function!\n");
        return;
    }
    ::SetFilePointer(file.get(), 0, nullptr, FILE_END);
    const DWORD now = ::GetTickCount();
    char line[32 + 512];
    // The signed difference is printed as it is, also when the tick count wrapped.
    int len = _snprintf(line, 32, "+%5dms ", static_cast<int>(now - g_lastTick));
    if (len < 0 || len >= 32) len = 31;
    g_lastTick = now;
    const size_t textLen = strlen(text);
    memcpy(line + len, text, textLen);
    DWORD written = 0;
    ::WriteFile(file.get(), line, static_cast<DWORD>(len + textLen), &written, nullptr);
}

}  // namespace

void DebugLogInit(bool loggingOn, int delayMs) {
    g_loggingOn = loggingOn ? 1 : 0;
    g_delayMs = delayMs;
    g_lastTick = ::GetTickCount();
    if (g_semaphore) ::CloseHandle(g_semaphore);
    // A second creator in the same logon gets the existing semaphore.
    g_semaphore = ::CreateSemaphoreA(nullptr, 1, 1, semaphoreName());
}

void DebugLogTerm() {
    g_loggingOn = 0;
    if (g_semaphore) ::CloseHandle(g_semaphore);
    g_semaphore = nullptr;
}

bool DebugLogEnabled() { return g_loggingOn != 0; }
int DebugLogDelay() { return g_delayMs; }
HANDLE DebugLogSemaphore() { return g_semaphore; }

void DebugLogSetFilePathForTest(const char* path) { copyBounded(g_filePath, sizeof g_filePath, path); }
void DebugLogSetSemaphoreNameForTest(const char* name) {
    copyBounded(g_semaphoreName, sizeof g_semaphoreName, name);
}

}  // namespace engine

void MyFile(const char* format, ...) {
    using namespace engine;
    if (!g_loggingOn || !format) return;

    char text[512];
    va_list args;
    va_start(args, format);
    // _vsnprintf leaves the buffer unterminated when the text does not fit: keep 511 bytes.
    _vsnprintf(text, sizeof text - 1, format, args);
    va_end(args);
    text[sizeof text - 1] = '\0';

    // Without a semaphore (it could not be made) no writer can be excluded: treat it like a
    // wait that timed out rather than write unguarded.
    ScopedSemaphoreHold hold(g_semaphore, kLogWaitMs);
    if (!hold.held()) {
        ::OutputDebugStringA("Cannot debug to file!!!!\n");
        ::OutputDebugStringA(text);
        return;
    }

    // The delay is taken while holding the semaphore on purpose: it slows every writer of
    // every process, which is what the switch is for.
    const LONG delay = g_delayMs;
    if (delay > 0) ::Sleep(static_cast<DWORD>(delay));

    if (g_loggingOn) appendLine(text);

    LONG previous = 0;
    // With a maximum count of 1, a release fails when someone else already released it.
    if (!hold.releaseNow(&previous) || previous > 0)
        ::MessageBoxA(nullptr, "Debug file semaphore not properly released.", "", MB_OK);
}
