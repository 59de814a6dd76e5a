// The system's shared-file counts (HKLM ...\SharedDLLs, one DWORD per full path).
#pragma once

#include <windows.h>

#include <string>

namespace shared_files {
extern const char kKey[];
DWORD Count(const std::string& path);
// Adds one use; a file that exists without a count was put there by someone who did not
// count it, so it starts with that one use. Returns the new count (0 on failure).
DWORD AddUse(const std::string& path, bool existedBefore);
// Takes one use away; the value is deleted at zero. Returns the count left.
DWORD ReleaseUse(const std::string& path);
}  // namespace shared_files
