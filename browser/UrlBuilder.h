// The addresses the browser navigates to: file paths become the local urls the page engine
// serves ("http://home/" below the home folder, "http://local-<drive>" on other drives,
// "http://network-<server>" on shares); real urls stay as they are. And back: a location url
// made readable for the address field.
#pragma once

#include <string>

namespace browser {

// home: the home folder, with or without its trailing backslash. Texts are in the ANSI code
// page; there is no length limit.
std::string MapUrl(const std::string& text, const std::string& home);

// Decodes %XX escapes and '+' and turns a "file:///" url into a path. An escape that is not
// two hexadecimal digits, and one that would give a NUL, is kept as it is written.
std::string UrlToPath(const std::string& url);

}  // namespace browser
