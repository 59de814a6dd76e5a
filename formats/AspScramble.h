// Scrambling of ASP pages for a setup package: each page is written in the secured page form
// that the page engine reads, with the engine's own encoder and key.
#pragma once

namespace formats {

// Results of ScrambleFile.
enum : int {
    kScrambled = 1,           // the destination holds the scrambled page
    kPlain = 2,               // the destination holds the plain page (scrambling off)
    kSourceUnreadable = -1,   // the source could not be opened or read
    kDestinationFailed = -2,  // the destination could not be created or written (none is left)
    kSecuredSumMismatch = -3, // the source is a secured page whose sum does not match; nothing written
    kNoMemory = -4,           // no memory for the source's bytes
};

// Writes `source` to `destination` scrambled (`scramble` true) or plain. A source that is
// already secured is decoded first, so scrambling it again gives the same file and scrambling
// off gives its plain text back.
int ScrambleFile(const char* source, const char* destination, bool scramble);

}  // namespace formats
