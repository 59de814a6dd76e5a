// Conversions at the COM boundary: inside the engine texts are 8-bit in the system code page.
#pragma once

#include <windows.h>
#include <oleauto.h>
#include <string>

namespace engine {

// UTF-16 to the ANSI code page; a null text gives the empty text.
std::string ToAnsi(const wchar_t* text);
std::string ToAnsi(const wchar_t* text, size_t length);
// The ANSI code page to UTF-16: up to the terminator, or `length` bytes (NUL bytes included).
std::wstring ToWide(const char* text);
std::wstring ToWide(const char* text, size_t length);
// A new BSTR of an ANSI text (null stays null); null also when out of memory.
BSTR AnsiToBstr(const char* text) noexcept;

}  // namespace engine
