// The engine's growable, NUL-terminated character buffer. The page translator builds its
// script text and its static blocks in these. Text may hold NUL bytes of its own: the length,
// not the terminator, says where it ends.
#pragma once

#include <stddef.h>

namespace engine {

class CharBuffer {
public:
    static constexpr size_t kInitialCapacity = 8192;

    // The storage of kInitialCapacity bytes is taken on the first append, so that an unused
    // buffer costs nothing.
    CharBuffer() = default;
    virtual ~CharBuffer();
    CharBuffer(const CharBuffer&) = delete;
    CharBuffer& operator=(const CharBuffer&) = delete;
    CharBuffer(CharBuffer&& o) noexcept;
    CharBuffer& operator=(CharBuffer&& o) noexcept;

    // The text, always NUL-terminated (an empty buffer gives "").
    const char* data() const { return data_ ? data_ : ""; }
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }

    // Each returns false (the buffer unchanged) when memory runs out.
    bool Assign(const char* text);
    bool Assign(const char* text, size_t length);
    bool Append(const char* text, size_t length);
    bool Append(const char* text);
    bool Append(char c) { return Append(&c, 1); }
    // Makes room for `length` more bytes without changing the text.
    bool Reserve(size_t length);

    // Empties the text, keeping the storage.
    void Clear();
    // Cuts the text to `length` bytes (no-op when it is not longer).
    void Truncate(size_t length);
    // Frees the storage.
    void Release();
    void swap(CharBuffer& o) noexcept;

private:
    bool Grow(size_t needed);

    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;  // bytes of text the block holds, not counting the terminator
};

}  // namespace engine
