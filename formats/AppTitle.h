// The one check of an application title, used by the wizard to refuse a title and by Setup to
// refuse a package. The title names a folder, a program file and registry keys, so it must be
// a plain file name.
#pragma once

#include <string>

namespace formats {

// True when title can stand as a file name: not empty, no \ / : * ? " < > | and no control
// character, not "." or "..", no trailing dot or blank, and no device name ("CON", "nul.txt",
// "com1"). False with the reason in *why (when given).
bool CheckApplicationTitle(const std::string& title, std::string* why);

}  // namespace formats
