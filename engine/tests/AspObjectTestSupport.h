// Helpers for driving the ASP objects the way a script engine does: late-bound through
// IDispatch by name, with a recording output sink standing in for the script site.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"
#include "ComBase.h"

namespace enginetest {

// A VARIANT value that copies and frees itself, for argument lists and results.
class Var {
public:
    Var() { ::VariantInit(&v_); }
    Var(const VARIANT& v) { ::VariantInit(&v_); ::VariantCopy(&v_, const_cast<VARIANT*>(&v)); }  // NOLINT
    Var(const wchar_t* text);   // NOLINT: VT_BSTR
    Var(int value);             // NOLINT: VT_I4
    Var(double value);          // NOLINT: VT_R8
    Var(bool value);            // NOLINT: VT_BOOL
    Var(IDispatch* object);     // NOLINT: VT_DISPATCH (a new reference)
    static Var Byte(unsigned char value);
    static Var Bytes(std::initializer_list<unsigned char> bytes);
    static Var Null();
    // A reference to a VARIANT, as a script passes a variable; `target` must outlive it.
    static Var RefTo(VARIANT* target);
    Var(const Var& o) : Var(o.v_) {}
    Var& operator=(const Var& o);
    ~Var() { ::VariantClear(&v_); }

    VARIANT* get() { return &v_; }
    const VARIANT& operator*() const { return v_; }
    VARTYPE type() const { return V_VT(&v_); }

private:
    VARIANT v_;
};

// "BSTR:abc", "I4:5", "BOOL:-1", "UI1:65", "UI1[]:01 02", "DISPATCH", "EMPTY", ...
std::string Describe(const VARIANT& v);
std::string Utf8(const wchar_t* text, size_t length);
inline std::string Utf8(const std::wstring& text) { return Utf8(text.c_str(), text.size()); }

// What one late-bound call gave: the member's result (the code inside DISP_E_EXCEPTION when
// Invoke reports one), the value, and the COM error information the object raised, as the
// caller receives it.
struct CallResult {
    HRESULT hr = E_FAIL;
    Var value;
    bool hasErrorInfo = false;
    std::string description;
    std::string source;
};

// Calls `name` on `object` through GetIDsOfNames and Invoke; `args` in the order a script
// writes them (for a property put the new value last).
CallResult Call(IDispatch* object, const wchar_t* name, WORD flags, std::initializer_list<Var> args = {});
inline CallResult Get(IDispatch* object, const wchar_t* name, std::initializer_list<Var> args = {}) {
    return Call(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
}
inline CallResult Put(IDispatch* object, const wchar_t* name, std::initializer_list<Var> args) {
    return Call(object, name, DISPATCH_PROPERTYPUT, args);
}
inline CallResult PutRef(IDispatch* object, const wchar_t* name, std::initializer_list<Var> args) {
    return Call(object, name, DISPATCH_PROPERTYPUTREF, args);
}
inline CallResult Method(IDispatch* object, const wchar_t* name, std::initializer_list<Var> args = {}) {
    return Call(object, name, DISPATCH_METHOD, args);
}

// The engine's text `id` as the objects raise it.
std::string EngineText(UINT id);

// The output sink of a page, recording each call as "Name(args)" and answering with the
// result set for that name (S_OK unless set).
class RecordingSink : public engine::ComBase, public engine::DispatchImpl<IQuillmarshProtocolSink> {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static ComPtr<RecordingSink> Make();

    std::vector<std::string> calls;
    std::map<std::string, HRESULT> results;

    STDMETHODIMP OnServerTransfer(BSTR bstrLogicalPath) override;
    STDMETHODIMP OnServerExecute(BSTR bstrLogicalPath) override;
    STDMETHODIMP OnResponseRedirect(BSTR bstrLogicalPath) override;
    STDMETHODIMP OnResponseEnd() override;
    STDMETHODIMP OnServerScriptTimeOut(LONG iSeconds) override;
    STDMETHODIMP OnResponseWrite(VARIANT val) override;
    STDMETHODIMP OnResponseBuffer(LONG val) override;
    STDMETHODIMP OnResponseClear() override;
    STDMETHODIMP OnResponseFlush() override;
    STDMETHODIMP OnResponseContentType(BSTR bstrContentType) override;
    STDMETHODIMP OnResponseExpires(VARIANT iMinutes) override;
    STDMETHODIMP OnResponseExpiresAbsolute(VARIANT dDate) override;
    STDMETHODIMP OnResponseAddHeader(BSTR bstrHeaderName, BSTR bstrHeaderValue) override;
    STDMETHODIMP OnResponseWriteBlock(int iIdx) override;

private:
    HRESULT Record(const char* name, const std::string& args);
};

// A script object with a default property giving `text`, or with no default property at all
// when `text` is null; counts its references so tests can see them kept and released.
ComPtr<IDispatch> MakeScriptObject(const wchar_t* text);
ULONG RefCountOf(IUnknown* object);

}  // namespace enginetest
