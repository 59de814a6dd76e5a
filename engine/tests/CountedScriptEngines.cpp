/*
 * Makes every script engine of one language countable while it lives, by wrapping the class
 * factory the module keeps for it. CountingFactory asks the real factory for an engine, wraps it
 * in a CountedEngine that forwards IActiveScript and IActiveScriptParse32 calls to the real
 * object, and hands the wrapper out. Two process-wide counters are shared by all wrappers: g_made
 * counts every wrapper constructed and g_alive drops when one is destroyed. Install must run
 * before the module first asks for that language's factory.
 */
#include "CountedScriptEngines.h"

#include <activscp.h>

#include <new>
#include <string>

#include "ScopedWin.h"
#include "ServerModule.h"

namespace enginetest {

namespace {

volatile LONG g_made = 0;
volatile LONG g_alive = 0;

// The real engine behind the two interfaces a page's run uses; any other interface is the real
// engine's own.
class CountedEngine final : public IActiveScript, public IActiveScriptParse32 {
public:
    // Both interfaces are looked up once here; a missing one leaves its pointer null, which Whole
    // reports.
    explicit CountedEngine(IUnknown* real) {
        real->QueryInterface(__uuidof(IActiveScript), script_.put_void());
        real->QueryInterface(__uuidof(IActiveScriptParse32), parse_.put_void());
        ::InterlockedIncrement(&g_made);
        ::InterlockedIncrement(&g_alive);
    }
    bool Whole() const { return script_ && parse_; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        // The wrapper answers as IUnknown itself, so the caller's identity and reference count are
        // the wrapper's and its destruction is what lowers g_alive.
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IActiveScript))) {
            *ppv = static_cast<IActiveScript*>(this);
        } else if (IsEqualIID(riid, __uuidof(IActiveScriptParse32))) {
            *ppv = static_cast<IActiveScriptParse32*>(this);
        } else {
            // Any other interface is handed out by the real engine, so references taken through it
            // count on the real object and not on this wrapper.
            return script_->QueryInterface(riid, ppv);
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }
    // At zero, g_alive is lowered before the delete; the destructor releases the two real
    // interfaces through the ComPtr members.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = ::InterlockedDecrement(&refs_);
        if (left == 0) {
            ::InterlockedDecrement(&g_alive);
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP SetScriptSite(IActiveScriptSite* site) override { return script_->SetScriptSite(site); }
    STDMETHODIMP GetScriptSite(REFIID riid, void** ppv) override { return script_->GetScriptSite(riid, ppv); }
    STDMETHODIMP SetScriptState(SCRIPTSTATE state) override { return script_->SetScriptState(state); }
    STDMETHODIMP GetScriptState(SCRIPTSTATE* state) override { return script_->GetScriptState(state); }
    STDMETHODIMP Close() override { return script_->Close(); }
    STDMETHODIMP AddNamedItem(LPCOLESTR name, DWORD flags) override { return script_->AddNamedItem(name, flags); }
    STDMETHODIMP AddTypeLib(REFGUID lib, DWORD major, DWORD minor, DWORD flags) override {
        return script_->AddTypeLib(lib, major, minor, flags);
    }
    STDMETHODIMP GetScriptDispatch(LPCOLESTR item, IDispatch** dispatch) override {
        return script_->GetScriptDispatch(item, dispatch);
    }
    STDMETHODIMP GetCurrentScriptThreadID(SCRIPTTHREADID* id) override { return script_->GetCurrentScriptThreadID(id); }
    STDMETHODIMP GetScriptThreadID(DWORD win32Id, SCRIPTTHREADID* id) override {
        return script_->GetScriptThreadID(win32Id, id);
    }
    STDMETHODIMP GetScriptThreadState(SCRIPTTHREADID id, SCRIPTTHREADSTATE* state) override {
        return script_->GetScriptThreadState(id, state);
    }
    STDMETHODIMP InterruptScriptThread(SCRIPTTHREADID id, const EXCEPINFO* info, DWORD flags) override {
        return script_->InterruptScriptThread(id, info, flags);
    }
    STDMETHODIMP Clone(IActiveScript** clone) override { return script_->Clone(clone); }

    STDMETHODIMP InitNew() override { return parse_->InitNew(); }
    STDMETHODIMP AddScriptlet(LPCOLESTR defaultName, LPCOLESTR code, LPCOLESTR itemName, LPCOLESTR subItemName,
                              LPCOLESTR eventName, LPCOLESTR delimiter, DWORD context, ULONG line, DWORD flags,
                              BSTR* name, EXCEPINFO* info) override {
        return parse_->AddScriptlet(defaultName, code, itemName, subItemName, eventName, delimiter, context, line,
                                    flags, name, info);
    }
    STDMETHODIMP ParseScriptText(LPCOLESTR code, LPCOLESTR itemName, IUnknown* context, LPCOLESTR delimiter,
                                 DWORD sourceContext, ULONG line, DWORD flags, VARIANT* result,
                                 EXCEPINFO* info) override {
        return parse_->ParseScriptText(code, itemName, context, delimiter, sourceContext, line, flags, result, info);
    }

private:
    ~CountedEngine() = default;
    // Starts at 1 for the creator; CreateInstance drops that reference once the caller holds its
    // own.
    volatile LONG refs_ = 1;
    ComPtr<IActiveScript> script_;
    ComPtr<IActiveScriptParse32> parse_;
};

class CountingFactory final : public IClassFactory {
public:
    explicit CountingFactory(IClassFactory* real) : real_(real) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    // Lives as long as the process: the module keeps it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Aggregation is refused because the wrapper's QueryInterface cannot delegate to an outer
        // object.
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<IUnknown> real;
        const HRESULT hr = real_->CreateInstance(nullptr, IID_IUnknown, real.put_void());
        if (FAILED(hr)) return hr;
        CountedEngine* counted = new (std::nothrow) CountedEngine(real.get());
        if (!counted) return E_OUTOFMEMORY;
        // On success QueryInterface raises refs_ from 1 to 2 and the Release below brings it back
        // to 1, now owned by the caller. On failure, or when the real engine lacks an interface,
        // the Release takes refs_ to 0 and deletes the wrapper, so g_alive falls again while
        // g_made keeps the count.
        const HRESULT asked = counted->Whole() ? counted->QueryInterface(riid, ppv) : E_NOINTERFACE;
        counted->Release();
        return asked;
    }
    STDMETHODIMP LockServer(BOOL lock) override { return real_->LockServer(lock); }

private:
    ComPtr<IClassFactory> real_;
};

}  // namespace

bool CountedScriptEngines::Install(const char* language) {
    CLSID clsid;
    // The language name is a ProgID; an unknown one yields false.
    if (FAILED(::CLSIDFromProgID(std::wstring(language, language + strlen(language)).c_str(), &clsid))) return false;
    // A factory the module already keeps cannot be swapped, since engines may already have come
    // from it.
    if (engine::Module().EngineFactory(clsid)) return false;
    ComPtr<IClassFactory> real;
    if (FAILED(::CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, real.put_void()))) return false;
    // Made once and kept for the life of the process, matching its fixed reference counts.
    static CountingFactory* counting = nullptr;
    if (!counting) counting = new CountingFactory(real.get());
    engine::Module().RememberEngineFactory(clsid, counting);
    // Reads the factory back, so true means the module now keeps the counting one.
    return engine::Module().EngineFactory(clsid).get() == counting;
}

long CountedScriptEngines::Made() { return g_made; }
long CountedScriptEngines::Alive() { return g_alive; }

}  // namespace enginetest
