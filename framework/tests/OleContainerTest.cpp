// The control container against the platform's web browser control: in-place activation at a
// placeholder, ambient properties, events, accelerators, a program's own site, and a teardown
// that leaves no reference on either side.
#include "OleContainer.h"
#include "Wnd.h"

#include <exdisp.h>
#include <olectl.h>
#include <exdispid.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Id of the static child that marks where the control goes. Once created, the control takes over
// this id.
const UINT kPlaceholderId = 1003;

class HostWindow : public CWnd {
public:
    // A visible 400x300 top-level window, plus a static placeholder at (10, 20) of size 200x150
    // that the control is expected to cover exactly.
    HostWindow() {
        RECT r{0, 0, 400, 300};
        CreateEx(0, nullptr, "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, r, nullptr, 0);
        ::CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 20, 200, 150, hwnd(),
                          reinterpret_cast<HMENU>(kPlaceholderId), nullptr, nullptr);
    }
};

// Dispatches every waiting message, then waits up to 20 ms for new input, and repeats until done()
// holds or ms have passed. Unsigned tick subtraction stays right across a wrap of GetTickCount. A
// timeout returns quietly, so callers check the result themselves.
void PumpUntil(const std::function<bool()>& done, DWORD ms = 20000) {
    DWORD start = ::GetTickCount();
    while (!done() && ::GetTickCount() - start < ms) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

// Class names longer than 63 characters are cut, which is enough for the comparison below.
std::string ClassOf(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// A program's own site: one more interface, and one ambient property changed.
class OwnSite : public COleControlSite {
public:
    using COleControlSite::COleControlSite;
    // Counts destructions across a test. The test resets it before it creates any site.
    static int destroyed;

protected:
    // Protected, so code outside the class hierarchy cannot delete a site directly.
    ~OwnSite() override { ++destroyed; }
    // Hands out the IOleClientSite pointer for IServiceProvider. Any pointer returned through out
    // needs its own AddRef, which the caller later releases; every other interface is left to the
    // base.
    HRESULT QueryExtraInterface(REFIID iid, void** out) override {
        if (iid == IID_IServiceProvider) {  // stands for any interface a program adds
            *out = static_cast<IOleClientSite*>(this);
            AddRef();
            return S_OK;
        }
        return COleControlSite::QueryExtraInterface(iid, out);
    }
    // Only user mode changes, to false. Every other ambient comes from the base, which is why the
    // default site in the test below answers true.
    bool GetAmbientProperty(DISPID id, VARIANT* value) override {
        if (id == DISPID_AMBIENT_USERMODE) {
            value->vt = VT_BOOL;
            value->boolVal = VARIANT_FALSE;
            return true;
        }
        return COleControlSite::GetAmbientProperty(id, value);
    }
};
int OwnSite::destroyed = 0;

class OwnManager : public COccManager {
public:
    // Once this manager is installed, every site made through it is an OwnSite.
    COleControlSite* CreateSite(HWND container) override { return new OwnSite(container); }
};

class OleContainer : public ::testing::Test {
protected:
    // coinit_ is constructed before SetUp runs, so its result can be checked here and the test
    // stops if COM did not start.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(coinit_.result())); }
    // Passing null removes any manager a test installed, so no later test sees a manager object
    // that has since gone out of scope.
    void TearDown() override { AfxEnableControlContainer(nullptr); }
    ScopedCoInit coinit_;
};

TEST_F(OleContainer, HostsTheControlInPlaceAtItsPlaceholder) {
    HostWindow host;
    HRESULT hr = E_FAIL;
    COleControlSite* site = CreateControlAtPlaceholder(host.hwnd(), kPlaceholderId, CLSID_WebBrowser, &hr);
    // On failure hr carries the cause, printed in hex.
    ASSERT_TRUE(site) << std::hex << hr;
    HWND control = site->GetControlWindow();
    ASSERT_TRUE(control);
    EXPECT_EQ(::GetParent(control), host.hwnd());
    EXPECT_EQ(ClassOf(control), "Shell Embedding");
    EXPECT_EQ(::GetDlgItem(host.hwnd(), kPlaceholderId), control) << "the control takes the placeholder's id";
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, host.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 20);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 150);

    // The size follows the rectangle: 105 - 5 = 100 wide, 56 - 6 = 50 high.
    site->Move(RECT{5, 6, 105, 56});
    ::GetWindowRect(control, &r);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 50);

    ComPtr<IWebBrowser2> browser;
    EXPECT_EQ(site->QueryControl(browser.put()), S_OK);
    // The test drops its reference to the control before Destroy, so the teardown can leave no
    // reference on either side.
    browser.reset();
    site->Destroy();
    EXPECT_FALSE(::IsWindow(control));
    EXPECT_EQ(site->RefCount(), 1u) << "the control still holds the site";
    // The reference returned by CreateControlAtPlaceholder is the caller's to give back.
    site->Release();
}

