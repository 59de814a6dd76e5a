// The run of a page on its script thread: the page's objects, the script engine, Transfer,
// Execute, Redirect and the end of the page.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "AnsiText.h"
#include "DebugLog.h"
#include "EngineProbes.h"
#include "EngineSiteLink.h"
#include "EngineGlobals.h"
#include "EngineStrings.h"
#include "ForcedEnd.h"
#include "PageMembers.h"
#include "ParallelPort.h"
#include "Response.h"
#include "ScriptCatch.h"
#include "ScriptFault.h"
#include "ScriptSite.h"
#include "SerialPort.h"
#include "Server.h"
#include "ServerModule.h"
#include "Session.h"
#include "ThreadExitCodes.h"
#include "UrlMap.h"
#include "HResult.h"

namespace engine {

namespace {

// The process-wide script objects (the Session and the ports), made for the module by the
// first page that needs them.
template <class Class, class Itf>
HRESULT MakeSharedObject(Itf** out) {
    Class* object = nullptr;
    QM_RETURN_IF_FAILED(CreateComObject(&object));
    ComPtr<Class> owned = ComPtr<Class>::adopt(object);
    return owned->QueryInterface(__uuidof(Itf), reinterpret_cast<void**>(out));
}

template <class Class, class Itf>
HRESULT MakeObject(ComPtr<Itf>& out) {
    Class* object = nullptr;
    QM_RETURN_IF_FAILED(CreateComObject(&object));
    ComPtr<Class> owned = ComPtr<Class>::adopt(object);
    return owned->QueryInterface(__uuidof(Itf), out.put_void());
}

// The url of the page's folder: everything up to its last "/" before any query.
std::string PageFolderOf(const std::string& url) {
    std::string path = url.substr(0, url.find('?'));
    char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {};
    _splitpath(path.c_str(), drive, dir, nullptr, nullptr);
    return std::string(drive) + dir;
}

std::wstring Widen(const CharBuffer& text) { return ToWide(text.data(), text.length()); }

// Objects a page keeps in the Session outlive the page's thread. Some COM runtimes unload the
// libraries of the multithreaded apartment when its last thread leaves it, which would leave
// such objects without their code; the apartment is therefore kept for the life of the process
// where the system offers that.
void KeepMultithreadedApartment() {
    static volatile LONG done = 0;
    if (::InterlockedExchange(&done, 1)) return;
    typedef HRESULT(WINAPI * IncrementMtaUsage)(void**);
    HMODULE ole = ::GetModuleHandleA("ole32.dll");
    auto increment = ole ? reinterpret_cast<IncrementMtaUsage>(::GetProcAddress(ole, "CoIncrementMTAUsage")) : nullptr;
    void* cookie = nullptr;
    if (increment) increment(&cookie);
}

HRESULT EngineClassOf(const char* language, CLSID* clsid) {
    if (Module().FindEngineClass(language, clsid)) return S_OK;
    QM_RETURN_IF_FAILED(::CLSIDFromProgID(ToWide(language).c_str(), clsid));
    Module().RememberEngineClass(language, *clsid);
    return S_OK;
}

// A new script engine of the class. Made through the system, an engine costs a registry
// lookup of its class every time (under wine about 0.6 ms, as long as a small page's script
// runs); the class factory is asked once and kept by the module.
HRESULT CreateScriptEngine(const CLSID& clsid, ComPtr<IActiveScript>& engine) {
    ComPtr<IClassFactory> factory = Module().EngineFactory(clsid);
    if (!factory) {
        QM_RETURN_IF_FAILED(::CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, factory.put_void()));
        Module().RememberEngineFactory(clsid, factory.get());
    }
    return factory->CreateInstance(nullptr, __uuidof(IActiveScript), engine.put_void());
}

// How many pages one request may run through Server.Execute and Server.Transfer together: a
// page that executes or transfers to itself would otherwise run until the stack or the time
// runs out.
const int kMaxPageNesting = 16;

HRESULT RaiseNestingTooDeep() {
    return RaiseError(kPageNestingTooDeep, IID_IQuillmarshServer, L"Fennoway2.Server.1", LoadEngineString(IDS_NESTING_TOO_DEEP));
}

// A Transfer that goes nowhere fails in the page's script as the Server object's error, named
// by its target as the page wrote it (never the file it would map to) and its reason.
HRESULT RaiseTransferGoesNowhere(HRESULT code, UINT text, const std::string& target) {
    char description[1024];
    _snprintf(description, sizeof description - 1, LoadEngineString(text), target.c_str());
    description[sizeof description - 1] = '\0';
    return RaiseError(code, IID_IQuillmarshServer, L"Fennoway2.Server.1", description);
}

// What the item carrying the page's objects needs of a script: a script of a case-sensitive
// language (every one but VBScript) has its global object found through it, since such an
// engine (JScript) makes that item the script's global `this`.
PageMembers::ScriptGlobal ScriptGlobalOf(IActiveScript* engine, const char* language) {
    PageMembers::ScriptGlobal script;
    script.caseSensitive = _stricmp(language, "VBScript") != 0 && _stricmp(language, "VBS") != 0;
    ComPtr<IDispatch> dispatch;
    if (script.caseSensitive && SUCCEEDED(engine->GetScriptDispatch(nullptr, dispatch.put())))
        dispatch.query(script.global.put());
    return script;
}

// Engines left inside a call after their page's end since the process started: what such an
// engine keeps (under wine, a JScript engine's stack) may stay in the process for good.
volatile LONG g_leftEngines = 0;

// A page whose engine cannot be interrupted leaves its run through here at its first call
// after its end.
void LeaveStoppedRun() { LeaveGuardedRun(kStoppedPageLeft); }

}  // namespace

