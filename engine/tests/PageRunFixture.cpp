// The site and the client of the end-to-end page tests (PageRunFixture.h).
#include "PageRunFixture.h"

#include <stdio.h>

#include "EngineModuleEnvironment.h"

namespace enginetest {

namespace {

// The engine's module state lives in this executable, set up once for the process, with its
// working folder below a folder of the test's own so that what is left in it can be seen.
enginetest::EngineModuleEnvironment* const g_environment = enginetest::AddEngineModuleEnvironment("page-tests");

const char kTimedOutReport[] =
    "<p><font face=\"Arial\" size=2>Quillmarsh error 'ASP 0113'</font>\n"
    "<p><font face=\"Arial\" size=2>Script timed out</font>\n"
    "<p><font face=\"Arial\" size=2>/%s</font>\n"
    "<p><font face=\"Arial\" size=2>The maximum amount of time for a script to execute was exceeded. You can change "
    "this limit by specifying a new value for the property Server.ScriptTimeout or by changing the value in the "
    "Quillmarsh server settings (F2 while build-time).</font>\n";

// A client that aborts its binding after a while, as a browser does when the user goes elsewhere.
class AbortingCallback : public IBindStatusCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
            *ppv = static_cast<IBindStatusCallback*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override {
        binding_ = binding;
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnStopBinding(HRESULT hr, LPCWSTR) override {
        stopped = true;
        result = hr;
        binding_.reset();
        return S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE;
        const DWORD size = info->cbSize;
        memset(info, 0, size);
        info->cbSize = size;
        return S_OK;
    }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
    void Abort() {
        if (binding_) binding_->Abort();
    }
    bool stopped = false;
    HRESULT result = S_OK;

private:
    ComPtr<IBinding> binding_;
};

}  // namespace

// The folder the module's working folder goes below, for a test that keeps a file of its own there.
const std::string& PageTestWorkBase() { return g_environment->WorkBase(); }

ComPtr<IQuillmarshProtocolHandler> Handler() {
    ComPtr<IQuillmarshProtocolHandler> handler;
    engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
    return handler;
}

// The output of a page stopped by its time-out: what it wrote, then the report.
void ExpectTimedOut(const std::string& output, const char* page, const std::string& written) {
    char report[1024];
    _snprintf(report, sizeof report, kTimedOutReport, page);
    const std::string tail = report;
    ASSERT_GT(output.size(), tail.size());
    EXPECT_EQ(tail, output.substr(output.size() - tail.size()));
    const std::string head = output.substr(0, output.size() - tail.size());
    EXPECT_FALSE(head.empty());
    EXPECT_EQ(std::string::npos, head.find_first_not_of(written)) << head.substr(0, 80);
}

// Binds `url`, lets its page run for half a second, then aborts the binding as a browser does
// when the user goes elsewhere.
AbortOutcome AbortRunningPage(const wchar_t* url) {
    AbortOutcome outcome;
    AbortingCallback callback;
    ComPtr<IMoniker> moniker;
    ComPtr<IBindCtx> context;
    EXPECT_EQ(S_OK, ::CreateURLMonikerEx(nullptr, url, moniker.put(), URL_MK_UNIFORM));
    EXPECT_EQ(S_OK, ::CreateAsyncBindCtx(0, &callback, nullptr, context.put()));
    if (!moniker || !context) return outcome;
    ComPtr<IStream> stream;
    moniker->BindToStorage(context.get(), nullptr, IID_IStream, stream.put_void());
    enginetest::PumpUntil([] { return false; }, 500);
    EXPECT_FALSE(callback.stopped) << "the page ended before the Abort";
    const DWORD start = ::GetTickCount();
    callback.Abort();
    outcome.abortMs = ::GetTickCount() - start;
    outcome.stopped = enginetest::PumpUntil([&] { return callback.stopped; }, 5000);
    outcome.stopMs = ::GetTickCount() - start;
    outcome.result = callback.result;
    ::RevokeBindStatusCallback(context.get(), &callback);
    return outcome;
}

}  // namespace enginetest
