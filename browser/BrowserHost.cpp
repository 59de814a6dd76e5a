/*
 * Hosts the web browser control: it provides the external dispatch object that pages reach as
 * window.external, and the control site that answers the control's document-host, service-provider
 * and history-store requests. The site exposes its extra interfaces through QueryExtraInterface.
 * QueryService routes the control's request for the history store back to the site itself, whose
 * store methods record and return nothing. The HostPolicy copied at construction decides whether
 * context menus show and which external object is handed out.
 */
#include "BrowserHost.h"

namespace browser {

namespace {

// The service of the top-level browser; asked for the history store.
const GUID kSidTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
// Interface id of the history store, matched by both QueryExtraInterface and QueryService.
const IID kIidUrlHistoryStg = {0x3C374A41, 0xBAE4, 0x11CF, {0xBF, 0x7D, 0x00, 0xAA, 0x00, 0x69, 0x46, 0xEE}};

// Clears an out pointer when one is given and returns hr, so a caller of a stub method is not left
// reading an old value.
template <class T>
HRESULT NullOut(T** out, HRESULT hr) {
    if (out) *out = nullptr;
    return hr;
}

}  // namespace

HRESULT CExternalDispatch::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT CExternalDispatch::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        // The comparison ignores width but not case, so a name in other letter case gets
        // DISPID_UNKNOWN.
        bool known = names[i] && ::CompareStringW(lcid, NORM_IGNOREWIDTH, names[i], -1, L"dehifp", -1) == CSTR_EQUAL;
        ids[i] = known ? kDispidDehifp : DISPID_UNKNOWN;
        // Known names keep their id even when another name in the same call is unknown; the call
        // as a whole then returns DISP_E_UNKNOWNNAME.
        if (!known) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CExternalDispatch::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                  UINT*) {
    // An unknown member is reported as one, so that a script sees the error instead of an
    // empty success.
    if (id != kDispidDehifp) return DISP_E_MEMBERNOTFOUND;
    // Only a property get with a result slot writes anything; a method call or a put returns S_OK
    // with no effect. The returned string belongs to the caller to free.
    if ((flags & DISPATCH_PROPERTYGET) && result) {
        ::VariantInit(result);
        result->vt = VT_BSTR;
        result->bstrVal = ::SysAllocString(L"Vovudu");
        if (!result->bstrVal) {
            // On allocation failure the variant is set back to empty so it holds no string.
            result->vt = VT_EMPTY;
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

HRESULT CCustomControlSite::QueryExtraInterface(REFIID iid, void** out) {
    // Each cast selects the matching base sub-object, so the caller gets the right interface
    // pointer; the AddRef then counts on the site's shared reference.
    if (iid == IID_IDocHostUIHandler) {
        *out = static_cast<IDocHostUIHandler*>(this);
    } else if (iid == IID_IServiceProvider) {
        *out = static_cast<IServiceProvider*>(this);
    } else if (iid == kIidUrlHistoryStg) {
        *out = static_cast<IUrlHistoryStg*>(this);
    } else {
        return COleControlSite::QueryExtraInterface(iid, out);
    }
    AddRef();
    return S_OK;
}

HRESULT CCustomControlSite::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) {
    // E_NOTIMPL lets the control show its own menu; S_OK means the host showed one (none).
    if (policy_.buildMode || policy_.menu) return E_NOTIMPL;
    return S_OK;
}

HRESULT CCustomControlSite::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) return E_POINTER;
    // Only the border and double-click fields are set; the rest of the struct is left as the
    // caller passed it.
    info->dwFlags = DOCHOSTUIFLAG_NO3DBORDER;
    info->dwDoubleClick = DOCHOSTUIDBLCLK_DEFAULT;
    return S_OK;
}

HRESULT CCustomControlSite::GetOptionKeyPath(LPOLESTR* key, DWORD) { return NullOut(key, E_NOTIMPL); }
HRESULT CCustomControlSite::GetDropTarget(IDropTarget*, IDropTarget** out) { return NullOut(out, E_NOTIMPL); }
HRESULT CCustomControlSite::TranslateUrl(DWORD, LPWSTR, LPWSTR* out) { return NullOut(out, E_NOTIMPL); }
HRESULT CCustomControlSite::FilterDataObject(IDataObject*, IDataObject** out) { return NullOut(out, E_NOTIMPL); }
HRESULT CCustomControlSite::BindToObject(LPCOLESTR, REFIID, void** out) { return NullOut(out, E_NOTIMPL); }
HRESULT CCustomControlSite::EnumUrls(IEnumSTATURL** out) { return NullOut(out, E_NOTIMPL); }

HRESULT CCustomControlSite::GetExternal(IDispatch** out) {
    if (!out) return E_POINTER;
    *out = policy_.external;
    // With no external object, S_FALSE is returned and *out stays null; otherwise the caller
    // receives its own reference.
    if (!*out) return S_FALSE;
    (*out)->AddRef();
    return S_OK;
}

HRESULT CCustomControlSite::QueryService(REFGUID service, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The history store is handed out only for the top-level browser service; any other request,
    // even for a known interface, is refused.
    if (service == kSidTopLevelBrowser && iid == kIidUrlHistoryStg) return QueryInterface(iid, out);
    return E_NOINTERFACE;
}

}  // namespace browser
