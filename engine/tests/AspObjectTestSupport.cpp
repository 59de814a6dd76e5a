/*
 * Test helpers for driving automation objects from C++. Var builds a VARIANT from plain values.
 * Call looks a member up by name, invokes it, and gathers its HRESULT, result and error text.
 * Describe turns a VARIANT into short text a test can compare. RecordingSink logs each protocol
 * sink callback as a "Name(args)" string and answers with the HRESULT preset for that name.
 * ScriptObject is an IDispatch whose only member is an argument-less default property.
 */
#include "AspObjectTestSupport.h"

#include <stdio.h>

#include "AnsiText.h"
#include "EngineStrings.h"

namespace enginetest {

// A null text still gives VT_BSTR, with a null BSTR, not an empty VARIANT.
Var::Var(const wchar_t* text) {
    ::VariantInit(&v_);
    V_VT(&v_) = VT_BSTR;
    V_BSTR(&v_) = text ? ::SysAllocString(text) : nullptr;
}

Var::Var(int value) {
    ::VariantInit(&v_);
    V_VT(&v_) = VT_I4;
    V_I4(&v_) = value;
}

Var::Var(double value) {
    ::VariantInit(&v_);
    V_VT(&v_) = VT_R8;
    V_R8(&v_) = value;
}

Var::Var(bool value) {
    ::VariantInit(&v_);
    V_VT(&v_) = VT_BOOL;
    V_BOOL(&v_) = value ? VARIANT_TRUE : VARIANT_FALSE;
}

Var::Var(IDispatch* object) {
    ::VariantInit(&v_);
    V_VT(&v_) = VT_DISPATCH;
    V_DISPATCH(&v_) = object;
    // The Var takes a reference of its own, so the caller keeps theirs.
    if (object) object->AddRef();
}

Var Var::Byte(unsigned char value) {
    Var v;
    V_VT(&v.v_) = VT_UI1;
    V_UI1(&v.v_) = value;
    return v;
}

// The vector is zero-based, so {0x41, 0x42} has bounds 0 and 1, and Describe prints it as
// "UI1[]:41 42".
Var Var::Bytes(std::initializer_list<unsigned char> bytes) {
    Var v;
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    unsigned char* data = nullptr;
    ::SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    for (unsigned char b : bytes) *data++ = b;
    ::SafeArrayUnaccessData(array);
    V_VT(&v.v_) = VT_ARRAY | VT_UI1;
    V_ARRAY(&v.v_) = array;
    return v;
}

Var Var::Null() {
    Var v;
    V_VT(&v.v_) = VT_NULL;
    return v;
}

// The Var only points at target and does not own it; target must outlive the call that writes
// through it.
Var Var::RefTo(VARIANT* target) {
    Var v;
    V_VT(&v.v_) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v.v_) = target;
    return v;
}

Var& Var::operator=(const Var& o) {
    // Without the self-check, VariantClear would destroy the source before VariantCopy reads it.
    if (this != &o) {
        ::VariantClear(&v_);
        ::VariantCopy(&v_, const_cast<VARIANT*>(&o.v_));
    }
    return *this;
}

// The length counts UTF-16 units and needs no terminator. The first call measures the output and
// the second fills it; null or zero length returns early without calling the API.
std::string Utf8(const wchar_t* text, size_t length) {
    if (!text || !length) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
    return out;
}

