// The engine's ordered keyed list: (value, key) entries in the order they were added, keys
// compared without regard to ASCII case, positions counted from 1, and a default value held
// apart (the collection's value when no key or position is given; never counted or
// enumerated). RequestDictionary, StringList and VariantDictionary are built on it.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

namespace engine {

class KeyedCollection {
public:
    KeyedCollection();
    virtual ~KeyedCollection();
    KeyedCollection(const KeyedCollection&) = delete;
    KeyedCollection& operator=(const KeyedCollection&) = delete;

    // Raises the engine text `textId` as the class's own COM error and returns `code`.
    virtual HRESULT RaiseError(UINT textId, HRESULT code) = 0;
    // Removes every entry; the default value stays.
    virtual void RemoveAll();
    // The value under a key (text), at a position (anything that converts to a number), or
    // the default value when `index` was omitted (VT_ERROR / DISP_E_PARAMNOTFOUND). A key no
    // entry has gives a new, empty StringList.
    virtual HRESULT GetValue(const VARIANT& index, VARIANT* result);
    // Appends (copy of value, copy of key); a null or empty key sets the default value
    // instead. Always S_OK: a value that cannot be copied is stored as VT_ERROR with the
    // copy's failure code.
    virtual HRESULT AddItem(const VARIANT& value, const wchar_t* key);
    // A copying IEnumVARIANT over a snapshot of the keys (StringList: of the values).
    virtual HRESULT NewEnum(IUnknown** out);
    virtual long GetCount() const { return static_cast<long>(items_.size()); }

    // Keys equal as _wcsicmp in the C locale compares them: ASCII letters folded.
    static bool KeysEqual(const wchar_t* a, UINT aLength, const wchar_t* b, UINT bLength);

protected:
    struct Entry {
        VARIANT value;
        BSTR key;  // null for an empty key
    };

    // Index of the first entry whose key equals `key`, or -1.
    int FindKey(const wchar_t* key, UINT length) const;
    // Appends an entry, whatever its key, taking over `value` (the caller's VARIANT is left
    // VT_EMPTY). False when memory runs out (the value is then cleared).
    bool AppendEntry(VARIANT* value, const wchar_t* key, UINT keyLength);
    // Removes entry `index` (from 0), releasing its value and key.
    void RemoveAt(size_t index);
    // Copies a value into `result` (VariantCopyInd): a by-reference value is copied as the
    // value it refers to.
    static HRESULT CopyValue(const VARIANT& value, VARIANT* result);

    std::vector<Entry> items_;
    VARIANT default_;
};

// A copying IEnumVARIANT over `snapshot`, which it takes over (each VARIANT is left empty).
HRESULT CreateVariantEnumerator(std::vector<VARIANT>* snapshot, IUnknown** out);

}  // namespace engine
