// CRC-32 of zip entries: zlib's crc32, with a carry-less multiply fold on processors that have
// it (several times faster, which matters when inflating stored or well-packed data).
#pragma once

#include <windows.h>
#include <cstddef>

DWORD ZipCrc32(DWORD crc, const BYTE* data, size_t length);
// Whether the folding path is in use on this processor (the tests check both paths).
bool ZipCrc32HasFolding();
// zlib's table-driven CRC, for comparison.
DWORD ZipCrc32Plain(DWORD crc, const BYTE* data, size_t length);
