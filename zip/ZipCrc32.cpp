/*
 * Computes the zip CRC-32 of a buffer, continuing from a previous result the same way zlib's crc32
 * does, so a result can be passed back in as crc for the next block. Processor support for
 * carry-less multiply and SSE4.1 is checked once, during static initialisation, and stored in
 * kHasFolding. When it is present and the input is at least 64 bytes, ZipCrc32 gives the largest
 * prefix that is a multiple of 16 bytes to FoldCrc. The remaining bytes go to zlib through
 * ZipCrc32Plain.
 */
#include "ZipCrc32.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <smmintrin.h>
#include <wmmintrin.h>
#include <zlib.h>

#include <cstdint>

namespace {

bool DetectFolding() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when leaf 1 is not available, and folding is then treated as absent.
    // Both feature bits come from ECX.
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c & bit_PCLMUL) && (c & bit_SSE4_1);
}

// Evaluated once, before main, so every call after that takes the same path without querying the
// processor again.
const bool kHasFolding = DetectFolding();

// Folds 16-byte lanes with carry-less multiplication by x^n mod P (the reflected zip
// polynomial), then reduces 128 bits to the 32-bit remainder with a Barrett step. length is a
// multiple of 16 and at least 64; crc is the inverted running value.
__attribute__((target("sse4.1,pclmul"))) uint32_t FoldCrc(const BYTE* buf, size_t len, uint32_t crc) {
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4ull, 0x01c6e41596ull};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0ull, 0x00ccaa009eull};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124ull, 0x0000000000ull};
    alignas(16) static const uint64_t poly[] = {0x01db710641ull, 0x01f7011641ull};

    // x1 to x4 hold four consecutive 16-byte lanes of the input, and each lane is folded forward
    // on its own until fewer than 64 bytes remain.
    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
    x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The running CRC, already inverted by the caller, is XORed into the low 32 bits of the first
    // lane. This is how the previous value enters the polynomial remainder.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;

    // Four lanes at a time.
    while (len >= 64) {
        // Each lane's low quadword is multiplied by the low quadword of k1k2 (imm 0x00), and its
        // high quadword by the high quadword of k1k2 (imm 0x11). The two products are XORed with
        // the lane 64 bytes further on.
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
        y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
        y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
        y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }

    // The four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    // The lanes are merged in input order with the k3k4 constants: x1 is folded into x2, then into
    // x3, then into x4. The order matters because x1 holds the earliest bytes.
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);

    // The rest, one lane at a time.
    while (len >= 16) {
        // Leftover whole lanes, between 0 and 3 of them since len stays a multiple of 16, are
        // folded in one at a time with the same k3k4 in x0.
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }

    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    // The mask keeps the low 32 bits of each 64-bit half. Both reduction steps below reuse it.
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);

    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // The reduced 32-bit remainder ends up in the second doubleword of x1.
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace

bool ZipCrc32HasFolding() { return kHasFolding; }

// zlib's crc32 takes its length as a uInt, so longer inputs are fed in pieces of at most
// 0x40000000 bytes. For example, 0x50000000 bytes are processed as 0x40000000 and then 0x10000000.
// A length of 0 returns crc unchanged.
DWORD ZipCrc32Plain(DWORD crc, const BYTE* data, size_t length) {
    while (length) {
        uInt n = length > 0x40000000u ? 0x40000000u : static_cast<uInt>(length);
        crc = crc32(crc, data, n);
        data += n;
        length -= n;
    }
    return crc;
}

DWORD ZipCrc32(DWORD crc, const BYTE* data, size_t length) {
    // FoldCrc needs at least 64 bytes and a multiple of 16. For example, 100 bytes gives a chunk
    // of 96 for folding, and the last 4 bytes go to zlib. With 63 bytes, everything goes to zlib.
    if (kHasFolding && length >= 64) {
        size_t chunk = length & ~static_cast<size_t>(15);
        // FoldCrc works on the inverted register, while callers hold zlib's post-inverted value,
        // so the CRC is inverted on the way in and again on the way out.
        crc = ~FoldCrc(data, chunk, ~crc);
        data += chunk;
        length -= chunk;
    }
    return length ? ZipCrc32Plain(crc, data, length) : crc;
}
