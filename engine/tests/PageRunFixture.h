// The site and the client of the end-to-end page tests: pages of a test site are served
// through the system's own url handling by the engine's protocol class and run under the
// platform's script engines (Pages); pages that stop calling the engine's objects are ended by
// force once their time-out has passed (ForcedEnds).
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <string>

#include "ASPProtocol.h"
#include "ComBase.h"
#include "Fennoway2Lib.h"
#include "ProtocolFactory.h"
#include "ScopedWin.h"
#include "ScriptSite.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace enginetest {

// The folder the module's working folder goes below, for a test that keeps a file of its own there.
const std::string& PageTestWorkBase();

// The engine's settings face, as the browser holds it.
ComPtr<IQuillmarshProtocolHandler> Handler();

class Pages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ns.result());
        ComPtr<IQuillmarshProtocolHandler> handler = Handler();
        ScopedBstr home(std::wstring(site.path().begin(), site.path().end()).c_str());
        ASSERT_EQ(S_OK, handler->put_HomeDir(home.get()));
        ASSERT_EQ(S_OK, handler->put_Timeout(300));
        ASSERT_EQ(S_OK, handler->put_AllowUI(0));
        ASSERT_EQ(S_OK, handler->put_Cache(1));
        ASSERT_EQ(S_OK, handler->SessionAbandon());
    }
    void TearDown() override {
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000))
            << engine::LiveProtocolCount() << " protocol objects still alive";
    }

    void Put(const std::string& relative, const std::string& bytes) {
        std::string path = site.path() + relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        const size_t slash = path.rfind('\\');
        ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
        WriteFileBytes(path, bytes);
    }

    // The page's whole output; the request must end with S_OK.
    std::string Run(const std::string& page, const FetchOptions& options = FetchOptions()) {
        const FetchResult r = Fetch("http://home/" + page, options);
        EXPECT_TRUE(r.stopped) << page;
        EXPECT_EQ(S_OK, r.stopResult) << page;
        return r.data;
    }

    ScopedCoInit com{COINIT_APARTMENTTHREADED};
    TempFolder site;
    enginetest::ProtocolFactory factory;
    enginetest::ScopedHttpNamespace ns{&factory, CLSID_ASPProtocol};
};

// A page that has stopped calling the engine's objects cannot be told to stop: once its
// time-out has passed and it still runs after the wait for its end, its thread is ended.
class ForcedEnds : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        engine::SetPageStopWaitForTest(stopWaitMs);
        ASSERT_EQ(S_OK, Handler()->put_Timeout(1));
        Put("spin.asp", "<% Response.Write \"x\" : Do : n = n + 1 : Loop %>");
    }
    void TearDown() override {
        engine::SetPageStopWaitForTest(0);
        Pages::TearDown();
    }
    DWORD stopWaitMs = 300;
};

// The output of a page stopped by its time-out: what it wrote, then the report.
void ExpectTimedOut(const std::string& output, const char* page, const std::string& written);

// What aborting a running page did: how long the Abort call held the client, how long the
// binding took to stop after the Abort began, and its result.
struct AbortOutcome {
    DWORD abortMs = 0;
    DWORD stopMs = 0;
    bool stopped = false;
    HRESULT result = S_OK;
};

// Binds `url`, lets its page run for half a second, then aborts the binding as a browser does
// when the user goes elsewhere.
AbortOutcome AbortRunningPage(const wchar_t* url);

}  // namespace enginetest
