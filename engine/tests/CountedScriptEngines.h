// Script engines counted while they live, for tests that a page's engine is let go: the engine
// class's factory, as the module keeps it, is replaced by one whose engines are the real ones
// behind a thin stand-in that counts itself. The module asks for an engine class's factory once
// and keeps it, so the counting one must be in place before the first page of that language.
#pragma once

#include <windows.h>

namespace enginetest {

class CountedScriptEngines {
public:
    // Puts the counting factory in place for `language` ("VBScript", "JScript"); false when the
    // module keeps another factory for it already.
    static bool Install(const char* language);
    // Engines made through it so far, and those of them still alive.
    static long Made();
    static long Alive();
};

}  // namespace enginetest
