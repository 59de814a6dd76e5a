/*
 * Implements the read-write dictionary behind the Session's contents and scripts' own
 * dictionaries. Each interface method first runs QM_RETURN_IF_PAGE_STOPPED, then works on entries_
 * under lock_. Key arguments go through ResolveKey into a text key or a position from 1, and the
 * Let and Set assignments meet in Assign, which builds the stored value before it takes the lock.
 * After RefuseScriptObjects, CheckKeepable walks each new value, arrays and Scripting.Dictionary
 * contents included, and refuses objects of a page's script engine. Values that leave the
 * dictionary are moved out under the lock and released after it.
 */
#include "VariantDictionary.h"

#include <vector>

#include "EngineStrings.h"
#include "PageMembers.h"
#include "PageStop.h"
#include "HResult.h"

namespace engine {

namespace {
const wchar_t kSource[] = L"Fennoway2.VariantDictionary.1";
}  // namespace

// Errors of the dictionary carry its CLSID and kSource as their source, with the text loaded by
// textId.
HRESULT CVariantDictionary::Entries::RaiseError(UINT textId, HRESULT code) {
    return engine::RaiseError(code, CLSID_VariantDictionary, kSource, LoadEngineString(textId));
}

// IDispatch is answered with the dual IQuillmarshVariantDictionary interface, so late-bound calls
// reach the same methods.
HRESULT CVariantDictionary::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(
        riid, ppv,
        {{&IID_IQuillmarshVariantDictionary, static_cast<IQuillmarshVariantDictionary*>(this)},
         {&IID_IDispatch, static_cast<IQuillmarshVariantDictionary*>(this)},
         {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CVariantDictionary::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CVariantDictionary>(outer, riid, ppv);
}

STDMETHODIMP CVariantDictionary::get_Count(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    ScopedLock lock(lock_);
    *pVal = entries_.GetCount();
    return S_OK;
}

namespace {

// The dictionary of the scripting library (Scripting.Dictionary), through which pages keep
// several values under one Session name.
const IID kScriptingDictionary = {0x42C642C1, 0x97E1, 0x11CF, {0x97, 0x8F, 0x00, 0xA0, 0x24, 0x63, 0xE0, 0x6F}};
// How deep arrays and dictionaries inside one another are looked into: a dictionary may hold
// itself.
const int kMaxHoldingDepth = 8;

bool HoldsScriptEngineObject(const VARIANT& value, int depth);

// The array a dictionary's method gives (Items, Keys); empty when it gives none.
void CallForArray(IDispatch* dictionary, const wchar_t* method, ScopedVariant* out) {
    LPOLESTR name = const_cast<LPOLESTR>(method);
    DISPID id = DISPID_UNKNOWN;
    // A dictionary without the method leaves out empty; the const_cast only fits GetIDsOfNames'
    // signature, which reads the name.
    if (FAILED(dictionary->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) return;
    DISPPARAMS none = {};
    // The HRESULT is not read: the caller looks only at what out holds.
    dictionary->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &none, out->put(),
                       nullptr, nullptr);
}

// A Scripting.Dictionary holding one in its keys or items.
bool DictionaryHoldsScriptEngineObject(IUnknown* object, int depth) {
    ComPtr<IUnknown> dictionary;
    // The Scripting.Dictionary interface is asked for only to tell such a dictionary from other
    // objects; its methods are then called by name through IDispatch.
    if (FAILED(object->QueryInterface(kScriptingDictionary, dictionary.put_void()))) return false;
    ComPtr<IDispatch> dispatch;
    if (FAILED(object->QueryInterface(IID_IDispatch, dispatch.put_void()))) return false;
    for (const wchar_t* method : {L"Items", L"Keys"}) {
        ScopedVariant values;
        CallForArray(dispatch.get(), method, &values);
        // Each dictionary costs two levels: its array is looked into at depth + 1 and the array's
        // elements at depth + 2.
        if (HoldsScriptEngineObject(values, depth + 1)) return true;
    }
    return false;
}

// An object that dies with its page's script engine, or an array or a Scripting.Dictionary
// holding one at any depth.
bool HoldsScriptEngineObject(const VARIANT& value, int depth) {
    // Past kMaxHoldingDepth the search answers false, which ends the walk through a dictionary
    // that holds itself.
    if (depth > kMaxHoldingDepth) return false;
    if (V_VT(&value) == VT_DISPATCH || V_VT(&value) == VT_UNKNOWN) {
        IUnknown* object = V_UNKNOWN(&value);
        // A null object reference holds nothing; otherwise the object itself is tested first, then
        // a dictionary's items and keys.
        return object && (IsScriptEngineObject(object) || DictionaryHoldsScriptEngineObject(object, depth));
    }
    // Only arrays of VARIANT held by value are looked into; every other type counts as holding no
    // object here.
    if (V_VT(&value) != (VT_ARRAY | VT_VARIANT) || !V_ARRAY(&value)) return false;
    SAFEARRAY* array = V_ARRAY(&value);
    VARIANT* items = nullptr;
    // An array whose data cannot be accessed counts as holding none.
    if (FAILED(::SafeArrayAccessData(array, reinterpret_cast<void**>(&items)))) return false;
    // The element count is the product of every dimension's count, read as one flat block: a 2 by
    // 3 array gives 6; an array without dimensions gives 0.
    ULONG count = array->cDims ? 1 : 0;
    for (USHORT d = 0; d < array->cDims; ++d) count *= array->rgsabound[d].cElements;
    bool found = false;
    // The loop stops at the first holding element, and the data is unaccessed afterwards in every
    // case.
    for (ULONG i = 0; i < count && !found; ++i) found = HoldsScriptEngineObject(items[i], depth + 1);
    ::SafeArrayUnaccessData(array);
    return found;
}

}  // namespace

HRESULT CVariantDictionary::CheckKeepable(const VARIANT& value) {
    // Only a dictionary told to refuse script objects checks at all; a refused value raises
    // IDS_SCRIPT_OBJECT_IN_SESSION with E_INVALIDARG.
    if (refuseScriptObjects_ && HoldsScriptEngineObject(value, 0))
        return entries_.RaiseError(IDS_SCRIPT_OBJECT_IN_SESSION, E_INVALIDARG);
    return S_OK;
}

STDMETHODIMP CVariantDictionary::_AddItem(VARIANT newVal, BSTR newKey) {
    QM_RETURN_IF_PAGE_STOPPED();
    // Always a new entry at the end, also under an empty key or a key already present.
    VARIANT value;
    ::VariantInit(&value);
    // A by-reference argument is stored as the value it refers to; a failed copy is still added,
    // as a VT_ERROR entry holding the failure code.
    const HRESULT copied = ::VariantCopyInd(&value, &newVal);
    if (FAILED(copied)) {
        V_VT(&value) = VT_ERROR;
        V_ERROR(&value) = copied;
    }
    const HRESULT keepable = CheckKeepable(value);
    if (FAILED(keepable)) {
        ::VariantClear(&value);
        return keepable;
    }
    ScopedLock lock(lock_);
    if (!entries_.AppendEntry(&value, newKey, ::SysStringLen(newKey))) return E_OUTOFMEMORY;
    return S_OK;
}

STDMETHODIMP CVariantDictionary::RemoveAll() QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    // The values are gathered here and cleared after the lock is left, because releasing an object
    // may run script that uses this dictionary.
    std::vector<VARIANT> released;
    {
        ScopedLock lock(lock_);
        released.reserve(entries_.Size());
        for (size_t i = 0; i < entries_.Size(); ++i) {
            released.push_back(entries_.ValueAt(i));
            // Emptying the slot keeps entries_.RemoveAll from releasing a value that released now
            // owns.
            V_VT(&entries_.ValueAt(i)) = VT_EMPTY;
        }
        entries_.RemoveAll();
    }
    for (VARIANT& v : released) ::VariantClear(&v);
    return S_OK;
} QM_COM_CATCH

HRESULT CVariantDictionary::ResolveKey(const VARIANT& keyArg, KeyRef* out) {
    const VARIANT* key = &keyArg;
    // One level of VT_BYREF | VT_VARIANT is followed.
    if (V_VT(key) == (VT_BYREF | VT_VARIANT) && V_VARIANTREF(key)) key = V_VARIANTREF(key);
    // Any BSTR, also one of digits, is a key text: a key of "2" looks up the key "2", while the
    // number 2 means the second entry.
    const BSTR* text = V_VT(key) == VT_BSTR ? &V_BSTR(key) : V_VT(key) == (VT_BYREF | VT_BSTR) ? V_BSTRREF(key) : nullptr;
    if (text) {
        // A null or empty key text is refused with E_INVALIDARG, without raising error info.
        if (!*text || !::SysStringLen(*text)) return E_INVALIDARG;
        out->isText = true;
        // text borrows the argument's BSTR, so the KeyRef holds only while that argument lives.
        out->text = *text;
        out->length = ::SysStringLen(*text);
        return S_OK;
    }
    ScopedVariant number;
    // Every other type is converted to a 4-byte integer: 3.0 becomes position 3, True becomes -1
    // (outside every range); types that do not convert raise IDS_UNHANDLED_DATA_TYPE.
    if (FAILED(::VariantChangeType(&number, const_cast<VARIANT*>(key), 0, VT_I4)))
        return entries_.RaiseError(IDS_UNHANDLED_DATA_TYPE, DISP_E_TYPEMISMATCH);
    out->position = V_I4(&number);
    return S_OK;
}

HRESULT CVariantDictionary::Assign(const VARIANT& keyArg, const VARIANT& newVal, bool objectAsText) {
    KeyRef key;
    QM_RETURN_IF_FAILED(ResolveKey(keyArg, &key));

    // The value to store: a by-reference value as the value it refers to, and an object that
    // is assigned as a value as the text of its default property. Both are made before the
    // lock is taken: reading a default property runs the object's code.
    ScopedVariant value;
    const HRESULT copied = ::VariantCopyInd(&value, const_cast<VARIANT*>(&newVal));
    HRESULT converted = S_OK;
    // Only a VT_DISPATCH value assigned as a value is converted: VariantChangeType to VT_BSTR
    // reads its default property and stores that text.
    if (SUCCEEDED(copied) && objectAsText && V_VT(&value) == VT_DISPATCH)
        converted = ::VariantChangeType(&value, &value, 0, VT_BSTR);
    // A failed conversion skips the check; its error is raised under the lock once the key has
    // been looked at.
    if (SUCCEEDED(converted)) QM_RETURN_IF_FAILED(CheckKeepable(value));

    ScopedVariant old;
    {
        ScopedLock lock(lock_);
        size_t index = 0;
        if (key.isText) {
            // A failed conversion adds no entry.
            if (FAILED(converted)) return entries_.RaiseError(IDS_NO_DEFAULT_PROPERTY, converted);
            const int found = entries_.FindKey(key.text, key.length);
            if (found < 0) {
                VARIANT empty;
                ::VariantInit(&empty);
                // A new key first gets an empty entry at the end, which the common step below
                // fills.
                if (!entries_.AppendEntry(&empty, key.text, key.length)) return E_OUTOFMEMORY;
                index = entries_.Size() - 1;
            } else {
                index = static_cast<size_t>(found);
            }
        } else {
            // With 3 entries, positions 1 to 3 are valid and 0 or 4 raise IDS_INDEX_OUT_OF_RANGE,
            // checked before a failed conversion.
            if (key.position < 1 || static_cast<size_t>(key.position) > entries_.Size())
                return entries_.RaiseError(IDS_INDEX_OUT_OF_RANGE, E_FAIL);
            if (FAILED(converted)) return entries_.RaiseError(IDS_NO_DEFAULT_PROPERTY, converted);
            index = static_cast<size_t>(key.position - 1);
        }
        VARIANT& slot = entries_.ValueAt(index);
        *old.put() = slot;
        slot = value;
        // The slot now owns what value held; marking value empty keeps its destructor from
        // clearing it.
        V_VT(&value) = VT_EMPTY;
    }
    // The code returned is the copy's: S_OK when the copy succeeded.
    return copied;
}

STDMETHODIMP CVariantDictionary::Remove(VARIANT Key) {
    QM_RETURN_IF_PAGE_STOPPED();
    KeyRef key;
    QM_RETURN_IF_FAILED(ResolveKey(Key, &key));
    // released is declared before lock, so it is destroyed after the lock is released and the
    // removed value is cleared outside the lock.
    ScopedVariant released;
    ScopedLock lock(lock_);
    long index = -1;
    if (key.isText)
        index = entries_.FindKey(key.text, key.length);
    else if (key.position >= 1 && static_cast<size_t>(key.position) <= entries_.Size())
        index = key.position - 1;
    // A key no entry has, or a position outside the entries, removes nothing.
    if (index >= 0) {
        VARIANT& slot = entries_.ValueAt(static_cast<size_t>(index));
        *released.put() = slot;
        V_VT(&slot) = VT_EMPTY;
        // The slot was emptied first, so removing the entry releases no value under the lock.
        entries_.RemoveAt(static_cast<size_t>(index));
    }
    return S_OK;
}

STDMETHODIMP CVariantDictionary::get__Item(VARIANT Key, VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    ScopedLock lock(lock_);
    return entries_.GetValue(Key, pVal);
}

STDMETHODIMP CVariantDictionary::put__Item(VARIANT Key, VARIANT newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    // put__Item passes true (an object assigned as a value becomes its default property's text),
    // putref__Item false (the object itself is kept).
    return Assign(Key, newVal, true);
}

STDMETHODIMP CVariantDictionary::putref__Item(VARIANT Key, VARIANT newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return Assign(Key, newVal, false);
}

STDMETHODIMP CVariantDictionary::get__NewEnup(IUnknown** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    ScopedLock lock(lock_);
    return entries_.NewEnum(pVal);
}

}  // namespace engine
