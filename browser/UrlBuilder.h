// The addresses the browser navigates to: file paths become the local urls the page engine
// serves ("http://home/" below the home folder, "http://local-<drive>" on other drives,
// "http://network-<server>" on shares); real urls stay as they are. And back: a location url
// made readable for the address field.
#pragma once

#include "SettingsText.h"

#include <string>

namespace browser {

// The longest url handed to the browser control: the longest url a settings text may hold and
// the 13 characters MapUrl adds at most ("http://network-" for the two backslashes of a
// share). After a failed navigation the control hands its url on to the system's shell code,
// whose buffers a longer one overruns.
constexpr size_t kMaxNavigationUrl = formats::kMaxSettingsUrl + 13;

// home: the home folder, with or without its trailing backslash. Texts are in the ANSI code
// page; there is no length limit.
std::string MapUrl(const std::string& text, const std::string& home);

// Decodes %XX escapes and '+' and turns a "file:///" url into a path. An escape that is not
// two hexadecimal digits, and one that would give a NUL, is kept as it is written.
std::string UrlToPath(const std::string& url);

}  // namespace browser
