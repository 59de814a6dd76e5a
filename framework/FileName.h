// Rules of Windows file names that more than one part of the project checks.
#pragma once

#include <string>

// True for a name that Windows opens as a device wherever it stands in a folder ("nul",
// "com1.txt", "lpt1 .log"): what comes before the first dot, without trailing blanks, decides.
bool IsDeviceName(const std::string& name);

// True for one folder or file name of a path that Windows keeps as written: not empty, not "."
// or "..", no trailing dot or blank (which Windows drops), no control, separator, wildcard or
// stream character, and no device name.
bool IsUsablePathPart(const std::string& part);
