// Rules of Windows file names that more than one part of the project checks.
#pragma once

#include <string>

// True for a name that Windows opens as a device wherever it stands in a folder ("nul",
// "com1.txt", "lpt1 .log"): what comes before the first dot, without trailing blanks, decides.
bool IsDeviceName(const std::string& name);
