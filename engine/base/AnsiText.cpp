/*
 * Converts texts between UTF-16 and the system ANSI code page, each time with two calls of the
 * Windows conversion functions: one to measure, one to fill a result of that size. The std::string
 * and std::wstring forms give an empty result for null, empty or unconvertible input.
 */
#include "AnsiText.h"

namespace engine {

std::string ToAnsi(const wchar_t* text, size_t length) {
    if (!text || length == 0) return std::string();
    // The length is passed, so no terminator is counted and NUL characters inside the text are
    // converted too.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
    return out;
}

std::string ToAnsi(const wchar_t* text) { return text ? ToAnsi(text, wcslen(text)) : std::string(); }

std::wstring ToWide(const char* text) {
    if (!text || !*text) return std::wstring();
    // With -1 the count includes the terminator: "abc" gives n = 4 and a text of 3 characters.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring out(static_cast<size_t>(n - 1), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, &out[0], n);
    return out;
}

std::wstring ToWide(const char* text, size_t length) {
    if (!text || length == 0) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), &out[0], n);
    return out;
}

BSTR AnsiToBstr(const char* text) noexcept {
    if (!text) return nullptr;
    // Converted straight into the BSTR: its callers take null for a full memory and have no
    // catch for an exception of a temporary text.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);  // terminator included
    // An empty text gives an allocated empty BSTR, not null.
    if (n <= 1) return ::SysAllocStringLen(nullptr, 0);
    // SysAllocStringLen adds room for a terminator, so converting n units, terminator included,
    // fits the n - 1 characters.
    BSTR out = ::SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
    if (out) ::MultiByteToWideChar(CP_ACP, 0, text, -1, out, n);
    return out;
}

}  // namespace engine
