// The document host: what the site answers the browser control by mode, the external object
// as a page's script reaches it (late-bound, through the platform's VBScript), and a control
// hosted by the program's own manager.
#include "BrowserHost.h"

#include <activscp.h>
#include <exdisp.h>
#include <gtest/gtest.h>

#include <string>

using namespace browser;

namespace {

const IID kIidUrlHistoryStg = {0x3C374A41, 0xBAE4, 0x11CF, {0xBF, 0x7D, 0x00, 0xAA, 0x00, 0x69, 0x46, 0xEE}};
const GUID kSidTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
const CLSID kClsidVBScript = {0xB54F3741, 0x5B07, 0x11CF, {0xA4, 0xB0, 0x00, 0xAA, 0x00, 0x4A, 0x55, 0xE8}};

class Host : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(coinit_.result())); }
    ScopedCoInit coinit_;
};

// Only the last case, with neither build mode nor menu, makes ShowContextMenu return S_OK, which
// tells the control the host handled the menu, so none is shown. Build mode or the menu flag gives
// E_NOTIMPL, and the control shows its default menu. The host information and the other handler
// answers stay the same in every mode.
TEST_F(Host, TheContextMenuAndTheHostInformationFollowTheMode) {
    struct Case {
        bool buildMode, menu;
        HRESULT menuResult;
    };
    for (const Case& c : {Case{true, false, E_NOTIMPL}, Case{true, true, E_NOTIMPL}, Case{false, true, E_NOTIMPL},
                          Case{false, false, S_OK}}) {
        HostPolicy policy;
        policy.buildMode = c.buildMode;
        policy.menu = c.menu;
        CHostOccManager manager(policy);
        // The site is only queried for interfaces here, so no container is passed. Each round
        // releases the one reference CreateSite handed over, after the handler has been dropped.
        COleControlSite* site = manager.CreateSite(nullptr);
        ComPtr<IDocHostUIHandler> handler;
        ASSERT_EQ(site->QueryInterface(IID_IDocHostUIHandler, handler.put_void()), S_OK);
        POINT pt{1, 1};
        EXPECT_EQ(handler->ShowContextMenu(0, &pt, nullptr, nullptr), c.menuResult)
            << "build " << c.buildMode << " menu " << c.menu;
        DOCHOSTUIINFO info{};
        info.cbSize = sizeof info;
        EXPECT_EQ(handler->GetHostInfo(&info), S_OK);
        EXPECT_EQ(info.dwFlags, DWORD(DOCHOSTUIFLAG_NO3DBORDER));
        EXPECT_EQ(info.dwDoubleClick, DWORD(DOCHOSTUIDBLCLK_DEFAULT));
        // S_FALSE says the host did not consume the key, so the control goes on to handle it.
        EXPECT_EQ(handler->TranslateAccelerator(nullptr, nullptr, 0), S_FALSE);
        // S_OK from ShowUI tells the control the host shows its own UI, so the control puts up no
        // menus or toolbars of its own.
        EXPECT_EQ(handler->ShowUI(0, nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(handler->OnDocWindowActivate(TRUE), E_NOTIMPL);
        // A non-null starting value, so the check after the call proves GetDropTarget wrote
        // nullptr and did not leave the out pointer untouched.
        IDropTarget* drop = reinterpret_cast<IDropTarget*>(1);
        EXPECT_EQ(handler->GetDropTarget(nullptr, &drop), E_NOTIMPL);
        EXPECT_EQ(drop, nullptr);
        // The handler lives on the site, so it is let go before the site's own reference is
        // released.
        handler.reset();
        site->Release();
    }
}

// The site's service provider serves exactly one pair: kIidUrlHistoryStg under
// kSidTopLevelBrowser. Another interface under that service, or that interface under another
// service, gets E_NOINTERFACE. The history store it gives refuses to add, query or enumerate, so
// no visited page is recorded.
TEST_F(Host, OnlyTheHistoryStoreIsServedAndItKeepsNothing) {
    CExternalDispatch external;
    HostPolicy policy;
    policy.external = &external;
    CHostOccManager manager(policy);
    COleControlSite* site = manager.CreateSite(nullptr);
    ComPtr<IServiceProvider> services;
    ASSERT_EQ(site->QueryInterface(IID_IServiceProvider, services.put_void()), S_OK);
    ComPtr<IUrlHistoryStg> history;
    EXPECT_EQ(services->QueryService(kSidTopLevelBrowser, kIidUrlHistoryStg, history.put_void()), S_OK);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->AddUrl(L"http://home/a.asp", L"A", 0), E_NOTIMPL);
    EXPECT_EQ(history->QueryUrl(L"http://home/a.asp", 0, nullptr), E_NOTIMPL);
    // Starts non-null so the check can show that EnumUrls cleared it.
    IEnumSTATURL* urls = reinterpret_cast<IEnumSTATURL*>(1);
    EXPECT_EQ(history->EnumUrls(&urls), E_NOTIMPL);
    EXPECT_EQ(urls, nullptr);
    history.reset();
    // The same starting value: a refused QueryService must still set the out pointer to nullptr.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(services->QueryService(kSidTopLevelBrowser, IID_IDispatch, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(services->QueryService(IID_IUnknown, kIidUrlHistoryStg, &other), E_NOINTERFACE);

    ComPtr<IDocHostUIHandler> handler;
    site->QueryInterface(IID_IDocHostUIHandler, handler.put_void());
    IDispatch* got = nullptr;
    // GetExternal hands back the very object put in policy.external with one reference added, so
    // the count reads 1 until the caller's Release.
    EXPECT_EQ(handler->GetExternal(&got), S_OK);
    EXPECT_EQ(got, &external);
    EXPECT_EQ(external.RefCount(), 1);
    got->Release();
    EXPECT_EQ(external.RefCount(), 0) << "the application owns it; Release frees nothing";
    handler.reset();
    services.reset();
    EXPECT_EQ(site->RefCount(), 1u) << "the nested interfaces count on the site";
    site->Release();
}

// A page's script: VBScript run by the platform's engine with the external object as "external".
class ScriptSite : public IActiveScriptSite {
public:
    explicit ScriptSite(IDispatch* external) : external_(external) {}
    // Set by OnScriptError to "error " followed by the error's scode in decimal; Evaluate reads it
    // after the script is closed.
    std::wstring error;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The site lives on Evaluate's stack and the engine is closed before Evaluate returns, so
    // counts are not kept and Release never frees it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetLCID(LCID*) override { return E_NOTIMPL; }
    // The engine asks for the named item "external" here, and any other name is
    // TYPE_E_ELEMENTNOTFOUND. No type information is given, so calls on it bind late through
    // IDispatch. The IUnknown handed out carries its own reference, which the last RefCount check
    // of the script test expects to be released again.
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo** info) override {
        if (info) *info = nullptr;
        if (std::wstring(name) != L"external") return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            *unknown = external_;
            external_->AddRef();
        }
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Each error overwrites the text and keeps only the scode. The EXCEPINFO strings belong to the
    // caller of GetExceptionInfo and are freed here.
    STDMETHODIMP OnScriptError(IActiveScriptError* e) override {
        EXCEPINFO info{};
        e->GetExceptionInfo(&info);
        error = L"error " + std::to_wstring(static_cast<unsigned long>(info.scode));
        ::SysFreeString(info.bstrDescription);
        ::SysFreeString(info.bstrSource);
        ::SysFreeString(info.bstrHelpFile);
        return S_OK;
    }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

private:
    IDispatch* external_;
};

