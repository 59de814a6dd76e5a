// What a console program prints, in the encoding of wherever it goes, and its command line
// without a character lost on the way in.
//
// A console (under wine, a terminal the program was started on) takes characters: bytes
// written to it are read in its own code page (the OEM one, 852 for Polish), so the ANSI
// texts of a program, or UTF-8, come out as other letters there. Into a file or a pipe the
// text goes as bytes of the terminal's encoding: UTF-8 when the locale's variables say so (a
// Linux locale, as wine hands them on), else the ANSI code page, as the system's own tools
// write.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace terminal {

// The code page of text written into a file or a pipe.
UINT FileCodePage();

// Writes text to a standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE) after whatever the
// C runtime still holds for it: characters to a console, else bytes of FileCodePage(). Line
// ends go as they are.
void Write(DWORD stdHandle, const std::wstring& text);
// The same for text in the ANSI code page (the program's own texts, paths, a page's output).
void WriteAnsi(DWORD stdHandle, const std::string& text);

std::wstring FromAnsi(const std::string& text);

// The text in the ANSI code page, for the system's ANSI calls; false when the code page has
// no byte for one of its characters. Nothing is replaced by a look-alike ("Ł" by "L") or by
// "?": a path so spelled would name another file, a title another window.
bool ToAnsi(const std::wstring& text, std::string* ansi);

// The command line after the program's name, in UTF-16, as the system holds it.
std::vector<std::wstring> Arguments();

// An argument in the ANSI code page, as ToAnsi, or false with a sentence naming it and the
// first character the code page cannot spell in *why.
bool ToAnsiArgument(const std::wstring& arg, std::string* ansi, std::wstring* why);

// Every argument in the ANSI code page, or false with the sentence of the first that the code
// page cannot spell in *why.
bool AnsiArguments(std::vector<std::string>* args, std::wstring* why);

}  // namespace terminal
