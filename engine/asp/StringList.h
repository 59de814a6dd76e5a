// The list of texts a request field carries: Request's collections give one per name.
// Made only inside the engine; never registered.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>

#include "Fennoway2Lib.h"
#include "KeyedCollection.h"
#include "RequestFields.h"
#include "ComBase.h"

namespace engine {

class CStringList : public ComBase,
                    public DispatchImpl<IQuillmarshStringList>,
                    public SupportErrorInfoImpl<IQuillmarshStringList>,
                    public KeyedCollection {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;

    // A new, empty list with one reference.
    static HRESULT CreateInstance(CStringList** out);

    STDMETHODIMP get_Count(long* pVal) override;
    STDMETHODIMP _AddItem(BSTR newVal) override;
    STDMETHODIMP get_Item(VARIANT Index, VARIANT* pVal) override;
    STDMETHODIMP get__NewEnup(IUnknown** pVal) override;

    // Appends a text (`length` UTF-16 units; null or empty gives a null BSTR value).
    HRESULT Append(const wchar_t* text, UINT length);
    // Makes room for `count` more texts.
    HRESULT Reserve(size_t count);

    // Takes as its values, when it is first read, the `count` values of the fields of a
    // request from field `first` on along their sameName chain. Filling a request's
    // collections then costs no copy of a text that the page never reads. That first read
    // writes the list, so it is serialised: a list kept in the Session is read by pages on
    // other threads.
    void SetPendingValues(std::shared_ptr<const RequestFields> fields, size_t first, size_t count);

    HRESULT RaiseError(UINT textId, HRESULT code) override;
    HRESULT NewEnum(IUnknown** out) override;
    long GetCount() const override;

private:
    // Turns pending values into entries.
    void TakePendingValues();
    HRESULT AppendValue(const wchar_t* text, UINT length);

    std::atomic<bool> hasPending_{false};  // pending_ is set; read without the lock
    std::shared_ptr<const RequestFields> pending_;
    size_t pendingFirst_ = 0;
    size_t pendingCount_ = 0;
};

}  // namespace engine
