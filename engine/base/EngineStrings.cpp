#include "EngineStrings.h"

#include <string.h>

#include <string>
#include <vector>

#include "AnsiText.h"
#include "EngineGlobals.h"

namespace engine {

namespace {

constexpr size_t kStringBufferSize = 1024;
// One buffer per thread: pages run on several threads at once, and a text loaded by one
// must not change under another that is still formatting its message.
thread_local char t_stringBuffer[kStringBufferSize];

// Converts at most `size` - 1 bytes of text, never cutting a double-byte character in two.
void ToAnsiCut(const wchar_t* text, int length, char* out, size_t size) {
    out[0] = '\0';
    if (length <= 0) return;
    const std::string whole = ToAnsi(text, static_cast<size_t>(length));
    const int needed = static_cast<int>(whole.size());
    if (needed <= 0) return;
    size_t n = 0;
    const size_t limit = size - 1;
    while (n < static_cast<size_t>(needed)) {
        const size_t step = (::IsDBCSLeadByte(static_cast<BYTE>(whole[n])) && n + 1 < static_cast<size_t>(needed)) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
    }
    memcpy(out, whole.data(), n);
    out[n] = '\0';
}

HRSRC FindStringBlock(HMODULE module, UINT block, LANGID language) {
    HRSRC found = ::FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(block), language);
    if (!found) found = ::FindResourceExA(module, RT_STRING, MAKEINTRESOURCEA(block), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found) found = ::FindResourceA(module, MAKEINTRESOURCEA(block), RT_STRING);
    return found;
}

}  // namespace

const char* LoadEngineString(UINT id) {
    char* buffer = t_stringBuffer;
    buffer[0] = '\0';
    const HMODULE module = EngineModule();
    const HRSRC found = FindStringBlock(module, id / 16 + 1, LANGIDFROMLCID(EngineSettings().moduleLcid));
    if (!found) return buffer;
    const HGLOBAL loaded = ::LoadResource(module, found);
    const WCHAR* p = loaded ? static_cast<const WCHAR*>(::LockResource(loaded)) : nullptr;
    if (!p) return buffer;
    const WCHAR* end = p + ::SizeofResource(module, found) / sizeof(WCHAR);
    // Each entry of a block is a count of UTF-16 units followed by that many units.
    for (UINT skip = id % 16; skip > 0 && p < end; --skip) p += 1 + *p;
    if (p >= end) return buffer;
    const int length = *p;
    if (p + 1 + length > end) return buffer;
    ToAnsiCut(p + 1, length, buffer, kStringBufferSize);
    return buffer;
}

LANGID LanguageFromName(const char* name) {
    if (!name) return 0;
    if (_stricmp(name, "english") == 0 || _stricmp(name, "angielski") == 0)
        return MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    if (_stricmp(name, "polish") == 0 || _stricmp(name, "polski") == 0)
        return MAKELANGID(LANG_POLISH, SUBLANG_DEFAULT);
    return 0;
}

void SetLanguageLocale() {
    // Read the name once: the browser may set it from its own thread.
    char name[sizeof EngineSettings().language];
    memcpy(name, EngineSettings().language, sizeof name);
    name[sizeof name - 1] = '\0';
    const LANGID language = LanguageFromName(name);
    if (language) ::SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

}  // namespace engine