// Runs `Function F: F = <expression>: End Function` and gives F's result as text, or the error.
std::wstring Evaluate(IDispatch* external, const wchar_t* expression, std::wstring* error) {
    ComPtr<IActiveScript> script;
    // Without a VBScript engine, Evaluate returns a marker text that fails the tests' comparisons
    // instead of going on with a null script.
    if (FAILED(::CoCreateInstance(kClsidVBScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                  script.put_void())))
        return L"<no VBScript>";
    ComPtr<IActiveScriptParse> parse;
    script->QueryInterface(__uuidof(IActiveScriptParse), parse.put_void());
    ScriptSite site(external);
    script->SetScriptSite(&site);
    // InitNew comes after SetScriptSite and before the named item and the text are added; the
    // engine needs the site before it can be initialised.
    parse->InitNew();
    // SCRIPTITEM_ISVISIBLE makes "external" a global name in the script, which the engine resolves
    // through the site's GetItemInfo.
    script->AddNamedItem(L"external", SCRIPTITEM_ISVISIBLE);
    // For "external.dehifp" the text is "Function F\r\nF = external.dehifp\r\nEnd Function\r\n".
    // The expression sits in a function body, so it runs only through the Invoke below, where its
    // result and any failure can be seen.
    std::wstring code = std::wstring(L"Function F\r\nF = ") + expression + L"\r\nEnd Function\r\n";
    parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, 0, nullptr, nullptr);
    script->SetScriptState(SCRIPTSTATE_CONNECTED);
    ComPtr<IDispatch> global;
    script->GetScriptDispatch(nullptr, global.put());
    std::wstring result;
    if (global) {
        LPOLESTR name = const_cast<LPOLESTR>(L"F");
        DISPID id = 0;
        global->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
        DISPPARAMS none{};
        ScopedVariant value;
        EXCEPINFO info{};
        // F is called as a method with no arguments; its return value lands in value, and any
        // error strings land in info.
        HRESULT hr = global->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, &value, &info, nullptr);
        ::SysFreeString(info.bstrDescription);
        ::SysFreeString(info.bstrSource);
        ::SysFreeString(info.bstrHelpFile);
        // Only a text result is taken, so a failure or a non-string value leaves the result empty.
        if (SUCCEEDED(hr) && value.vt == VT_BSTR) result = value.bstrVal;
        // A failing call that raised no OnScriptError still sets an error, so a failure always
        // shows as a non-empty error.
        if (FAILED(hr) && site.error.empty()) site.error = L"failed";
    }
    // Close happens while the site is still in scope, so the engine lets go of it and its items
    // before the site is destroyed.
    script->Close();
    *error = site.error;
    return result;
}

