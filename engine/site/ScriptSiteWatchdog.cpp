// The page's time-out watchdog, Abort and Terminate: they act on the script thread from
// outside it.
#include <algorithm>

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "EngineStrings.h"
#include "ForcedEnd.h"
#include "HResult.h"
#include "ScriptSite.h"
#include "ThreadExitCodes.h"

namespace engine {

namespace {
// How long a page that was told to stop may take before its thread is ended by force.
const DWORD kStopWaitMs = 100000;
DWORD g_stopWaitMs = kStopWaitMs;
// How long the engines of a page that ended may take to close before the close is ended by force.
const DWORD kClosingLimitMs = 1000;
DWORD g_closingLimitMs = kClosingLimitMs;
// How long Abort, on the client's thread, waits for the log semaphore before it gives up
// ending the script thread by force.
const DWORD kAbortLogWaitMs = 30 * kLogWaitMs;
// How long Abort, on the client's thread, waits for the page to stop by itself. A script that
// calls the page's objects stops at its next call; one that does not (a loop of pure script)
// would not stop within any wait, and the client must not hang meanwhile.
const DWORD kAbortHandOverMs = 1000;
}  // namespace

void SetPageStopWaitForTest(DWORD ms) { g_stopWaitMs = ms ? ms : kStopWaitMs; }

void SetClosingLimitForTest(DWORD ms) { g_closingLimitMs = ms ? ms : kClosingLimitMs; }

DWORD CQuillmarshScriptSite::ClosingLimitMs() { return g_closingLimitMs; }

STDMETHODIMP CQuillmarshScriptSite::OnServerScriptTimeOut(long iSeconds) QM_COM_TRY {
    ::InterlockedExchange(&scriptTimeOut_, iSeconds);
    // The page's Server object hands its time-out on here. Before the script thread has made it
    // (the protocol hands the site its time-out first) nothing is armed: the Server's comes.
    const bool hasServer = static_cast<bool>(CurrentServer());
    // No limit for a time-out of 0 or less. A limit beyond what a wait can count (about 49
    // days) is no limit either; the product in 32 bits would wrap round to a few seconds.
    const ULONGLONG ms = iSeconds > 0 ? static_cast<ULONGLONG>(iSeconds) * 1000 : INFINITE;
    const DWORD limit = ms < INFINITE ? static_cast<DWORD>(ms) : INFINITE;
    return watchdogs_.Restart(protocolAddress_, hasServer, limit, &WatchdogThreadProc, this);
} QM_COM_CATCH

DWORD WINAPI CQuillmarshScriptSite::WatchdogThreadProc(void* param) {
    static_cast<CQuillmarshScriptSite*>(param)->RunWatchdog(::GetCurrentThreadId());
    return kWatchdogThreadEnded;
}

void CQuillmarshScriptSite::RunWatchdog(DWORD ownId) {
    SetLanguageLocale();
    // The time-out has passed. A newer time-out replaced this one meanwhile, or the page ended
    // or was told to end as the time-out came: nothing to do.
    const HANDLE stop = watchdogs_.StopEventIfCurrent(ownId);
    if (!stop) return;
    HANDLE waits[2] = {stop, scriptThread_.get()};
    if (::WaitForMultipleObjects(scriptThread_ ? 2 : 1, waits, FALSE, 0) != WAIT_TIMEOUT) {
        MyFile("0x%X: Waiting successful in TimeoutProc.\r\n", protocolAddress_);
        return;
    }

    if (EngineSettings().allowUI) {
        char text[256] = {};
        ::LoadStringA(EngineModule(), IDS_SCRIPT_TIMEOUT_QUESTION, text, sizeof text);
        if (::MessageBoxA(nullptr, text, "Quillmarsh", MB_YESNO | MB_ICONEXCLAMATION) == IDYES) return;
    }

    RequestStop();
    MyFile("0x%X: Script timeout!\r\n", protocolAddress_);
    MyFile("0x%X: Waiting for processing interruption 0x%X end in TimeoutThreadProc.\r\n", protocolAddress_,
           reinterpret_cast<UINT_PTR>(scriptThread_.get()));
    // Abort, Terminate or the site's end tell the watchdog to let go (Abort ends the thread
    // itself); until then it waits as long as the log semaphore takes.
    if (scriptThread_ && ::WaitForSingleObject(scriptThread_.get(), g_stopWaitMs) == WAIT_TIMEOUT)
        ForceEndScriptThread(true, stop, INFINITE);
}

void CQuillmarshScriptSite::RequestStop() {
    ::InterlockedExchange(&stopFlag_, 1);
    pageStop_.Set();
}

CQuillmarshScriptSite::Termination CQuillmarshScriptSite::TerminateScriptThread(HANDLE giveUp, DWORD semaphoreWaitMs,
                                                                               bool whileClosing) {
    MyFile("0x%X: Cannot wait no more, interrupting thread 0x%X.\r\n", protocolAddress_,
           reinterpret_cast<UINT_PTR>(scriptThread_.get()));
    const DWORD started = ::GetTickCount();
    // The thread is ended only at a moment it runs its script engine's own code (ForcedEnd.h):
    // it is looked at again and again, a millisecond apart, until it is found there. One never
    // found there (blocked in a call) is ended where it stands after kForcedEndSearchMs, as every
    // forced end once was, rather than never: a caller that waits for its end (Abort, on the
    // client's thread) must get it.
    for (int looks = 1;; ++looks) {
        // No thread may die holding the log semaphore: each look happens only while this thread
        // holds it, waited for at most `semaphoreWaitMs` each time.
        HANDLE semaphore = DebugLogEnabled() ? DebugLogSemaphore() : nullptr;
        if (semaphore) {
            HANDLE waits[3] = {scriptThread_.get(), semaphore, giveUp};
            const DWORD waited = ::WaitForMultipleObjects(giveUp ? 3 : 2, waits, FALSE, semaphoreWaitMs);
            if (waited == WAIT_OBJECT_0) return Termination::kEndedByItself;
            if (waited != WAIT_OBJECT_0 + 1) return Termination::kGaveUp;
        }
        const bool anywhere = ::GetTickCount() - started >= kForcedEndSearchMs;
        bool ended = false, closed = false;
        {
            ScopedLock lock(closingLock_);
            closed = whileClosing && !closing_;
            if (!closed && anywhere) {
                ended = ::TerminateThread(scriptThread_.get(), kThreadForcedEnd) != FALSE;
            } else if (!closed) {
                ended = EndThreadInScriptCode(scriptThread_.get(), scriptThreadId_, kThreadForcedEnd);
            }
            if (ended) ::WaitForSingleObject(scriptThread_.get(), INFINITE);
        }
        if (semaphore) ::ReleaseSemaphore(semaphore, 1, nullptr);
        if (closed) return Termination::kEndedByItself;
        if (ended) {
            if (anywhere)
                MyFile("0x%X: Thread not found in its script engine's code; ended where it stood (look %d).\r\n",
                       protocolAddress_, looks);
            else
                MyFile("0x%X: Thread ended in its script engine's code (look %d).\r\n", protocolAddress_, looks);
            return Termination::kTerminated;
        }
        HANDLE waits[2] = {scriptThread_.get(), giveUp};
        const DWORD waited = ::WaitForMultipleObjects(giveUp ? 2 : 1, waits, FALSE, kForcedEndLookAgainMs);
        if (waited == WAIT_OBJECT_0) return Termination::kEndedByItself;
        if (waited == WAIT_OBJECT_0 + 1) return Termination::kGaveUp;
    }
}

bool CQuillmarshScriptSite::ForceEndScriptThread(bool timeOutReport, HANDLE giveUp, DWORD semaphoreWaitMs) {
    // A page whose end is under way or done is not ended again: only a close of its engines
    // that runs on is cut short.
    if (pageOver_) {
        if (closing_ && !ForceEndClosing(giveUp, semaphoreWaitMs)) return false;
        ::WaitForSingleObject(scriptThread_.get(), INFINITE);
        return true;
    }
    if (::InterlockedExchange(&forcedEnd_, 1)) return true;
    // A script thread that ends by itself meanwhile reports its own end; one that is still
    // running when the wait is given up is left running, with its objects.
    switch (TerminateScriptThread(giveUp, semaphoreWaitMs, false)) {
        case Termination::kEndedByItself:
            return true;
        case Termination::kGaveUp:
            ::InterlockedExchange(&forcedEnd_, 0);
            return false;
        case Termination::kTerminated:
            break;
    }

    // The engine was ended in the middle of its work: it is left as it is, never called again,
    // and so are the engines of earlier pages of the request kept to be closed.
    AbandonEngines();
    AbandonEndedEngines();
    ComPtr<IQuillmarshResponse> response = CurrentResponse();
    if (timeOutReport && response) {
        translator_.ReportPageError(response.get(), kPageScriptTimedOut, nullptr);
        ::InterlockedExchange(&scriptResult_, static_cast<LONG>(kPageTimedOut));
    }
    response.reset();
    // The dead engine's references to the page's objects are left to it, like the engine
    // itself: the objects are detached from this site as at a normal end, so that a reference
    // the page kept (in the Session, say) never reaches a site that is gone, nor an output
    // that is complete.
    ReleasePageObjects();
    output_.Complete();
    FinishOutput();
    MyFile("0x%X: Reporting result %X.\r\n", protocolAddress_, 0);
    ReportEndToUrlmon();
    return true;
}

DWORD WINAPI CQuillmarshScriptSite::ClosingWatchProc(void* param) {
    CQuillmarshScriptSite* site = static_cast<CQuillmarshScriptSite*>(param);
    const HANDLE stop = site->closingWatch_.StopEventIfCurrent(::GetCurrentThreadId());
    if (stop && site->closing_) {
        MyFile("0x%X: Closing the script engines takes too long.\r\n", site->protocolAddress_);
        site->ForceEndClosing(stop, INFINITE);
    }
    return kWatchdogThreadEnded;
}

bool CQuillmarshScriptSite::ForceEndClosing(HANDLE giveUp, DWORD semaphoreWaitMs) {
    bool mine = false;
    {
        // The thread takes this lock to say it has closed them: it is either still closing, or
        // waits here and holds nothing.
        ScopedLock lock(closingLock_);
        if (closing_) {
            if (::InterlockedExchange(&forcedEnd_, 1)) return true;
            mine = true;
        }
    }
    if (mine) {
        // Each look at the thread is made under the lock, which is let go between looks: the
        // thread may finish its close meanwhile.
        const Termination ended = TerminateScriptThread(giveUp, semaphoreWaitMs, true);
        if (ended == Termination::kGaveUp) {
            ::InterlockedExchange(&forcedEnd_, 0);
            return false;
        }
        if (ended == Termination::kTerminated) {
            ::InterlockedExchange(&closing_, 0);
            // What the engines held while they were closing stays with them.
            AbandonEngines();
            AbandonEndedEngines();
            return true;
        }
        ::InterlockedExchange(&forcedEnd_, 0);
    }
    // Closed meanwhile: the thread only leaves.
    ::WaitForSingleObject(scriptThread_.get(), INFINITE);
    return true;
}

STDMETHODIMP CQuillmarshScriptSite::Abort() {
    ::InterlockedExchange(&aborted_, 1);
    RequestStop();
    watchdogs_.StopAll(protocolAddress_);
    MyFile("0x%X: Waiting for download parse thread 0x%X end in Abort.\r\n", protocolAddress_,
           reinterpret_cast<UINT_PTR>(scriptThread_.get()));
    if (scriptThread_ && scriptThreadId_ != ::GetCurrentThreadId()) {
        const DWORD started = ::GetTickCount();
        // A thread whose page is over is on its way out (it may hold the system's locks while it
        // leaves): it is waited for as long as a stopped page is, never cut short.
        // One that closes the engines of its ended page is waited for as long as that close may
        // take.
        const DWORD wait = closing_    ? ClosingLimitMs()
                           : pageOver_ ? g_stopWaitMs
                                       : std::min(g_stopWaitMs, kAbortHandOverMs);
        if (::WaitForSingleObject(scriptThread_.get(), wait) == WAIT_OBJECT_0) {
            MyFile("0x%X: Waiting successful in site Abort (%dms waited).\r\n", protocolAddress_,
                   static_cast<int>(::GetTickCount() - started));
        } else if (closing_) {
            ForceEndClosing(nullptr, kAbortLogWaitMs);
        } else {
            // A headless or kiosk client has nobody to close a box.
            if (EngineSettings().allowUI) ::MessageBoxA(nullptr, "Cannot wait no more, interrupting thread", "", MB_OK);
            ForceEndScriptThread(false, nullptr, kAbortLogWaitMs);
        }
    }
    watchdogs_.WaitAll(protocolAddress_, g_stopWaitMs);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::Terminate() {
    watchdogs_.StopAll(protocolAddress_);
    return S_OK;
}

}  // namespace engine
