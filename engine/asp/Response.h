// The ASP Response object: the page's script writes its output through it. The object keeps a
// few header values itself and hands everything that touches the output to the page's output
// sink (the script site), which writes the output file and stops the script when asked.
#pragma once

#include <windows.h>

#include "Fennoway2Lib.h"
#include "ComBase.h"

namespace engine {

class CResponse : public ComBase,
                  public DispatchImpl<IQuillmarshResponse>,
                  public SupportErrorInfoImpl<IQuillmarshResponse> {
public:
    CResponse();

    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    HRESULT FinalConstruct() override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP Clear() override;
    STDMETHODIMP Write(VARIANT bstrText) override;
    STDMETHODIMP End() override;
    STDMETHODIMP Flush() override;
    STDMETHODIMP BinaryWrite(VARIANT array) override;
    STDMETHODIMP Redirect(BSTR bUrl) override;
    STDMETHODIMP get_Buffer(long* pVal) override;
    STDMETHODIMP put_Buffer(long newVal) override;
    STDMETHODIMP get_ContentType(BSTR* pVal) override;
    STDMETHODIMP put_ContentType(BSTR newVal) override;
    STDMETHODIMP get_Expires(VARIANT* pVal) override;
    STDMETHODIMP put_Expires(VARIANT newVal) override;
    STDMETHODIMP get_ExpiresAbsolute(VARIANT* pVal) override;
    STDMETHODIMP put_ExpiresAbsolute(VARIANT newVal) override;
    STDMETHODIMP get_Status(BSTR* pVal) override;
    STDMETHODIMP put_Status(BSTR newVal) override;
    STDMETHODIMP _Init(IDispatch* pHandlerSink, long lcidVal) override;
    STDMETHODIMP get_IsClientConnected(long* pVal) override;
    STDMETHODIMP get_CacheControl(BSTR* pVal) override;
    STDMETHODIMP put_CacheControl(BSTR newVal) override;
    STDMETHODIMP AddHeader(BSTR bstrHeaderName, BSTR bstrHeaderValue) override;
    STDMETHODIMP get_LCID(long* pVal) override;
    STDMETHODIMP put_LCID(long newVal) override;
    STDMETHODIMP WriteBlock(int iIdx) override;

private:
    // Takes the Session's locale when a script changed it since a Response last looked.
    void FollowSessionLcid();
    HRESULT WriteValue(const VARIANT& value);
    // Stores the value converted to `type` in `field` and forwards it as given.
    HRESULT PutExpiry(const VARIANT& value, VARTYPE type, VARIANT& field,
                      HRESULT (STDMETHODCALLTYPE IQuillmarshProtocolSink::*forward)(VARIANT));
    HRESULT Raise(HRESULT hr, UINT textId);

    ComPtr<IQuillmarshProtocolSink> sink_;
    long buffer_ = 0;
    ScopedBstr contentType_;
    ScopedVariant expires_;
    ScopedVariant expiresAbsolute_;
    ScopedBstr status_;
    ScopedBstr cacheControl_;
    LCID lcid_;
};

}  // namespace engine
