/*
 * Hosts one ActiveX control in place in a container window through a single COM object that serves
 * as client site, in-place site, frame, control site and ambient-property dispatch. Create makes
 * the control, gives it this site, activates it and keeps its object, in-place and active-object
 * interfaces. Destroy releases them in reverse order. Sites come from the installed COccManager or
 * a default one, and CEventSink forwards events to a handler.
 */
#include "OleContainer.h"

#include <olectl.h>

namespace {

// Used while no manager is installed, including after null is installed.
COccManager g_defaultManager;
COccManager* g_manager = nullptr;

}  // namespace

COleControlSite::COleControlSite(HWND container) : container_(container) {}

COleControlSite::~COleControlSite() = default;

HRESULT COleControlSite::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IOleWindow is answered through the in-place site and IOleInPlaceUIWindow through the frame;
    // the one GetWindow serves both.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
        *out = static_cast<IOleClientSite*>(this);
    } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite) {
        *out = static_cast<IOleInPlaceSite*>(this);
    } else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame) {
        *out = static_cast<IOleInPlaceFrame*>(this);
    } else if (iid == IID_IOleControlSite) {
        *out = static_cast<IOleControlSite*>(this);
    } else if (iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
    } else {
        // The AddRef below is skipped here, so a derived site that answers must add its own
        // reference.
        return QueryExtraInterface(iid, out);
    }
    AddRef();
    return S_OK;
}

HRESULT COleControlSite::QueryExtraInterface(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG COleControlSite::AddRef() { return ::InterlockedIncrement(&refs_); }

ULONG COleControlSite::Release() {
    LONG n = ::InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
}

HRESULT COleControlSite::Create(REFCLSID clsid, const RECT& rect, UINT id) {
    if (control_) return E_UNEXPECTED;
    id_ = id;
    rect_ = rect;
    HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IUnknown,
                                    control_.put_void());
    // Without IOleObject the control cannot be hosted; Destroy drops the IUnknown already taken.
    if (SUCCEEDED(hr)) hr = control_.query(oleObject_.put());
    if (FAILED(hr)) {
        Destroy();
        return hr;
    }
    DWORD misc = 0;
    oleObject_->GetMiscStatus(DVASPECT_CONTENT, &misc);
    // Controls with OLEMISC_SETCLIENTSITEFIRST get the site before InitNew and the rest after it;
    // either way SetClientSite runs once.
    if (misc & OLEMISC_SETCLIENTSITEFIRST) oleObject_->SetClientSite(this);
    ComPtr<IPersistStreamInit> init;
    if (SUCCEEDED(control_.query(init.put()))) init->InitNew();
    if (!(misc & OLEMISC_SETCLIENTSITEFIRST)) oleObject_->SetClientSite(this);
    oleObject_->SetHostNames(L"Container", nullptr);
    hr = oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, this, 0, container_, &rect_);
    if (SUCCEEDED(hr)) control_.query(inPlaceObject_.put());
    // A success without an IOleInPlaceObject still counts as a failure and is reported as
    // E_NOINTERFACE.
    if (FAILED(hr) || !inPlaceObject_) {
        Destroy();
        return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    HWND window = GetControlWindow();
    // The control's window takes the child id, so lookups by id such as GetDlgItem find it.
    if (window) ::SetWindowLongPtrA(window, GWLP_ID, static_cast<LONG_PTR>(id));
    // SetActiveObject may already have set this during activation; it is queried only when it has
    // not.
    if (!activeObject_) control_.query(activeObject_.put());
    return S_OK;
}

HRESULT COleControlSite::CreateAtPlaceholder(REFCLSID clsid, UINT placeholderId) {
    HWND placeholder = ::GetDlgItem(container_, placeholderId);
    if (!placeholder) return E_INVALIDARG;
    RECT r{};
    ::GetWindowRect(placeholder, &r);
    ::MapWindowPoints(nullptr, container_, reinterpret_cast<POINT*>(&r), 2);
    bool visible = (::GetWindowLongA(placeholder, GWL_STYLE) & WS_VISIBLE) != 0;
    // This is the window before the placeholder in z-order; placing the control after it keeps the
    // placeholder's slot.
    HWND after = ::GetWindow(placeholder, GW_HWNDPREV);
    ::DestroyWindow(placeholder);
    HRESULT hr = Create(clsid, r, placeholderId);
    HWND window = GetControlWindow();
    if (SUCCEEDED(hr) && window) {
        // The control takes the placeholder's place in the tab order too.
        ::SetWindowPos(window, after ? after : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!visible) ::ShowWindow(window, SW_HIDE);
    }
    return hr;
}

void COleControlSite::Destroy() {
    // Keeps the site alive through the control's last calls into it.
    AddRef();
    DisconnectEvents();
    activeObject_.reset();
    if (inPlaceObject_) {
        // UI deactivation comes before in-place deactivation. The SetClientSite(nullptr) after
        // Close drops the control's hold on this site.
        inPlaceObject_->UIDeactivate();
        inPlaceObject_->InPlaceDeactivate();
    }
    inPlaceObject_.reset();
    if (oleObject_) {
        oleObject_->Close(OLECLOSE_NOSAVE);
        oleObject_->SetClientSite(nullptr);
    }
    oleObject_.reset();
    control_.reset();
    inPlace_ = false;
    // If the owner's reference is already gone, this Release deletes the site.
    Release();
}

