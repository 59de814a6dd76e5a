// ActiveX control containment: a site that holds one control in place inside a window, a
// manager that makes the sites (a program replaces it to give every site more interfaces), and
// an event sink that hands a control's events to a handler.
//
// A site is a COM object: the control holds references to it while it is active, the owner
// holds one from Create until Destroy. Destroy breaks every cycle (events unadvised, the
// control deactivated, closed and told to forget its site) so that both sides go away.
#pragma once

#include "ScopedWin.h"
#include "Wnd.h"

#include <ocidl.h>
#include <olectl.h>
#include <oleidl.h>

#include <functional>

class COleControlSite : public IOleClientSite,
                        public IOleInPlaceSite,
                        public IOleInPlaceFrame,
                        public IOleControlSite,
                        public IDispatch {
public:
    // container: the window the control lives in (a dialog, usually).
    explicit COleControlSite(HWND container);

    // Makes the control of the class and activates it in place at rect (client coordinates of
    // the container) with the child id. On a failure the site holds nothing.
    HRESULT Create(REFCLSID clsid, const RECT& rect, UINT id);
    // Makes the control where a placeholder child window of the container stands: takes its
    // rectangle, id and visibility, then destroys the placeholder.
    HRESULT CreateAtPlaceholder(REFCLSID clsid, UINT placeholderId);
    // Deactivates, closes and releases the control; the site then holds nothing.
    void Destroy();

    IUnknown* GetControlUnknown() const { return control_.get(); }
    template <class T>
    HRESULT QueryControl(T** out) const { return control_.query(out); }
    // The control's own window while it is active in place (null otherwise).
    HWND GetControlWindow() const;
    UINT GetId() const { return id_; }
    HWND GetContainer() const { return container_; }
    RECT GetRect() const { return rect_; }
    // Moves and sizes the control (client coordinates of the container).
    void Move(const RECT& rect);

    // Connects sink to the control's outgoing interface iid; one connection per site.
    HRESULT ConnectEvents(REFIID iid, IDispatch* sink);
    void DisconnectEvents();

    // Offers a keyboard message to the active control; true when the control consumed it.
    bool TranslateAccelerator(MSG* msg);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override;
    STDMETHODIMP GetContainer(IOleContainer** out) override;
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow (of the in-place site and of the frame)
    STDMETHODIMP GetWindow(HWND* out) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override;
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* pos, RECT* clip,
                                  OLEINPLACEFRAMEINFO* info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override;
    STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
    STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
    STDMETHODIMP OnPosRectChange(const RECT* rect) override;

    // IOleInPlaceUIWindow / IOleInPlaceFrame: the container's top-level window is the frame;
    // it has no menus or tool space to negotiate.
    STDMETHODIMP GetBorder(RECT*) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject* object, LPCOLESTR) override;
    STDMETHODIMP InsertMenus(HMENU, OLEMENUGROUPWIDTHS*) override { return S_OK; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IOleControlSite
    STDMETHODIMP OnControlInfoChanged() override { return S_OK; }
    STDMETHODIMP LockInPlaceActive(BOOL) override { return S_OK; }
    STDMETHODIMP GetExtendedControl(IDispatch** out) override;
    STDMETHODIMP TransformCoords(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(MSG*, DWORD) override { return S_FALSE; }
    STDMETHODIMP OnFocus(BOOL) override { return S_OK; }
    STDMETHODIMP ShowPropertyFrame() override { return E_NOTIMPL; }

    // IDispatch: the ambient properties.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override;

    ULONG RefCount() const { return static_cast<ULONG>(refs_); }

protected:
    virtual ~COleControlSite();
    // Further interfaces of a derived site; E_NOINTERFACE by default.
    virtual HRESULT QueryExtraInterface(REFIID iid, void** out);
    // An ambient property; false for one the site does not know. The base answers user mode,
    // UI dead, hatching and grab handles, message reflection and the locale.
    virtual bool GetAmbientProperty(DISPID id, VARIANT* value);

private:
    volatile LONG refs_ = 1;  // the owner's reference
    HWND container_;
    UINT id_ = 0;
    RECT rect_{};
    bool inPlace_ = false;
    ComPtr<IUnknown> control_;
    ComPtr<IOleObject> oleObject_;
    ComPtr<IOleInPlaceObject> inPlaceObject_;
    ComPtr<IOleInPlaceActiveObject> activeObject_;
    ComPtr<IConnectionPoint> eventPoint_;
    DWORD eventCookie_ = 0;
};

// Makes the sites of a program. The program installs its own (derived) manager once at
// start-up, before any window that holds a control is made; without one the plain site is
// used.
class COccManager {
public:
    virtual ~COccManager() = default;
    virtual COleControlSite* CreateSite(HWND container);
};
void AfxEnableControlContainer(COccManager* manager);
COccManager* AfxGetOccManager();

// A site made by the installed manager for a control at a placeholder of the container;
// null when the control cannot be made. The caller owns the site's first reference and ends
// it with Destroy() and Release().
COleControlSite* CreateControlAtPlaceholder(HWND container, UINT placeholderId, REFCLSID clsid, HRESULT* hr = nullptr);

// An outgoing interface of a control received as plain IDispatch calls, handed to a handler
// with the DISPID and the arguments (in the reversed order of DISPPARAMS).
class CEventSink : public IDispatch {
public:
    using Handler = std::function<void(DISPID, DISPPARAMS*)>;
    CEventSink(REFIID iid, Handler handler) : iid_(iid), handler_(std::move(handler)) {}
    // Stops calls from reaching the handler (the handler's owner is going away).
    void Detach() { handler_ = nullptr; }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override;

private:
    virtual ~CEventSink() = default;
    volatile LONG refs_ = 1;
    IID iid_;
    Handler handler_;
};
