/*
 * GetClassObject makes one factory per call and binds it to the class-table entry found for the
 * CLSID. CreateInstance passes its arguments straight to that entry's create function, and
 * LockServer moves the module lock count that DllCanUnloadNow checks.
 */
#include "ClassFactory.h"

namespace engine {

HRESULT ClassFactory::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv, {{&IID_IClassFactory, static_cast<IClassFactory*>(this)}});
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    return entry->create(outer, riid, ppv);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
    if (lock)
        ModuleLock();
    else
        ModuleUnlock();
    return S_OK;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    const ClassEntry* entry = FindClass(clsid);
    if (!entry) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* factory = nullptr;
    HRESULT hr = CreateComObject(&factory);
    if (FAILED(hr)) return hr;
    factory->entry = entry;
    // QueryInterface gives the caller a reference of its own, and the Release below drops the
    // reference held since creation.
    hr = factory->InnerUnknown()->QueryInterface(riid, ppv);
    factory->InnerUnknown()->Release();
    return hr;
}

}  // namespace engine
