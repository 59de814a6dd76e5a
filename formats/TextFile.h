// Whole-file reading and all-or-nothing writing for the formats' text files.
#pragma once

#include <string>

namespace formats {

// Reads the whole file into *bytes. False with the reason (the system's text) when it cannot.
// Files above maxBytes are refused rather than read.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why,
                   size_t maxBytes = 64u << 20);

// Writes bytes to a new temporary file in path's folder and, once every byte is written and
// flushed, moves it over path. On any failure the temporary file is removed, the file at path
// is left as it was, and *why says what failed.
bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* why);

}  // namespace formats