// Each result carries a type prefix, e.g. VT_I4 42 gives "I4:42". VT_BOOL prints the raw
// VARIANT_BOOL, so true reads "BOOL:-1".
std::string Describe(const VARIANT& v) {
    char buf[64];
    switch (V_VT(&v)) {
        case VT_EMPTY: return "EMPTY";
        case VT_NULL: return "NULL";
        case VT_BSTR: return "BSTR:" + Utf8(V_BSTR(&v), ::SysStringLen(V_BSTR(&v)));
        case VT_I4: snprintf(buf, sizeof buf, "I4:%ld", static_cast<long>(V_I4(&v))); return buf;
        case VT_I2: snprintf(buf, sizeof buf, "I2:%d", V_I2(&v)); return buf;
        case VT_R8: snprintf(buf, sizeof buf, "R8:%g", V_R8(&v)); return buf;
        case VT_DATE: snprintf(buf, sizeof buf, "DATE:%g", V_DATE(&v)); return buf;
        case VT_BOOL: snprintf(buf, sizeof buf, "BOOL:%d", V_BOOL(&v)); return buf;
        case VT_UI1: snprintf(buf, sizeof buf, "UI1:%u", V_UI1(&v)); return buf;
        case VT_DISPATCH: return "DISPATCH";
        case VT_ERROR: snprintf(buf, sizeof buf, "ERROR:%08lX", static_cast<unsigned long>(V_ERROR(&v))); return buf;
        case VT_ARRAY | VT_UI1: {
            std::string out = "UI1[]:";
            SAFEARRAY* a = V_ARRAY(&v);
            // A zero-element vector has an upper bound below its lower one, so the loop is skipped
            // and the text is just "UI1[]:".
            LONG lo = 0, hi = -1;
            ::SafeArrayGetLBound(a, 1, &lo);
            ::SafeArrayGetUBound(a, 1, &hi);
            for (LONG i = lo; i <= hi; ++i) {
                unsigned char b = 0;
                ::SafeArrayGetElement(a, &i, &b);
                snprintf(buf, sizeof buf, i == lo ? "%02X" : " %02X", b);
                out += buf;
            }
            return out;
        }
        // Types without a case show their VARTYPE in hex; RefTo's VT_BYREF | VT_VARIANT gives
        // "VT:400C".
        default: snprintf(buf, sizeof buf, "VT:%04X", V_VT(&v)); return buf;
    }
}

CallResult Call(IDispatch* object, const wchar_t* name, WORD flags, std::initializer_list<Var> args) {
    CallResult r;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    r.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // On a failed name lookup Invoke is never made and r.value stays as it was made.
    if (FAILED(r.hr)) return r;

    // DISPPARAMS take the arguments last first.
    std::vector<Var> reversed(args.begin(), args.end());
    std::vector<VARIANT> raw;
    // The VARIANTs in raw are shallow copies: their BSTRs and arrays stay owned by `reversed`,
    // which keeps them alive through Invoke and frees them once. Call(o, L"Add", f, {1, 2}) passes
    // rgvarg {2, 1}.
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) raw.push_back(*it->get());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {raw.empty() ? nullptr : raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    // A property put must name its value argument DISPID_PROPERTYPUT. The value is the last of
    // args, hence rgvarg[0].
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    ::SetErrorInfo(0, nullptr);
    UINT argErr = 0;
    EXCEPINFO excep = {};
    r.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, r.value.get(), &excep, &argErr);
    if (r.hr == DISP_E_EXCEPTION) {
        // The type library's Invoke hands a failed member's code and COM error information
        // (taken with GetErrorInfo) to the caller this way.
        if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
        // An exception that gives only wCode has a zero scode, so DISP_E_EXCEPTION is kept.
        r.hr = excep.scode ? excep.scode : r.hr;
        r.hasErrorInfo = excep.bstrDescription || excep.bstrSource;
        r.description = Utf8(excep.bstrDescription, ::SysStringLen(excep.bstrDescription));
        r.source = Utf8(excep.bstrSource, ::SysStringLen(excep.bstrSource));
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrHelpFile);
        return r;
    }
    // Outside DISP_E_EXCEPTION, error text can only come from the thread's error object.
    // GetErrorInfo returns S_FALSE when there is none, so hasErrorInfo stays false.
    ComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, info.put()) == S_OK && info) {
        r.hasErrorInfo = true;
        ScopedBstr description, source;
        info->GetDescription(description.put());
        info->GetSource(source.put());
        r.description = Utf8(description.get(), description.length());
        r.source = Utf8(source.get(), source.length());
    }
    return r;
}

std::string EngineText(UINT id) {
    const std::wstring wide = engine::ToWide(engine::LoadEngineString(id));
    return Utf8(wide);
}

HRESULT RecordingSink::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshProtocolSink, static_cast<IQuillmarshProtocolSink*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshProtocolSink*>(this)}});
}

ComPtr<RecordingSink> RecordingSink::Make() {
    RecordingSink* sink = nullptr;
    engine::CreateComObject(&sink);
    return ComPtr<RecordingSink>::adopt(sink);
}

