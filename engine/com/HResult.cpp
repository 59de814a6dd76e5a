/*
 * Writes one debug-log line for a failed HRESULT: the expression, its file's base name, line and
 * value in hex.
 */
#include "HResult.h"

#include <string.h>

#include "DebugLog.h"

namespace engine {

void LogFailedHResult(HRESULT hr, const char* expr, const char* file, int line) {
    const char* base = strrchr(file, '/');
    if (!base) base = strrchr(file, '\\');
    MyFile("%s(%d): %s failed with 0x%08X\r\n", base ? base + 1 : file, line, expr, static_cast<unsigned>(hr));
}

}  // namespace engine
