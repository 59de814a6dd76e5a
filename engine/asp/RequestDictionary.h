// The collections of the Request object (QueryString, Form, ServerVariables): names mapped
// to StringList values, and the whole undecoded text as the default value.
#pragma once

#include <windows.h>

#include "Fennoway2Lib.h"
#include "KeyedCollection.h"
#include "ComBase.h"

namespace engine {

class CRequestDictionary : public ComBase,
                           public DispatchImpl<IQuillmarshRequestDictionary>,
                           public SupportErrorInfoImpl<IQuillmarshRequestDictionary>,
                           public KeyedCollection {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);
    static HRESULT CreateInstance(CRequestDictionary** out);

    STDMETHODIMP get_Count(long* pVal) override;
    STDMETHODIMP _AddItem(VARIANT newVal, BSTR newKey) override;
    STDMETHODIMP get_Item(VARIANT Index, VARIANT* pVal) override;
    STDMETHODIMP get__NewEnup(IUnknown** pVal) override;

    // Appends an object under a key, for the engine's own filling (no copy of the VARIANT).
    HRESULT AddObject(IDispatch* object, const wchar_t* key, UINT keyLength);
    // Sets the default value to a copy of the text.
    HRESULT SetDefaultText(const wchar_t* text, UINT length);

    HRESULT RaiseError(UINT textId, HRESULT code) override;
};

}  // namespace engine
