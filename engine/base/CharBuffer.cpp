/*
 * Implements CharBuffer over one malloc/realloc block, kept one byte larger than capacity_ for the
 * terminator. Appends grow the block by doubling from kInitialCapacity, while Assign replaces a
 * too-small block with one of exactly the text's size. When an allocation fails, the text and its
 * length stay as they were.
 */
#include "CharBuffer.h"

#include <stdlib.h>
#include <string.h>

#include <utility>

namespace engine {

CharBuffer::~CharBuffer() { free(data_); }

CharBuffer::CharBuffer(CharBuffer&& o) noexcept : data_(o.data_), length_(o.length_), capacity_(o.capacity_) {
    o.data_ = nullptr;
    o.length_ = o.capacity_ = 0;
}

CharBuffer& CharBuffer::operator=(CharBuffer&& o) noexcept {
    if (this != &o) {
        // Moving into a temporary and swapping frees this buffer's old block when tmp is
        // destroyed.
        CharBuffer tmp(std::move(o));
        swap(tmp);
    }
    return *this;
}

void CharBuffer::swap(CharBuffer& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(length_, o.length_);
    std::swap(capacity_, o.capacity_);
}

bool CharBuffer::Grow(size_t needed) {
    // A buffer without storage always allocates, even for a need of 0, so data_ is set after the
    // first append.
    if (needed <= capacity_ && data_) return true;
    // E.g. an empty buffer needing 20000 bytes goes 8192, 16384, then 32768.
    size_t cap = capacity_ < kInitialCapacity ? kInitialCapacity : capacity_;
    while (cap < needed) {
        // Doubling keeps appends amortised linear; stop doubling before size_t overflows.
        if (cap > (static_cast<size_t>(-1) - 1) / 2) {
            cap = needed;
            break;
        }
        cap *= 2;
    }
    // The extra byte holds the terminator; a need of the largest size_t cannot get it.
    if (cap + 1 == 0) return false;
    char* p = static_cast<char*>(realloc(data_, cap + 1));
    if (!p) return false;
    // A first block gets its terminator here; a reallocated one keeps its text and terminator.
    if (!data_) p[0] = '\0';
    data_ = p;
    capacity_ = cap;
    return true;
}

bool CharBuffer::Reserve(size_t length) {
    // Refuses a length whose sum with length_ and the terminator byte would overflow.
    if (length > static_cast<size_t>(-1) - 1 - length_) return false;
    return Grow(length_ + length);
}

bool CharBuffer::Assign(const char* text) { return Assign(text ? text : "", text ? strlen(text) : 0); }

bool CharBuffer::Assign(const char* text, size_t length) {
    if (length > capacity_ || !data_) {
        // A fresh block of exactly the text's size: assignments are used for short texts.
        char* p = static_cast<char*>(malloc(length + 1));
        if (!p) return false;
        free(data_);
        data_ = p;
        capacity_ = length;
    }
    // memmove lets text lie inside this buffer's own block, which is kept when it is large enough.
    if (length) memmove(data_, text, length);
    data_[length] = '\0';
    length_ = length;
    return true;
}

bool CharBuffer::Append(const char* text) { return Append(text, text ? strlen(text) : 0); }

bool CharBuffer::Append(const char* text, size_t length) {
    if (!Reserve(length)) return false;
    if (length) memcpy(data_ + length_, text, length);
    length_ += length;
    data_[length_] = '\0';
    return true;
}

void CharBuffer::Clear() {
    length_ = 0;
    if (data_) data_[0] = '\0';
}

void CharBuffer::Truncate(size_t length) {
    if (length < length_) {
        // Only a shorter length changes anything, and then length_ above 0 means data_ is set.
        length_ = length;
        data_[length_] = '\0';
    }
}

void CharBuffer::Release() {
    free(data_);
    data_ = nullptr;
    length_ = capacity_ = 0;
}

}  // namespace engine
