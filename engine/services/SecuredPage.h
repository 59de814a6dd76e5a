// Secured page files: site files stored scrambled so that an installed site carries no
// readable page source. The package builder writes them with EncodeSecuredPage and the page
// translator reads every page through DecodeSecuredPage, which passes plain files through.
//
// Layout of a secured file of a plain page of n bytes (n + 14 bytes), before scrambling:
//   0..9    the marker "$$SECURE$$"
//   10..13  the byte sum of the n plain bytes (signed bytes, 32-bit wrap), big-endian
//   14..    the n plain bytes
// then every byte at file offset k is XORed with key byte k mod 1024.
//
// This unit depends on nothing but the C library, so that the builder links the very code
// the engine reads with.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace secured {

constexpr size_t kKeySize = 1024;
constexpr size_t kHeaderSize = 14;
constexpr int kDecodeOk = 0;
constexpr int kDecodeSumMismatch = 2;

// The fixed key table shared by the writer and the reader.
const uint8_t* KeyTable();

// Sum of the bytes taken as signed 8-bit values, in 32-bit two's complement with wrap-around.
uint32_t PageByteSum(const void* data, size_t length);

// True when `data` (the whole file, `length` bytes) starts with the scrambled marker.
bool IsSecuredPage(const void* data, size_t length);

// Decodes in place. `buffer` holds the file's `length` bytes plus room for one more byte.
// kDecodeOk: the buffer starts with the plain page followed by a NUL (a plain file stays as
// read, NUL at `length`; a secured file's page is length - 14 bytes long). When `plainLength`
// is given it receives the plain page's length.
// kDecodeSumMismatch: the file is secured but its sum does not match; the buffer's contents
// are then undefined.
int DecodeSecuredPage(char* buffer, size_t length, size_t* plainLength = nullptr);

// Writes the secured form of the `length` plain bytes to `out`, which must hold
// length + kHeaderSize bytes. `plain` may be out + kHeaderSize: a page read behind room for
// the header is encoded in place.
void EncodeSecuredPage(const void* plain, size_t length, void* out);

}  // namespace secured
