#include "UrlmonClient.h"

#include <string.h>

#include <memory>
#include <utility>

namespace enginetest {

namespace {

std::string Narrow(const wchar_t* text) {
    if (!text) return std::string();
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring Widen(const std::string& text) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &out[0], n);
    return out;
}

// The client's callback: bind information out, notifications and data in. It shares the
// fetch's state and keeps it alive until urlmon lets go of the callback, which may call it
// after the fetch that started it is gone (a fetch given up at its time-out).
class Callback final : public IBindStatusCallback, public IHttpNegotiate {
public:
    explicit Callback(std::shared_ptr<FetchState> state)
        : state_(std::move(state)), options_(state_->options), result_(state_->result) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback))
            *ppv = static_cast<IBindStatusCallback*>(this);
        else if (IsEqualIID(riid, IID_IHttpNegotiate))
            *ppv = static_cast<IHttpNegotiate*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = ::InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override {
        binding_ = binding;
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG status, LPCWSTR text) override {
        result_.progress.emplace_back(status, text ? text : L"");
        return S_OK;
    }
    STDMETHODIMP OnStopBinding(HRESULT hr, LPCWSTR) override {
        // Data announced last may still wait in the stream.
        Drain();
        result_.stopped = true;
        result_.stopResult = hr;
        binding_.reset();
        stream_.reset();
        return S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | options_.bindFlags;
        const DWORD size = info->cbSize;
        memset(info, 0, size);
        info->cbSize = size;
        info->dwBindVerb = options_.verb;
        if (options_.verb == BINDVERB_POST && !options_.postBody.empty()) {
            const std::string& body = options_.postBody;
            HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, body.size());
            memcpy(::GlobalLock(memory), body.data(), body.size());
            ::GlobalUnlock(memory);
            info->cbstgmedData = static_cast<DWORD>(body.size());
            if (options_.postAsStream) {
                IStream* stream = nullptr;
                ::CreateStreamOnHGlobal(memory, TRUE, &stream);
                info->stgmedData.tymed = TYMED_ISTREAM;
                info->stgmedData.pstm = stream;
            } else {
                info->stgmedData.tymed = TYMED_HGLOBAL;
                info->stgmedData.hGlobal = memory;
            }
        }
        return S_OK;
    }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM* medium) override {
        if (medium && medium->tymed == TYMED_ISTREAM && medium->pstm && !stream_) stream_ = medium->pstm;
        Drain();
        return S_OK;
    }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }

    STDMETHODIMP BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additional) override {
        *additional = nullptr;
        if (options_.extraHeaders.empty()) return S_OK;
        const std::wstring headers = Widen(options_.extraHeaders);
        const size_t bytes = (headers.size() + 1) * sizeof(wchar_t);
        *additional = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
        memcpy(*additional, headers.c_str(), bytes);
        return S_OK;
    }
    STDMETHODIMP OnResponse(DWORD, LPCWSTR, LPCWSTR, LPWSTR* headers) override {
        if (headers) *headers = nullptr;
        return S_OK;
    }

    void Abort() {
        if (!binding_ || aborted_) return;
        aborted_ = true;
        binding_->Abort();
    }

private:
    void Drain() {
        if (!stream_ || aborted_) return;
        char buffer[65536];
        for (;;) {
            ULONG n = 0;
            const HRESULT hr = stream_->Read(buffer, sizeof buffer, &n);
            result_.data.append(buffer, n);
            if (options_.abortAfterBytes && result_.data.size() >= options_.abortAfterBytes && binding_) {
                aborted_ = true;
                binding_->Abort();
                return;
            }
            if (hr != S_OK || n == 0) return;
        }
    }

    volatile LONG refs_ = 1;
    const std::shared_ptr<FetchState> state_;
    const FetchOptions& options_;  // in state_
    FetchResult& result_;          // in state_
    ComPtr<IBinding> binding_;
    ComPtr<IStream> stream_;
    bool aborted_ = false;
};

}  // namespace

bool FetchResult::HasStatus(ULONG code) const {
    for (const auto& p : progress)
        if (p.first == code) return true;
    return false;
}

std::string FetchResult::StatusText(ULONG code) const {
    for (const auto& p : progress)
        if (p.first == code) return Narrow(p.second.c_str());
    return std::string();
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > timeoutMs) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
    }
    return true;
}

PendingFetch::PendingFetch(const std::string& url, const FetchOptions& options)
    : state_(std::make_shared<FetchState>()), result_(state_->result) {
    state_->options = options;
    ComPtr<IMoniker> moniker;
    result_.bindResult = ::CreateURLMoniker(nullptr, Widen(url).c_str(), moniker.put());
    if (FAILED(result_.bindResult)) return;
    result_.bindResult = ::CreateBindCtx(0, context_.put());
    if (FAILED(result_.bindResult)) return;
    callback_ = ComPtr<IBindStatusCallback>::adopt(new Callback(state_));
    result_.bindResult = ::RegisterBindStatusCallback(context_.get(), callback_.get(), nullptr, 0);
    if (FAILED(result_.bindResult)) return;
    ComPtr<IStream> stream;
    result_.bindResult = moniker->BindToStorage(context_.get(), nullptr, IID_IStream, stream.put_void());
}