long LeftEngineCount() { return g_leftEngines; }

DWORD WINAPI CQuillmarshScriptSite::ScriptThreadProc(void* param) {
    return static_cast<CQuillmarshScriptSite*>(param)->RunScriptThread();
}

void CQuillmarshScriptSite::EndPageRun() {
    ::InterlockedExchange(&pageOver_, 1);
    // Ended now, a watchdog leaves while urlmon takes the result, instead of being waited
    // for when the site goes.
    watchdogs_.StopAll(protocolAddress_);
}

HRESULT CQuillmarshScriptSite::MakePageObjects(const std::string& pageFolder) {
    PageObjects made;
    QM_RETURN_IF_FAILED((MakeObject<CResponse, IQuillmarshResponse>(made.response)));
    QM_RETURN_IF_FAILED(Module().EnsureSession(&MakeSharedObject<CSession, IQuillmarshSession>));
    QM_RETURN_IF_FAILED((MakeObject<CServer, IQuillmarshServer>(made.server)));
    ScopedBstr folder(ToWide(pageFolder.c_str()).c_str());
    QM_RETURN_IF_FAILED(made.server->_Init(folder.get(), static_cast<IQuillmarshProtocolSink*>(this)));
    QM_RETURN_IF_FAILED(Module().EnsureParallelPort(&MakeSharedObject<CParallelPort, IQuillmarshParallelPort>));
    QM_RETURN_IF_FAILED(Module().EnsureSerialPort(&MakeSharedObject<CSerialPort, IQuillmarshSerialPort>));
    ComPtr<IQuillmarshServer> server = made.server;
    {
        ScopedLock lock(objectsLock_);
        objects_.response = made.response;
        objects_.server = made.server;
    }
    // The Server object hands the seconds on to OnServerScriptTimeOut, which starts the watchdog.
    return server->put_ScriptTimeOut(scriptTimeOut_);
}

DWORD CQuillmarshScriptSite::RunScriptThread() {
    MyFile("0x%X: Starting thread proc.\r\n", protocolAddress_);
    SetLanguageLocale();
    ScopedCoInit com(COINIT_MULTITHREADED);
    KeepMultithreadedApartment();
    RunPages();
    // The client has its answer: only now do the engines of pages that ended close, which runs
    // what their scripts left to run at their close (a class's terminator), within a bound.
    CloseEndedEngines();
    return kScriptThreadEnded;
}

