#include "EngineGlobals.h"

namespace engine {

namespace {
Settings g_settings;
HMODULE g_module = nullptr;
}  // namespace

Settings& settings() { return g_settings; }

HMODULE engineModule() { return g_module ? g_module : ::GetModuleHandleA(nullptr); }
void setEngineModule(HMODULE module) { g_module = module; }

}  // namespace engine
