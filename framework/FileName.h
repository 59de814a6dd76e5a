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

// A path in the one form the system resolves it to: full (from the current folder), "/" as "\",
// "." and ".." resolved, trailing dots and blanks of its last part dropped, every part that
// exists in its long form (a short name such as "PROGRA~1" expanded), no trailing separator
// (a drive root keeps its "\"). The path as given when it cannot be made full.
std::string LongFullPath(const std::string& path);

// A name or path as the file system compares it: in upper case, the ANSI code page's letters
// folded as the system folds them.
std::wstring FoldedForComparison(const std::string& text);

// The one rule of "the same place": true when a and b name the same file or folder. Where both
// exist, their identity decides (volume and file index: every spelling, short names and links
// included); else their long full paths (above) without regard to case.
bool SamePlace(const std::string& a, const std::string& b);
