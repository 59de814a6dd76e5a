// The browser control's host: every control site of the program is a CCustomControlSite, the
// page's document host. It decides whether the page's context menu shows, draws the page
// without a 3-D border, hands pages the external object (window.external) and gives the
// control a history store that keeps nothing.
#pragma once

#include "OleContainer.h"

#include <mshtmhst.h>
#include <urlhist.h>

namespace browser {

// What the sites ask of the program.
struct HostPolicy {
    bool buildMode = false;
    bool menu = true;              // [Settings] Menu: the page's own context menu is offered
    IDispatch* external = nullptr;  // window.external; may be null
};

// The external object: one member, "dehifp", a read-only text. Owned by the application:
// Release never frees it.
class CExternalDispatch : public IDispatch {
public:
    static constexpr DISPID kDispidDehifp = 12345;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override { return ::InterlockedDecrement(&refs_); }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override;

    LONG RefCount() const { return refs_; }

private:
    volatile LONG refs_ = 0;
};

class CCustomControlSite : public COleControlSite,
                           public IDocHostUIHandler,
                           public IServiceProvider,
                           public IUrlHistoryStg {
public:
    CCustomControlSite(HWND container, const HostPolicy& policy) : COleControlSite(container), policy_(policy) {}

    // The nested interfaces share the site's reference count.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return COleControlSite::QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return COleControlSite::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return COleControlSite::Release(); }

    // IDocHostUIHandler
    STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override;
    STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
    STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                        IOleInPlaceUIWindow*) override { return S_OK; }
    STDMETHODIMP HideUI() override { return S_OK; }
    STDMETHODIMP UpdateUI() override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnDocWindowActivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP OnFrameWindowActivate(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP TranslateAccelerator(LPMSG, const GUID*, DWORD) override { return S_FALSE; }
    STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD) override;
    STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** out) override;
    STDMETHODIMP GetExternal(IDispatch** out) override;
    STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override;
    STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override;

    // IServiceProvider
    STDMETHODIMP QueryService(REFGUID service, REFIID iid, void** out) override;

    // IUrlHistoryStg: visited urls are not recorded.
    STDMETHODIMP AddUrl(LPCOLESTR, LPCOLESTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteUrl(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP QueryUrl(LPCOLESTR, DWORD, LPSTATURL) override { return E_NOTIMPL; }
    STDMETHODIMP BindToObject(LPCOLESTR, REFIID, void** out) override;
    STDMETHODIMP EnumUrls(IEnumSTATURL** out) override;

    // The two TranslateAccelerator of the container's interfaces stay the base's.
    using COleControlSite::TranslateAccelerator;

protected:
    HRESULT QueryExtraInterface(REFIID iid, void** out) override;

private:
    HostPolicy policy_;
};

// Makes a CCustomControlSite for every control of the program.
class CHostOccManager : public COccManager {
public:
    explicit CHostOccManager(const HostPolicy& policy) : policy_(policy) {}
    COleControlSite* CreateSite(HWND container) override { return new CCustomControlSite(container, policy_); }
    HostPolicy& Policy() { return policy_; }

private:
    HostPolicy policy_;
};

}  // namespace browser
