// What the program tells the engine, against a stand-in engine offered to COM in this process
// that refuses one value at a time: a refused value shows the engine error and fails the
// set-up, except the cache limits and the language, which an engine may not know.
#include "BrowserContext.h"
#include "ModalDriver.h"
#include "ScopedWin.h"
#include "ServerPage.h"
#include "StubEngine.h"
#include "UiLanguage.h"
#include "res/browser_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace browser;

namespace {

// Records the name of every put and fails the one named refused_.
class StandInEngine : public StubEngine, public IClassFactory {
public:
    // The put name that answers E_INVALIDARG; while it matches none of the recorded names, every
    // put succeeds.
    std::string refused;
    // Put names in call order, so the test can compare the whole sequence and see that no put
    // follows a refusal.
    std::vector<std::string> puts;

    // IUnknown (one object, not counted: it lives as long as the test)
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        // IDispatch is handed out through the settings interface and IUnknown through the factory;
        // both are this one object, so whatever COM creates from the factory lands here.
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = static_cast<IClassFactory*>(this);
        } else if (iid == IID_IDispatch || iid == IID_IQuillmarshProtocolHandler) {
            *out = static_cast<IQuillmarshProtocolHandler*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed answers: the object lives on the test's stack, so Release never deletes it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        // Without an outer object the factory answers with itself, so every instance the code
        // under test creates is this engine and its puts are recorded here.
        return outer ? CLASS_E_NOAGGREGATION : QueryInterface(iid, out);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    // IQuillmarshProtocolHandler: the puts, recorded
    STDMETHODIMP put_Timeout(long) override { return Put("Timeout"); }
    STDMETHODIMP put_AllowUI(long) override { return Put("AllowUI"); }
    STDMETHODIMP put_DefaultPage(VARIANT index, VARIANT) override {
        // A VT_I4 index names the page slot, e.g. index 1 records "DefaultPage1"; an index of any
        // other type records the put of the page count.
        return Put(index.vt == VT_I4 ? "DefaultPage" + std::to_string(index.lVal) : "DefaultPageCount");
    }
    STDMETHODIMP put_Cache(long) override { return Put("Cache"); }
    STDMETHODIMP put_HomeDir(BSTR) override { return Put("HomeDir"); }
    STDMETHODIMP put_Language(BSTR) override { return Put("Language"); }
    STDMETHODIMP put_LCID(long) override { return Put("LCID"); }
    STDMETHODIMP put_CacheMaxFiles(long) override { return Put("CacheMaxFiles"); }
    STDMETHODIMP put_CacheMaxKbytes(long) override { return Put("CacheMaxKbytes"); }

private:
    // Records first and then answers, so a refused put still appears as the last name in puts.
    HRESULT Put(const std::string& name) {
        puts.push_back(name);
        return name == refused ? E_INVALIDARG : S_OK;
    }
};

TEST(SetupHandler, ARefusedValueShowsTheEngineErrorAndFailsButTheCacheLimitsAndLanguageMayBeRefused) {
    ScopedCoInit coinit;
    ASSERT_TRUE(SUCCEEDED(coinit.result()));
    StandInEngine engine;
    DWORD cookie = 0;
    // Registered in this process under the class id the set-up creates, so its creation reaches
    // this object instead of an installed engine; the registration is revoked at the end.
    ASSERT_EQ(::CoRegisterClassObject(CLSID_ASPProtocol, static_cast<IClassFactory*>(&engine), CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    // English, so the expected error text and title match.
    SetUiLanguage(kLangEnglish);
    Context().title = "Marsh Guide";
    CServerSettings settings;
    // Two default pages give the count put plus DefaultPage0 and DefaultPage1.
    settings.defaultPages = {"index.asp", "default.htm"};

    // The full order of puts when nothing is refused; a refused cache limit or language must still
    // leave this whole list.
    const std::vector<std::string> all = {"Cache", "CacheMaxFiles", "CacheMaxKbytes", "Timeout", "AllowUI",
                                          "HomeDir", "DefaultPageCount", "DefaultPage0", "DefaultPage1",
                                          "Language", "LCID"};
    struct Case {
        std::string refused;
        bool fails;
    };
    // An empty name refuses nothing; only Cache, Timeout, AllowUI, HomeDir and the default pages
    // fail the set-up.
    for (const Case& c : {Case{"", false}, Case{"Cache", true}, Case{"CacheMaxFiles", false},
                          Case{"CacheMaxKbytes", false}, Case{"Timeout", true}, Case{"AllowUI", true},
                          Case{"HomeDir", true}, Case{"DefaultPageCount", true}, Case{"DefaultPage1", true},
                          Case{"Language", false}, Case{"LCID", false}}) {
        SCOPED_TRACE(c.refused);
        engine.refused = c.refused;
        engine.puts.clear();
        std::string shown, title;
        // Answers the error box if one opens; when none is active the step returns and shown stays
        // empty.
        modal_driver::Schedule([&] {
            HWND box = modal_driver::ActiveWindow();
            if (!box) return;
            title = modal_driver::Text(box);
            shown = modal_driver::Text(::GetDlgItem(box, IDC_MESSAGE_TEXT));
            modal_driver::Click(box, IDOK);
        });
        HRESULT hr = settings.SetupHandler(true);
        // Drops a step that no box consumed, so it cannot answer a box in the next case.
        modal_driver::Steps().clear();
        EXPECT_EQ(hr, c.fails ? E_FAIL : S_OK);
        EXPECT_EQ(shown, c.fails ? "Incorrect installation of Fennoway2.dll library." : "");
        if (c.fails) {
            EXPECT_EQ(title, "Marsh Guide");
            EXPECT_EQ(engine.puts.back(), c.refused) << "nothing is put after a refusal";
        } else {
            EXPECT_EQ(engine.puts, all);
        }
    }
    // Run after the last case, with "LCID" still refused; since no language is put, nothing is
    // refused here.
    settings.SetupHandler(false);
    EXPECT_EQ(engine.puts.back(), "DefaultPage1") << "without the language flag no language is put";

    ::CoRevokeClassObject(cookie);
    // Globals are put back so later tests start from a default context and language.
    Context() = BrowserContext();
    SetUiLanguage(0);
}

}  // namespace
