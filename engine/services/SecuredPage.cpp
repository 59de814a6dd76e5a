#include "SecuredPage.h"

#include <string.h>

namespace secured {

namespace {

const char kMarker[10] = {'$', '$', 'S', 'E', 'C', 'U', 'R', 'E', '$', '$'};

// The key bytes come from a fixed generator (xorshift32 with a fixed seed) evaluated at
// compile time: the table can never change between the writer and the reader, and a test
// pins its checksum. Changing the seed or the generator makes every secured site unreadable.
struct KeyBytes {
    uint8_t bytes[kKeySize];
};

constexpr KeyBytes MakeKey() {
    KeyBytes k{};
    uint32_t x = 0x5EC0DE42u;
    for (size_t i = 0; i < kKeySize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        k.bytes[i] = static_cast<uint8_t>(x >> 11);
    }
    return k;
}

constexpr KeyBytes kKey = MakeKey();

// XORs `length` bytes starting at file offset `offset` with the key, from `in` to `out`
// (which may be the same or overlap with out <= in). Eight bytes at a time, each group loaded
// before it is stored, so an output below the input never overwrites bytes still to be read.
void Scramble(const uint8_t* in, uint8_t* out, size_t length, size_t offset) {
    size_t k = offset % kKeySize;
    while (length > 0) {
        const size_t n = length < kKeySize - k ? length : kKeySize - k;
        const uint8_t* key = kKey.bytes + k;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t data, mask;
            memcpy(&data, in + i, 8);
            memcpy(&mask, key + i, 8);
            data ^= mask;
            memcpy(out + i, &data, 8);
        }
        for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] ^ key[i]);
        in += n;
        out += n;
        length -= n;
        k = 0;
    }
}

}  // namespace

const uint8_t* KeyTable() { return kKey.bytes; }

uint32_t PageByteSum(const void* data, size_t length) {
    // A signed byte is its bits with the top one flipped, read unsigned, less 128: so the
    // flipped bytes are summed unsigned and 128 per byte is taken off at the end. Four bytes
    // at a time in 16-bit lanes, emptied every 128 words before a lane can overflow
    // (128 x 2 x 255 < 65536), since this runs over whole sites when they are packed.
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    size_t i = 0;
    while (length - i >= 4) {
        size_t words = (length - i) / 4;
        if (words > 128) words = 128;
        uint32_t lanes = 0;
        for (size_t w = 0; w < words; ++w, i += 4) {
            uint32_t v;
            memcpy(&v, p + i, 4);
            v ^= 0x80808080u;
            lanes += (v & 0x00FF00FFu) + ((v >> 8) & 0x00FF00FFu);
        }
        sum += (lanes & 0xFFFFu) + (lanes >> 16);
    }
    for (; i < length; ++i) sum += p[i] ^ 0x80u;
    return sum - 128u * static_cast<uint32_t>(length);
}

bool IsSecuredPage(const void* data, size_t length) {
    if (length < kHeaderSize) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < sizeof kMarker; ++i)
        if (static_cast<uint8_t>(p[i] ^ kKey.bytes[i]) != static_cast<uint8_t>(kMarker[i])) return false;
    return true;
}

int DecodeSecuredPage(char* buffer, size_t length, size_t* plainLength) {
    if (!IsSecuredPage(buffer, length)) {
        buffer[length] = '\0';
        if (plainLength) *plainLength = length;
        return kDecodeOk;
    }
    uint8_t* p = reinterpret_cast<uint8_t*>(buffer);
    uint32_t stored = 0;
    for (size_t i = 10; i < kHeaderSize; ++i) stored = (stored << 8) | static_cast<uint8_t>(p[i] ^ kKey.bytes[i]);

    const size_t n = length - kHeaderSize;
    // Moving the body to the front while unscrambling: the output never overtakes the input.
    Scramble(p + kHeaderSize, p, n, kHeaderSize);
    if (PageByteSum(p, n) != stored) return kDecodeSumMismatch;
    buffer[n] = '\0';
    if (plainLength) *plainLength = n;
    return kDecodeOk;
}

void EncodeSecuredPage(const void* plain, size_t length, void* out) {
    uint8_t* o = static_cast<uint8_t*>(out);
    memcpy(o, kMarker, sizeof kMarker);
    const uint32_t sum = PageByteSum(plain, length);
    o[10] = static_cast<uint8_t>(sum >> 24);
    o[11] = static_cast<uint8_t>(sum >> 16);
    o[12] = static_cast<uint8_t>(sum >> 8);
    o[13] = static_cast<uint8_t>(sum);
    Scramble(o, o, kHeaderSize, 0);
    Scramble(static_cast<const uint8_t*>(plain), o + kHeaderSize, length, kHeaderSize);
}

}  // namespace secured
