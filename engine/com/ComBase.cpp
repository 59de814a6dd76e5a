#include "ComBase.h"

#include <limits.h>
#include <map>
#include <string>

#include "AnsiText.h"
#include "EngineGlobals.h"
#include "HResult.h"

namespace engine {

namespace {
volatile LONG g_objects = 0;
volatile LONG g_locks = 0;

// Type information of the engine's interfaces, loaded once from the embedded type library.
CriticalSection g_typeInfoLock;
ITypeLib* g_typeLib = nullptr;
std::map<GUID, ITypeInfo*, bool (*)(const GUID&, const GUID&)>* g_typeInfos = nullptr;

bool GuidLess(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) < 0; }

// Member ids already looked up by name, per interface. Script engines ask for the id before
// every call a script makes, and the type information's own lookup costs several times the
// call itself. Keys are the names folded to lower case; only plain ASCII names are kept, for
// which that folding is the same as the type information's own comparison.
struct NameKey {
    GUID iid;
    std::wstring name;
    bool operator<(const NameKey& o) const {
        const int c = memcmp(&iid, &o.iid, sizeof(GUID));
        return c != 0 ? c < 0 : name < o.name;
    }
};
CriticalSection g_idsLock;
std::map<NameKey, DISPID>* g_ids = nullptr;

bool FoldAsciiName(const wchar_t* name, std::wstring* folded) {
    for (const wchar_t* p = name; *p; ++p) {
        if (*p >= 0x80) return false;
        folded->push_back(*p >= L'A' && *p <= L'Z' ? static_cast<wchar_t>(*p - L'A' + L'a') : *p);
    }
    return true;
}
}  // namespace

void ModuleAddObject() { ::InterlockedIncrement(&g_objects); }
void ModuleReleaseObject() { ::InterlockedDecrement(&g_objects); }
void ModuleLock() { ::InterlockedIncrement(&g_locks); }
void ModuleUnlock() { ::InterlockedDecrement(&g_locks); }
LONG ModuleObjectCount() { return g_objects; }
LONG ModuleLockCount() { return g_locks; }

ComBase::ComBase() : controlling_(&inner_) {
    inner_.self = this;
    ModuleAddObject();
}

ComBase::~ComBase() { ModuleReleaseObject(); }

HRESULT ComBase::Attach(IUnknown* outer) {
    controlling_ = outer ? outer : &inner_;
    // Every engine object is free-threaded: its pointers may cross apartments as they are.
    return ::CoCreateFreeThreadedMarshaler(controlling_, ftm_.put());
}

HRESULT ComBase::QueryInterfaceTable(REFIID riid, void** ppv, std::initializer_list<InterfaceEntry> table) {
    for (const InterfaceEntry& e : table) {
        if (IsEqualIID(riid, *e.iid)) {
            *ppv = e.itf;
            static_cast<IUnknown*>(e.itf)->AddRef();
            return S_OK;
        }
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP ComBase::Inner::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    if (IsEqualIID(riid, IID_IMarshal) && self->ftm_) return self->ftm_->QueryInterface(riid, ppv);
    return self->QueryInterfaceImpl(riid, ppv);
}

STDMETHODIMP_(ULONG) ComBase::Inner::AddRef() { return ::InterlockedIncrement(&self->refs_); }

STDMETHODIMP_(ULONG) ComBase::Inner::Release() {
    const LONG n = ::InterlockedDecrement(&self->refs_);
    if (n == 0) {
        // While the object is destroyed, what it waits for or releases may still release a
        // reference to it (one already counted away by a caller that released until 0): the
        // count stays far from 0 so that the object is never deleted twice.
        self->refs_ = LONG_MAX / 2;
        delete self;
    }
    return static_cast<ULONG>(n);
}

HRESULT GetEngineTypeInfo(REFIID iid, ITypeInfo** info) {
    if (!info) return E_POINTER;
    *info = nullptr;
    ScopedLock lock(g_typeInfoLock);
    if (!g_typeLib) {
        wchar_t path[MAX_PATH] = {};
        if (!::GetModuleFileNameW(EngineModule(), path, MAX_PATH)) return HRESULT_FROM_WIN32(::GetLastError());
        QM_RETURN_IF_FAILED(::LoadTypeLibEx(path, REGKIND_NONE, &g_typeLib));
    }
    if (!g_typeInfos) g_typeInfos = new std::map<GUID, ITypeInfo*, bool (*)(const GUID&, const GUID&)>(GuidLess);
    auto it = g_typeInfos->find(iid);
    if (it == g_typeInfos->end()) {
        ITypeInfo* ti = nullptr;
        QM_RETURN_IF_FAILED(g_typeLib->GetTypeInfoOfGuid(iid, &ti));
        it = g_typeInfos->emplace(iid, ti).first;
    }
    *info = it->second;
    (*info)->AddRef();
    return S_OK;
}

HRESULT GetEngineIdsOfNames(REFIID iid, LPOLESTR* names, UINT count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    NameKey key = {iid, std::wstring()};
    // A call with argument names, or a name outside ASCII, goes to the type information.
    const bool cacheable = count == 1 && names[0] && FoldAsciiName(names[0], &key.name);
    if (cacheable) {
        ScopedLock lock(g_idsLock);
        if (g_ids) {
            const auto it = g_ids->find(key);
            if (it != g_ids->end()) {
                ids[0] = it->second;
                return S_OK;
            }
        }
    }
    ComPtr<ITypeInfo> info;
    QM_RETURN_IF_FAILED(GetEngineTypeInfo(iid, info.put()));
    const HRESULT hr = info->GetIDsOfNames(names, count, ids);
    if (SUCCEEDED(hr) && cacheable) {
        ScopedLock lock(g_idsLock);
        if (!g_ids) g_ids = new std::map<NameKey, DISPID>();
        (*g_ids)[key] = ids[0];
    }
    return hr;
}

void ReleaseEngineTypeInfo() {
    {
        ScopedLock lock(g_idsLock);
        delete g_ids;
        g_ids = nullptr;
    }
    ScopedLock lock(g_typeInfoLock);
    if (g_typeInfos) {
        for (auto& e : *g_typeInfos) e.second->Release();
        delete g_typeInfos;
        g_typeInfos = nullptr;
    }
    if (g_typeLib) {
        g_typeLib->Release();
        g_typeLib = nullptr;
    }
}

HRESULT RaiseError(HRESULT hr, REFGUID guid, const wchar_t* source, const wchar_t* description) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(::CreateErrorInfo(create.put()))) {
        create->SetGUID(guid);
        create->SetSource(const_cast<LPOLESTR>(source));
        create->SetDescription(const_cast<LPOLESTR>(description));
        ComPtr<IErrorInfo> info;
        if (SUCCEEDED(create.query(info.put()))) ::SetErrorInfo(0, info.get());
    }
    return hr;
}

HRESULT RaiseError(HRESULT hr, REFGUID guid, const wchar_t* source, const char* description) {
    // The engine's texts are ANSI in the system code page.
    return RaiseError(hr, guid, source, ToWide(description).c_str());
}

}  // namespace engine
