/*
 * Builds the Request collections as COM objects and lets the engine fill them. AddObject appends
 * keyed objects or, with no key, replaces the default value, and SetDefaultText sets the default
 * to text. Script calls first check whether the page must stop, then read through the
 * KeyedCollection base, whose GetCount, GetValue and NewEnum do the work.
 */
#include "RequestDictionary.h"
#include "PageStop.h"

#include "EngineStrings.h"

namespace engine {

HRESULT CRequestDictionary::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CRequestDictionary>(outer, riid, ppv);
}

HRESULT CRequestDictionary::CreateInstance(CRequestDictionary** out) { return CreateComObject(out); }

HRESULT CRequestDictionary::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshRequestDictionary, static_cast<IQuillmarshRequestDictionary*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshRequestDictionary*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CRequestDictionary::RaiseError(UINT textId, HRESULT code) {
    return engine::RaiseError(code, CLSID_RequestDictionary, L"Fennoway2.RequestDictionary.2",
                              LoadEngineString(textId));
}

HRESULT CRequestDictionary::AddObject(IDispatch* object, const wchar_t* key, UINT keyLength) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_DISPATCH;
    v.pdispVal = object;
    // The reference taken here belongs to the VARIANT, which is stored as it is without a further
    // copy.
    if (object) object->AddRef();
    // A null key or a zero length means the default value: the old default is released and the
    // object takes its place.
    if (!key || !keyLength) {
        ::VariantClear(&default_);
        default_ = v;
        return S_OK;
    }
    return AppendEntry(&v, key, keyLength) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CRequestDictionary::SetDefaultText(const wchar_t* text, UINT length) {
    ::VariantClear(&default_);
    default_.vt = VT_BSTR;
    default_.bstrVal = ::SysAllocStringLen(text ? text : L"", length);
    // The old default is already cleared, so a failed allocation leaves the default empty rather
    // than a BSTR type with no string.
    if (!default_.bstrVal) {
        default_.vt = VT_EMPTY;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CRequestDictionary::get_Count(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = GetCount();
    return S_OK;
}

STDMETHODIMP CRequestDictionary::_AddItem(VARIANT newVal, BSTR newKey) { return AddItem(newVal, newKey); }

STDMETHODIMP CRequestDictionary::get_Item(VARIANT Index, VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return GetValue(Index, pVal);
}

STDMETHODIMP CRequestDictionary::get__NewEnup(IUnknown** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return NewEnum(pVal);
}

}  // namespace engine
