#pragma once

#include "ClassTable.h"
#include "ComBase.h"

namespace engine {

// The class factory of one entry of the class table.
class ClassFactory : public ComBase, public IClassFactory {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

    const ClassEntry* entry = nullptr;
};

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace engine
