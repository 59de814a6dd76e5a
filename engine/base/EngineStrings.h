// The engine's own texts (error pages, error descriptions raised to scripts, message boxes)
// in English or Polish, and the rule that turns a language name into a language.
#pragma once

#include <windows.h>

#include "EngineStringIds.h"

namespace engine {

// The ANSI text of string `id` in the language of the module locale, falling back to English
// and then to any language the table has; cut to 1023 bytes. Never null: a missing string
// gives "". The text lives in a buffer of the calling thread, valid until that thread's
// next call.
const char* LoadEngineString(UINT id);

// "english"/"angielski" -> 1033, "polish"/"polski" -> 1045, compared without regard to ASCII
// case; anything else (empty or null included) -> 0, no language.
LANGID LanguageFromName(const char* name);

// Gives the calling worker thread the locale of the Language setting; leaves it as it is
// when the setting names no language.
void SetLanguageLocale();

}  // namespace engine