void CQuillmarshScriptSite::RunPages() {
    const HRESULT made = MakePageObjects(PageFolderOf(requestUrl_));
    if (FAILED(made)) {
        ErrorEnd(made);
        return;
    }

    for (;;) {
        ComPtr<IQuillmarshResponse> response = CurrentResponse();
        response->_Init(static_cast<IQuillmarshScriptSite*>(this), static_cast<long>(lcid_));

        // A fault inside the engine (or inside an object the script calls) ends the page here.
        struct GuardedRun {
            CQuillmarshScriptSite* site;
            bool engineFailed;
            HRESULT result;
        } run = {this, false, S_OK};
        DWORD fault = 0;
        if (!RunGuardedAgainstFaults(
                [](void* p) {
                    // No C++ exception may leave the guarded call: the guard's frame would
                    // stay registered with the system after its call had gone.
                    GuardedRun* r = static_cast<GuardedRun*>(p);
                    try {
                        r->result = r->site->RunScript(&r->engineFailed, nullptr);
                    } catch (...) {
                        r->result = E_OUTOFMEMORY;
                        r->engineFailed = true;
                    }
                },
                &run, &fault)) {
            if (fault != kStoppedPageLeft) {
                FaultEnd(fault);
                return;
            }
            // The page was left at a call after its end, at a call into the engine's objects
            // rather than anywhere a fault may strike: the page ends the way it was told to, and
            // its engines are closed and let go on this thread after that.
            MyFile("0x%X: Script left after its end (%ld left engines in the process).\r\n", protocolAddress_,
                   static_cast<long>(::InterlockedIncrement(&g_leftEngines)));
            KeepLeftEnginesToClose();
        } else if (run.engineFailed) {
            ErrorEnd(run.result);
            return;
        }
        if (Stopping()) break;

        if (pageEnd_ == PageEnd::kTransfer) {
            const std::string target = transferTarget_;
            transferTarget_.clear();
            pageEnd_ = PageEnd::kNone;
            pageStop_.Reset();
            // A time-out or Abort that came after the check above still stops the next page.
            if (Stopping()) pageStop_.Set();
            if (translator_.TranslatePage(target.c_str(), 0) == kPageOk) {
                ::InterlockedExchange(&scriptResult_, 0);
                if (translator_.LcidGiven()) lcid_ = translator_.Lcid();
                currentPageUrl_ = target;
                continue;  // the next page writes on after what this one wrote
            }
            WriteText(response.get(), translator_.Script().data());
            MyFile("0x%X: Script (transfer) cannot be parsed.\r\n", protocolAddress_);
            break;
        }
        if (pageEnd_ == PageEnd::kRedirect) {
            if (Module().CountRedirect(protocolSink_)) {
                RedirectEnd();
                return;
            }
            // One redirect too many: the page ends with the report instead.
            redirectUrl_.clear();
            MyFile("0x%X: Too many redirects.\r\n", protocolAddress_);
            WriteText(response.get(), LoadEngineString(IDS_TOO_MANY_REDIRECTS));
            ::InterlockedExchange(&scriptResult_, static_cast<LONG>(E_FAIL));
            break;
        }
        break;
    }
    NormalEnd();
}

