// Whether a page's script could catch the failure of a call into the engine's objects: the rule
// by which a page whose engine cannot be interrupted leaves its run after its end.
#pragma once

#include "CharBuffer.h"

namespace engine {

// True when a script of `language` could catch a failed call and run on (the page then leaves
// its run at its first call after its end); false when every failure ends it through its script
// engine's own error road. The words that count are listed where it is defined.
bool ScriptMayCatchErrors(const char* language, const CharBuffer& script);

}  // namespace engine
