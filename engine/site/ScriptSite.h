// The script site of one ASP page: the Active Scripting host that runs the page's translated
// script on a thread of its own, the sink of everything the page's Response and Server objects
// hand to the output, and the owner of the page's output file.
//
// The protocol object makes one site per ".asp" request, tells it the protocol's sink, the url
// and the output file, lets it translate the page (ParseScript), gives it the Request object
// and starts the run (ProcessASP). The run reports its data and result to urlmon when it ends.
//
// Stopping a page. Closing an engine from inside a call of its own running script is not safe,
// and not every platform's engine can be interrupted. So the page is stopped through its stop
// request (PageStop.h), which Response.End, Response.Redirect and Server.Transfer set for their
// own page, and the time-out watchdog and Abort set together with the stop flag (which also
// makes the page end with the time-out report and answers the engine's QueryContinue). An
// engine that honours InterruptScriptThread (probed once per engine class, EngineProbes.h) is
// interrupted by End, Redirect and Transfer at once. With one that does not, a script that
// could catch the failure of a call (its text shows a catch, or code or names it could make at
// run time) leaves the run on the spot at its first call into the engine's objects after the
// stop (ScriptFault.h): the call never returns to the script, so not even the script's own
// error handling runs on. Any other script gets that call's failure and ends through its
// engine's own error road; should it catch the failure after all, its next call leaves.
//
// A page that has ended gets its answer first; its engines are closed after that, on the
// script thread, with every call of what runs at their close (a class's terminator) refused;
// a close that calls again after a refused call is left there, and one that runs on for more
// than a second is ended by force.
#pragma once

#include <windows.h>
#include <activscp.h>
#include <urlmon.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "PageOutput.h"
#include "PageStop.h"
#include "PageTranslator.h"
#include "PageWatchdogs.h"
#include "ComBase.h"