HRESULT CQuillmarshScriptSite::RunScript(bool* engineFailed, bool* languageUnknown) {
    *engineFailed = false;
    if (languageUnknown) *languageUnknown = false;
    ComPtr<IQuillmarshResponse> response = CurrentResponse();
    const char* language = translator_.Language();

    CLSID clsid;
    if (FAILED(EngineClassOf(language, &clsid))) {
        translator_.ReportPageError(response.get(), kPageUnknownLanguage, language);
        if (languageUnknown) *languageUnknown = true;
        return S_OK;
    }
    ComPtr<IActiveScript> engine;
    HRESULT hr = CreateScriptEngine(clsid, engine);
    if (FAILED(hr)) {
        translator_.ReportPageError(response.get(), kPageEngineNotLoaded, language);
        *engineFailed = true;
        return hr;
    }
    // A run left after its end drops this frame: it holds no object beyond the engine.
    response.reset();

    NoteScriptEngine(engine.get());
    NoteScriptEngineCode(engine.get());
    const bool interruptible = EngineHonoursInterrupt(clsid);
    EngineSiteLink* link = EngineSiteLink::Create(static_cast<IActiveScriptSite*>(this));
    if (!link) {
        *engineFailed = true;
        return E_OUTOFMEMORY;
    }
    engineLinks_.push_back(RunningEngine{engine.get(), link});
    const bool outer = executeDepth_ == 0;
    engine_ = engine.get();
    engineInterruptible_ = interruptible;
    engine->GetCurrentScriptThreadID(&engineThreadId_);
    HRESULT result = S_OK;
    bool parsed = false;
    bool itemsTakeArguments = true;
    do {
        hr = engine->SetScriptSite(static_cast<IActiveScriptSite*>(link));
        if (FAILED(hr)) break;
        ComPtr<IActiveScriptParse32> parse;
        hr = engine->QueryInterface(__uuidof(IActiveScriptParse32), parse.put_void());
        if (FAILED(hr)) break;
        hr = parse->InitNew();
        if (FAILED(hr)) break;
        const std::wstring script = Widen(translator_.Script());
        EXCEPINFO excep = {};
        const HRESULT parsedHr = parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, kScriptSourceContext, 0,
                                                        SCRIPTTEXT_ISVISIBLE | SCRIPTTEXT_ISPERSISTENT, nullptr,
                                                        &excep);
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
        if (FAILED(parsedHr)) {
            // The engine has shown the error through OnScriptError already.
            MyFile("0x%X: Script not executed, syntax error detected.\r\n", protocolAddress_);
            result = parsedHr;
            parsed = false;
            hr = S_OK;
            break;
        }
        itemsTakeArguments = NamedItemsTakeArguments(clsid);
        for (int i = 0; i < 6 && SUCCEEDED(hr); ++i)
            if (itemsTakeArguments || !kPageObjectTakesArguments[i])
                hr = engine->AddNamedItem(kPageObjectNames[i], SCRIPTITEM_ISVISIBLE);
        if (SUCCEEDED(hr) && !itemsTakeArguments) hr = engine->AddNamedItem(kPageMembersItem, SCRIPTITEM_GLOBALMEMBERS);
        if (FAILED(hr)) break;
        parsed = true;
    } while (false);

    if (FAILED(hr)) {
        // The engine could not be prepared: the page ends with the unexpected error.
        engine->Close();
        engine_ = nullptr;
        engineThreadId_ = 0;
        DropEngineLink();
        *engineFailed = true;
        return hr;
    }

    const PageStopFlag::LeaveRule callerRule = pageStop_.GetLeaveRule();
    if (parsed) {
        MyFile("0x%X: Executing script...\r\n", protocolAddress_);
        const DWORD started = ::GetTickCount();
        SCRIPTSTATE state = SCRIPTSTATE_UNINITIALIZED;
        engine->GetScriptState(&state);
        if (state == SCRIPTSTATE_INITIALIZED) {
            // Calls the script makes into the engine's objects see this page's stop request.
            // An engine that cannot be interrupted stops at a call after the end: a script that
            // could catch the call's failure leaves the run at its first, any other fails it
            // through its engine's own error road and leaves at its next if it caught it after
            // all.
            ScopedPageStopBinding binding(&pageStop_);
            PageStopFlag::LeaveRule rule;
            if (!interruptible) {
                rule.leave = &LeaveStoppedRun;
                rule.atFirstCall = ScriptMayCatchErrors(language, translator_.Script());
            }
            pageStop_.SetLeaveRule(rule);
            PageMembers::ScriptGlobal callerGlobal;
            const bool members = !itemsTakeArguments && SUCCEEDED(PageMembersItemInfo(0, nullptr));
            if (members) callerGlobal = pageMembers_->SetScriptGlobal(ScriptGlobalOf(engine.get(), language));
            result = engine->SetScriptState(SCRIPTSTATE_CONNECTED);
            if (members) pageMembers_->SetScriptGlobal(std::move(callerGlobal));
        }
        if (outer)
            MyFile("0x%X: ...script execution completed (%dms)\r\n", protocolAddress_,
                   static_cast<int>(::GetTickCount() - started));
        else
            MyFile("0x%X: ...script execution completed\r\n", protocolAddress_);
    }
    pageStop_.SetLeaveRule(callerRule);
    engine_ = nullptr;
    engineThreadId_ = 0;

    if (pageStop_.IsSet()) {
        // The page has ended: nothing its engine runs as it closes may reach the page, and the
        // client does not wait for that close.
        engine.detach();
        KeepEngineToClose(false);
        return result;
    }
    {
        // A page that ends while its engine closes (its time-out passes in a class's terminator)
        // has every later call refused, and one made again after a refused call leaves the close,
        // the engine given up, as at the close of a page that ended (CloseEndedEngines).
        ScopedPageStopBinding binding(&pageStop_);
        PageStopFlag::LeaveRule rule;
        rule.leave = &LeaveStoppedRun;
        pageStop_.SetLeaveRule(rule);
        DWORD fault = 0;
        const bool closed = RunGuardedAgainstFaults(
            [](void* p) {
                IActiveScript* e = static_cast<IActiveScript*>(p);
                e->SetScriptState(SCRIPTSTATE_DISCONNECTED);
                e->Close();
            },
            engine.get(), &fault);
        pageStop_.SetLeaveRule(callerRule);
        // A fault inside the close ends the page as a fault in its run does.
        if (!closed && fault != kStoppedPageLeft) LeaveGuardedRun(fault);
        if (!closed) {
            MyFile("0x%X: Script engine given up at its close (0x%X).\r\n", protocolAddress_,
                   static_cast<unsigned>(fault));
            engine.detach();
            engine_ = nullptr;
            engineThreadId_ = 0;
            DropEngineLink();
            return result;
        }
    }
    IActiveScript* raw = engine.detach();
    const ULONG left = raw->Release();
    if (left && outer) MyFile("0x%X: ActiveScript refs left: %d\r\n", protocolAddress_, static_cast<int>(left));
    DropEngineLink();
    return result;
}