HWND COleControlSite::GetControlWindow() const {
    HWND window = nullptr;
    if (inPlaceObject_) inPlaceObject_->GetWindow(&window);
    return window;
}

void COleControlSite::Move(const RECT& rect) {
    rect_ = rect;
    if (inPlaceObject_) inPlaceObject_->SetObjectRects(&rect_, &rect_);
}

HRESULT COleControlSite::ConnectEvents(REFIID iid, IDispatch* sink) {
    DisconnectEvents();
    ComPtr<IConnectionPointContainer> points;
    HRESULT hr = control_.query(points.put());
    if (SUCCEEDED(hr)) hr = points->FindConnectionPoint(iid, eventPoint_.put());
    if (SUCCEEDED(hr)) hr = eventPoint_->Advise(sink, &eventCookie_);
    if (FAILED(hr)) {
        eventPoint_.reset();
        eventCookie_ = 0;
    }
    return hr;
}

void COleControlSite::DisconnectEvents() {
    if (eventPoint_ && eventCookie_) eventPoint_->Unadvise(eventCookie_);
    eventPoint_.reset();
    eventCookie_ = 0;
}

bool COleControlSite::TranslateAccelerator(MSG* msg) {
    // Only keyboard messages are offered, and only once the control has an active object.
    if (!activeObject_ || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
    HWND window = GetControlWindow();
    // Messages for windows outside the control's own window tree are left to the container.
    if (!window || (msg->hwnd != window && !::IsChild(window, msg->hwnd))) return false;
    // Only S_OK counts as consumed; S_FALSE and errors give false.
    return activeObject_->TranslateAccelerator(msg) == S_OK;
}

HRESULT COleControlSite::GetMoniker(DWORD, DWORD, IMoniker** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT COleControlSite::GetContainer(IOleContainer** out) {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleControlSite::GetWindow(HWND* out) {
    if (!out) return E_POINTER;
    *out = container_;
    return S_OK;
}

HRESULT COleControlSite::OnInPlaceActivate() {
    inPlace_ = true;
    return S_OK;
}

HRESULT COleControlSite::OnInPlaceDeactivate() {
    inPlace_ = false;
    return S_OK;
}

HRESULT COleControlSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos,
                                          RECT* clip, OLEINPLACEFRAMEINFO* info) {
    if (!frame || !doc || !pos || !clip) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame is an out parameter and so carries its own reference; no separate document window
    // is offered.
    AddRef();
    *doc = nullptr;
    *pos = rect_;
    *clip = rect_;
    if (info) {
        info->fMDIApp = FALSE;
        info->hwndFrame = ::GetAncestor(container_, GA_ROOT);
        info->haccel = nullptr;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

HRESULT COleControlSite::OnPosRectChange(const RECT* rect) {
    if (!rect) return E_POINTER;
    Move(*rect);
    return S_OK;
}

HRESULT COleControlSite::SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) {
    // Holds a reference to the new object, or drops the old one when the control passes null.
    activeObject_ = object;
    return S_OK;
}

HRESULT COleControlSite::GetExtendedControl(IDispatch** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT COleControlSite::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

bool COleControlSite::GetAmbientProperty(DISPID id, VARIANT* value) {
    switch (id) {
    case DISPID_AMBIENT_USERMODE:
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_TRUE;
        return true;
    case DISPID_AMBIENT_UIDEAD:
    case DISPID_AMBIENT_SHOWHATCHING:
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_MESSAGEREFLECT:
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_FALSE;
        return true;
    case DISPID_AMBIENT_LOCALEID:
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(::GetThreadLocale());
        return true;
    default:
        return false;
    }
}

HRESULT COleControlSite::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                UINT*) {
    // Only property gets are answered, since ambient properties are all this dispatch serves.
    if (!(flags & DISPATCH_PROPERTYGET) || !result) return DISP_E_MEMBERNOTFOUND;
    ::VariantInit(result);
    return GetAmbientProperty(id, result) ? S_OK : DISP_E_MEMBERNOTFOUND;
}

// ---------------------------------------------------------------------------------------------

COleControlSite* COccManager::CreateSite(HWND container) { return new COleControlSite(container); }

void AfxEnableControlContainer(COccManager* manager) { g_manager = manager; }

COccManager* AfxGetOccManager() { return g_manager ? g_manager : &g_defaultManager; }

COleControlSite* CreateControlAtPlaceholder(HWND container, UINT placeholderId, REFCLSID clsid, HRESULT* hr) {
    COleControlSite* site = AfxGetOccManager()->CreateSite(container);
    HRESULT result = site ? site->CreateAtPlaceholder(clsid, placeholderId) : E_OUTOFMEMORY;
    if (hr) *hr = result;
    if (FAILED(result) && site) {
        // Drops the owner's first reference, which deletes a site that nothing else holds.
        site->Release();
        site = nullptr;
    }
    return site;
}

// ---------------------------------------------------------------------------------------------

HRESULT CEventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // The event interface iid_ is answered with the plain IDispatch, which is how the control
    // calls it.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CEventSink::Release() {
    LONG n = ::InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return n;
}

HRESULT CEventSink::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return S_OK;
}

HRESULT CEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) {
    // Events that arrive after Detach still return S_OK, with no handler called.
    if (handler_) {
        auto handler = handler_;  // the handler may detach the sink
        handler(id, params);
    }
    return S_OK;
}
