// The engine's settings interface with nothing behind it, for tests that stand in for the
// engine: every method answers E_NOTIMPL and no interface is given out. The object is not
// counted: it lives as long as the test. A test overrides what it records or refuses.
#pragma once

#include "Fennoway2Lib.h"

class StubEngine : public IQuillmarshProtocolHandler {
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // IQuillmarshProtocolHandler
    STDMETHODIMP get_Timeout(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Timeout(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_AllowUI(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_AllowUI(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_DefaultPage(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DefaultPage(VARIANT, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP SessionAbandon() override { return E_NOTIMPL; }
    STDMETHODIMP AddCrcFile(BSTR, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Cache(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Cache(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_HomeDir(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_HomeDir(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP put_Language(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP put_LCID(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_CacheMaxFiles(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CacheMaxFiles(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_CacheMaxKbytes(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_CacheMaxKbytes(LONG) override { return E_NOTIMPL; }
};