void CQuillmarshScriptSite::DropEngineLink() {
    EngineSiteLink* link = engineLinks_.back().link;
    engineLinks_.pop_back();
    link->Cut();
    link->Release();
}

void CQuillmarshScriptSite::KeepEngineToClose(bool left) {
    const RunningEngine running = engineLinks_.back();
    engineLinks_.pop_back();
    running.link->Cut();
    endedEngines_.push_back(EndedEngine{running.engine, running.link, left});
}

void CQuillmarshScriptSite::ForgetBrokenRun() {
    engine_ = nullptr;
    engineThreadId_ = 0;
    executeDepth_ = 0;
    ResetPageStopBinding();
    pageStop_.SetLeaveRule(PageStopFlag::LeaveRule());
}

void CQuillmarshScriptSite::AbandonEngines() {
    // The engines are left where they stood, never called or released again; what they hold
    // of this site is cut, and what they hold of the page's objects is detached from this
    // site by the page's end.
    ForgetBrokenRun();
    while (!engineLinks_.empty()) DropEngineLink();
}

void CQuillmarshScriptSite::AbandonEndedEngines() {
    for (const EndedEngine& ended : endedEngines_) ended.link->Release();
    endedEngines_.clear();
}

void CQuillmarshScriptSite::KeepLeftEnginesToClose() {
    ForgetBrokenRun();
    while (!engineLinks_.empty()) KeepEngineToClose(true);
}

