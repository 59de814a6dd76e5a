#pragma once

#include <windows.h>

namespace engine {

// Writes the registry keys of every class in the class table for the library at
// `module` and registers its type library; unregistration removes all of it.
HRESULT RegisterServer(HMODULE module);
HRESULT UnregisterServer(HMODULE module);

}  // namespace engine
