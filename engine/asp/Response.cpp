/*
 * Implements the Response object as a front over the output sink that _Init binds. Writes, clears,
 * redirects, headers and expiry values go to that sink, and with no sink bound most calls do
 * nothing and succeed. Content type, status, cache control, the buffer flag and both expiry values
 * are kept in fields so scripts can read them back. The locale for turning values into text starts
 * from the session locale, is set by _Init and put_LCID, and is refreshed when Write or get_LCID
 * finds the Session's change flag raised.
 */
#include "Response.h"

#include "EngineGlobals.h"
#include "EngineStrings.h"
#include "PageStop.h"
#include "HResult.h"

namespace engine {

namespace {
const wchar_t kSource[] = L"Fennoway2.Response.1";

// BinaryWrite's refusal has always been in English, whatever the engine's language.
const wchar_t kBinaryWriteTypeText[] = L"An unhandled data type was encountered.";

// Hands the caller its own copy; a null stored text comes back as an empty string, since
// SysStringLen of null is zero.
HRESULT CopyText(BSTR text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = ::SysAllocStringLen(text, ::SysStringLen(text));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT StoreText(BSTR text, ScopedBstr& field) {
    // The copy is made before the field is touched, so an allocation failure leaves the old value
    // in place.
    BSTR copy = ::SysAllocStringLen(text, ::SysStringLen(text));
    if (!copy) return E_OUTOFMEMORY;
    *field.put() = copy;
    return S_OK;
}
}  // namespace

// Starts from the session locale as it is now; later changes arrive through FollowSessionLcid.
CResponse::CResponse() : lcid_(EngineSettings().sessionLcid) {}

HRESULT CResponse::FinalConstruct() {
    *contentType_.put() = ::SysAllocString(L"text/html");
    *status_.put() = ::SysAllocString(L"200 OK");
    *cacheControl_.put() = ::SysAllocString(L"Private");
    // Any failed allocation fails construction, so a constructed Response starts with all three
    // texts set.
    if (!contentType_.get() || !status_.get() || !cacheControl_.get()) return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CResponse::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshResponse, static_cast<IQuillmarshResponse*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshResponse*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CResponse::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CResponse>(outer, riid, ppv);
}

HRESULT CResponse::Raise(HRESULT hr, UINT textId) {
    return RaiseError(hr, IID_IQuillmarshResponse, kSource, LoadEngineString(textId));
}

void CResponse::FollowSessionLcid() {
    Settings& s = EngineSettings();
    // The exchange reads and clears the flag in one step, so only the first Response to look after
    // a put_LCID takes the new locale; the others keep theirs until the next change.
    if (::InterlockedExchange(&s.sessionLcidChanged, 0)) lcid_ = s.sessionLcid;
}

STDMETHODIMP CResponse::Clear() {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!sink_) return S_OK;
    const HRESULT hr = sink_->OnResponseClear();
    if (FAILED(hr)) return Raise(hr, IDS_CONTENT_ALREADY_SENT);
    return S_OK;
}

STDMETHODIMP CResponse::Write(VARIANT bstrText) {
    QM_RETURN_IF_PAGE_STOPPED();
    // Without a sink the value is dropped and the locale is not refreshed.
    if (!sink_) return S_OK;
    FollowSessionLcid();
    return WriteValue(bstrText);
}

HRESULT CResponse::WriteValue(const VARIANT& value) {
    // A value passed by reference (a script variable) is written as the value it refers to.
    if (V_VT(&value) & VT_BYREF) {
        ScopedVariant target;
        // VariantCopyInd yields the referenced value itself, so the recursive call sees the value,
        // not the reference.
        const HRESULT hr = ::VariantCopyInd(&target, const_cast<VARIANT*>(&value));
        if (FAILED(hr)) return Raise(hr, IDS_UNHANDLED_DATA_TYPE);
        return WriteValue(target);
    }
    switch (V_VT(&value)) {
        case VT_EMPTY:
        case VT_NULL:
            return S_OK;
        case VT_BSTR:
        case VT_BOOL:
        case VT_UI1:
        // A byte array goes out as its bytes, as BinaryWrite writes it; turned into text it
        // would reach the output as characters made of byte pairs.
        case VT_ARRAY | VT_UI1:
            // Strings, booleans and single bytes pass to the sink unconverted, leaving their
            // rendering to it.
            return sink_->OnResponseWrite(value);
        case VT_ARRAY:
            return Raise(DISP_E_TYPEMISMATCH, IDS_UNHANDLED_DATA_TYPE);
        default:
            break;
    }
    // Numbers, dates, currency, objects (their default property): as text in the page's locale.
    ScopedVariant text;
    // Converted with lcid_, so number and date formats, such as the decimal separator, follow the
    // page's locale; an object is asked for its default property.
    const HRESULT hr = ::VariantChangeTypeEx(&text, const_cast<VARIANT*>(&value), lcid_, 0, VT_BSTR);
    // The error text tells an object without a usable default property apart from a value that
    // cannot become text.
    if (FAILED(hr)) return Raise(hr, V_VT(&value) == VT_DISPATCH ? IDS_NO_DEFAULT_PROPERTY : IDS_UNHANDLED_DATA_TYPE);
    return sink_->OnResponseWrite(text);
}

STDMETHODIMP CResponse::End() {
    QM_RETURN_IF_PAGE_STOPPED();
    // The sink's result is not passed on; End reports success either way.
    if (sink_) sink_->OnResponseEnd();
    return S_OK;
}

STDMETHODIMP CResponse::Flush() {
    QM_RETURN_IF_PAGE_STOPPED();
    if (sink_) sink_->OnResponseFlush();
    return S_OK;
}

STDMETHODIMP CResponse::BinaryWrite(VARIANT array) {
    QM_RETURN_IF_PAGE_STOPPED();
    // A script variable arrives as a reference to the array it holds.
    ScopedVariant target;
    const VARIANT* data = &array;
    if (V_VT(&array) & VT_BYREF) {
        // A reference that cannot be followed becomes Empty, which the type check below turns into
        // the English type error.
        if (FAILED(::VariantCopyInd(&target, &array))) V_VT(&target) = VT_EMPTY;
        data = &target;
    }
    // The type is checked before the sink, so a wrong type raises even when no sink is bound.
    if (V_VT(data) != (VT_ARRAY | VT_UI1))
        return RaiseError(DISP_E_TYPEMISMATCH, IID_IQuillmarshResponse, kSource, kBinaryWriteTypeText);
    if (!sink_) return S_OK;
    return sink_->OnResponseWrite(*data);
}

STDMETHODIMP CResponse::Redirect(BSTR bUrl) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (sink_) sink_->OnResponseRedirect(bUrl);
    return S_OK;
}

