/*
 * Passes each IActiveScriptSite call on to the site it holds until Cut drops that site. Each call
 * first takes its own reference to the site under the lock, then calls without it. A cut link
 * answers with neutral results: no items, no locale, and a request to stop polling.
 */
#include "EngineSiteLink.h"

#include <new>
#include <utility>

namespace engine {

// Null when allocation fails, so the caller must check the result before use.
EngineSiteLink* EngineSiteLink::Create(IActiveScriptSite* site) { return new (std::nothrow) EngineSiteLink(site); }

void EngineSiteLink::Cut() {
    // Declared before the lock, so it is destroyed after the lock is released, and the site's last
    // Release runs outside lock_.
    ComPtr<IActiveScriptSite> released;
    ScopedLock lock(lock_);
    std::swap(released, site_);
}

// The copy carries its own reference, so a call already under way keeps its site alive even if Cut
// runs meanwhile.
ComPtr<IActiveScriptSite> EngineSiteLink::Site() {
    ScopedLock lock(lock_);
    return site_;
}

STDMETHODIMP EngineSiteLink::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    // IUnknown maps to the IActiveScriptSite base, so both queries give the same identity pointer.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IActiveScriptSite))) {
        *ppv = static_cast<IActiveScriptSite*>(this);
    } else if (IsEqualIID(riid, __uuidof(IActiveScriptSiteInterruptPoll))) {
        *ppv = static_cast<IActiveScriptSiteInterruptPoll*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) EngineSiteLink::AddRef() { return static_cast<ULONG>(::InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) EngineSiteLink::Release() {
    const LONG left = ::InterlockedDecrement(&refs_);
    // When the count reaches zero the link is deleted, which releases the site if Cut never ran.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

STDMETHODIMP EngineSiteLink::GetLCID(LCID* plcid) {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->GetLCID(plcid) : E_NOTIMPL;
}

STDMETHODIMP EngineSiteLink::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo** info) {
    ComPtr<IActiveScriptSite> site = Site();
    if (site) return site->GetItemInfo(name, mask, unknown, info);
    // Clears both out-parameters, so the engine never reads stale pointers on failure.
    if (unknown) *unknown = nullptr;
    if (info) *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
}

STDMETHODIMP EngineSiteLink::GetDocVersionString(BSTR* version) {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->GetDocVersionString(version) : E_NOTIMPL;
}

STDMETHODIMP EngineSiteLink::OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excep) {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->OnScriptTerminate(result, excep) : S_OK;
}

STDMETHODIMP EngineSiteLink::OnStateChange(SCRIPTSTATE state) {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->OnStateChange(state) : S_OK;
}

STDMETHODIMP EngineSiteLink::OnScriptError(IActiveScriptError* error) {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->OnScriptError(error) : S_OK;
}

STDMETHODIMP EngineSiteLink::OnEnterScript() {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->OnEnterScript() : S_OK;
}

STDMETHODIMP EngineSiteLink::OnLeaveScript() {
    ComPtr<IActiveScriptSite> site = Site();
    return site ? site->OnLeaveScript() : S_OK;
}

STDMETHODIMP EngineSiteLink::QueryContinue() {
    ComPtr<IActiveScriptSite> site = Site();
    if (!site) return S_FALSE;  // nothing is left to run for
    ComPtr<IActiveScriptSiteInterruptPoll> poll;
    // A site without the poll interface lets the script run on.
    if (FAILED(site->QueryInterface(__uuidof(IActiveScriptSiteInterruptPoll), poll.put_void()))) return S_OK;
    return poll->QueryContinue();
}

}  // namespace engine
