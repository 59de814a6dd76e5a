// The ASP Request object: what the browser sent, as the page's script reads it. The page run
// makes one per page, fills it once with _Init (query string, posted bytes, content type) and
// then with one _AddServerVariable call per server variable.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "RequestDictionary.h"
#include "RequestFields.h"
#include "ScopedWin.h"
#include "ComBase.h"

namespace engine {

class CRequest : public ComBase, public DispatchImpl<IQuillmarshRequest>, public SupportErrorInfoImpl<IQuillmarshRequest> {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    HRESULT FinalConstruct() override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP get_Item(BSTR bstrVar, VARIANT* pVal) override;
    STDMETHODIMP get_Form(IDispatch** pVal) override;
    STDMETHODIMP get_QueryString(IDispatch** pVal) override;
    STDMETHODIMP get_TotalBytes(long* pVal) override;
    STDMETHODIMP get_BinaryRead(VARIANT* count, VARIANT* pVal) override;
    STDMETHODIMP get_ServerVariables(IDispatch** pVal) override;
    STDMETHODIMP get__NewEnup(IUnknown** pVal) override;
    // GetItems: the url's query string (VT_BSTR). PostItems: the posted bytes as a byte array
    // (VT_ARRAY, or VT_ARRAY | VT_UI1); any other type means no body. PostType: the content
    // type, null when the request has none.
    STDMETHODIMP _Init(VARIANT GetItems, VARIANT PostItems, BSTR PostType) override;
    STDMETHODIMP _AddServerVariable(BSTR Name, BSTR Var) override;

private:
    HRESULT RaiseRequestError(UINT textId, HRESULT code);

    std::vector<unsigned char> body_;
    bool hasBody_ = false;
    long totalBytes_ = 0;
    long readPosition_ = 0;
    ComPtr<CRequestDictionary> form_;
    ComPtr<CRequestDictionary> queryString_;
    ComPtr<CRequestDictionary> requestItems_;
    ComPtr<CRequestDictionary> serverVariables_;
};

}  // namespace engine