STDMETHODIMP CResponse::get_Buffer(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = buffer_;
    return S_OK;
}

STDMETHODIMP CResponse::put_Buffer(long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    // The value is kept even when the sink then fails, and get_Buffer reports it.
    buffer_ = newVal;
    return sink_ ? sink_->OnResponseBuffer(newVal) : S_OK;
}

STDMETHODIMP CResponse::get_ContentType(BSTR* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return CopyText(contentType_.get(), pVal);
}

STDMETHODIMP CResponse::put_ContentType(BSTR newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    // Stored first, then forwarded as given; status and cache control are only stored and never
    // reach the sink.
    QM_RETURN_IF_FAILED(StoreText(newVal, contentType_));
    return sink_ ? sink_->OnResponseContentType(newVal) : S_OK;
}

HRESULT CResponse::PutExpiry(const VARIANT& value, VARTYPE type, VARIANT& field,
                             HRESULT (STDMETHODCALLTYPE IQuillmarshProtocolSink::*forward)(VARIANT)) {
    ScopedVariant given;
    if (FAILED(::VariantCopyInd(&given, const_cast<VARIANT*>(&value))))
        return Raise(DISP_E_TYPEMISMATCH, IDS_UNHANDLED_DATA_TYPE);
    ScopedVariant converted;
    // Example: put_Expires with the text "10" stores VT_I4 10 in the field but forwards the text
    // as given; a value that does not convert raises before the field or the sink is touched.
    if (FAILED(::VariantChangeType(&converted, &given, 0, type))) return Raise(DISP_E_TYPEMISMATCH, IDS_UNHANDLED_DATA_TYPE);
    ::VariantClear(&field);
    field = converted;
    V_VT(&converted) = VT_EMPTY;  // the field owns it now (numbers and dates own nothing anyway)
    return sink_ ? (sink_.get()->*forward)(given) : S_OK;
}

