/*
 * Gives a script one dispatch object that answers the page's six objects by name and passes every
 * other name to the script's global object. FindName gives the six names ids 1 to 6 and gives
 * forwarded names own ids from kFirstGlobalId on, which OwnId maps to the global's ids. Invoke and
 * the IDispatchEx members split on these two ranges. The objects, the global and the id table are
 * shared under lock_, and each method copies out what it needs before it calls another object. The
 * modules of noted script engines are kept so that objects made by engine code can be recognised.
 */
#include "PageMembers.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "PageStop.h"

namespace engine {

// Indexed like objects_: the name at index i is answered with id i + 1.
const wchar_t* const kPageObjectNames[6] = {L"Request", L"Response", L"Server", L"Session", L"ParallelPort",
                                            L"SerialPort"};
// One flag per name, in the order of kPageObjectNames.
const bool kPageObjectTakesArguments[6] = {true, false, false, true, false, false};
const wchar_t kPageMembersItem[] = L"QuillmarshPageObjects";

// ---- Objects of script engines --------------------------------------------------------------

CriticalSection g_engineModulesLock;
std::vector<HMODULE> g_engineModules;

// The module whose code serves an object: the one holding its first interface's table.
HMODULE ModuleOfObject(IUnknown* object) {
    HMODULE module = nullptr;
    // An object's first field is the pointer to its first interface's table, and the module
    // holding that address is asked for without taking a reference on it; module stays null when
    // the lookup fails.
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
    // The linear search keeps each module listed once, however many engines of it are noted.
    for (HMODULE known : g_engineModules)
        if (known == module) return;
    g_engineModules.push_back(module);
}

bool IsScriptEngineObject(IUnknown* object) {
    if (!object) return false;
    HMODULE module = ModuleOfObject(object);
    if (!module) return false;
    {
        ScopedLock lock(g_engineModulesLock);
        // The lock covers only the membership test, so the QueryInterface below runs with the lock
        // free.
        if (std::find(g_engineModules.begin(), g_engineModules.end(), module) == g_engineModules.end()) return false;
    }
    // The script's own objects take new members (IDispatchEx); what the engine's library makes
    // on its own with a fixed set of members (a RegExp and its matches) lives on without it.
    ComPtr<IDispatchEx> scriptObject;
    return SUCCEEDED(object->QueryInterface(__uuidof(IDispatchEx), scriptObject.put_void()));
}

// ---- PageMembers ----------------------------------------------------------------------------

PageMembers* PageMembers::Create() { return new (std::nothrow) PageMembers(); }

PageMembers::~PageMembers() = default;

// The slot index follows kPageObjectNames. An object without IDispatch, or null, leaves the slot
// empty. The query runs before the lock is taken, so the object's code never runs while lock_ is
// held.
void PageMembers::Set(int index, IUnknown* object) {
    ComPtr<IDispatch> dispatch;
    if (object) object->QueryInterface(IID_IDispatch, dispatch.put_void());
    ScopedLock lock(lock_);
    objects_[index] = dispatch;
}

void PageMembers::Clear() {
    // These locals are declared before the lock, so the objects swapped into them are destroyed
    // after the lock is let go, and their last releases run with lock_ free.
    ComPtr<IDispatch> released[6];
    ScriptGlobal script;
    ScopedLock lock(lock_);
    for (int i = 0; i < 6; ++i) std::swap(released[i], objects_[i]);
    std::swap(script, script_);
    // Own ids handed out for the old global become unknown, and GlobalId fails for them.
    globalIds_.clear();
}

PageMembers::ScriptGlobal PageMembers::SetScriptGlobal(ScriptGlobal script) {
    ScopedLock lock(lock_);
    std::swap(script, script_);
    // Ids of one global object mean nothing to another.
    globalIds_.clear();
    // The previous global goes back to the caller, who lets go of it outside the lock.
    return script;
}

ComPtr<IDispatchEx> PageMembers::Global() {
    ScopedLock lock(lock_);
    return script_.global;
}

// Each distinct global id gets kFirstGlobalId plus its index. With globalIds_ {5, 9}, OwnId(9)
// gives kFirstGlobalId + 1, and OwnId(12) appends and gives kFirstGlobalId + 2. The table only
// grows until Clear or SetScriptGlobal empties it.
DISPID PageMembers::OwnId(DISPID globalId) {
    ScopedLock lock(lock_);
    for (size_t i = 0; i < globalIds_.size(); ++i)
        if (globalIds_[i] == globalId) return kFirstGlobalId + static_cast<DISPID>(i);
    globalIds_.push_back(globalId);
    return kFirstGlobalId + static_cast<DISPID>(globalIds_.size() - 1);
}

bool PageMembers::GlobalId(DISPID id, DISPID* globalId) {
    ScopedLock lock(lock_);
    // Checking that id is not below kFirstGlobalId first keeps the difference from going negative
    // before its cast to size_t.
    if (id < kFirstGlobalId || static_cast<size_t>(id - kFirstGlobalId) >= globalIds_.size()) return false;
    *globalId = globalIds_[id - kFirstGlobalId];
    return true;
}

HRESULT PageMembers::FindName(const wchar_t* name, DWORD flags, DISPID* id) {
    if (!name || !id) return E_INVALIDARG;
    *id = DISPID_UNKNOWN;
    bool caseSensitive;
    ComPtr<IDispatchEx> global;
    {
        // The case rule and the global are copied under the lock, so the global's GetDispID below
        // is called with lock_ free.
        ScopedLock lock(lock_);
        caseSensitive = script_.caseSensitive;
        global = script_.global;
    }
    // The page's objects are matched first, so a global with the same name is not reached through
    // this object.
    for (int i = 0; i < 6; ++i) {
        if ((caseSensitive ? wcscmp(name, kPageObjectNames[i]) : _wcsicmp(name, kPageObjectNames[i])) == 0) {
            *id = i + 1;
            return S_OK;
        }
    }
    // The global object's own lookup may come back here for a name it lacks.
    if (!global || forwarding_) return DISP_E_UNKNOWNNAME;
    // GetDispID takes a BSTR, but the name may be a plain string (GetIDsOfNames passes an
    // LPOLESTR).
    ScopedBstr copy(name);
    DISPID globalId = DISPID_UNKNOWN;
    // While this is set, a lookup that comes back here answers DISP_E_UNKNOWNNAME and is not
    // forwarded again.
    forwarding_ = true;
    const HRESULT hr = global->GetDispID(copy.get(), flags, &globalId);
    forwarding_ = false;
    if (FAILED(hr)) return hr;
    *id = OwnId(globalId);
    return S_OK;
}

ComPtr<IDispatch> PageMembers::Object(DISPID id) {
    if (id < 1 || id > 6) return ComPtr<IDispatch>();
    ScopedLock lock(lock_);
    return objects_[id - 1];
}

STDMETHODIMP PageMembers::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, __uuidof(IDispatchEx))) {
        *ppv = static_cast<IDispatchEx*>(this);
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
    // With no type information, callers find members by name through GetIDsOfNames or GetDispID.
    return S_OK;
}