void CQuillmarshScriptSite::CloseEndedEngines() {
    if (endedEngines_.empty()) return;
    {
        ScopedLock lock(closingLock_);
        ::InterlockedExchange(&closing_, 1);
    }
    // A close that runs on (a terminator in a loop) is ended by force as a pure script loop is.
    // Its bound is a watch of its own, which neither Terminate nor Abort disarms.
    closingWatch_.Restart(protocolAddress_, true, ClosingLimitMs(), &ClosingWatchProc, this);
    {
        // Every call of what runs at the close into the engine's objects is refused, and one made
        // again after a refused call (a terminator that loops under On Error Resume Next) leaves
        // the close at once, the engine given up, rather than run on until its end by force.
        closingStop_.Set();
        ScopedPageStopBinding binding(&closingStop_);
        // Each engine belongs to this thread. One that was left inside its call of one of the
        // engine's objects is closed as it stands; closed, an engine lets go of its script, its
        // named items and its site, as after a run to the end. The reference each entry holds is
        // its run's; what the left calls themselves held stays behind.
        while (!endedEngines_.empty()) {
            EndedEngine ended = endedEngines_.front();
            PageStopFlag::LeaveRule rule;
            rule.leave = &LeaveStoppedRun;
            closingStop_.SetLeaveRule(rule);
            DWORD fault = 0;
            if (RunGuardedAgainstFaults(
                    [](void* p) {
                        const EndedEngine* e = static_cast<const EndedEngine*>(p);
                        if (!e->left) e->engine->SetScriptState(SCRIPTSTATE_DISCONNECTED);
                        e->engine->Close();
                    },
                    &ended, &fault)) {
                const ULONG left = ended.engine->Release();
                if (left) MyFile("0x%X: ActiveScript refs left: %d\r\n", protocolAddress_, static_cast<int>(left));
            } else {
                MyFile("0x%X: Script engine given up at its close (0x%X).\r\n", protocolAddress_,
                       static_cast<unsigned>(fault));
            }
            endedEngines_.erase(endedEngines_.begin());
            ended.link->Release();
        }
        closingStop_.SetLeaveRule(PageStopFlag::LeaveRule());
    }
    {
        ScopedLock lock(closingLock_);
        ::InterlockedExchange(&closing_, 0);
    }
    closingWatch_.StopAll(protocolAddress_);
}

void CQuillmarshScriptSite::EndOwnScript() {
    pageStop_.Set();
    // Where the engine honours it, the script stops before its next statement.
    if (engine_ && engineInterruptible_) engine_->InterruptScriptThread(SCRIPTTHREADID_CURRENT, nullptr, 0);
}

void CQuillmarshScriptSite::NormalEnd() {
    EndPageRun();
    Module().ForgetRedirects(protocolSink_);
    ComPtr<IQuillmarshResponse> response = CurrentResponse();
    if (Stopping() && !aborted_ && response) {
        translator_.ReportPageError(response.get(), kPageScriptTimedOut, nullptr);
        ::InterlockedExchange(&scriptResult_, static_cast<LONG>(kPageTimedOut));
    }
    if (response) {
        ScopedBstr type;
        if (SUCCEEDED(response->get_ContentType(type.put()))) contentType_ = std::move(type);
    }
    response.reset();
    // Cut before the last data goes out: urlmon may hand the page's end to its client at once,
    // whose next page could call a Response or Server kept from this one.
    ReleasePageObjects();
    output_.Complete();
    FinishOutput();
    ReportEndToUrlmon();
    MyFile("0x%X: Exiting parsing thread (ok).\r\n", protocolAddress_);
}

void CQuillmarshScriptSite::ErrorEnd(HRESULT code) {
    EndPageRun();
    Module().ForgetRedirects(protocolSink_);
    ::InterlockedExchange(&scriptResult_, E_FAIL);
    MyFile("0x%X: Unexpected error in ThreadProc.\r\n", protocolAddress_);
    char text[1200];
    if (code == E_OUTOFMEMORY) {
        MyFile("0x%X: Out of memory; the process holds %ld left engines.\r\n", protocolAddress_, LeftEngineCount());
        _snprintf(text, sizeof text - 1, "%s", LoadEngineString(IDS_OUT_OF_MEMORY_RESTART));
    } else {
        _snprintf(text, sizeof text - 1, "%s 0x%X.", LoadEngineString(IDS_UNEXPECTED_SCRIPT_ERROR),
                  static_cast<unsigned>(code));
    }
    text[sizeof text - 1] = '\0';
    ScopedVariant value;
    value.vt = VT_BSTR;
    value.bstrVal = AnsiToBstr(text);
    if (value.bstrVal) OnResponseWrite(value);
    ReleasePageObjects();
    output_.Complete();
    FinishOutput();
    ::InterlockedExchange(&scriptResult_, static_cast<LONG>(INET_E_REDIRECT_FAILED));
    ReportEndToUrlmon();
    MyFile("0x%X: Exiting parsing thread (ok).\r\n", protocolAddress_);
}

void CQuillmarshScriptSite::FaultEnd(DWORD code) {
    MyFile("0x%X: Exception handled in ThreadProc!\r\n", protocolAddress_);
    AbandonEngines();
    ErrorEnd(static_cast<HRESULT>(code));
}

