// The benchmarks' floor for urlmon: a minimal protocol handler that answers requests for the
// urls it knows with bytes held in memory, and hands any other url back to urlmon.
#pragma once

#include <windows.h>
#include <urlmon.h>
#include <string.h>

#include <map>
#include <string>

#include "ScopedWin.h"
#include "StackObjects.h"

namespace benchsupport {

// The floor: every request is answered at once from a block of memory.
class MemoryProtocol final : public IInternetProtocol {
public:
    explicit MemoryProtocol(const std::map<std::wstring, std::string>* files) : files_(files) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetProtocolRoot) ||
            IsEqualIID(riid, IID_IInternetProtocol)) {
            *ppv = static_cast<IInternetProtocol*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = ::InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }
    STDMETHODIMP Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* info, DWORD, HANDLE_PTR) override {
        auto it = files_->find(url);
        if (it == files_->end()) return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
        data_ = &it->second;
        DWORD flags = 0;
        BINDINFO bi = {};
        bi.cbSize = sizeof bi;
        if (SUCCEEDED(info->GetBindInfo(&flags, &bi))) ::ReleaseBindInfo(&bi);
        const ULONG size = static_cast<ULONG>(data_->size());
        sink->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE, size, size);
        sink->ReportResult(S_OK, 0, nullptr);
        return S_OK;
    }
    STDMETHODIMP Continue(PROTOCOLDATA*) override { return S_OK; }
    STDMETHODIMP Abort(HRESULT, DWORD) override { return S_OK; }
    STDMETHODIMP Terminate(DWORD) override { return S_OK; }
    STDMETHODIMP Suspend() override { return E_NOTIMPL; }
    STDMETHODIMP Resume() override { return E_NOTIMPL; }
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
        const size_t left = data_ ? data_->size() - position_ : 0;
        const ULONG n = static_cast<ULONG>(left < cb ? left : cb);
        if (n) memcpy(pv, data_->data() + position_, n);
        position_ += n;
        *read = n;
        return position_ == (data_ ? data_->size() : 0) ? S_FALSE : S_OK;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP LockRequest(DWORD) override { return S_OK; }
    STDMETHODIMP UnlockRequest() override { return S_OK; }

private:
    volatile LONG refs_ = 1;
    const std::map<std::wstring, std::string>* files_;
    const std::string* data_ = nullptr;
    size_t position_ = 0;
};

// urlmon keeps a window per thread for its notifications while any binding of that thread
// lives, and makes it anew for the next binding otherwise. A browser holds bindings all the
// time; a benchmark that binds one url at a time would measure the window's making in most
// requests of a handler that is released at once (milliseconds, in stretches that come and go)
// and not in those of one released later. One binding held for the whole run keeps the window,
// as a browser does, so that every variant measures its requests alone.
class HeldBinding {
public:
    HeldBinding() {
        if (SUCCEEDED(::CoInternetGetSession(0, session_.put(), 0)))
            session_->CreateBinding(nullptr, L"http://home/", nullptr, nullptr, binding_.put(), 0);
    }

private:
    ComPtr<IInternetSession> session_;
    ComPtr<IInternetProtocol> binding_;
};

class MemoryFactory : public engine::StackClassFactory {
public:
    explicit MemoryFactory(const std::map<std::wstring, std::string>* files) : files_(files) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        MemoryProtocol* p = new MemoryProtocol(files_);
        const HRESULT hr = p->QueryInterface(riid, ppv);
        p->Release();
        return hr;
    }

private:
    const std::map<std::wstring, std::string>* files_;
};

}  // namespace benchsupport