STDMETHODIMP PageMembers::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP PageMembers::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (!names || !ids || count == 0) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    // Only names[0] is looked up. Any argument names stay DISPID_UNKNOWN, and the call then
    // answers DISP_E_UNKNOWNNAME even though ids[0] is filled.
    const HRESULT hr = FindName(names[0], 0, ids);
    if (FAILED(hr)) return hr;
    return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

STDMETHODIMP PageMembers::Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                 EXCEPINFO* excep, UINT* argErr) {
    DISPID globalId;
    // Global ids go through InvokeEx, which takes no argErr.
    if (GlobalId(id, &globalId)) return InvokeEx(id, lcid, flags, params, result, excep, nullptr);
    return InvokeObject(id, lcid, flags, params, result, excep, argErr);
}

STDMETHODIMP PageMembers::GetDispID(BSTR name, DWORD flags, DISPID* id) { return FindName(name, flags, id); }

STDMETHODIMP PageMembers::InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* excep, IServiceProvider* caller) {
    DISPID globalId;
    if (!GlobalId(id, &globalId)) return InvokeObject(id, lcid, flags, params, result, excep, nullptr);
    ComPtr<IDispatchEx> global = Global();
    return global ? global->InvokeEx(globalId, lcid, flags, params, result, excep, caller) : DISP_E_MEMBERNOTFOUND;
}