std::string CQuillmarshScriptSite::ResolveRedirectUrl(const std::string& target) const {
    auto canonical = [](const std::wstring& url) {
        return CanonicalUrl(url, static_cast<DWORD>(url.size() + 1 + 1023));
    };
    std::wstring url = canonical(ToWide(target.c_str()));
    if (url.find(L':') == std::wstring::npos) {
        // Relative: from the page's folder, or from the site root for a path with a leading slash.
        std::string base = PageFolderOf(requestUrl_);
        if (!url.empty() && (url[0] == L'/' || url[0] == L'\\')) {
            const size_t slash = base.find('/', 7);
            if (slash != std::string::npos) base.resize(slash);
        }
        url = canonical(ToWide(base.c_str()) + url);
    }
    return ToAnsi(url.c_str());
}

void CQuillmarshScriptSite::RedirectEnd() {
    EndPageRun();
    ::InterlockedExchange(&scriptResult_, static_cast<LONG>(INET_E_REDIRECT_FAILED));
    ReleasePageObjects();
    output_.Complete();
    MyFile("0x%X: Trying to canonicalize redirect url: %s\r\n", protocolAddress_, redirectUrl_.c_str());
    const std::string url = ResolveRedirectUrl(redirectUrl_);
    redirectUrl_.clear();
    MyFile("0x%X: Redirecting to %s.\r\n", protocolAddress_, url.c_str());
    ::InterlockedExchange(&redirected_, 1);
    if (protocolSink_ && !aborted_) {
        const std::wstring wide = ToWide(url.c_str());
        protocolSink_->ReportProgress(BINDSTATUS_REDIRECTING, wide.c_str());
        protocolSink_->ReportResult(INET_E_REDIRECT_FAILED, static_cast<DWORD>(INET_E_REDIRECT_FAILED), wide.c_str());
    }
    MyFile("0x%X: Exiting parsing thread (redirect).\r\n", protocolAddress_);
}

void CQuillmarshScriptSite::ReleasePageObjects() {
    PageObjects released;
    {
        ScopedLock lock(objectsLock_);
        std::swap(released, objects_);
    }
    // A script may have kept Response or Server (in the Session, say) beyond its page: such a
    // reference must not reach this site once the page is over, nor keep it alive. Every end
    // cuts them before its output is complete and its last data reported.
    if (pageMembers_) pageMembers_->Clear();
    if (released.response) released.response->_Init(nullptr, static_cast<long>(lcid_));
    if (released.server) {
        ScopedBstr folder(ToWide(PageFolderOf(requestUrl_).c_str()).c_str());
        released.server->_Init(folder.get(), nullptr);
    }
}

void CQuillmarshScriptSite::ReportEndToUrlmon() {
    // Also after Abort: the protocol then ends the request with the abort's reason.
    if (!protocolSink_) return;
    switchData_ = PROTOCOLDATA();
    switchData_.grfFlags = PI_FORCE_ASYNC;
    switchData_.dwState = 0;
    protocolSink_->Switch(&switchData_);
}

// ---- Sink operations that end or change a run ------------------------------------------------

