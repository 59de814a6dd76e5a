/*
 * Holds the page site's lifetime, its COM identity, the properties the protocol object sets and
 * reads, translation of the page, the start of its script thread, and the callbacks the script
 * engine makes. The protocol sets the sink, address and URLs. ParseScript then translates the page
 * into the output path, and ProcessASP starts ScriptThreadProc. The page's Response, Request and
 * Server objects sit in objects_ under objectsLock_, because the script thread writes them while
 * the engine, the watchdogs and a forced end read them. The destructor must outlast every thread
 * that touches the site before it releases anything.
 */
#include "ScriptSite.h"

#include "AnsiText.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "EngineStrings.h"
#include "EngineThread.h"
#include "PageMembers.h"
#include "ServerModule.h"
#include "HResult.h"

namespace engine {

// Starts from the session's locale; ParseScript replaces it when the translated page names one of
// its own.
CQuillmarshScriptSite::CQuillmarshScriptSite() : lcid_(EngineSettings().sessionLcid) {}

CQuillmarshScriptSite::~CQuillmarshScriptSite() {
    // The protocol drops the site only after the page's result was reported, so the threads
    // have ended or are about to; a site dropped early stops its page first, as Abort does.
    if (scriptThread_ && scriptThreadId_ != ::GetCurrentThreadId()) {
        // A zero wait only polls: WAIT_TIMEOUT means the thread still runs. The thread-id test
        // keeps a destructor running on the script thread itself from waiting on its own end.
        if (::WaitForSingleObject(scriptThread_.get(), 0) == WAIT_TIMEOUT) Abort();
        // Abort gave up ending it (the log semaphore was not to be had): the thread still
        // uses this site, which must wait for it.
        if (::WaitForSingleObject(scriptThread_.get(), 0) == WAIT_TIMEOUT) ForceEndScriptThread(false, nullptr, INFINITE);
    }
    // Watchdogs and the closing watch read the site and objects_, so each is stopped and waited
    // for before the page objects and members are released below.
    watchdogs_.StopAll(protocolAddress_);
    watchdogs_.WaitAll(protocolAddress_, INFINITE);
    watchdogs_.Clear();
    closingWatch_.StopAll(protocolAddress_);
    closingWatch_.WaitAll(protocolAddress_, INFINITE);
    closingWatch_.Clear();
    ReleasePageObjects();
    if (pageMembers_) pageMembers_->Release();
    output_.Close();
    // Nobody reads a redirected page's output.
    if (redirected_) Module().DeleteTempFile(output_.Path());
    // The thread handle goes last; the waits above use it.
    scriptThread_.reset();
}

HRESULT CQuillmarshScriptSite::FinalConstruct() { return S_OK; }

HRESULT CQuillmarshScriptSite::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CQuillmarshScriptSite>(outer, riid, ppv);
}

HRESULT CQuillmarshScriptSite::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(
        riid, ppv,
        {{&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)},
         {&IID_IQuillmarshProtocolSink, static_cast<IQuillmarshProtocolSink*>(this)},
         {&IID_IQuillmarshScriptSite, static_cast<IQuillmarshScriptSite*>(this)},
         {&IID_IDispatch, static_cast<IQuillmarshScriptSite*>(this)},
         {&__uuidof(IActiveScriptSite), static_cast<IActiveScriptSite*>(this)},
         {&__uuidof(IActiveScriptSiteInterruptPoll), static_cast<IActiveScriptSiteInterruptPoll*>(this)}});
}

// ---- IQuillmarshScriptSite ------------------------------------------------------------------

