#include "Session.h"

#include "EngineGlobals.h"
#include "PageStop.h"
#include "VariantDictionary.h"
#include "HResult.h"

namespace engine {

namespace {
// The session locale at load and after Abandon: the system's default locale.
const LCID kDefaultSessionLcid = LOCALE_SYSTEM_DEFAULT;
// The id of Session.Contents in the type library.
const DISPID kContentsDispid = 6;
}  // namespace

HRESULT CSession::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshSession, static_cast<IQuillmarshSession*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshSession*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CSession::FinalConstruct() {
    // The engine's own class, made directly: the contents work without any registration.
    CVariantDictionary* contents = nullptr;
    QM_RETURN_IF_FAILED(CreateComObject(&contents));
    contents->RefuseScriptObjects();
    contents_ = ComPtr<IQuillmarshVariantDictionary>::adopt(contents);
    return S_OK;
}

HRESULT CSession::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CSession>(outer, riid, ppv);
}

STDMETHODIMP CSession::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excep, UINT* argErr) {
    // The Session's default member and its Contents take no arguments; with arguments the call
    // is meant for the contents, whose default member reads, assigns and assigns references by
    // key: Session("k") = v and Session.Contents("k") = v do the same.
    if ((id == DISPID_VALUE || id == kContentsDispid) && params && params->cArgs > 0 && contents_) {
        QM_RETURN_IF_PAGE_STOPPED();
        return contents_->Invoke(DISPID_VALUE, riid, lcid, flags, params, result, excep, argErr);
    }
    return DispatchImpl<IQuillmarshSession>::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
}

STDMETHODIMP CSession::get__Item(VARIANT* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    if (!contents_) return E_FAIL;
    IDispatch* dispatch = nullptr;
    QM_RETURN_IF_FAILED(contents_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    V_VT(pVal) = VT_DISPATCH;
    V_DISPATCH(pVal) = dispatch;
    return S_OK;
}

STDMETHODIMP CSession::Abandon() {
    QM_RETURN_IF_PAGE_STOPPED();
    // The locale goes back to the default without raising the change flag: Response objects
    // that took the script's locale keep it.
    EngineSettings().sessionLcid = kDefaultSessionLcid;
    if (!contents_) return S_OK;
    return contents_->RemoveAll();
}

STDMETHODIMP CSession::get_SessionID(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = 1;
    return S_OK;
}

STDMETHODIMP CSession::get_Timeout(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = timeout_;
    return S_OK;
}

STDMETHODIMP CSession::put_Timeout(long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    timeout_ = newVal;
    return S_OK;
}

STDMETHODIMP CSession::get_LCID(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = static_cast<long>(EngineSettings().sessionLcid);
    return S_OK;
}

STDMETHODIMP CSession::put_LCID(long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    Settings& s = EngineSettings();
    s.sessionLcid = static_cast<LCID>(newVal);
    ::InterlockedExchange(&s.sessionLcidChanged, 1);
    return S_OK;
}

// The code page is not the engine's to choose: pages are written and read as they are.
STDMETHODIMP CSession::get_CodePage(long*) {
    QM_RETURN_IF_PAGE_STOPPED();
    return S_OK;
}

STDMETHODIMP CSession::put_CodePage(long) {
    QM_RETURN_IF_PAGE_STOPPED();
    return S_OK;
}

STDMETHODIMP CSession::get_Contents(VARIANT* pVal) { return get__Item(pVal); }

}  // namespace engine
