// The engine library's entry points.
#include <windows.h>

#include "EngineGlobals.h"
#include "ServerModule.h"
#include "ClassFactory.h"
#include "Registration.h"

namespace {
HMODULE g_dllInstance = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // The handle is kept because DllRegisterServer needs it to find this module's path.
        g_dllInstance = instance;
        engine::SetEngineModule(instance);
        engine::Module().Init();
        // Thread attach and detach notifications take the default branch and do nothing.
        break;
    case DLL_PROCESS_DETACH:
        // A non-null `reserved` means the process is ending rather than unloading us.
        engine::Module().Term(reserved != nullptr);
        break;
    default:
        break;
    }
    // TRUE is returned for every reason, so loading never fails here.
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) { return engine::GetClassObject(clsid, riid, ppv); }

STDAPI DllCanUnloadNow() {
    // Unloading is allowed only when no objects are alive and no LockServer locks are held.
    return engine::ModuleObjectCount() == 0 && engine::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer() { return engine::RegisterServer(g_dllInstance); }

STDAPI DllUnregisterServer() { return engine::UnregisterServer(g_dllInstance); }