namespace engine {

// The result of a page ended by its time-out, delivered with the time-out report: its client
// tells such a page from one that ran to its end by the error code of the request's result.
constexpr HRESULT kPageTimedOut = HRESULT_FROM_WIN32(ERROR_TIMEOUT);

class EngineSiteLink;
class PageMembers;

class CQuillmarshScriptSite : public ComBase,
                              public DispatchImpl<IQuillmarshScriptSite>,
                              public DispatchImpl<IQuillmarshProtocolSink>,
                              public SupportErrorInfoImpl<IQuillmarshScriptSite>,
                              public IActiveScriptSite,
                              public IActiveScriptSiteInterruptPoll {
public:
    CQuillmarshScriptSite();
    ~CQuillmarshScriptSite() override;

    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    HRESULT FinalConstruct() override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // IQuillmarshScriptSite: what the protocol object tells and asks the page's site.
    STDMETHODIMP get_ScriptResult(ULONG* pVal) override;
    STDMETHODIMP put_ScriptResult(ULONG newVal) override;
    STDMETHODIMP get_ContentType(BSTR* pVal) override;
    STDMETHODIMP get_FileCompleted(long* pVal) override;
    STDMETHODIMP put_FileCompleted(long newVal) override;
    STDMETHODIMP AddRequestObject(IDispatch* pRequest) override;
    STDMETHODIMP put_ScriptTimeOut(int newVal) override;
    STDMETHODIMP put_RootUrl(BSTR newVal) override;
    STDMETHODIMP put_RequestUrl(BSTR newVal) override;
    STDMETHODIMP ParseScript(BSTR bUrlFile, BSTR bScriptFile) override;
    STDMETHODIMP ProcessASP() override;
    STDMETHODIMP Abort() override;
    STDMETHODIMP Terminate() override;
    STDMETHODIMP put_ProtocolSink(IDispatch* newVal) override;
    STDMETHODIMP get_ProtocolAdress(ULONG* pVal) override;
    STDMETHODIMP put_ProtocolAdress(ULONG newVal) override;
    STDMETHODIMP get_Expires(VARIANT* pVal) override;
    STDMETHODIMP get_ExpiresAbsolute(VARIANT* pVal) override;
    STDMETHODIMP get_CacheFilename(BSTR* pVal) override;
    STDMETHODIMP put_CacheFilename(BSTR newVal) override;

    // IQuillmarshProtocolSink: what the page's Response and Server objects hand to the page.
    STDMETHODIMP OnServerTransfer(BSTR bstrLogicalPath) override;
    STDMETHODIMP OnServerExecute(BSTR bstrLogicalPath) override;
    STDMETHODIMP OnResponseRedirect(BSTR bstrLogicalPath) override;
    STDMETHODIMP OnResponseEnd() override;
    STDMETHODIMP OnServerScriptTimeOut(long iSeconds) override;
    STDMETHODIMP OnResponseWrite(VARIANT val) override;
    STDMETHODIMP OnResponseBuffer(long val) override;
    STDMETHODIMP OnResponseClear() override;
    STDMETHODIMP OnResponseFlush() override;
    STDMETHODIMP OnResponseContentType(BSTR bstrContentType) override;
    STDMETHODIMP OnResponseExpires(VARIANT iMinutes) override;
    STDMETHODIMP OnResponseExpiresAbsolute(VARIANT dDate) override;
    STDMETHODIMP OnResponseAddHeader(BSTR bstrHeaderName, BSTR bstrHeaderValue) override;
    STDMETHODIMP OnResponseWriteBlock(int iIdx) override;

    // IActiveScriptSite
    STDMETHODIMP GetLCID(LCID* plcid) override;
    STDMETHODIMP GetItemInfo(LPCOLESTR pstrName, DWORD dwReturnMask, IUnknown** ppiunkItem,
                             ITypeInfo** ppti) override;
    STDMETHODIMP GetDocVersionString(BSTR* pbstrVersion) override;
    STDMETHODIMP OnScriptTerminate(const VARIANT* pvarResult, const EXCEPINFO* pexcepinfo) override;
    STDMETHODIMP OnStateChange(SCRIPTSTATE ssScriptState) override;
    STDMETHODIMP OnScriptError(IActiveScriptError* pscripterror) override;
    STDMETHODIMP OnEnterScript() override;
    STDMETHODIMP OnLeaveScript() override;

    // IActiveScriptSiteInterruptPoll: S_FALSE once the page must stop.
    STDMETHODIMP QueryContinue() override;

    // The protocol's client asked for a file: it is told the output's name with the page's
    // data (CPageOutput::NameWithData).
    void NameOutputWithData() { output_.NameWithData(); }
    // Whether the client was told the output's name.
    bool OutputNamed() const { return output_.Named(); }
    // Whether the client was told the output's name or is told it with the page's data: once
    // the page's output is complete, only the client of an aborted page is not told.
    bool OutputNamedWithItsData() const { return output_.Named() || output_.NamedWithData(); }

private:
    // Which way a page's script stopped before its run ended.
    enum class PageEnd { kNone, kEnd, kRedirect, kTransfer };

    // The page's own objects, as the script thread made them; read by other threads (the
    // watchdog, a forced end) under objectsLock_.
    struct PageObjects {
        ComPtr<IQuillmarshResponse> response;
        ComPtr<IQuillmarshRequest> request;
        ComPtr<IQuillmarshServer> server;
    };

    // Script thread (ScriptSiteRun.cpp).
    static DWORD WINAPI ScriptThreadProc(void* param);
    // The page's run is over: its watchdogs have nothing left to watch.
    void EndPageRun();
    DWORD RunScriptThread();
    // Runs the page (and the pages it transfers to) up to its answer to urlmon.
    void RunPages();
    HRESULT MakePageObjects(const std::string& pageFolder);
    // Runs the translated script in Script() with a new engine; the engine's result or, after
    // a failure to make or prepare the engine, that failure. `engineFailed` tells which.
    HRESULT RunScript(bool* engineFailed, bool* languageUnknown);
    void NormalEnd();
    void ErrorEnd(HRESULT code);
    // The end of a page whose run a fault broke off (ScriptFault.h).
    void FaultEnd(DWORD code);
    // The run was broken off: the site forgets its engine and the thread's stop binding.
    void ForgetBrokenRun();
    // The engines of a run that a fault broke off are given up (ScriptFault.h, EngineSiteLink.h).
    void AbandonEngines();
    // The engines of a fault's run or of a thread ended by force (AbandonEngines) and those
    // kept to be closed (AbandonEndedEngines) are given up.
    void AbandonEndedEngines();
    // The innermost running engine's page has ended: its link is cut, and the engine is kept
    // to be closed after the page's answer (`left`: its run was left inside a call).
    void KeepEngineToClose(bool left);
    // The engines of a run that was left at a call after its end are kept to be closed.
    void KeepLeftEnginesToClose();
    // Closes and lets go of the engines kept to be closed, within ClosingLimitMs().
    void CloseEndedEngines();
    // The link of the innermost engine is cut and let go: its run is over.
    void DropEngineLink();
    // The page's own script ended it (End, Redirect, Transfer): no statement of it may run
    // past the engine's next chance to stop it.
    void EndOwnScript();
    void RedirectEnd();
    void ReleasePageObjects();
    void ReportEndToUrlmon();
    std::string ResolveRedirectUrl(const std::string& target) const;
    // The item that carries the page's objects as its members, for engines that cannot call
    // named items with arguments (PageMembers.h).
    HRESULT PageMembersItemInfo(DWORD mask, IUnknown** unknown);
    ComPtr<IQuillmarshResponse> CurrentResponse();
    ComPtr<IQuillmarshServer> CurrentServer();

    // Time-out watchdog, Abort and forced ends (ScriptSiteWatchdog.cpp).
    static DWORD WINAPI WatchdogThreadProc(void* param);
    void RunWatchdog(DWORD ownId);
    void RequestStop();
    // The bound of CloseEndedEngines.
    static DWORD WINAPI ClosingWatchProc(void* param);
    // Ends the script thread while it closes the engines of pages that ended, and gives them
    // up; nothing of the page's end is done again. True when the thread no longer closes them.
    bool ForceEndClosing(HANDLE giveUp, DWORD semaphoreWaitMs);
    // Ends the script thread by force at a moment it runs its script engine's own code
    // (ForcedEnd.h), or where it stands once it was not found there for kForcedEndSearchMs;
    // each look is made while holding the log semaphore, waited for at most `semaphoreWaitMs`,
    // until `giveUp` (may be null) is signalled; `whileClosing`: only while it closes the
    // engines of pages that ended (each look under closingLock_). kTerminated, kEndedByItself
    // (also: its close is over), or kGaveUp with the thread still running.
    enum class Termination { kTerminated, kEndedByItself, kGaveUp };
    Termination TerminateScriptThread(HANDLE giveUp, DWORD semaphoreWaitMs, bool whileClosing);
    // Ends a script thread that did not stop by itself: forced termination, the time-out
    // report, the objects released and the result handed to urlmon. The termination waits
    // for the log semaphore, at most `semaphoreWaitMs` and until `giveUp` (may be null) is
    // signalled; false when it gave up and the thread still runs.
    bool ForceEndScriptThread(bool timeOutReport, HANDLE giveUp, DWORD semaphoreWaitMs);

    // Output (ScriptSiteOutput.cpp): closes the page's output and reports its last data,
    // unless the request was aborted.
    void FinishOutput();

    // Error page (ScriptSiteErrorPage.cpp).
    void WriteErrorPage(IActiveScriptError* error);
    void WriteText(IQuillmarshResponse* response, const std::string& text);

    bool Stopping() const { return stopFlag_ != 0; }

    // The source context the page's script is parsed with: the engine hands it back with the
    // position of an error in that script.
    static const DWORD kScriptSourceContext = 1;

    // The urlmon sink of the request: the protocol object outlives the page's run.
    IInternetProtocolSink* protocolSink_ = nullptr;
    IActiveScript* engine_ = nullptr;
    bool engineInterruptible_ = false;  // engine_ honours InterruptScriptThread
    SCRIPTTHREADID engineThreadId_ = 0;
    // The engines on the script thread, innermost last, each with the link it holds instead of
    // the site; the engine's reference is its run's.
    struct RunningEngine {
        IActiveScript* engine;
        EngineSiteLink* link;
    };
    std::vector<RunningEngine> engineLinks_;
    // Engines of pages that ended, to be closed after the answer (CloseEndedEngines), with the
    // reference of their run; their links are cut.
    struct EndedEngine {
        IActiveScript* engine;
        EngineSiteLink* link;
        bool left;
    };
    std::vector<EndedEngine> endedEngines_;
    // How long the engines of a page that ended may take to close (a second).
    static DWORD ClosingLimitMs();
    CriticalSection closingLock_;  // the thread's end of closing against its end by force
    PageStopFlag closingStop_;     // what the engines' calls see while they close
    volatile LONG closing_ = 0;    // the thread closes endedEngines_
    volatile LONG stopFlag_ = 0;     // time-out or Abort: the answer of QueryContinue
    PageStopFlag pageStop_;           // what the engine's objects see on the script thread
    PageEnd pageEnd_ = PageEnd::kNone;
    volatile LONG scriptResult_ = 0;  // a script error's code, or kPageTimedOut once the time-out report is written
    ScopedBstr contentType_;
    std::string requestUrl_;
    std::string currentPageUrl_;     // the page whose script runs now (Transfer, Execute)
    CPageOutput output_;
    volatile LONG redirected_ = 0;
    LCID lcid_;
    PageTranslator translator_;
    CriticalSection objectsLock_;
    PageObjects objects_;
    PageMembers* pageMembers_ = nullptr;  // made on the engine's first request for it
    std::string transferTarget_;
    std::string redirectUrl_;
    CPageWatchdogs watchdogs_;
    CPageWatchdogs closingWatch_;  // the bound of CloseEndedEngines, whatever the client does
    ScopedHandle scriptThread_;
    DWORD scriptThreadId_ = 0;
    volatile LONG scriptTimeOut_ = 90;
    ScopedVariant expires_;
    ScopedVariant expiresAbsolute_;
    unsigned protocolAddress_ = 0;  // the protocol object's identity in log lines
    PROTOCOLDATA switchData_ = {};
    int executeDepth_ = 0;
    int transfers_ = 0;  // Server.Transfer calls carried out in this request
    volatile LONG aborted_ = 0;    // Abort came: urlmon is told nothing more
    volatile LONG forcedEnd_ = 0;  // the script thread was ended from outside
    volatile LONG pageOver_ = 0;   // the script has run: its thread only finishes and leaves
};

// How many engines were left inside a call after their page's end since the process started.
long LeftEngineCount();

// Test hook: how long a page told to stop may run on before its script thread is ended by
// force (0 restores the usual 100 seconds).
void SetPageStopWaitForTest(DWORD ms);
// Test hook: how long the engines of a page that ended may take to close before the close is
// ended by force (0 restores the usual second).
void SetClosingLimitForTest(DWORD ms);

}  // namespace engine
