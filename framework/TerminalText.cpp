/*
 * Picks the encoding that standard output and standard error go out in, and converts between
 * UTF-16 and the ANSI code page. Write sends UTF-16 to a console as characters; for a file or a
 * pipe it first converts the text to bytes of FileCodePage. WriteAnsi skips that conversion when
 * the ANSI bytes are already in the right encoding. ToAnsi rejects any text that would not come
 * back unchanged, and the argument functions use it to turn the UTF-16 command line into ANSI
 * strings, or into a sentence explaining the failure.
 */
#include "TerminalText.h"

#include <shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace terminal {

UINT FileCodePage() {
    // Only the first non-empty variable counts. For example, LC_ALL="C" with LANG="en_US.UTF-8"
    // gives CP_ACP, because LC_ALL is set and holds no UTF-8 marker.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string lower = value;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The match ignores case, so "en_US.UTF-8" lowercases to "en_us.utf-8" and is found, and
        // so is "C.utf8".
        if (lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos) return CP_UTF8;
        break;  // the first one set decides, as it does for the terminal
    }
    return CP_ACP;
}

namespace {

// WriteFile may take fewer bytes than asked, so the loop resumes at the first unwritten byte. A
// write of zero bytes stops the loop, which would otherwise never end.
bool WriteAll(HANDLE handle, const char* bytes, size_t size) {
    for (size_t at = 0; at < size;) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes + at, static_cast<DWORD>(size - at), &written, nullptr) || written == 0)
            return false;  // no output to write to: the program goes on all the same
        at += written;
    }
    return true;
}

std::string ToCodePage(UINT codePage, const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call only measures the output. A result of zero or less means the conversion
    // failed, and the function then returns an empty string.
    const int n =
        ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

std::wstring FromAnsi(const std::string& text) {
    if (text.empty()) return std::wstring();
    // This uses the same measure-then-fill pattern as ToCodePage; a failed conversion yields an
    // empty wstring.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n > 0 ? n : 0, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

void Write(DWORD stdHandle, const std::wstring& text) {
    // The C runtime's buffer for the same stream is flushed first, so earlier printf output still
    // comes before this text.
    std::fflush(stdHandle == STD_ERROR_HANDLE ? stderr : stdout);
    HANDLE handle = ::GetStdHandle(stdHandle);
    if (text.empty() || handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle. WriteConsoleW there takes UTF-16 as it is,
    // whatever the console's code page, and the loop resends whatever was left unwritten.
    if (::GetConsoleMode(handle, &mode)) {
        for (size_t at = 0; at < text.size();) {
            DWORD written = 0;
            if (!::WriteConsoleW(handle, text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr) ||
                written == 0)
                return;
            at += written;
        }
        return;
    }
    const std::string bytes = ToCodePage(FileCodePage(), text);
    WriteAll(handle, bytes.data(), bytes.size());
}

void WriteAnsi(DWORD stdHandle, const std::string& text) {
    DWORD mode = 0;
    HANDLE handle = ::GetStdHandle(stdHandle);
    // ANSI bytes go out untouched only when the target is not a console and the file encoding is
    // ANSI too. In every other case they go through UTF-16 and Write. This path flushes the
    // runtime itself because it never reaches Write.
    if (FileCodePage() == CP_ACP && !::GetConsoleMode(handle, &mode)) {
        // Already in the encoding it goes out in: byte for byte.
        std::fflush(stdHandle == STD_ERROR_HANDLE ? stderr : stdout);
        WriteAll(handle, text.data(), text.size());
        return;
    }
    Write(stdHandle, FromAnsi(text));
}

bool ToAnsi(const std::wstring& text, std::string* ansi) {
    ansi->clear();
    if (text.empty()) return true;
    // The UTF-8 code page takes no flags and spells every character.
    const DWORD flags = ::GetACP() == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL lacking = FALSE;
    // When the ANSI code page is UTF-8 no "lacking" pointer is passed. A character UTF-8 cannot
    // hold is then caught only by the round trip at the end.
    BOOL* lackingOut = ::GetACP() == CP_UTF8 ? nullptr : &lacking;
    const int n = ::WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, lackingOut);
    // A length of zero or less means the conversion failed. A set lacking flag means some
    // character had no byte in the code page.
    if (n <= 0 || lacking) return false;
    ansi->assign(n, '\0');
    ::WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()), &(*ansi)[0], n, nullptr, nullptr);
    // What comes back must be the text itself: a code page may map a character to another
    // without calling it lacking.
    return FromAnsi(*ansi) == text;
}

std::vector<std::wstring> Arguments() {
    std::vector<std::wstring> args;
    int argc = 0;
    // CommandLineToArgvW returns null on failure, which yields an empty list. Index 0 is the
    // program name and is skipped. The array is one block, released with LocalFree.
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv[i]);
    if (argv) ::LocalFree(argv);
    return args;
}

// Only on failure is the argument searched for the first character that cannot be converted on its
// own, so the message can quote it.
bool ToAnsiArgument(const std::wstring& arg, std::string* ansi, std::wstring* why) {
    if (ToAnsi(arg, ansi)) return true;
    std::wstring lacking;
    for (size_t i = 0; i < arg.size() && lacking.empty(); ++i) {
        // A character beyond the first 65,536 is a pair of units.
        const size_t units = arg[i] >= 0xD800 && arg[i] < 0xDC00 && i + 1 < arg.size() ? 2 : 1;
        std::string one;
        if (!ToAnsi(arg.substr(i, units), &one)) lacking = arg.substr(i, units);
        i += units - 1;
    }
    *why = L"the argument \"" + arg + L"\" holds \"" + lacking + L"\", which the system's code page (" +
           std::to_wstring(::GetACP()) +
           L") has no letter for: it is not replaced by another, since a path or a title so spelled would name "
           L"another file or window. Name it without that character, or run under a locale whose code page has "
           L"it (LC_ALL=pl_PL.UTF-8 for Polish letters).";
    return false;
}

// The loop stops at the first argument that fails. args then holds only the arguments before it,
// and why holds that argument's sentence.
bool AnsiArguments(std::vector<std::string>* args, std::wstring* why) {
    args->clear();
    for (const std::wstring& arg : Arguments()) {
        std::string ansi;
        if (!ToAnsiArgument(arg, &ansi, why)) return false;
        args->push_back(ansi);
    }
    return true;
}

}  // namespace terminal
