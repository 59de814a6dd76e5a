/*
 * Stores the collection's entries as (VARIANT, BSTR) pairs that the vector owns, and gives out a
 * copying IEnumVARIANT. Entries come in only through AppendEntry, which takes over the caller's
 * value, and leave through RemoveAt or RemoveAll, which free both parts. GetValue chooses a key
 * lookup, a position or the default by the index's type. NewEnum copies the keys into a vector
 * that CreateVariantEnumerator moves into a Snapshot, shared by the enumerator and its clones, so
 * later changes to the collection do not reach an enumeration already under way.
 */
#include "KeyedCollection.h"

#include <memory>
#include <new>

#include "EngineStrings.h"
#include "StringList.h"
#include "ComBase.h"

namespace engine {

namespace {

// Only A to Z are folded, so "KEY" matches "key" but accented or other non-ASCII letters must
// match exactly.
inline wchar_t FoldKey(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// The values an enumerator hands out; shared by the enumerator and its clones.
struct Snapshot {
    std::vector<VARIANT> values;
    ~Snapshot() {
        for (VARIANT& v : values) ::VariantClear(&v);
    }
};

class CVariantEnumerator : public ComBase, public IEnumVARIANT {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override {
        return QueryInterfaceTable(riid, ppv, {{&IID_IEnumVARIANT, static_cast<IEnumVARIANT*>(this)}});
    }

    STDMETHODIMP Next(ULONG count, VARIANT* out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        ULONG n = 0;
        // Example: with three values, position 2 and a count of 2, one value is copied, *fetched
        // becomes 1 and the result is S_FALSE.
        while (n < count && position_ < snapshot_->values.size()) {
            ::VariantInit(&out[n]);
            const HRESULT hr = ::VariantCopy(&out[n], &snapshot_->values[position_]);
            // On a failed copy, the copies already made are cleared so the caller owns nothing,
            // and fetched reports 0.
            if (FAILED(hr)) {
                for (ULONG i = 0; i < n; ++i) ::VariantClear(&out[i]);
                if (fetched) *fetched = 0;
                return hr;
            }
            ++n;
            ++position_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // position_ never passes the size, so this cannot wrap. Example: size 5, position 3,
        // Skip(4) moves position_ to 5 and returns S_FALSE.
        const size_t left = snapshot_->values.size() - position_;
        if (count > left) {
            position_ = snapshot_->values.size();
            return S_FALSE;
        }
        position_ += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override {
        position_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumVARIANT** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        CVariantEnumerator* copy = nullptr;
        const HRESULT hr = CreateComObject(&copy);
        if (FAILED(hr)) return hr;
        // The clone reads the same shared values from the same place, but from then on each keeps
        // its own position.
        copy->snapshot_ = snapshot_;
        copy->position_ = position_;
        *out = copy;
        return S_OK;
    }

    std::shared_ptr<Snapshot> snapshot_;
    size_t position_ = 0;
};

}  // namespace

HRESULT CreateVariantEnumerator(std::vector<VARIANT>* values, IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // If CreateComObject fails below, the values already swapped in are cleared when this
    // shared_ptr goes away, through ~Snapshot.
    std::shared_ptr<Snapshot> snapshot(new (std::nothrow) Snapshot);
    if (!snapshot) return E_OUTOFMEMORY;
    // The swap leaves the caller's vector holding the new Snapshot's empty list, so the caller has
    // nothing left to clear.
    snapshot->values.swap(*values);
    CVariantEnumerator* e = nullptr;
    const HRESULT hr = CreateComObject(&e);
    if (FAILED(hr)) return hr;
    e->snapshot_ = std::move(snapshot);
    *out = static_cast<IEnumVARIANT*>(e);
    return S_OK;
}

KeyedCollection::KeyedCollection() { ::VariantInit(&default_); }

KeyedCollection::~KeyedCollection() {
    RemoveAll();
    ::VariantClear(&default_);
}

bool KeyedCollection::KeysEqual(const wchar_t* a, UINT aLength, const wchar_t* b, UINT bLength) {
    if (aLength != bLength) return false;
    for (UINT i = 0; i < aLength; ++i)
        if (FoldKey(a[i]) != FoldKey(b[i])) return false;
    return true;
}

int KeyedCollection::FindKey(const wchar_t* key, UINT length) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (KeysEqual(items_[i].key, ::SysStringLen(items_[i].key), key, length)) return static_cast<int>(i);
    return -1;
}

bool KeyedCollection::AppendEntry(VARIANT* value, const wchar_t* key, UINT keyLength) {
    Entry e;
    // The VARIANT is moved bit for bit, and the caller's copy is reset so that the value is not
    // freed twice.
    e.value = *value;
    ::VariantInit(value);
    e.key = nullptr;
    if (key && keyLength) {
        e.key = ::SysAllocStringLen(key, keyLength);
        if (!e.key) {
            ::VariantClear(&e.value);
            return false;
        }
    }
    try {
        items_.push_back(e);
    } catch (const std::bad_alloc&) {
        ::VariantClear(&e.value);
        ::SysFreeString(e.key);
        return false;
    }
    return true;
}

void KeyedCollection::RemoveAt(size_t index) {
    if (index >= items_.size()) return;
    ::VariantClear(&items_[index].value);
    ::SysFreeString(items_[index].key);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void KeyedCollection::RemoveAll() {
    for (Entry& e : items_) {
        ::VariantClear(&e.value);
        ::SysFreeString(e.key);
    }
    items_.clear();
}

HRESULT KeyedCollection::CopyValue(const VARIANT& value, VARIANT* result) {
    ::VariantInit(result);
    return ::VariantCopyInd(result, const_cast<VARIANT*>(&value));
}

HRESULT KeyedCollection::AddItem(const VARIANT& value, const wchar_t* key) {
    VARIANT copy;
    const HRESULT hr = CopyValue(value, &copy);
    if (FAILED(hr)) {
        ::VariantInit(&copy);
        copy.vt = VT_ERROR;
        // The failure code is kept as the entry's value, so a value that could not be copied still
        // takes up its place.
        copy.scode = hr;
    }
    const UINT keyLength = key ? static_cast<UINT>(wcslen(key)) : 0;
    // The new default replaces the old one, which is cleared first.
    if (keyLength == 0) {
        ::VariantClear(&default_);
        default_ = copy;
        return S_OK;
    }
    // Out of memory loses the entry; the call still succeeds, as a failed copy does.
    AppendEntry(&copy, key, keyLength);
    return S_OK;
}

HRESULT KeyedCollection::GetValue(const VARIANT& indexIn, VARIANT* result) {
    if (!result) return E_POINTER;
    ::VariantInit(result);
    const VARIANT* index = &indexIn;
    // Only one level of VT_BYREF|VT_VARIANT is unwrapped.
    if (index->vt == (VT_BYREF | VT_VARIANT) && index->pvarVal) index = index->pvarVal;

    // The omitted argument gives the default only when that default is text.
    if (index->vt == VT_ERROR && index->scode == DISP_E_PARAMNOTFOUND) {
        if (default_.vt == VT_BSTR) return CopyValue(default_, result);
        return RaiseError(IDS_OPERATION_NOT_ALLOWED, E_FAIL);
    }
    // A text index is always a key, even "2"; only indexes that are not text are taken as
    // positions.
    if (index->vt == VT_BSTR) {
        const int i = FindKey(index->bstrVal, ::SysStringLen(index->bstrVal));
        if (i >= 0) return CopyValue(items_[static_cast<size_t>(i)].value, result);
        // A missing key gives a new empty StringList rather than an error, passed to the caller in
        // result.
        CStringList* empty = nullptr;
        const HRESULT hr = CStringList::CreateInstance(&empty);
        if (FAILED(hr)) return hr;
        result->vt = VT_DISPATCH;
        result->pdispVal = static_cast<IQuillmarshStringList*>(empty);
        return S_OK;
    }
    VARIANT number;
    ::VariantInit(&number);
    if (FAILED(::VariantChangeType(&number, const_cast<VARIANT*>(index), 0, VT_I4)))
        return RaiseError(IDS_UNHANDLED_DATA_TYPE, DISP_E_TYPEMISMATCH);
    const long n = number.lVal;
    // Example: with 3 entries, index 3 reads items_[2]; an index of 0 or 4 raises the out-of-range
    // error.
    if (n < 1 || n > GetCount()) return RaiseError(IDS_INDEX_OUT_OF_RANGE, E_FAIL);
    return CopyValue(items_[static_cast<size_t>(n - 1)].value, result);
}

HRESULT KeyedCollection::NewEnum(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<VARIANT> keys;
    try {
        // Reserving first means the push_back calls below do not reallocate, so they cannot throw.
        keys.reserve(items_.size());
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (const Entry& e : items_) {
        VARIANT v;
        ::VariantInit(&v);
        v.vt = VT_BSTR;
        // An entry with no key enumerates as a VT_BSTR holding a null string.
        v.bstrVal = e.key ? ::SysAllocStringLen(e.key, ::SysStringLen(e.key)) : nullptr;
        keys.push_back(v);
        if (e.key && !keys.back().bstrVal) {
            for (VARIANT& k : keys) ::VariantClear(&k);
            return E_OUTOFMEMORY;
        }
    }
    const HRESULT hr = CreateVariantEnumerator(&keys, out);
    // After a successful hand-over the vector is already empty; this clears the keys only when the
    // enumerator could not be made.
    for (VARIANT& k : keys) ::VariantClear(&k);
    return hr;
}

}  // namespace engine