STDMETHODIMP CQuillmarshScriptSite::OnResponseRedirect(BSTR bstrLogicalPath) QM_COM_TRY {
    const std::string url = ToAnsi(bstrLogicalPath);
    if (url.empty()) return E_FAIL;
    redirectUrl_ = url;
    if (pageEnd_ == PageEnd::kNone) pageEnd_ = PageEnd::kRedirect;
    EndOwnScript();
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CQuillmarshScriptSite::OnServerTransfer(BSTR bstrLogicalPath) QM_COM_TRY {
    const std::string path = ToAnsi(bstrLogicalPath);
    // A target the site does not reach is refused as a missing page is.
    auto noPage = [&path] { return RaiseTransferGoesNowhere(kTransferNoPage, IDS_TRANSFER_NO_PAGE, path); };
    if (path.empty()) return noPage();
    std::string resolved, file, query;
    if (!CombineUrl(path.c_str(), requestUrl_.c_str(), &resolved)) return noPage();
    if (FAILED(MapUrlToPath(resolved.c_str(), nullptr, &file, &query))) return noPage();
    if (resolved.find('?') != std::string::npos)
        return RaiseTransferGoesNowhere(kTransferWithQuery, IDS_TRANSFER_WITH_QUERY, path);
    const DWORD attributes = ::GetFileAttributesA(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return noPage();
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return RaiseTransferGoesNowhere(kTransferToFolder, IDS_TRANSFER_TO_FOLDER, path);
    if (executeDepth_ + transfers_ >= kMaxPageNesting) return RaiseNestingTooDeep();
    ++transfers_;
    transferTarget_ = resolved;
    if (pageEnd_ == PageEnd::kNone) pageEnd_ = PageEnd::kTransfer;
    EndOwnScript();
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CQuillmarshScriptSite::OnServerExecute(BSTR bstrLogicalPath) QM_COM_TRY {
    const std::string path = ToAnsi(bstrLogicalPath);
    if (path.empty()) return S_FALSE;
    std::string resolved;
    if (!CombineUrl(path.c_str(), requestUrl_.c_str(), &resolved)) return S_FALSE;
    if (executeDepth_ + transfers_ >= kMaxPageNesting) return RaiseNestingTooDeep();

    ComPtr<IQuillmarshResponse> response = CurrentResponse();
    // A page that cannot run shows one report, the translator's, and the call's failure then
    // ends the calling page without a second one. A target that the containment rule refuses
    // is not found, as the page wrote it: its url is the engine's own business.
    auto failed = [this] {
        ::InterlockedExchange(&scriptResult_, static_cast<LONG>(E_FAIL));
        MyFile("0x%X: Script (execute) cannot be parsed.\r\n", protocolAddress_);
        return E_FAIL;
    };
    if (FAILED(MapUrlToPath(resolved.c_str(), nullptr, nullptr, nullptr))) {
        translator_.ReportPageError(response.get(), kPageFileNotOpened, path.c_str());
        return failed();
    }
    // The calling page's blocks and engine are put aside while the executed page runs.
    StaticBlockSet callerBlocks = translator_.PutStaticBlocksAside();
    if (translator_.TranslatePage(resolved.c_str(), 0) != kPageOk) {
        WriteText(response.get(), translator_.Script().data());
        translator_.RestoreStaticBlocks(std::move(callerBlocks));
        return failed();
    }
    if (translator_.LcidGiven() && response)
        response->_Init(static_cast<IQuillmarshScriptSite*>(this), static_cast<long>(translator_.Lcid()));
    ::InterlockedExchange(&EngineSettings().sessionLcidChanged, 0);

    IActiveScript* callerEngine = engine_;
    const bool callerInterruptible = engineInterruptible_;
    const SCRIPTTHREADID callerThreadId = engineThreadId_;
    const std::string callerPage = currentPageUrl_;
    currentPageUrl_ = resolved;
    ++executeDepth_;
    bool engineFailed = false, languageUnknown = false;
    const HRESULT result = RunScript(&engineFailed, &languageUnknown);
    --executeDepth_;
    currentPageUrl_ = callerPage;
    engine_ = callerEngine;
    engineInterruptible_ = callerInterruptible;
    engineThreadId_ = callerThreadId;
    translator_.RestoreStaticBlocks(std::move(callerBlocks));

    // End, Redirect or Transfer inside the executed page, or a time-out, end the calling page
    // too: this call is the calling page's first after its end.
    if (pageStop_.IsSet()) {
        response.reset();
        EndOwnScript();
        LeaveStoppedPage();
        return E_ABORT;
    }
    if (languageUnknown) return S_OK;
    if (FAILED(result)) return result;
    return static_cast<HRESULT>(scriptResult_);
} QM_COM_CATCH

STDMETHODIMP CQuillmarshScriptSite::OnResponseEnd() {
    if (engine_) {
        // Called by the running script: the page stops, and its output is finished when the
        // run ends.
        if (pageEnd_ == PageEnd::kNone) pageEnd_ = PageEnd::kEnd;
        EndOwnScript();
        return S_OK;
    }
    FinishOutput();
    return S_OK;
}

}  // namespace engine