TEST_F(OleContainer, AnswersAmbientPropertiesAndRefusesUnknownOnes) {
    HostWindow host;
    // A site with no control, used only to answer ambient properties.
    COleControlSite* site = AfxGetOccManager()->CreateSite(host.hwnd());
    struct Case {
        DISPID id;
        VARTYPE vt;
        HRESULT hr;
    };
    // Known ambients come back with S_OK and a value of the listed type. Back colour and an
    // unknown id give DISP_E_MEMBERNOTFOUND and leave the variant empty.
    for (const Case& c : {Case{DISPID_AMBIENT_USERMODE, VT_BOOL, S_OK}, Case{DISPID_AMBIENT_UIDEAD, VT_BOOL, S_OK},
                          Case{DISPID_AMBIENT_LOCALEID, VT_I4, S_OK},
                          Case{DISPID_AMBIENT_BACKCOLOR, VT_EMPTY, DISP_E_MEMBERNOTFOUND},
                          Case{12345, VT_EMPTY, DISP_E_MEMBERNOTFOUND}}) {
        ScopedVariant v;
        DISPPARAMS none{};
        // A property get with no arguments is how a control asks its site for an ambient.
        EXPECT_EQ(site->Invoke(c.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr), c.hr) << c.id;
        EXPECT_EQ(v.vt, c.vt) << c.id;
    }
    ScopedVariant user;
    DISPPARAMS none{};
    site->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &user, nullptr, nullptr);
    EXPECT_EQ(user.boolVal, VARIANT_TRUE);
    site->Release();
}

TEST_F(OleContainer, DeliversTheControlsEventsUntilDisconnected) {
    HostWindow host;
    COleControlSite* site = CreateControlAtPlaceholder(host.hwnd(), kPlaceholderId, CLSID_WebBrowser);
    ASSERT_TRUE(site);
    std::vector<DISPID> events;
    std::wstring firstUrl;
    // The callback captures test locals by reference, so the sink is disconnected and released
    // before the test returns.
    auto* sink = new CEventSink(DIID_DWebBrowserEvents2, [&](DISPID id, DISPPARAMS* p) {
        events.push_back(id);
        // BeforeNavigate2(pDisp, URL, Flags, TargetFrameName, PostData, Headers, Cancel): reversed.
        if (id == DISPID_BEFORENAVIGATE2 && firstUrl.empty() && p->cArgs == 7) {
            // DISPPARAMS holds arguments last-first, so the URL, second of seven, sits at index 7
            // - 2 = 5. It may arrive by reference to a VARIANT, which is unwrapped first.
            VARIANT* url = &p->rgvarg[5];
            if (url->vt == (VT_BYREF | VT_VARIANT)) url = url->pvarVal;
            if (url->vt == VT_BSTR) firstUrl = url->bstrVal;
        }
    });
    ASSERT_EQ(site->ConnectEvents(DIID_DWebBrowserEvents2, sink), S_OK);
    ComPtr<IWebBrowser2> browser;
    ASSERT_EQ(site->QueryControl(browser.put()), S_OK);
    ScopedBstr url(L"about:blank");
    ScopedVariant empty;
    browser->Navigate(url.get(), &empty, &empty, &empty, &empty);
    auto seen = [&](DISPID id) { return std::find(events.begin(), events.end(), id) != events.end(); };
    // The control raises its navigation events through the message loop, so messages are pumped
    // until the first one arrives or 20 s pass.
    PumpUntil([&] { return seen(DISPID_BEFORENAVIGATE2); });
    EXPECT_TRUE(seen(DISPID_BEFORENAVIGATE2));
    EXPECT_EQ(firstUrl, L"about:blank");

    site->DisconnectEvents();
    events.clear();
    browser->Navigate(url.get(), &empty, &empty, &empty, &empty);
    // The condition never holds, so this pumps a full 300 ms, long enough for an event the sink
    // should no longer receive.
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(events.empty()) << "an event after the disconnection";
    browser.reset();
    site->Destroy();
    EXPECT_EQ(site->RefCount(), 1u);
    site->Release();
    // The sink was made with new; the test gives up its own reference last, after the site is
    // gone.
    sink->Release();
}

