// The ASP Server object: path mapping, object creation, url and HTML encoding, the script
// time-out and the page transfers. Time-out, Transfer and Execute are carried out by the
// page's script site, reached through its output sink.
#pragma once

#include <windows.h>
#include <string>

#include "Fennoway2Lib.h"
#include "ComBase.h"

namespace engine {

// The page run's answer to a Transfer or Execute nested too deeply, raised with its error
// information; the Server object hands it on into the script.
const HRESULT kPageNestingTooDeep = HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW);
// The page run's answers to a Transfer that goes nowhere, raised with error information that
// names the target: no such page (or one the site does not reach), a folder, a query string.
const HRESULT kTransferNoPage = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
const HRESULT kTransferToFolder = HRESULT_FROM_WIN32(ERROR_DIRECTORY);
const HRESULT kTransferWithQuery = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);

class CServer : public ComBase, public DispatchImpl<IQuillmarshServer>, public SupportErrorInfoImpl<IQuillmarshServer> {
public:
    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP MapPath(BSTR path, BSTR* res) override;
    STDMETHODIMP CreateObject(BSTR pszProgId, IDispatch** ppdisp) override;
    STDMETHODIMP URLEncode(BSTR bstrIn, BSTR* pbstrOut) override;
    STDMETHODIMP HTMLEncode(BSTR bstrIn, BSTR* pbstrOut) override;
    STDMETHODIMP get_ScriptTimeOut(long* pVal) override;
    STDMETHODIMP put_ScriptTimeOut(long newVal) override;
    STDMETHODIMP _Init(BSTR bPath, IDispatch* pHandlerSink) override;
    STDMETHODIMP Transfer(BSTR bstrLogicalPath) override;
    STDMETHODIMP Execute(BSTR bstrLogicalPath) override;

private:
    HRESULT Raise(HRESULT hr, UINT textId);

    std::string pageFolder_;  // url of the running page's folder
    ComPtr<IQuillmarshProtocolSink> sink_;
    long scriptTimeOut_ = 300;
};

// The encodings behind URLEncode and HTMLEncode.
std::string UrlEncodeBytes(const std::string& bytes);
std::wstring HtmlEncodeText(const wchar_t* text, size_t length);

}  // namespace engine