STDMETHODIMP CQuillmarshScriptSite::get_ScriptResult(ULONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = static_cast<ULONG>(scriptResult_);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::put_ScriptResult(ULONG newVal) {
    ::InterlockedExchange(&scriptResult_, static_cast<LONG>(newVal));
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::get_ContentType(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    // A page that never set a content type yields S_OK with a null string, not an error.
    if (!contentType_.get()) return S_OK;
    *pVal = ::SysAllocStringLen(contentType_.get(), contentType_.length());
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CQuillmarshScriptSite::get_FileCompleted(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = output_.Completed() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::put_FileCompleted(long newVal) {
    output_.SetCompleted(newVal != 0);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::AddRequestObject(IDispatch* pRequest) {
    // Takes over the caller's reference.
    ComPtr<IDispatch> taken = ComPtr<IDispatch>::adopt(pRequest);
    ComPtr<IQuillmarshRequest> request;
    // A null pRequest clears the stored Request. An object without IQuillmarshRequest returns the
    // query's failure and keeps the old one.
    if (taken) QM_RETURN_IF_FAILED(taken.query(request.put()));
    ScopedLock lock(objectsLock_);
    objects_.request = request;
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::put_ScriptTimeOut(int newVal) {
    ::InterlockedExchange(&scriptTimeOut_, newVal);
    // Stored first so later readers see the new value, then handed to the same handler the page's
    // Server object uses.
    return OnServerScriptTimeOut(newVal);
}

STDMETHODIMP CQuillmarshScriptSite::put_RootUrl(BSTR) { return S_OK; }

STDMETHODIMP CQuillmarshScriptSite::put_RequestUrl(BSTR newVal) QM_COM_TRY {
    if (!newVal) return E_INVALIDARG;
    requestUrl_ = ToAnsi(newVal, ::SysStringLen(newVal));
    // The running page starts as the requested one; ParseScript sets it again to the URL it
    // translates.
    currentPageUrl_ = requestUrl_;
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CQuillmarshScriptSite::ParseScript(BSTR bUrlFile, BSTR bScriptFile) QM_COM_TRY {
    const std::string url = ToAnsi(bUrlFile);
    const std::string outputPath = ToAnsi(bScriptFile);
    output_.SetPath(outputPath.c_str());
    currentPageUrl_ = url;

    // On success the translated script stays in translator_ for the run, and a page locale
    // overrides the session one.
    if (translator_.TranslatePage(url.c_str(), 0) == kPageOk) {
        if (translator_.LcidGiven()) lcid_ = translator_.Lcid();
        return S_OK;
    }

    // The translator's report becomes the page.
    ScopedHandle file(::CreateFileA(output_.Path(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        MyFile("0x%X: Cannot open script file to process. Reporting result INET_E_INVALID_URL.\r\n",
               protocolAddress_);
        if (protocolSink_) protocolSink_->ReportResult(INET_E_INVALID_URL, 0, nullptr);
        MyFile("0x%X: Result reported.\r\n", protocolAddress_);
        return INET_E_INVALID_URL;
    }
    // Registered for deletion only once the file is known to open.
    Module().AddTempFile(output_.Path());
    const CharBuffer& report = translator_.Script();
    DWORD written = 0;
    ::WriteFile(file.get(), report.data(), static_cast<DWORD>(report.length()), &written, nullptr);
    // E_FAIL even after the report is written, so the caller does not start the run; the report is
    // what the client sees.
    return E_FAIL;
} QM_COM_CATCH

STDMETHODIMP CQuillmarshScriptSite::ProcessASP() {
    // The thread has started when this returns: the page may end, and its host exit, at once.
    if (!StartThread(&ScriptThreadProc, this, 0, 0, &scriptThread_, &scriptThreadId_)) {
        // Cleared so no stale id names a thread that was never made.
        scriptThreadId_ = 0;
        MyFile("0x%X: Cannot create script thread!!!\r\n", protocolAddress_);
        return E_FAIL;
    }
    MyFile("0x%X: Script thread created.\r\n", protocolAddress_);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::put_ProtocolSink(IDispatch* newVal) {
    // urlmon's IInternetProtocolSink arrives under the declared type; no reference is taken.
    protocolSink_ = reinterpret_cast<IInternetProtocolSink*>(newVal);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::get_ProtocolAdress(ULONG* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = protocolAddress_;
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::put_ProtocolAdress(ULONG newVal) {
    protocolAddress_ = static_cast<unsigned>(newVal);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::get_Expires(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    // VariantInit first because VariantCopy clears its destination, and the caller's out-parameter
    // may hold garbage.
    return ::VariantCopy(pVal, &expires_);
}

STDMETHODIMP CQuillmarshScriptSite::get_ExpiresAbsolute(VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    return ::VariantCopy(pVal, &expiresAbsolute_);
}

STDMETHODIMP CQuillmarshScriptSite::get_CacheFilename(BSTR* pVal) {
    if (!pVal) return E_POINTER;
    char path[MAX_PATH];
    output_.CopyPath(path);  // the protocol asks on its own thread, while the page may move it
    *pVal = AnsiToBstr(path);
    return *pVal ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CQuillmarshScriptSite::put_CacheFilename(BSTR) { return S_OK; }

// ---- IActiveScriptSite ----------------------------------------------------------------------

STDMETHODIMP CQuillmarshScriptSite::GetLCID(LCID* plcid) {
    if (!plcid) return E_POINTER;
    // An unknown language name gives 0, and the locale falls back to LOCALE_SYSTEM_DEFAULT.
    const LANGID language = LanguageFromName(EngineSettings().language);
    *plcid = language ? MAKELCID(language, SORT_DEFAULT) : LOCALE_SYSTEM_DEFAULT;
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem,
                                                ITypeInfo** ppti) {
    // Both outputs are nulled before any return, so a failed lookup never leaves the caller a
    // stale pointer.
    if (ppiunkItem) *ppiunkItem = nullptr;
    if (ppti) *ppti = nullptr;
    if (!pstrName) return TYPE_E_ELEMENTNOTFOUND;
    if (wcscmp(pstrName, kPageMembersItem) == 0) return PageMembersItemInfo(dwReturnMask, ppiunkItem);
    ComPtr<IUnknown> item;
    {
        ScopedLock lock(objectsLock_);
        // Response, Request and Server come from the page's objects. Session and the two ports
        // leave item null to be fetched from the module after the lock is dropped; any other name
        // fails here.
        if (wcscmp(pstrName, L"Response") == 0)
            item = objects_.response.get();
        else if (wcscmp(pstrName, L"Request") == 0)
            item = objects_.request.get();
        else if (wcscmp(pstrName, L"Server") == 0)
            item = objects_.server.get();
        else if (wcscmp(pstrName, L"Session") != 0 && wcscmp(pstrName, L"ParallelPort") != 0 &&
                 wcscmp(pstrName, L"SerialPort") != 0)
            return TYPE_E_ELEMENTNOTFOUND;
    }
    // Only the three module-wide names reach a lookup here. A page whose Response is still null
    // falls through every test and fails at the next check.
    if (!item) {
        if (wcscmp(pstrName, L"Session") == 0)
            item = Module().Session().get();
        else if (wcscmp(pstrName, L"ParallelPort") == 0)
            item = Module().ParallelPort().get();
        else if (wcscmp(pstrName, L"SerialPort") == 0)
            item = Module().SerialPort().get();
    }
    if (!item) return TYPE_E_ELEMENTNOTFOUND;
    // The query results are not checked: S_OK is returned even if ITypeInfo is not supported.
    if ((dwReturnMask & SCRIPTINFO_IUNKNOWN) && ppiunkItem)
        item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppiunkItem));
    if ((dwReturnMask & SCRIPTINFO_ITYPEINFO) && ppti)
        item->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(ppti));
    return S_OK;
}

HRESULT CQuillmarshScriptSite::PageMembersItemInfo(DWORD mask, IUnknown** unknown) {
    // Made on the first request, then kept; the destructor releases it.
    if (!pageMembers_) {
        pageMembers_ = PageMembers::Create();
        if (!pageMembers_) return E_OUTOFMEMORY;
    }
    // Each request fetches the six named objects again, so the members follow the current objects.
    // A name GetItemInfo cannot find sets its slot to null.
    for (int i = 0; i < 6; ++i) {
        ComPtr<IUnknown> object;
        GetItemInfo(kPageObjectNames[i], SCRIPTINFO_IUNKNOWN, object.put(), nullptr);
        pageMembers_->Set(i, object.get());
    }
    if ((mask & SCRIPTINFO_IUNKNOWN) && unknown) pageMembers_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown));
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::GetDocVersionString(BSTR*) { return E_NOTIMPL; }
STDMETHODIMP CQuillmarshScriptSite::OnScriptTerminate(const VARIANT*, const EXCEPINFO*) { return S_OK; }
STDMETHODIMP CQuillmarshScriptSite::OnStateChange(SCRIPTSTATE) { return S_OK; }
STDMETHODIMP CQuillmarshScriptSite::OnEnterScript() { return S_OK; }
STDMETHODIMP CQuillmarshScriptSite::OnLeaveScript() { return S_OK; }

// Only a time-out or Abort sets stopFlag_. End, Redirect and Transfer stop the page through
// pageStop_ and leave this at S_OK.
STDMETHODIMP CQuillmarshScriptSite::QueryContinue() { return stopFlag_ ? S_FALSE : S_OK; }

ComPtr<IQuillmarshResponse> CQuillmarshScriptSite::CurrentResponse() {
    ScopedLock lock(objectsLock_);
    // The copy carries its own reference, so the caller may use it after the lock is released.
    return objects_.response;
}

ComPtr<IQuillmarshServer> CQuillmarshScriptSite::CurrentServer() {
    ScopedLock lock(objectsLock_);
    return objects_.server;
}

}  // namespace engine
