#include "PageMembers.h"

#include <utility>
#include <vector>


namespace engine {

const wchar_t* const kPageObjectNames[6] = {L"Request", L"Response", L"Server", L"Session", L"ParallelPort",
                                            L"SerialPort"};
const bool kPageObjectTakesArguments[6] = {true, false, false, true, false, false};
const wchar_t kPageMembersItem[] = L"QuillmarshPageObjects";

// ---- Objects of script engines --------------------------------------------------------------

CriticalSection g_engineModulesLock;
std::vector<HMODULE> g_engineModules;

// The module whose code serves an object: the one holding its first interface's table.
HMODULE ModuleOfObject(IUnknown* object) {
    HMODULE module = nullptr;
    const void* table = *reinterpret_cast<void* const*>(object);
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         static_cast<LPCWSTR>(table), &module);
    return module;
}

void NoteScriptEngine(IUnknown* engine) {
    if (!engine) return;
    HMODULE module = ModuleOfObject(engine);
    if (!module) return;
    ScopedLock lock(g_engineModulesLock);
    for (HMODULE known : g_engineModules)
        if (known == module) return;
    g_engineModules.push_back(module);
}

bool IsScriptEngineObject(IUnknown* object) {
    if (!object) return false;
    HMODULE module = ModuleOfObject(object);
    if (!module) return false;
    ScopedLock lock(g_engineModulesLock);
    for (HMODULE known : g_engineModules)
        if (known == module) return true;
    return false;
}

// ---- PageMembers ----------------------------------------------------------------------------

PageMembers* PageMembers::Create() { return new (std::nothrow) PageMembers(); }

PageMembers::~PageMembers() = default;

void PageMembers::Set(int index, IUnknown* object) {
    ComPtr<IDispatch> dispatch;
    if (object) object->QueryInterface(IID_IDispatch, dispatch.put_void());
    ScopedLock lock(lock_);
    objects_[index] = dispatch;
}

void PageMembers::Clear() {
    ComPtr<IDispatch> released[6];
    ScopedLock lock(lock_);
    for (int i = 0; i < 6; ++i) std::swap(released[i], objects_[i]);
}

ComPtr<IDispatch> PageMembers::Object(DISPID id) {
    if (id < 1 || id > 6) return ComPtr<IDispatch>();
    ScopedLock lock(lock_);
    return objects_[id - 1];
}

STDMETHODIMP PageMembers::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
        *ppv = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) PageMembers::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) PageMembers::Release() {
    const LONG left = ::InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP PageMembers::GetTypeInfoCount(UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

STDMETHODIMP PageMembers::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP PageMembers::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // Names of the scripting language, which ignores case.
    for (int i = 0; i < 6; ++i) {
        if (names[0] && _wcsicmp(names[0], kPageObjectNames[i]) == 0) {
            ids[0] = i + 1;
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP PageMembers::Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excep, UINT* argErr) {
    ComPtr<IDispatch> object = Object(id);
    if (!object) return DISP_E_MEMBERNOTFOUND;
    const UINT positional = params ? params->cArgs - params->cNamedArgs : 0;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // `Session("k") = v`: the key and the value go to the default member; the object
        // itself cannot be replaced.
        if (!params || params->cArgs < 2) return DISP_E_MEMBERNOTFOUND;
        return object->Invoke(DISPID_VALUE, IID_NULL, lcid, flags, params, result, excep, argErr);
    }
    if (positional == 0) {
        if (!result) return S_OK;
        ::VariantInit(result);
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = object.detach();
        return S_OK;
    }
    return object->Invoke(DISPID_VALUE, IID_NULL, lcid, flags, params, result, excep, argErr);
}

}  // namespace engine
