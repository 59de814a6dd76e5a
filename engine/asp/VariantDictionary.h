// The engine's read-write keyed collection: the Session keeps its contents in one, and scripts
// can make their own ("Fennoway2.VariantDictionary"). Values of any type, object references
// included, under keys compared without regard to case, or by position from 1.
#pragma once

#include <windows.h>

#include "Fennoway2Lib.h"
#include "KeyedCollection.h"
#include "ScopedWin.h"
#include "ComBase.h"

namespace engine {

class CVariantDictionary : public ComBase,
                           public DispatchImpl<IQuillmarshVariantDictionary>,
                           public SupportErrorInfoImpl<IQuillmarshVariantDictionary> {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP get_Count(long* pVal) override;
    STDMETHODIMP _AddItem(VARIANT newVal, BSTR newKey) override;
    STDMETHODIMP RemoveAll() override;
    STDMETHODIMP Remove(VARIANT Key) override;
    STDMETHODIMP get__Item(VARIANT Key, VARIANT* pVal) override;
    STDMETHODIMP put__Item(VARIANT Key, VARIANT newVal) override;
    STDMETHODIMP putref__Item(VARIANT Key, VARIANT newVal) override;
    STDMETHODIMP get__NewEnup(IUnknown** pVal) override;

    // The Session's contents outlive every page: they refuse objects of a page's own script
    // engine, which die with the page.
    void RefuseScriptObjects() { refuseScriptObjects_ = true; }

private:
    // The entries. Held rather than inherited: the collection's own RemoveAll and the
    // interface's RemoveAll would otherwise be one function with two return types.
    class Entries : public KeyedCollection {
    public:
        HRESULT RaiseError(UINT textId, HRESULT code) override;
        using KeyedCollection::AppendEntry;
        using KeyedCollection::FindKey;
        using KeyedCollection::RemoveAt;
        size_t Size() const { return items_.size(); }
        VARIANT& ValueAt(size_t index) { return items_[index].value; }
    };

    // Where a Key argument points: a key text or a position from 1.
    struct KeyRef {
        bool isText = false;
        const wchar_t* text = nullptr;
        UINT length = 0;
        long position = 0;
    };
    HRESULT ResolveKey(const VARIANT& key, KeyRef* out);
    HRESULT Assign(const VARIANT& key, const VARIANT& newVal, bool objectAsText);
    // Fails with the error raised when the value may not be kept.
    HRESULT CheckKeepable(const VARIANT& value);

    // Pages running on their own threads share the Session's dictionary. Values are released
    // outside the lock: releasing an object may run script code that uses the dictionary.
    CriticalSection lock_;
    Entries entries_;
    bool refuseScriptObjects_ = false;
};

}  // namespace engine
