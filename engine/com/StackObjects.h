// COM objects that live on their owner's stack (or in static storage) and outlast every
// caller: they count no references and describe no types. A subclass answers only what it
// is for; every other method answers as a bare object does.
#pragma once

#include <windows.h>
#include <activscp.h>
#include <oaidl.h>

namespace engine {

// The unknown of one interface, counting no references.
template <class Itf>
class StackObject : public Itf {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(Itf))) {
            *ppv = static_cast<Itf*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

protected:
    ~StackObject() = default;
};

// An IDispatch without type information: a subclass gives GetIDsOfNames (names it does not
// know are unknown here) and Invoke.
class StackDispatch : public StackObject<IDispatch> {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }

protected:
    ~StackDispatch() = default;
};

// A script site that offers named items and ignores what the engine reports: a subclass gives
// GetItemInfo, and GetLCID where the engine needs a locale.
class StackScriptSite : public StackObject<IActiveScriptSite> {
public:
    STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    STDMETHODIMP OnScriptError(IActiveScriptError*) override { return S_OK; }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

protected:
    ~StackScriptSite() = default;
};

// A class factory: a subclass gives CreateInstance.
class StackClassFactory : public StackObject<IClassFactory> {
public:
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

protected:
    ~StackClassFactory() = default;
};

}  // namespace engine
