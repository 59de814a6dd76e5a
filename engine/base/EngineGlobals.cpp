/*
 * Keeps the process-wide settings and the engine's module handle behind accessors; until a handle
 * is set, EngineModule gives the executable's own.
 */
#include "EngineGlobals.h"

namespace engine {

namespace {
Settings g_settings;
HMODULE g_engineModule = nullptr;
}  // namespace

Settings& EngineSettings() { return g_settings; }

HMODULE EngineModule() { return g_engineModule ? g_engineModule : ::GetModuleHandleA(nullptr); }
void SetEngineModule(HMODULE module) { g_engineModule = module; }

}  // namespace engine
