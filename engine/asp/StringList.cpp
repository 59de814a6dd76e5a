/*
 * Implements the string list behind each Request field name, whose values can arrive late. The
 * engine hands a new list a shared RequestFields, the first field with the name and the count. The
 * values are copied into items_ only when something needs them. GetCount answers from the pending
 * count; Append, get_Item and NewEnum first take the pending values. The atomic flag lets lists
 * that have taken theirs skip the lock that all lists share.
 */
#include "StringList.h"
#include "PageStop.h"

#include <new>
#include <string>

#include "EngineStrings.h"
#include "HResult.h"
#include "ScopedWin.h"

namespace engine {

namespace {
// Guards the pending values of every list. Each list takes them once, so one lock for all
// costs nothing worth a lock per list.
CriticalSection& PendingLock() {
    static CriticalSection lock;
    return lock;
}
}  // namespace

HRESULT CStringList::CreateInstance(CStringList** out) { return CreateComObject(out); }

HRESULT CStringList::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshStringList, static_cast<IQuillmarshStringList*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshStringList*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CStringList::RaiseError(UINT textId, HRESULT code) {
    // The list is never registered, so its errors carry no source.
    return engine::RaiseError(code, CLSID_StringList, static_cast<const wchar_t*>(nullptr), LoadEngineString(textId));
}

void CStringList::SetPendingValues(std::shared_ptr<const RequestFields> fields, size_t first, size_t count) {
    // Called while the list is new and no other thread can reach it.
    pending_ = std::move(fields);
    pendingFirst_ = first;
    pendingCount_ = count;
    // Release pairs with the acquire loads, so a thread that sees the flag also sees the fields
    // and indexes.
    hasPending_.store(pending_ != nullptr, std::memory_order_release);
}

void CStringList::TakePendingValues() {
    // A quick check without the lock; the pointer is checked again under it, since another thread
    // may have taken the values in between.
    if (!hasPending_.load(std::memory_order_acquire)) return;
    ScopedLock lock(PendingLock());
    if (!pending_) return;
    const std::shared_ptr<const RequestFields> fields = std::move(pending_);
    pending_.reset();
    Reserve(pendingCount_);
    // Follows the sameName chain from the first field until kNone, appending the values in field
    // order.
    for (size_t i = pendingFirst_; i != RequestFields::kNone; i = fields->fields[i].sameName)
        AppendValue(fields->Value(i), static_cast<UINT>(fields->fields[i].valueLength));
    hasPending_.store(false, std::memory_order_release);
}

long CStringList::GetCount() const {
    if (hasPending_.load(std::memory_order_acquire)) {
        ScopedLock lock(PendingLock());
        // Example: three pending values, none taken yet, count as 3 without any being copied.
        if (pending_) return static_cast<long>(items_.size() + pendingCount_);
    }
    return static_cast<long>(items_.size());
}

HRESULT CStringList::Append(const wchar_t* text, UINT length) {
    TakePendingValues();
    return AppendValue(text, length);
}

HRESULT CStringList::AppendValue(const wchar_t* text, UINT length) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    // Null or empty text stores a null BSTR, which COM reads as the empty string.
    if (text && length) {
        v.bstrVal = ::SysAllocStringLen(text, length);
        if (!v.bstrVal) {
            // A failed copy is still appended, as an error value, so the count stays equal to the
            // number of values given.
            v.vt = VT_ERROR;
            v.scode = E_OUTOFMEMORY;
        }
    }
    return AppendEntry(&v, nullptr, 0) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CStringList::Reserve(size_t count) {
    try {
        items_.reserve(items_.size() + count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CStringList::get_Count(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = GetCount();
    return S_OK;
}

STDMETHODIMP CStringList::_AddItem(BSTR newVal) {
    Append(newVal, ::SysStringLen(newVal));
    return S_OK;
}

STDMETHODIMP CStringList::get_Item(VARIANT Index, VARIANT* pVal) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    TakePendingValues();
    ::VariantInit(pVal);
    const VARIANT* index = &Index;
    // Unwraps one reference level, the form in which a script variable passed by reference
    // arrives.
    if (index->vt == (VT_BYREF | VT_VARIANT) && index->pvarVal) index = index->pvarVal;

    // With no index, the string values are joined with ", ". "a","b" gives "a, b", but "","b"
    // gives "b", since the separator is added only after non-empty text.
    if (index->vt == VT_ERROR && index->scode == DISP_E_PARAMNOTFOUND) {
        if (items_.empty()) return S_OK;
        std::wstring joined;
        for (const Entry& e : items_) {
            if (e.value.vt != VT_BSTR) continue;
            if (!joined.empty()) joined += L", ";
            joined.append(e.value.bstrVal ? e.value.bstrVal : L"", ::SysStringLen(e.value.bstrVal));
        }
        pVal->vt = VT_BSTR;
        pVal->bstrVal = ::SysAllocStringLen(joined.data(), static_cast<UINT>(joined.size()));
        if (!pVal->bstrVal) {
            pVal->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    VARIANT number;
    ::VariantInit(&number);
    // The index may be any value that converts to a number, for example the text "2".
    if (FAILED(::VariantChangeType(&number, const_cast<VARIANT*>(index), 0, VT_I4)))
        return RaiseError(IDS_NUMBER_EXPECTED, E_FAIL);
    const long n = number.lVal;
    if (n < 1 || n > GetCount()) return RaiseError(IDS_INDEX_OUT_OF_RANGE, E_FAIL);
    // Indexes are 1-based: n = 2 reads items_[1].
    return CopyValue(items_[static_cast<size_t>(n - 1)].value, pVal);
} QM_COM_CATCH

HRESULT CStringList::NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    TakePendingValues();
    *out = nullptr;
    std::vector<VARIANT> values(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        ::VariantInit(&values[i]);
        const HRESULT hr = ::VariantCopy(&values[i], &items_[i].value);
        if (FAILED(hr)) {
            // The vector's elements start zeroed as Empty, so clearing all of them releases only
            // the copies made so far.
            for (VARIANT& v : values) ::VariantClear(&v);
            return hr;
        }
    }
    const HRESULT hr = CreateVariantEnumerator(&values, out);
    // The local copies are released whether or not the enumerator was made.
    for (VARIANT& v : values) ::VariantClear(&v);
    return hr;
}

STDMETHODIMP CStringList::get__NewEnup(IUnknown** pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    return NewEnum(pVal);
}

}  // namespace engine