TEST_F(OleContainer, OffersOnlyKeysOfTheControlsWindowsToIt) {
    HostWindow host;
    COleControlSite* site = CreateControlAtPlaceholder(host.hwnd(), kPlaceholderId, CLSID_WebBrowser);
    ASSERT_TRUE(site);
    MSG outside{host.hwnd(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    // A key sent to a window outside the control is not offered to it, and a mouse message is not
    // a key at all; both give false.
    EXPECT_FALSE(site->TranslateAccelerator(&outside));
    MSG notKey{site->GetControlWindow(), WM_MOUSEMOVE, 0, 0, 0, {}};
    EXPECT_FALSE(site->TranslateAccelerator(&notKey));
    MSG inside{site->GetControlWindow(), WM_KEYDOWN, 'A', 0, 0, {}};
    site->TranslateAccelerator(&inside);  // the control decides; it must not fail or crash
    site->Destroy();
    site->Release();
}

TEST_F(OleContainer, AnInstalledManagerMakesEverySiteAndItsSiteIsFreedAtTheEnd) {
    OwnManager manager;
    // From here on, CreateControlAtPlaceholder makes its sites through OwnManager::CreateSite.
    AfxEnableControlContainer(&manager);
    OwnSite::destroyed = 0;
    {
        HostWindow host;
        COleControlSite* site = CreateControlAtPlaceholder(host.hwnd(), kPlaceholderId, CLSID_WebBrowser);
        ASSERT_TRUE(site);
        ComPtr<IServiceProvider> extra;
        // The query reaches the QueryExtraInterface override, which is the only thing that answers
        // IServiceProvider.
        EXPECT_EQ(site->QueryInterface(IID_IServiceProvider, extra.put_void()), S_OK);
        extra.reset();
        ScopedVariant user;
        DISPPARAMS none{};
        site->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &user, nullptr, nullptr);
        EXPECT_EQ(user.boolVal, VARIANT_FALSE);
        site->Destroy();
        site->Release();
    }
    // One destruction: the site was freed after Destroy and the last Release.
    EXPECT_EQ(OwnSite::destroyed, 1);

    HostWindow host;
    HRESULT hr = S_OK;
    // CLSID_NULL names no control, so creation fails, returns null and sets a failing hr.
    EXPECT_EQ(CreateControlAtPlaceholder(host.hwnd(), kPlaceholderId, CLSID_NULL, &hr), nullptr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(OwnSite::destroyed, 2) << "a site whose control failed is freed at once";
    // 4242 is not the id of any child of host, so no placeholder is found and the call reports
    // E_INVALIDARG.
    EXPECT_EQ(CreateControlAtPlaceholder(host.hwnd(), 4242, CLSID_WebBrowser, &hr), nullptr);
    EXPECT_EQ(hr, E_INVALIDARG);
}

}  // namespace