// Every call is logged, even one whose preset result is a failure; names missing from results
// answer S_OK. For example, OnResponseAddHeader("X","1") logs "OnResponseAddHeader(X,1)".
HRESULT RecordingSink::Record(const char* name, const std::string& args) {
    calls.push_back(std::string(name) + "(" + args + ")");
    auto it = results.find(name);
    return it == results.end() ? S_OK : it->second;
}

namespace {
std::string Text(BSTR s) { return Utf8(s, ::SysStringLen(s)); }
}  // namespace

STDMETHODIMP RecordingSink::OnServerTransfer(BSTR p) { return Record("OnServerTransfer", Text(p)); }
STDMETHODIMP RecordingSink::OnServerExecute(BSTR p) { return Record("OnServerExecute", Text(p)); }
STDMETHODIMP RecordingSink::OnResponseRedirect(BSTR p) { return Record("OnResponseRedirect", Text(p)); }
STDMETHODIMP RecordingSink::OnResponseEnd() { return Record("OnResponseEnd", ""); }
STDMETHODIMP RecordingSink::OnServerScriptTimeOut(LONG s) {
    return Record("OnServerScriptTimeOut", std::to_string(s));
}
STDMETHODIMP RecordingSink::OnResponseWrite(VARIANT v) { return Record("OnResponseWrite", Describe(v)); }
STDMETHODIMP RecordingSink::OnResponseBuffer(LONG v) { return Record("OnResponseBuffer", std::to_string(v)); }
STDMETHODIMP RecordingSink::OnResponseClear() { return Record("OnResponseClear", ""); }
STDMETHODIMP RecordingSink::OnResponseFlush() { return Record("OnResponseFlush", ""); }
STDMETHODIMP RecordingSink::OnResponseContentType(BSTR t) { return Record("OnResponseContentType", Text(t)); }
STDMETHODIMP RecordingSink::OnResponseExpires(VARIANT v) { return Record("OnResponseExpires", Describe(v)); }
STDMETHODIMP RecordingSink::OnResponseExpiresAbsolute(VARIANT v) {
    return Record("OnResponseExpiresAbsolute", Describe(v));
}
STDMETHODIMP RecordingSink::OnResponseAddHeader(BSTR n, BSTR v) {
    return Record("OnResponseAddHeader", Text(n) + "," + Text(v));
}
STDMETHODIMP RecordingSink::OnResponseWriteBlock(int i) { return Record("OnResponseWriteBlock", std::to_string(i)); }

namespace {
// A minimal automation object: its only member is its default property (when it has one).
class ScriptObject final : public IDispatch {
public:
    // With a null text the object has no default property, and every Invoke fails with
    // DISP_E_MEMBERNOTFOUND.
    explicit ScriptObject(const wchar_t* text) : text_(text ? ::SysAllocString(text) : nullptr) {}
    ~ScriptObject() { ::SysFreeString(text_); }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = ::InterlockedDecrement(&refs_);
        // The object deletes itself when the last reference goes; refs_ starts at 1, for its
        // creator.
        if (!n) delete this;
        return n;
    }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // No name resolves, so the object is reachable only through DISPID_VALUE; Call by name on it
    // fails at GetIDsOfNames.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        if (id != DISPID_VALUE || !text_) return DISP_E_MEMBERNOTFOUND;
        // Only a get without arguments succeeds: a put, a method call or a get with an index is
        // refused.
        if (!(flags & DISPATCH_PROPERTYGET) || (params && params->cArgs)) return DISP_E_MEMBERNOTFOUND;
        if (result) {
            V_VT(result) = VT_BSTR;
            V_BSTR(result) = ::SysAllocString(text_);
        }
        return S_OK;
    }

private:
    volatile LONG refs_ = 1;
    BSTR text_;
};
}  // namespace

// adopt takes over the creator's initial reference without adding another.
ComPtr<IDispatch> MakeScriptObject(const wchar_t* text) { return ComPtr<IDispatch>::adopt(new ScriptObject(text)); }

// The AddRef/Release pair leaves the count unchanged. Release returns the count as it was before,
// as far as the object reports it exactly, as ScriptObject does.
ULONG RefCountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

}  // namespace enginetest