PendingFetch::~PendingFetch() {
    if (context_ && callback_) ::RevokeBindStatusCallback(context_.get(), callback_.get());
}

void PendingFetch::Abort() {
    if (callback_ && !done()) static_cast<Callback*>(callback_.get())->Abort();
}

FetchResult Fetch(const std::string& url, const FetchOptions& options) {
    PendingFetch fetch(url, options);
    PumpUntil([&] { return fetch.done(); }, options.timeoutMs);
    return fetch.result();
}

namespace {

// Wine's URLOpenBlockingStream hands the binding a callback that lives on its own stack, and
// the binding lets go of it only when it ends: for a page, whose end comes after its data,
// that is after the call has returned, when whatever the thread ran since may have written
// over the callback (the process then jumps through garbage). So the call is made this deep
// in the stack, which nothing else on the thread reaches: the place then holds the callback
// of the last call, which is harmless to let go of.
const size_t kBlockingCallDepth = 256 * 1024;

// The wide call itself: its caller returns at once, so nothing else runs at that depth (the
// ANSI form frees its copy of the url there after the call).
__attribute__((noinline)) HRESULT OpenBlockingStreamAt(const wchar_t* url, IStream** stream, volatile char* depth) {
    depth[0] = 0;
    return ::URLOpenBlockingStreamW(nullptr, url, stream, 0, nullptr);
}

__attribute__((noinline)) HRESULT OpenBlockingStreamDeep(const wchar_t* url, IStream** stream) {
    volatile char* depth = static_cast<volatile char*>(__builtin_alloca(kBlockingCallDepth));
    return OpenBlockingStreamAt(url, stream, depth);
}

}  // namespace

FetchResult ReadBlockingStream(const std::string& url) {
    FetchResult got;
    ComPtr<IStream> stream;
    got.bindResult = OpenBlockingStreamDeep(Widen(url).c_str(), stream.put());
    got.stopped = true;
    got.stopResult = got.bindResult;
    char buffer[4096];
    ULONG n = 0;
    while (stream && SUCCEEDED(stream->Read(buffer, sizeof buffer, &n)) && n > 0) got.data.append(buffer, n);
    return got;
}

ScopedHttpNamespace::ScopedHttpNamespace(IClassFactory* factory, REFCLSID clsid) : factory_(factory) {
    hr_ = ::CoInternetGetSession(0, session_.put(), 0);
    if (FAILED(hr_)) return;
    LPCWSTR patterns[] = {L"disk-*", L"network-*", L"home"};
    hr_ = session_->RegisterNameSpace(factory, clsid, L"http", 3, patterns, 0);
}

ScopedHttpNamespace::~ScopedHttpNamespace() {
    if (SUCCEEDED(hr_)) session_->UnregisterNameSpace(factory_.get(), L"http");
}

MessageBoxCloser::MessageBoxCloser(const char* caption) : caption_(caption) {
    stop_.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    thread_.reset(::CreateThread(nullptr, 0, &MessageBoxCloser::Watch, this, 0, nullptr));
}

MessageBoxCloser::~MessageBoxCloser() {
    ::SetEvent(stop_.get());
    ::WaitForSingleObject(thread_.get(), 10000);
}

std::vector<std::string> MessageBoxCloser::Texts() {
    ScopedLock lock(lock_);
    return texts_;
}

DWORD WINAPI MessageBoxCloser::Watch(void* param) {
    MessageBoxCloser* self = static_cast<MessageBoxCloser*>(param);
    while (::WaitForSingleObject(self->stop_.get(), 20) == WAIT_TIMEOUT) {
        // Boxes of this process only: test processes running side by side share the desktop,
        // and another one's box is neither ours to count nor ours to close.
        HWND box = nullptr;
        for (HWND w = ::FindWindowExA(nullptr, nullptr, "#32770", self->caption_.c_str()); w && !box;
             w = ::FindWindowExA(nullptr, w, "#32770", self->caption_.c_str())) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(w, &process);
            if (process == ::GetCurrentProcessId()) box = w;
        }
        if (!box) continue;
        // The message is the longest static text of the box.
        std::string text;
        for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            char cls[32] = {}, buffer[1024] = {};
            ::GetClassNameA(child, cls, sizeof cls);
            if (_stricmp(cls, "Static") != 0) continue;
            ::GetWindowTextA(child, buffer, sizeof buffer);
            if (strlen(buffer) > text.size()) text = buffer;
        }
        {
            ScopedLock lock(self->lock_);
            self->texts_.push_back(text);
        }
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
        // Wait for this box to go before looking for the next one.
        for (int i = 0; i < 250 && ::IsWindow(box); ++i) ::Sleep(20);
    }
    return 0;
}

}  // namespace enginetest
