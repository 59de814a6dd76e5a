// What the platform's script engines can do for a page, found out once per engine class by
// running one-line probe scripts, and remembered for the process.
#pragma once

#include <windows.h>

namespace engine {

// True when scripts of this engine class can call a named item with arguments (PageMembers.h
// offers the page's objects another way where they cannot).
bool NamedItemsTakeArguments(const CLSID& engineClass);

// True when an engine of this class stops its running script for InterruptScriptThread,
// called from inside a call the script makes: the statement after that call never runs.
// Where it does not, a page that has been ended leaves its run at its next call into the
// engine's objects instead (PageStop.h).
bool EngineHonoursInterrupt(const CLSID& engineClass);

}  // namespace engine
