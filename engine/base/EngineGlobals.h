// Values that every page of the process shares. They are set through the protocol handler
// interface by the browser (at its start and after its server settings page) and read by
// every request, page run and worker thread of the engine.
#pragma once

#include <windows.h>

namespace engine {

// The server settings. Each value is one aligned 32-bit word or a text buffer that the
// browser writes only while no page loads; a reader sees the old or the new value.
struct Settings {
    volatile LONG timeoutSeconds = 300;                 // script time-out handed to each page run
    volatile LONG allowUI = 0;                          // the watchdog may ask the user to go on
    char homeDir[1024] = {};                            // the folder "http://home/" maps to
    char language[128] = {};                            // "english", "polski", ...: thread locale
    volatile LCID moduleLcid = 0;                       // language of the engine's own texts
    volatile LCID sessionLcid = LOCALE_SYSTEM_DEFAULT;  // shared by Session and Response
    volatile LONG sessionLcidChanged = 0;
};

Settings& EngineSettings();

// The engine library's own module handle: its resources (strings, type library) live there.
// Unit tests that link the engine's code into an executable point it at that executable.
HMODULE EngineModule();
void SetEngineModule(HMODULE module);

}  // namespace engine
