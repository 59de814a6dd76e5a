#include "EngineProbes.h"

#include <activscp.h>

#include <vector>

#include "ScopedWin.h"
#include "StackObjects.h"

namespace engine {

namespace {

// The probe scripts' one named item, "Probe". Lives on the prober's stack, which outlasts the
// engine. Called with one argument it notes that; `Halt` interrupts the engine that runs the
// probe, `Mark` notes that the statement after it ran.
class ProbeObject : public StackDispatch {
public:
    enum { kHalt = 1, kMark = 2 };
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        if (!names || !ids || count != 1) return DISP_E_UNKNOWNNAME;
        if (_wcsicmp(names[0], L"Halt") == 0) *ids = kHalt;
        else if (_wcsicmp(names[0], L"Mark") == 0) *ids = kMark;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        UINT*) override {
        if (result) ::VariantInit(result);
        if (id == DISPID_VALUE && params && params->cArgs - params->cNamedArgs == 1) calledWithArgument = true;
        if (id == kHalt && engine)
            interrupted = SUCCEEDED(engine->InterruptScriptThread(SCRIPTTHREADID_CURRENT, nullptr, 0));
        if (id == kMark) marked = true;
        return S_OK;
    }
    IActiveScript* engine = nullptr;
    bool calledWithArgument = false;
    bool interrupted = false;
    bool marked = false;
};

class ProbeSite : public StackScriptSite {
public:
    explicit ProbeSite(ProbeObject* probe) : probe_(probe) {}
    STDMETHODIMP GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo** info) override {
        if (unknown) *unknown = nullptr;
        if (info) *info = nullptr;
        if (!name || wcscmp(name, L"Probe") != 0) return TYPE_E_ELEMENTNOTFOUND;
        if ((mask & SCRIPTINFO_IUNKNOWN) && unknown) probe_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown));
        return S_OK;
    }

private:
    ProbeObject* probe_;
};

// Runs `script` (valid in every language the pages use) with the probe as its named item;
// false when no engine of the class could be made.
bool RunProbe(const CLSID& engineClass, const wchar_t* script, ProbeObject* probe) {
    ComPtr<IActiveScript> engine;
    if (FAILED(::CoCreateInstance(engineClass, nullptr, CLSCTX_ALL, __uuidof(IActiveScript), engine.put_void())))
        return false;
    probe->engine = engine.get();
    ProbeSite site(probe);
    ComPtr<IActiveScriptParse32> parse;
    if (SUCCEEDED(engine->SetScriptSite(&site)) &&
        SUCCEEDED(engine->QueryInterface(__uuidof(IActiveScriptParse32), parse.put_void())) &&
        SUCCEEDED(parse->InitNew()) && SUCCEEDED(engine->AddNamedItem(L"Probe", SCRIPTITEM_ISVISIBLE))) {
        EXCEPINFO excep = {};
        if (SUCCEEDED(parse->ParseScriptText(script, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, &excep)))
            engine->SetScriptState(SCRIPTSTATE_CONNECTED);
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
    }
    parse.reset();
    engine->Close();
    probe->engine = nullptr;
    return true;
}

struct Abilities {
    CLSID engineClass;
    bool namedItemArguments;
    bool interruptHonoured;
};

Abilities Probe(const CLSID& engineClass) {
    Abilities found = {engineClass, true, false};
    ProbeObject arguments;
    // An engine that cannot be made: the page's own run reports the failure.
    if (!RunProbe(engineClass, L"Probe(1)\n", &arguments)) return found;
    found.namedItemArguments = arguments.calledWithArgument;
    ProbeObject interrupt;
    RunProbe(engineClass, L"Probe.Halt()\nProbe.Mark()\n", &interrupt);
    found.interruptHonoured = interrupt.interrupted && !interrupt.marked;
    return found;
}

CriticalSection g_probedLock;
std::vector<Abilities> g_probed;

Abilities AbilitiesOf(const CLSID& engineClass) {
    ScopedLock lock(g_probedLock);
    for (const Abilities& known : g_probed)
        if (IsEqualCLSID(known.engineClass, engineClass)) return known;
    // Probed under the lock: pages that start together wait for one answer.
    g_probed.push_back(Probe(engineClass));
    return g_probed.back();
}

}  // namespace

bool NamedItemsTakeArguments(const CLSID& engineClass) { return AbilitiesOf(engineClass).namedItemArguments; }

bool EngineHonoursInterrupt(const CLSID& engineClass) { return AbilitiesOf(engineClass).interruptHonoured; }

}  // namespace engine
