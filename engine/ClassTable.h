// The classes the engine library exposes: what its class factories make and what its
// registration writes.
#pragma once

#include <windows.h>
#include <objbase.h>

namespace engine {

struct ClassEntry {
    const CLSID* clsid;
    const char* name;       // "Response": the description is the name followed by " Class"
    const char* progId;     // version-dependent, "Fennoway2.Response.1"
    const char* viProgId;   // version-independent, "Fennoway2.Response"
    bool curVer;            // the version-independent key names its current version
    HRESULT (*create)(IUnknown* outer, REFIID riid, void** ppv);
};

// The class table in registration order, and its length.
const ClassEntry* ClassTable();
size_t ClassTableSize();
const ClassEntry* FindClass(REFCLSID clsid);

}  // namespace engine
