// The ASP Session object: values that pages keep from one page to the next. One Session lives
// in the process (the module keeps it); its contents are a VariantDictionary, and its locale
// is the module-wide session locale that Response objects follow.
#pragma once

#include <windows.h>

#include "Fennoway2Lib.h"
#include "ComBase.h"

namespace engine {

class CSession : public ComBase, public DispatchImpl<IQuillmarshSession>, public SupportErrorInfoImpl<IQuillmarshSession> {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    HRESULT FinalConstruct() override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // A value read or assigned under a name on the Session itself (Session("name")) goes to
    // the contents' default member, as it does through Session.Contents("name").
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override;

    STDMETHODIMP get__Item(VARIANT* pVal) override;
    STDMETHODIMP Abandon() override;
    STDMETHODIMP get_SessionID(long* pVal) override;
    STDMETHODIMP get_Timeout(long* pVal) override;
    STDMETHODIMP put_Timeout(long newVal) override;
    STDMETHODIMP get_LCID(long* pVal) override;
    STDMETHODIMP put_LCID(long newVal) override;
    STDMETHODIMP get_CodePage(long* pVal) override;
    STDMETHODIMP put_CodePage(long newVal) override;
    STDMETHODIMP get_Contents(VARIANT* pVal) override;

private:
    ComPtr<IQuillmarshVariantDictionary> contents_;
    volatile LONG timeout_ = 20;  // minutes; kept and reported, never acted on
};

}  // namespace engine
