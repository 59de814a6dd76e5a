// The engine's protocol class: for urlmon the asynchronous pluggable protocol that answers
// the site's local urls; for the browser the place where the engine's settings are made.
#pragma once

#include <windows.h>
#include <urlmon.h>
#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "com/ComBase.h"

namespace engine {

class CASPProtocol : public ComBase,
                     public DispatchImpl<IQuillmarshProtocolHandler>,
                     public SupportErrorInfoImpl<IQuillmarshProtocolHandler>,
                     public IInternetProtocol {
public:
    CASPProtocol();
    ~CASPProtocol() override;

    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // IQuillmarshProtocolHandler: the module-wide server settings.
    STDMETHODIMP get_Timeout(long* pVal) override;
    STDMETHODIMP put_Timeout(long newVal) override;
    STDMETHODIMP get_AllowUI(long* pVal) override;
    STDMETHODIMP put_AllowUI(long newVal) override;
    STDMETHODIMP get_DefaultPage(VARIANT Index, VARIANT* pVal) override;
    STDMETHODIMP put_DefaultPage(VARIANT Index, VARIANT newVal) override;
    STDMETHODIMP SessionAbandon() override;
    STDMETHODIMP AddCrcFile(BSTR bstrFileName, ULONG dwCrc) override;
    STDMETHODIMP get_Cache(long* pVal) override;
    STDMETHODIMP put_Cache(long newVal) override;
    STDMETHODIMP get_HomeDir(BSTR* pVal) override;
    STDMETHODIMP put_HomeDir(BSTR newVal) override;
    STDMETHODIMP put_Language(BSTR newVal) override;
    STDMETHODIMP put_LCID(long newVal) override;
    STDMETHODIMP get_CacheMaxFiles(long* pVal) override;
    STDMETHODIMP put_CacheMaxFiles(long newVal) override;
    STDMETHODIMP get_CacheMaxKbytes(long* pVal) override;
    STDMETHODIMP put_CacheMaxKbytes(long newVal) override;

    // IInternetProtocolRoot / IInternetProtocol: one request of a local url.
    STDMETHODIMP Start(LPCWSTR szUrl, IInternetProtocolSink* pOIProtSink, IInternetBindInfo* pOIBindInfo,
                       DWORD grfPI, HANDLE_PTR dwReserved) override;
    STDMETHODIMP Continue(PROTOCOLDATA* pProtocolData) override;
    STDMETHODIMP Abort(HRESULT hrReason, DWORD dwOptions) override;
    STDMETHODIMP Terminate(DWORD dwOptions) override;
    STDMETHODIMP Suspend() override;
    STDMETHODIMP Resume() override;
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP LockRequest(DWORD dwOptions) override;
    STDMETHODIMP UnlockRequest() override;

    // Closes the file the request reads from; used by the unload report for objects that
    // are still alive.
    void CloseRequestFile();

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// The default pages in search order, as ANSI names (unset names are empty).
std::vector<std::string> DefaultPageNames();
// Frees the default page list (module unload).
void FreeDefaultPages();

// Protocol objects alive in the process.
LONG LiveProtocolCount();
// Writes the unload report of protocol objects still alive and closes their files.
void ReportUndestroyedProtocols();

}  // namespace engine
