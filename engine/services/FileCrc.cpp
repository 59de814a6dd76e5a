#include "FileCrc.h"

#include "ScopedWin.h"

namespace filecrc {

namespace {

struct Crc32Table {
    DWORD entry[256];
    constexpr Crc32Table() : entry() {
        for (DWORD n = 0; n < 256; ++n) {
            DWORD c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            entry[n] = c;
        }
    }
};
// Built by the compiler: shared by concurrent checks without any set-up.
constexpr Crc32Table kCrcTable;

}  // namespace

DWORD Crc32(DWORD crc, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    DWORD c = ~crc;
    for (size_t i = 0; i < size; ++i) c = kCrcTable.entry[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

int ComputeFileCrc(const char* path, DWORD* crc) {
    if (!path) return kCrcCannotOpen;
    // Others may read and write the file meanwhile, as a C runtime open for reading allows.
    ScopedHandle file(::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return kCrcCannotOpen;
    DWORD c = 0;
    unsigned char block[4096];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), block, sizeof block, &got, nullptr)) return kCrcReadError;
        if (got == 0) break;
        c = Crc32(c, block, got);
    }
    if (crc) *crc = c;
    return kCrcOk;
}

}  // namespace filecrc