STDMETHODIMP CResponse::get_Expires(VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    // pVal is initialised first so VariantCopyInd finds a VARIANT it can clear.
    return ::VariantCopyInd(pVal, &expires_);
}

STDMETHODIMP CResponse::put_Expires(VARIANT newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return PutExpiry(newVal, VT_I4, expires_, &IQuillmarshProtocolSink::OnResponseExpires);
}

STDMETHODIMP CResponse::get_ExpiresAbsolute(VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    return ::VariantCopyInd(pVal, &expiresAbsolute_);
}

STDMETHODIMP CResponse::put_ExpiresAbsolute(VARIANT newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return PutExpiry(newVal, VT_DATE, expiresAbsolute_, &IQuillmarshProtocolSink::OnResponseExpiresAbsolute);
}

STDMETHODIMP CResponse::get_Status(BSTR* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return CopyText(status_.get(), pVal);
}

STDMETHODIMP CResponse::put_Status(BSTR newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return StoreText(newVal, status_);
}

// Called by the page run, not by scripts: binding works also for a page that must stop.
STDMETHODIMP CResponse::_Init(IDispatch* pHandlerSink, long lcidVal) {
    // The old sink is dropped first, so a failed QueryInterface leaves no sink bound rather than
    // the previous one.
    sink_.reset();
    HRESULT hr = S_OK;
    if (pHandlerSink) hr = pHandlerSink->QueryInterface(IID_IQuillmarshProtocolSink, sink_.put_void());
    lcid_ = static_cast<LCID>(lcidVal);
    return hr;
}

STDMETHODIMP CResponse::get_IsClientConnected(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = 1;
    return S_OK;
}

STDMETHODIMP CResponse::get_CacheControl(BSTR* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return CopyText(cacheControl_.get(), pVal);
}

STDMETHODIMP CResponse::put_CacheControl(BSTR newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return StoreText(newVal, cacheControl_);
}

STDMETHODIMP CResponse::AddHeader(BSTR bstrHeaderName, BSTR bstrHeaderValue) {
    QM_RETURN_IF_PAGE_STOPPED();
    return sink_ ? sink_->OnResponseAddHeader(bstrHeaderName, bstrHeaderValue) : S_OK;
}

STDMETHODIMP CResponse::get_LCID(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    FollowSessionLcid();
    *pVal = static_cast<long>(lcid_);
    return S_OK;
}

STDMETHODIMP CResponse::put_LCID(long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    // Does not raise the Session's change flag, so only this Response uses the new locale.
    lcid_ = static_cast<LCID>(newVal);
    return S_OK;
}

STDMETHODIMP CResponse::WriteBlock(int iIdx) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!sink_) return S_OK;
    const HRESULT hr = sink_->OnResponseWriteBlock(iIdx);
    // A sink failure is raised with the index-out-of-range text.
    if (FAILED(hr)) return Raise(hr, IDS_INDEX_OUT_OF_RANGE);
    return S_OK;
}

}  // namespace engine