HRESULT PageMembers::InvokeObject(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* excep, UINT* argErr) {
    // Stopped here, before the object is taken: a run left at this call leaves no reference
    // to it behind, neither here nor in the script's hands.
    QM_RETURN_IF_PAGE_STOPPED();
    ComPtr<IDispatch> object = Object(id);
    if (!object) return DISP_E_MEMBERNOTFOUND;
    // Named arguments are not counted, so `Session("k")` has one positional argument.
    const UINT positional = params ? params->cArgs - params->cNamedArgs : 0;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // `Session("k") = v`: the key and the value go to the default member; the object
        // itself cannot be replaced.
        if (!params || params->cArgs < 2) return DISP_E_MEMBERNOTFOUND;
        return object->Invoke(DISPID_VALUE, IID_NULL, lcid, flags, params, result, excep, argErr);
    }
    // With no arguments the object itself is the value, as in `Set r = Request`, and detach moves
    // the reference that Object took into result.
    if (positional == 0) {
        if (!result) return S_OK;
        ::VariantInit(result);
        V_VT(result) = VT_DISPATCH;
        V_DISPATCH(result) = object.detach();
        return S_OK;
    }
    // With arguments, as in `Request("q")`, the object's default member receives them.
    return object->Invoke(DISPID_VALUE, IID_NULL, lcid, flags, params, result, excep, argErr);
}

STDMETHODIMP PageMembers::DeleteMemberByName(BSTR name, DWORD flags) {
    DISPID id;
    // Only the case-sensitivity flag is passed on, and a name that is not found gives S_FALSE.
    if (FAILED(FindName(name, flags & fdexNameCaseSensitive, &id))) return S_FALSE;
    return DeleteMemberByDispID(id);
}

STDMETHODIMP PageMembers::DeleteMemberByDispID(DISPID id) {
    DISPID globalId;
    ComPtr<IDispatchEx> global = Global();
    if (!global || !GlobalId(id, &globalId)) return S_FALSE;  // the page's objects stay
    return global->DeleteMemberByDispID(globalId);
}

STDMETHODIMP PageMembers::GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) {
    DISPID globalId;
    ComPtr<IDispatchEx> global = Global();
    // The page's objects have no member properties to report.
    if (!global || !GlobalId(id, &globalId)) return E_NOTIMPL;
    return global->GetMemberProperties(globalId, fetch, properties);
}

STDMETHODIMP PageMembers::GetMemberName(DISPID id, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The page objects' names come from kPageObjectNames, and a failed allocation gives
    // E_OUTOFMEMORY.
    if (id >= 1 && id <= 6) {
        *name = ::SysAllocString(kPageObjectNames[id - 1]);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    DISPID globalId;
    ComPtr<IDispatchEx> global = Global();
    if (!global || !GlobalId(id, &globalId)) return DISP_E_MEMBERNOTFOUND;
    return global->GetMemberName(globalId, name);
}

STDMETHODIMP PageMembers::GetNextDispID(DWORD flags, DISPID id, DISPID* next) {
    if (!next) return E_POINTER;
    *next = DISPID_UNKNOWN;
    // Only the script's own globals are listed, as its global object lists them.
    ComPtr<IDispatchEx> global = Global();
    DISPID globalId = DISPID_STARTENUM;
    // DISPID_STARTENUM passes through unchanged, and an own id is turned into the global's id. Any
    // other id, including a page object's, ends the listing.
    if (!global || (id != DISPID_STARTENUM && !GlobalId(id, &globalId))) return S_FALSE;
    DISPID nextGlobal = DISPID_UNKNOWN;
    const HRESULT hr = global->GetNextDispID(flags, globalId, &nextGlobal);
    // S_FALSE at the end of the global's list is passed through unchanged.
    if (hr != S_OK) return hr;
    *next = OwnId(nextGlobal);
    return S_OK;
}

STDMETHODIMP PageMembers::GetNameSpaceParent(IUnknown** parent) {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
}

}  // namespace engine
