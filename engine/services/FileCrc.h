// CRC-32 of byte blocks and of whole files: the values the package builder lists for a site's
// files and the engine's registry checks them against. One small library of its own, so that
// the engine, the wizard and the browser compute it with the very same code.
#pragma once

#include <windows.h>

#include <stddef.h>

namespace filecrc {

// Results of ComputeFileCrc.
enum : int { kCrcOk = 0, kCrcCannotOpen = 1, kCrcReadError = 23 };

// The standard CRC-32 (reflected 0xEDB88320, as zip and zlib use it), continued from `crc`
// over `size` bytes: Crc32(0, data, n) is the CRC of those bytes, and feeding a buffer in
// pieces gives the same value as feeding it whole.
DWORD Crc32(DWORD crc, const void* data, size_t size);

// The CRC-32 of a whole file, read in 4096-byte blocks.
int ComputeFileCrc(const char* path, DWORD* crc);

}  // namespace filecrc
