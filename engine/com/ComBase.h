// The engine's COM plumbing: reference counting with aggregation, the free-threaded
// marshaler, IDispatch through the embedded type library, ISupportErrorInfo and raising
// COM error information. Every engine class derives from ComBase and from its interfaces.
//
// A class looks like this:
//
//   class Foo : public ComBase, public DispatchImpl<IQuillmarshFoo>, public SupportErrorInfoImpl<IQuillmarshFoo> {
//   public:
//       QM_DELEGATING_IUNKNOWN
//       HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override {
//           return QueryInterfaceTable(riid, ppv, {
//               {&__uuidof(IQuillmarshFoo), static_cast<IQuillmarshFoo*>(this)},
//               {&IID_IDispatch, static_cast<IQuillmarshFoo*>(this)},
//               {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
//       }
//   };
//
// and is made with CreateComObject<Foo>(outer, riid, ppv).
#pragma once

#include <windows.h>
#include <oaidl.h>
#include <objbase.h>
#include <initializer_list>
#include <new>

#include "ScopedWin.h"

namespace engine {

// Objects alive and explicit server locks of the module; DllCanUnloadNow asks both.
void ModuleAddObject();
void ModuleReleaseObject();
void ModuleLock();
void ModuleUnlock();
LONG ModuleObjectCount();
LONG ModuleLockCount();

class ComBase {
public:
    ComBase();
    virtual ~ComBase();
    ComBase(const ComBase&) = delete;
    ComBase& operator=(const ComBase&) = delete;

    // The class's own interfaces; IUnknown and IMarshal are answered by ComBase.
    virtual HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) = 0;
    // Second-phase construction, after the controlling unknown is known.
    virtual HRESULT FinalConstruct() { return S_OK; }

    // The unknown every interface of the object delegates to: the outer object's when
    // aggregated, the object's own otherwise.
    IUnknown* ControllingUnknown() const { return controlling_; }
    // The object's own (non-delegating) unknown.
    IUnknown* InnerUnknown() { return &inner_; }
    // Reference count of the object itself (for diagnostics).
    LONG RefCount() const { return refs_; }

    struct InterfaceEntry {
        const IID* iid;
        void* itf;
    };
    static HRESULT QueryInterfaceTable(REFIID riid, void** ppv, std::initializer_list<InterfaceEntry> table);

    // Creation helper; see CreateComObject.
    HRESULT Attach(IUnknown* outer);

private:
    struct Inner : IUnknown {
        ComBase* self;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
    };

    Inner inner_;
    IUnknown* controlling_;
    volatile LONG refs_ = 0;
    ComPtr<IUnknown> ftm_;
};

#define QM_DELEGATING_IUNKNOWN                                                                   \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                              \
        return ControllingUnknown()->QueryInterface(riid, ppv);                                  \
    }                                                                                            \
    STDMETHODIMP_(ULONG) AddRef() override { return ControllingUnknown()->AddRef(); }             \
    STDMETHODIMP_(ULONG) Release() override { return ControllingUnknown()->Release(); }

// Makes an object of class T, aggregated in `outer` when given, and asks it for riid.
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    T* obj = new (std::nothrow) T();
    if (!obj) return E_OUTOFMEMORY;
    IUnknown* inner = obj->InnerUnknown();
    inner->AddRef();
    HRESULT hr = obj->Attach(outer);
    if (SUCCEEDED(hr)) hr = obj->FinalConstruct();
    if (SUCCEEDED(hr)) hr = inner->QueryInterface(riid, ppv);
    inner->Release();
    return hr;
}

// Makes an object of class T for the engine's own use, returned with one reference.
template <class T>
HRESULT CreateComObject(T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* obj = new (std::nothrow) T();
    if (!obj) return E_OUTOFMEMORY;
    IUnknown* inner = obj->InnerUnknown();
    inner->AddRef();
    HRESULT hr = obj->Attach(nullptr);
    if (SUCCEEDED(hr)) hr = obj->FinalConstruct();
    if (FAILED(hr)) {
        inner->Release();
        return hr;
    }
    *out = obj;
    return S_OK;
}

// Lets go of every reference an object still has, those that others leaked included, so that
// they cannot keep it (and what it holds open) alive. Takes the pointer over; null is ignored.
template <class T>
void ReleaseUntilZero(T* object) {
    if (!object) return;
    while (object->Release() != 0) {
    }
}
template <class T>
void ReleaseUntilZero(ComPtr<T>& slot) {
    ReleaseUntilZero(slot.detach());
}

// The type information of one of the engine's interfaces, from the type library embedded in
// the engine module; cached for the life of the process.
HRESULT GetEngineTypeInfo(REFIID iid, ITypeInfo** info);
// The ids of members of one of the engine's interfaces, by name, as ITypeInfo::GetIDsOfNames
// gives them; answers for single names are remembered.
HRESULT GetEngineIdsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids);
void ReleaseEngineTypeInfo();

// IDispatch of a dual interface, answered through the type information, so that script
// engines and late-bound callers reach the same members as the vtable.
template <class Itf>
class DispatchImpl : public Itf {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return GetEngineTypeInfo(__uuidof(Itf), info);
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        return GetEngineIdsOfNames(__uuidof(Itf), names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override {
        if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ComPtr<ITypeInfo> info;
        HRESULT hr = GetEngineTypeInfo(__uuidof(Itf), info.put());
        if (FAILED(hr)) return hr;
        return info->Invoke(static_cast<Itf*>(this), id, flags, params, result, excep, argErr);
    }
};

// ISupportErrorInfo answering S_OK for the one interface that raises error information.
template <class Itf>
class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
        return IsEqualIID(riid, __uuidof(Itf)) ? S_OK : S_FALSE;
    }
};

// Sets the thread's COM error information (GUID, source, description) and returns hr, so that
// a method can end with `return RaiseError(...)`.
HRESULT RaiseError(HRESULT hr, REFGUID guid, const wchar_t* source, const char* description);
HRESULT RaiseError(HRESULT hr, REFGUID guid, const wchar_t* source, const wchar_t* description);

}  // namespace engine
