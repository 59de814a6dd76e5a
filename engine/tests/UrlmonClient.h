// A client of the system's url handling, as the browser control is one: it binds urls with
// urlmon's own monikers, sets bind flags, the verb, a POST body and extra headers through its
// own bind status callback, and keeps everything urlmon tells it.
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScopedWin.h"

namespace enginetest {

struct FetchOptions {
    DWORD bindFlags = 0;            // added to the asynchronous storage flags
    DWORD verb = BINDVERB_GET;
    std::string postBody;           // sent with BINDVERB_POST
    bool postAsStream = false;      // the body as an IStream instead of global memory
    std::string extraHeaders;       // "Name: value\r\n" lines added to the request
    size_t abortAfterBytes = 0;     // aborts the binding once this much has arrived (0: never)
    DWORD timeoutMs = 30000;
};

struct FetchResult {
    HRESULT bindResult = E_FAIL;    // of BindToStorage
    bool stopped = false;           // OnStopBinding came
    HRESULT stopResult = E_FAIL;    // its result
    std::string data;
    std::vector<std::pair<ULONG, std::wstring>> progress;  // status code and text, in order

    bool HasStatus(ULONG code) const;
    // Text of the first notification with this status ("" when there is none).
    std::string StatusText(ULONG code) const;
};

// What a fetch asked for and what it got, shared by the fetch and its callback.
struct FetchState {
    FetchOptions options;
    FetchResult result;
};

// One binding of a url to a stream, started on the calling thread; that thread's messages
// must be pumped until it is done.
class PendingFetch {
public:
    PendingFetch(const std::string& url, const FetchOptions& options);
    ~PendingFetch();
    PendingFetch(const PendingFetch&) = delete;
    PendingFetch& operator=(const PendingFetch&) = delete;
    bool done() const { return FAILED(result_.bindResult) || result_.stopped; }
    // Aborts the binding, as a client that gives up does; nothing when it has not started
    // or has ended.
    void Abort();
    const FetchResult& result() const { return result_; }

private:
    std::shared_ptr<FetchState> state_;
    FetchResult& result_;  // in state_
    ComPtr<IBindCtx> context_;
    ComPtr<IBindStatusCallback> callback_;
};

// Binds the url to a stream on the calling thread and pumps its messages until urlmon reports
// the end (or the time-out).
FetchResult Fetch(const std::string& url, const FetchOptions& options = FetchOptions());

// Reads the url through URLOpenBlockingStream, as plain clients do (urlmon then asks for a file
// every time); stopResult is the call's result.
FetchResult ReadBlockingStream(const std::string& url);

// Pumps the calling thread's messages until `done` answers true or the time runs out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

// Registers a class factory as the handler of "http" urls with the patterns the browser uses,
// for the scope.
class ScopedHttpNamespace {
public:
    ScopedHttpNamespace(IClassFactory* factory, REFCLSID clsid);
    ~ScopedHttpNamespace();
    HRESULT result() const { return hr_; }

private:
    ComPtr<IInternetSession> session_;
    ComPtr<IClassFactory> factory_;
    HRESULT hr_ = E_FAIL;
};

// Watches for message boxes with a caption from a thread of its own, keeps their texts and
// closes them, so that no test waits for a person.
class MessageBoxCloser {
public:
    explicit MessageBoxCloser(const char* caption);
    ~MessageBoxCloser();
    std::vector<std::string> Texts();

private:
    static DWORD WINAPI Watch(void* self);
    std::string caption_;
    CriticalSection lock_;
    std::vector<std::string> texts_;
    ScopedHandle stop_;
    ScopedHandle thread_;
};

}  // namespace enginetest
