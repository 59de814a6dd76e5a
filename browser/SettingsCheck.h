// The check of the settings text carried in a run file: its [Check] codes must match the
// text's own bytes and numbers 1 and 4 of this program's version, so that a text edited after
// the build, or written for another version, is refused.
#pragma once

#include <stdint.h>

#include <string>

namespace browser {

// The file is read whole (a settings text is small; a file above the bound is refused).
constexpr size_t kMaxSettingsFileBytes = 1 << 20;

// True when the settings file passes; otherwise false with the reason.
bool CheckSettingsFile(const std::string& path, uint32_t v1, uint32_t v4, std::string* reason = nullptr);

}  // namespace browser
