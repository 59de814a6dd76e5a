// Latency of one small ASP page through urlmon, against floors measured in the same run:
// - the bare host: the same translated script parsed and run by a bare Active Scripting host
//   whose Response writes to memory;
// - bare urlmon: the page's output served from memory by a trivial protocol handler;
// - static delivery: a static file holding the page's output, served by the engine.
// An uncached page should cost at most 1.5 x (bare host + bare urlmon); a page from the cache
// at most 1.2 x static delivery of the same bytes. Each variant runs 1000 times, in rounds of
// 200 that take turns, so that a change in the machine's load falls on all of them alike; the
// output gives the median over all requests and the range of the rounds' medians.
#include <windows.h>
#include <activscp.h>
#include <urlmon.h>

#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ASPProtocol.h"
#include "AnsiText.h"
#include "EngineGlobals.h"
#include "PageTranslator.h"
#include "ScopedWin.h"
#include "MemoryProtocol.h"
#include "ServerModule.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace {

const char kPage[] = "<html><body>\r\n<% For i = 1 To 100 %>line <%= i %><br>\r\n<% Next %></body></html>\r\n";
const int kRounds = 5;
const int kPerRound = 200;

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
class MemoryResponse : public engine::StackDispatch {
public:
    explicit MemoryResponse(engine::PageTranslator& t) : translator_(t) {}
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
            out += engine::ToAnsi(v.bstrVal, ::SysStringLen(v.bstrVal));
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

class BareSite : public engine::StackScriptSite {
public:
    explicit BareSite(IDispatch* response) : response_(response) {}
    STDMETHODIMP GetLCID(LCID* l) override {
        *l = LOCALE_SYSTEM_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetItemInfo(LPCOLESTR, DWORD mask, IUnknown** unk, ITypeInfo** ti) override {
        if ((mask & SCRIPTINFO_IUNKNOWN) && unk) *unk = response_;
        if ((mask & SCRIPTINFO_ITYPEINFO) && ti) *ti = nullptr;
        return S_OK;
    }

private:
    IDispatch* response_;
};

// One run of the floor: a new engine, made by the class factory that `factory` keeps (as the
// engine keeps its own: a floor that looked the class up in the registry on every run would
// stand higher than the engine's own cost), parses and runs the script.
std::string RunBare(IClassFactory* factory, engine::PageTranslator& translator, const std::wstring& script) {
    MemoryResponse response(translator);
    BareSite site(&response);
    ComPtr<IActiveScript> engine;
    factory->CreateInstance(nullptr, __uuidof(IActiveScript), engine.put_void());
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

// Medians of one variant: over all requests, and per round.
struct Timings {
    std::vector<double> all;
    std::vector<double> rounds;
    void AddRound(const std::vector<double>& round) {
        all.insert(all.end(), round.begin(), round.end());
        rounds.push_back(Median(round));
    }
    double median() const { return Median(all); }
    void Print(const char* name) const {
        const auto range = std::minmax_element(rounds.begin(), rounds.end());
        printf("%-34s %7.3f ms  (rounds %.3f .. %.3f)\n", name, median(), *range.first, *range.second);
    }
};

// One round of a variant; false when an answer was wrong.
template <class F>
bool Round(Timings& timings, F run) {
    std::vector<double> round;
    for (int i = 0; i < kPerRound; ++i) {
        const double t = Now();
        if (!run()) return false;
        round.push_back(Now() - t);
    }
    timings.AddRound(round);
    return true;
}

}  // namespace

int main() {
    engine::SetEngineModule(::GetModuleHandleA(nullptr));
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
        ComPtr<IClassFactory> vbscript;
        CLSID clsid;
        ::CLSIDFromProgID(L"VBScript", &clsid);
        ::CoGetClassObject(clsid, CLSCTX_ALL, nullptr, IID_IClassFactory, vbscript.put_void());
        const std::string expected = RunBare(vbscript.get(), translator, script);

        enginetest::WriteFileBytes(site.file("small.html"), expected);
        enginetest::FetchOptions back;
        back.bindFlags = BINDF_FWD_BACK;
        const std::map<std::wstring, std::string> memoryFiles = {{L"http://home/small.asp", expected}};
        benchsupport::MemoryFactory memory(&memoryFiles);
        const CLSID kMemoryProtocol = {0x6d3c7a51, 0x1f2e, 0x4b8a, {0x9c, 0x41, 0x2e, 0x55, 0x0b, 0x7d, 0x13, 0x88}};
        auto fetched = [&](const char* url, const enginetest::FetchOptions& options) {
            return enginetest::Fetch(url, options).data == expected;
        };

        const benchsupport::HeldBinding heldBinding;

        Timings host, bare, uncached, statics, cached;
        for (int r = 0; r < kRounds; ++r) {
            bool right = Round(host, [&] { return RunBare(vbscript.get(), translator, script) == expected; });
            {
                // While this namespace is registered it answers every http url.
                enginetest::ScopedHttpNamespace memoryNs(&memory, kMemoryProtocol);
                right = right && Round(bare, [&] { return fetched("http://home/small.asp", {}); });
            }
            right = right && Round(uncached, [&] { return fetched("http://home/small.asp", {}); });
            right = right && Round(statics, [&] { return fetched("http://home/small.html", {}); });
            right = right && Round(cached, [&] { return fetched("http://home/small.asp", back); });
            if (!right) {
                fprintf(stderr, "wrong answer in round %d\n", r + 1);
                return 1;
            }
        }
        host.Print("floor: bare host, same script");
        bare.Print("floor: bare urlmon, from memory");
        uncached.Print("page, uncached");
        statics.Print("static file of the same bytes");
        cached.Print("page from the cache");
        const double floors = host.median() + bare.median();
        printf("uncached / (bare host + bare urlmon) = %.2f (goal <= 1.5)\n", uncached.median() / floors);
        printf("cached / static delivery             = %.2f (goal <= 1.2)\n", cached.median() / statics.median());
    }
    engine::Module().Term(false);
    return 0;
}
