// Latency of one small ASP page through urlmon, against a floor measured in the same run: the
// same translated script parsed and run by a bare Active Scripting host whose Response writes
// to memory. Prints medians over 1000 requests and the ratios.
#include <windows.h>
#include <activscp.h>
#include <urlmon.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ASPProtocol.h"
#include "EngineGlobals.h"
#include "PageTranslator.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

const char kPage[] = "<html><body>\r\n<% For i = 1 To 100 %>line <%= i %><br>\r\n<% Next %></body></html>\r\n";
const int kRuns = 1000;

double Now() {
    LARGE_INTEGER c, f;
    ::QueryPerformanceCounter(&c);
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The trivial Response of the floor: Write and WriteBlock append to memory.
class MemoryResponse : public IDispatch {
public:
    explicit MemoryResponse(engine::PageTranslator& t) : translator_(t) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetTypeInfoCount(UINT* c) override {
        *c = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (!_wcsicmp(names[0], L"Write")) *ids = 1;
        else if (!_wcsicmp(names[0], L"WriteBlock")) *ids = 2;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
        if (p->cArgs < 1) return DISP_E_BADPARAMCOUNT;
        VARIANT v;
        ::VariantInit(&v);
        if (FAILED(::VariantChangeType(&v, &p->rgvarg[0], 0, id == 1 ? VT_BSTR : VT_I4))) return DISP_E_TYPEMISMATCH;
        if (id == 1) {
            const int n = ::WideCharToMultiByte(CP_ACP, 0, v.bstrVal, ::SysStringLen(v.bstrVal), nullptr, 0, 0, 0);
            const size_t at = out.size();
            out.resize(at + n);
            ::WideCharToMultiByte(CP_ACP, 0, v.bstrVal, ::SysStringLen(v.bstrVal), &out[at], n, 0, 0);
        } else {
            const char* text;
            size_t length;
            if (translator_.GetStaticBlock(v.lVal, &text, &length)) out.append(text, length);
        }
        ::VariantClear(&v);
        return S_OK;
    }
    std::string out;

private:
    engine::PageTranslator& translator_;
};

class BareSite : public IActiveScriptSite {
public:
    explicit BareSite(IDispatch* response) : response_(response) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, __uuidof(IActiveScriptSite))) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetLCID(LCID* l) override {
        *l = 2048;
        return S_OK;
    }
    STDMETHODIMP GetItemInfo(LPCOLESTR, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
        if ((mask & SCRIPTINFO_IUNKNOWN) && unk) *unk = response_;
        if ((mask & SCRIPTINFO_ITYPEINFO) && ti) *ti = nullptr;
        return S_OK;
    }
    STDMETHODIMP GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHODIMP OnStateChange(SCRIPTSTATE) override { return S_OK; }
    STDMETHODIMP OnScriptError(IActiveScriptError*) override { return S_OK; }
    STDMETHODIMP OnEnterScript() override { return S_OK; }
    STDMETHODIMP OnLeaveScript() override { return S_OK; }

private:
    IDispatch* response_;
};

// One run of the floor: a new engine parses and runs the script.
std::string RunBare(engine::PageTranslator& translator, const std::wstring& script) {
    MemoryResponse response(translator);
    BareSite site(&response);
    CLSID clsid;
    ::CLSIDFromProgID(L"VBScript", &clsid);
    ComPtr<IActiveScript> engine;
    ::CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(IActiveScript), engine.put_void());
    engine->SetScriptSite(&site);
    ComPtr<IActiveScriptParse32> parse;
    engine->QueryInterface(__uuidof(IActiveScriptParse32), parse.put_void());
    parse->InitNew();
    EXCEPINFO ei = {};
    parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE | SCRIPTTEXT_ISPERSISTENT,
                           nullptr, &ei);
    engine->AddNamedItem(L"Response", SCRIPTITEM_ISVISIBLE);
    engine->SetScriptState(SCRIPTSTATE_CONNECTED);
    engine->Close();
    return response.out;
}

class Factory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = this;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return engine::CASPProtocol::Create(outer, riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

int main() {
    engine::setEngineModule(::GetModuleHandleA(nullptr));
    engine::Module().Init();
    {
        ScopedCoInit com(COINIT_APARTMENTTHREADED);
        enginetest::TempFolder site;
        enginetest::WriteFileBytes(site.file("small.asp"), kPage);
        ComPtr<IQuillmarshProtocolHandler> handler;
        engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
        const std::wstring home(site.path().begin(), site.path().end());
        handler->put_HomeDir(ScopedBstr(home.c_str()).get());
        Factory factory;
        enginetest::ScopedHttpNamespace ns(&factory, CLSID_ASPProtocol);

        // The floor: the same translated script under a bare host.
        engine::PageTranslator translator;
        translator.TranslatePage("http://home/small.asp", 0);
        const engine::CharBuffer& text = translator.Script();
        std::wstring script(text.length(), L'\0');
        for (size_t i = 0; i < text.length(); ++i) script[i] = static_cast<unsigned char>(text.data()[i]);
        const std::string expected = RunBare(translator, script);

        std::vector<double> floor, uncached, cached;
        for (int i = 0; i < kRuns; ++i) {
            const double t = Now();
            if (RunBare(translator, script) != expected) return 1;
            floor.push_back(Now() - t);
        }
        for (int i = 0; i < kRuns; ++i) {
            const double t = Now();
            if (enginetest::Fetch("http://home/small.asp").data != expected) {
                fprintf(stderr, "wrong page output\n");
                return 1;
            }
            uncached.push_back(Now() - t);
        }
        enginetest::FetchOptions back;
        back.bindFlags = BINDF_FWD_BACK;
        for (int i = 0; i < kRuns; ++i) {
            const double t = Now();
            if (enginetest::Fetch("http://home/small.asp", back).data != expected) return 1;
            cached.push_back(Now() - t);
        }
        const double f = Median(floor), u = Median(uncached), c = Median(cached);
        printf("floor (bare host, same script):   %.3f ms\n", f);
        printf("page through urlmon, uncached:    %.3f ms  = %.2f x floor (target <= 1.5)\n", u, u / f);
        printf("page through urlmon, from cache:  %.3f ms  = %.2f x uncached (target <= 0.3)\n", c, c / u);
    }
    engine::Module().Term(false);
    return 0;
}