TEST_F(Host, APageScriptReadsTheExternalMemberAndFailsOnAnyOther) {
    CExternalDispatch external;
    std::wstring error;
    EXPECT_EQ(Evaluate(&external, L"external.dehifp", &error), L"Vovudu");
    EXPECT_TRUE(error.empty());
    // error keeps its value from the earlier call. Evaluate assigns it every time, so an empty
    // text left from the success cannot hide a missing error.
    for (const wchar_t* unknown : {L"external.xxyyzzz", L"external.xxabc"}) {
        EXPECT_EQ(Evaluate(&external, unknown, &error), L"");
        EXPECT_FALSE(error.empty()) << "no error for " << std::wstring(unknown).c_str();
    }
    EXPECT_EQ(external.RefCount(), 0) << "the script engine let go of it";
}

TEST_F(Host, TheExternalObjectAnswersItsOneMemberAndRefusesEveryOther) {
    CExternalDispatch external;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"dehifp"), const_cast<LPOLESTR>(L"\xFF44\xFF45hifp"),
                        const_cast<LPOLESTR>(L"other")};
    DISPID ids[3] = {};
    EXPECT_EQ(external.GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), S_OK)
        << "a name in full-width letters is the same name";
    EXPECT_EQ(ids[0], CExternalDispatch::kDispidDehifp);
    EXPECT_EQ(ids[1], CExternalDispatch::kDispidDehifp);
    // With all three names the call fails with DISP_E_UNKNOWNNAME and sets the unknown name's slot
    // to DISPID_UNKNOWN.
    EXPECT_EQ(external.GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);

    struct Case {
        DISPID id;
        WORD flags;
        bool withResult;
        HRESULT hr;
        VARTYPE vt;
    };
    // A property get, alone or with the method flag, gives the text. A put succeeds but yields no
    // value. A get without a result pointer still succeeds. Any id other than kDispidDehifp, such
    // as DISPID_UNKNOWN or 42, is DISP_E_MEMBERNOTFOUND.
    for (const Case& c : {Case{CExternalDispatch::kDispidDehifp, DISPATCH_PROPERTYGET, true, S_OK, VT_BSTR},
                          Case{CExternalDispatch::kDispidDehifp, DISPATCH_METHOD | DISPATCH_PROPERTYGET, true, S_OK, VT_BSTR},
                          Case{CExternalDispatch::kDispidDehifp, DISPATCH_PROPERTYPUT, true, S_OK, VT_EMPTY},
                          Case{CExternalDispatch::kDispidDehifp, DISPATCH_PROPERTYGET, false, S_OK, VT_EMPTY},
                          Case{DISPID_UNKNOWN, DISPATCH_PROPERTYGET, true, DISP_E_MEMBERNOTFOUND, VT_EMPTY},
                          Case{42, DISPATCH_METHOD, true, DISP_E_MEMBERNOTFOUND, VT_EMPTY}}) {
        // A new ScopedVariant each round, so a vt of VT_EMPTY afterwards shows Invoke wrote no
        // result.
        ScopedVariant result;
        DISPPARAMS none{};
        EXPECT_EQ(external.Invoke(c.id, IID_NULL, 0, c.flags, &none, c.withResult ? &result : nullptr, nullptr, nullptr),
                  c.hr)
            << c.id << " " << c.flags;
        EXPECT_EQ(result.vt, c.vt);
        if (c.vt == VT_BSTR) {
            EXPECT_STREQ(result.bstrVal, L"Vovudu");
        }
    }
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(external.QueryInterface(IID_IOleObject, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(Host, TheProgramsManagerHostsTheBrowserControlWithItsOwnSite) {
    CExternalDispatch external;
    HostPolicy policy;
    policy.external = &external;
    CHostOccManager manager(policy);
    // With the program's manager enabled, a control created here gets its site from
    // CHostOccManager, which the dynamic_cast checks.
    AfxEnableControlContainer(&manager);
    HWND host = ::CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                                  nullptr);
    ::CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 300, 200, host, reinterpret_cast<HMENU>(1003), nullptr, nullptr);
    // The hidden child with id 1003 inside host marks where the browser control is to be created.
    COleControlSite* site = CreateControlAtPlaceholder(host, 1003, CLSID_WebBrowser);
    ASSERT_TRUE(site);
    EXPECT_TRUE(dynamic_cast<CCustomControlSite*>(site));
    // Destroy tears the control down while the test still holds the site; a count of 1 shows only
    // that reference is left.
    site->Destroy();
    EXPECT_EQ(site->RefCount(), 1u);
    site->Release();
    ::DestroyWindow(host);
    // The manager is a local, so it is unregistered before it goes out of scope.
    AfxEnableControlContainer(nullptr);
    // Destroying the control dropped every reference the browser had taken on external.
    EXPECT_EQ(external.RefCount(), 0);
}

}  // namespace
