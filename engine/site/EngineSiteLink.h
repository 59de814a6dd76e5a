// What a page's script engine holds of the page's site: a small object that passes the
// engine's calls on to the site until it is cut.
//
// An engine that is abandoned in the middle of its run (after a fault, when a page is left
// at its first call after its end, after a forced end) is never released, and neither would
// be what it holds. Holding this link instead of the site, it keeps only the link alive: the
// run cuts the link when it gives the engine up, and the site, with its thread handles and
// output, still goes when its request ends. A cut link answers as a site without items.
#pragma once

#include <windows.h>
#include <activscp.h>

#include "ScopedWin.h"

namespace engine {

class EngineSiteLink final : public IActiveScriptSite, public IActiveScriptSiteInterruptPoll {
public:
    // With one reference; holds one on the site until Cut.
    static EngineSiteLink* Create(IActiveScriptSite* site);
    void Cut();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetLCID(LCID* plcid) override;
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo** info) override;
    STDMETHODIMP GetDocVersionString(BSTR* version) override;
    STDMETHODIMP OnScriptTerminate(const VARIANT* result, const EXCEPINFO* excep) override;
    STDMETHODIMP OnStateChange(SCRIPTSTATE state) override;
    STDMETHODIMP OnScriptError(IActiveScriptError* error) override;
    STDMETHODIMP OnEnterScript() override;
    STDMETHODIMP OnLeaveScript() override;
    STDMETHODIMP QueryContinue() override;

private:
    explicit EngineSiteLink(IActiveScriptSite* site) : site_(site) {}
    ~EngineSiteLink() = default;
    ComPtr<IActiveScriptSite> Site();

    volatile LONG refs_ = 1;
    CriticalSection lock_;
    ComPtr<IActiveScriptSite> site_;
};

}  // namespace engine
