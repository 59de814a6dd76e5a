// The engine in a benchmark program's own process: the module set up with its working folder
// below a folder of the run (so that its files can be counted), and a site served through the
// system's url handling by the engine's protocol, with no dialogs and the page cache off.
//
//   BenchModule module;  // first: the module outlives the site
//   { BenchSite site; ...write the site into site.path(), make requests... }
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <stdlib.h>

#include <string>

#include "ASPProtocol.h"
#include "EngineGlobals.h"
#include "ProtocolFactory.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace benchsupport {

// The time in seconds, from an arbitrary start.
inline double Seconds() {
    LARGE_INTEGER c, f;
    ::QueryPerformanceCounter(&c);
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

class BenchModule {
public:
    BenchModule() {
        _putenv(("ASPTEMP=" + work_.path()).c_str());
        engine::SetEngineModule(::GetModuleHandleA(nullptr));
        engine::Module().Init();
    }
    ~BenchModule() { engine::Module().Term(false); }

private:
    enginetest::TempFolder work_;
};

class BenchSite {
public:
    BenchSite() {
        engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler_.put_void());
        const std::wstring home(site_.path().begin(), site_.path().end());
        handler_->put_HomeDir(ScopedBstr(home.c_str()).get());
        handler_->put_AllowUI(0);
        handler_->put_Cache(0);
    }
    // The last requests' protocol objects go before the site does.
    ~BenchSite() { enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000); }
    const std::string& path() const { return site_.path(); }
    IQuillmarshProtocolHandler* handler() const { return handler_.get(); }

private:
    ScopedCoInit com_{COINIT_APARTMENTTHREADED};
    enginetest::TempFolder site_;
    enginetest::ProtocolFactory factory_;
    enginetest::ScopedHttpNamespace ns_{&factory_, CLSID_ASPProtocol};
    ComPtr<IQuillmarshProtocolHandler> handler_;
};

}  // namespace benchsupport
