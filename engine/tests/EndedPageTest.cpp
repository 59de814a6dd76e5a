// Pages ended by End, Redirect, Transfer, their time-out or an Abort while their script runs on:
// nothing of them runs past their next call into the engine's objects, nothing that runs at
// their engine's close reaches their answer, and ending pages all day costs no memory.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "ComBase.h"
#include "CountedScriptEngines.h"
#include "EndedPageMix.h"
#include "PageRunFixture.h"
#include "ScriptSite.h"
#include "SoakMix.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;
using enginetest::AbortOutcome;
using enginetest::AbortRunningPage;
using enginetest::ExpectTimedOut;
using enginetest::ForcedEnds;
using enginetest::Handler;

namespace {

// Pages that are ended while their own error handling swallows every error: nothing of them
// may run past their next call into the engine's objects. Each page writes a marker file
// after such a call, then loops on a call for ever; the file must never be written, and the
// loop must not run on until the page's time-out and forced end.
class EndedPages : public ForcedEnds {
protected:
    // Longer than the pure script these pages run after their time-out or Abort.
    EndedPages() { stopWaitMs = 3000; }
    void SetUp() override {
        ForcedEnds::SetUp();
        ASSERT_EQ(S_OK, Handler()->put_Timeout(2));
        Put("target.asp", "target");
        Put("ender.asp", "inner<% Response.End %>");
    }
    std::string Marker(const std::string& name) const { return site.path() + name + ".written"; }
    // A path as the text of a JScript string.
    static std::string JScriptText(const std::string& path) {
        std::string escaped;
        for (char ch : path) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
        return escaped;
    }
    std::string JScriptMarker(const std::string& name) const { return JScriptText(Marker(name)); }
    // VBScript that writes the marker file `name`, then calls the engine's objects for ever.
    std::string WriteMarkerThenLoop(const std::string& name) const {
        return " : CreateObject(\"Scripting.FileSystemObject\").CreateTextFile(\"" + Marker(name) +
               "\").Write \"x\" : Do : Response.Write \"x\" : Loop %>";
    }
};

TEST_F(EndedPages, NothingRunsPastTheNextCallAfterEndRedirectOrTransfer) {
    const struct {
        const char* name;
        const char* page;  // the page's head; the marker write and the loop follow
        const char* expected;
    } cases[] = {
        {"end", "<% On Error Resume Next : Response.Write \"a\" : Response.End : Response.Write \"b\"", "a"},
        {"redirect", "<% On Error Resume Next : Response.Write \"a\"\r\nIf Not Session(\"ok\") Then Response.Redirect "
                     "\"target.asp\"\r\nn = Request.QueryString(\"n\")", "target"},
        {"transfer", "<% On Error Resume Next : Response.Write \"a\" : Server.Transfer \"target.asp\"\r\n"
                     "n = Request.QueryString(\"n\")", "atarget"},
        {"execute", "<% On Error Resume Next : Response.Write \"a\" : Server.Execute \"ender.asp\"", "ainner"},
        {"end_after_end", "<% On Error Resume Next : Response.End : Response.End", ""},
    };
    for (const auto& c : cases) {
        const std::string page = std::string(c.name) + ".asp";
        Put(page, c.page + WriteMarkerThenLoop(c.name));
        EXPECT_EQ(c.expected, Run(page)) << c.name;
        EXPECT_FALSE(enginetest::FileExists(Marker(c.name))) << c.name;
    }
    // JScript's own error handling is no way round either.
    const std::string marker = JScriptMarker("jscript");
    Put("jscript.asp", "<%@ LANGUAGE=\"JScript\" %><% try { Response.Write(\"a\"); Response.End(); "
                       "Response.Write(\"b\"); } catch (e) {}\r\nnew ActiveXObject(\"Scripting.FileSystemObject\")"
                       ".CreateTextFile(\"" + marker + "\").Write(\"x\");"
                       " for (;;) { try { Response.Write(\"x\"); } catch (e) {} } %>");
    EXPECT_EQ("a", Run("jscript.asp"));
    EXPECT_FALSE(enginetest::FileExists(Marker("jscript")));
    // The next page runs as ever.
    Put("next.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("next.asp"));
}

TEST_F(EndedPages, ATimedOutPageStopsAtItsNextCall) {
    // A second of pure script runs past the time-out; the call after it ends the page.
    Put("slow.asp", "<% On Error Resume Next : Server.ScriptTimeout = 1 : Response.Write \"a\"\r\n"
                    "t = Timer : Do While Timer - t < 1.5 : Loop\r\nResponse.Write \"b\"" + WriteMarkerThenLoop("slow"));
    ExpectTimedOut(Run("slow.asp"), "slow.asp", "a");
    EXPECT_FALSE(enginetest::FileExists(Marker("slow")));
}

TEST_F(EndedPages, AnAbortedPageStopsAtItsNextCall) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    Put("aborted.asp", "<% On Error Resume Next : Response.Write \"a\" : t = Timer : Do While Timer - t < 1 : Loop\r\n"
                       "n = Request.QueryString(\"n\")" + WriteMarkerThenLoop("aborted"));
    const AbortOutcome aborted = AbortRunningPage(L"http://home/aborted.asp");
    EXPECT_TRUE(aborted.stopped);
    EXPECT_NE(S_OK, aborted.result);
    // The page's thread has ended: nothing of the page runs any more.
    EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000));
    ::Sleep(300);
    EXPECT_FALSE(enginetest::FileExists(Marker("aborted")));
}

// A page that could catch the failure of a call after its end leaves its run at that call,
// also where its catch is made at run time and spelt nowhere in its text; each page writes its
// marker file once that call's failure was caught.
TEST_F(EndedPages, APageWhoseCatchIsMadeAtRunTimeLeavesAtItsFirstCallAfterItsEnd) {
    Put("lib.js", "try { Response.Write('b'); } catch (e) {}");
    const std::string lib = JScriptText(site.path() + "lib.js");
    const struct {
        const char* name;
        std::string script;  // runs after Response.End
    } cases[] = {
        {"function", "var f = new Function('t' + 'ry { Response.Write(\"b\"); } catch (e) {}'); f();"},
        {"eval_of_a_library", "eval(fso.OpenTextFile('" + lib + "').ReadAll());"},
        // no word of a catch at all: the constructor reached by a name made of pieces
        {"constructor", "var F = (function () {})['con' + 'structor'];"
                        " F('t' + 'ry { Response.Write(\"b\"); } catch (e) {}')();"},
    };
    for (const auto& c : cases) {
        const std::string page = std::string(c.name) + ".asp";
        Put(page, "<%@ LANGUAGE=\"JScript\" %>a<% var fso = new ActiveXObject(\"Scripting.FileSystemObject\");"
                  " Response.End(); " + c.script + " fso.CreateTextFile('" + JScriptMarker(c.name) +
                  "').Write('x'); %>");
        EXPECT_EQ("a", Run(page)) << c.name;
        EXPECT_FALSE(enginetest::FileExists(Marker(c.name))) << c.name;
    }
    // A VBScript page that spells no On Error Resume Next whose class's terminator meets the failure.
    Put("terminator.asp", "<% Class C : Sub Class_Terminate : Response.Write \"b\" : End Sub : End Class\r\n"
                          "Response.Write \"a\" : Response.End : Set o = New C : Set o = Nothing\r\n"
                          "CreateObject(\"Scripting.FileSystemObject\").CreateTextFile(\"" + Marker("terminator") +
                          "\").Write \"x\" %>");
    EXPECT_EQ("a", Run("terminator.asp"));
    EXPECT_FALSE(enginetest::FileExists(Marker("terminator")));
}

TEST_F(EndedPages, ATimedOutPageWhoseBuiltLoopCatchesEveryFailureStops) {
    // The loop, built at run time, catches the failure of its call after the time-out; the first
    // catch would write the marker.
    Put("built_loop.asp", "<%@ LANGUAGE=\"JScript\" %><% Response.Write('a');"
                          " var fso = new ActiveXObject('Scripting.FileSystemObject');"
                          " var marker = '" + JScriptMarker("built_loop") + "';"
                          " eval('for (;;) { t' + 'ry { Server.HTMLEncode(\"x\"); } catch (e) {"
                          " fso.CreateTextFile(marker).Write(\"x\"); } }'); %>");
    ExpectTimedOut(Run("built_loop.asp"), "built_loop.asp", "a");
    EXPECT_FALSE(enginetest::FileExists(Marker("built_loop")));
}

// Nothing a page runs after its end reaches its answer: a class's terminator that writes when
// the page's engine closes its script, after End (the last statement, or with one after it),
// a Transfer, an executed page's End, or a time-out.
TEST_F(EndedPages, ATerminatorAfterThePageEndedWritesNothing) {
    const std::string writer = "<% Class C : Sub Class_Terminate : Response.Write \"[TERM]\" : End Sub : End Class\r\n";
    Put("term_inner.asp", writer + "Set o = New C : Response.Write \"i\" : Response.End %>");
    const struct {
        const char* name;
        std::string page;
        const char* expected;
    } cases[] = {
        {"end_last", writer + "Set o = New C : Response.Write \"a\" : Response.End %>", "a"},
        {"end_then_statement", writer + "Set o = New C : Response.Write \"a\" : Response.End : Response.Write \"b\" %>",
         "a"},
        {"transfer", writer + "Set o = New C : Response.Write \"a\" : Server.Transfer \"target.asp\" %>", "atarget"},
        {"execute", "<% Response.Write \"a\" : Server.Execute \"term_inner.asp\" %>", "ai"},
    };
    for (const auto& c : cases) {
        const std::string page = std::string(c.name) + ".asp";
        Put(page, c.page);
        EXPECT_EQ(c.expected, Run(page)) << c.name;
    }
    Put("term_timeout.asp", writer + "Set o = New C : Response.Write \"a\" : Do : x = Server.ScriptTimeout : Loop %>");
    ExpectTimedOut(Run("term_timeout.asp"), "term_timeout.asp", "a");
}

// A terminator that runs on holds neither the answer nor the engine: the client has the page
// as it ended, and the close is ended by force after about a second.
TEST_F(EndedPages, ATerminatorThatRunsOnHoldsNeitherTheAnswerNorTheEngine) {
    const struct {
        const char* name;
        const char* loop;
    } cases[] = {
        {"pure_loop", "Do : Loop"},
        {"calling_loop", "On Error Resume Next : Do : Response.Write \"x\" : Loop"},
    };
    for (const auto& c : cases) {
        const std::string page = std::string(c.name) + ".asp";
        Put(page, std::string("<% Class C : Sub Class_Terminate : ") + c.loop +
                      " : End Sub : End Class\r\nSet o = New C : Response.Write \"a\" : Response.End %>");
        const DWORD start = ::GetTickCount();
        EXPECT_EQ("a", Run(page)) << c.name;
        // The page's time-out (2 s) has not come: the answer did not wait for the close.
        EXPECT_LT(::GetTickCount() - start, 2000u) << c.name;
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000)) << c.name;
    }
    Put("next.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("next.asp"));
}

// A page that ran to its end and whose time-out passes while its engine closes has its
// terminator's calls refused, and one that calls again after a refused call is left there, not
// run on to the forced end long after the time-out.
TEST_F(EndedPages, ATerminatorWhosePageTimesOutAtItsCloseLeavesAtItsNextCall) {
    engine::SetPageStopWaitForTest(30000);
    Put("close_timeout.asp", "<% Class C : Sub Class_Terminate : On Error Resume Next\r\n"
                             "Do : Response.Write \"\" : Loop : End Sub : End Class\r\n"
                             "Server.ScriptTimeout = 1 : Set o = New C : Response.Write \"a\" %>");
    const DWORD start = ::GetTickCount();
    ExpectTimedOut(Run("close_timeout.asp"), "close_timeout.asp", "a");
    EXPECT_LT(::GetTickCount() - start, 10000u);
    Put("next.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("next.asp"));
}

// Pages ended early all day must not cost the process memory: an engine whose script cannot
// catch the stopped call's failure ends by itself, and one left at that call is closed and let
// go. Abandoned, a VBScript engine cost some KB and a JScript engine about 2 MB.
TEST_F(EndedPages, EndingPagesEveryDayCostsNoMemory) {
    ASSERT_EQ(S_OK, Handler()->put_Cache(0));
    using Mix = enginetest::EndedPageMix;
    const Mix mix(site.path());
    // A JScript page whose words only hold "try" cannot catch either.
    Put("js_country.asp", "<%@ LANGUAGE=\"JScript\" %>a<% var country = \"retry\"; Response.End(); "
                          "Response.Write(country); %>");
    const struct {
        std::string url;
        std::string expected;
        int requests;
        unsigned long mostKb;
    } cases[] = {
        // End then Write
        {Mix::Nth(Mix::kVBScript, 1).url, "a", 300, 512},
        // the same under On Error Resume Next: left and closed
        {Mix::Nth(Mix::kVBScript, 4).url, "a", 300, 512},
        {Mix::Nth(Mix::kJScript, 1).url, "a", 100, 1024},
        {"http://home/js_country.asp", "a", 100, 1024},
        // Redirect then End: a redirected request leaves no handle either
        {Mix::Nth(Mix::kVBScript, 0).url, "target", 300, 512},
        {Mix::Nth(Mix::kJScript, 0).url, "target", 100, 1024},
    };
    for (const auto& c : cases) {
        // The first runs make what every such page shares.
        for (int i = 0; i < 20; ++i) ASSERT_EQ(c.expected, Fetch(c.url).data) << c.url;
        ASSERT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000));
        const enginetest::ProcessFigures before = enginetest::SampleProcess();
        for (int i = 0; i < c.requests; ++i) ASSERT_EQ(c.expected, Fetch(c.url).data) << c.url;
        ASSERT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000));
        const enginetest::ProcessFigures after = enginetest::SampleProcess();
        EXPECT_LE(after.privateKb, before.privateKb + c.mostKb) << c.url << ": " << before.privateKb << " KB before";
        EXPECT_LE(after.threads, before.threads + 2) << c.url;
        EXPECT_LE(after.handles, before.handles + 10) << c.url;
    }
}

// Pages left at a call after their end keep nothing but the object of the call they were left
// in: neither the page's other objects (the item that hands out Request and Session refuses a
// stopped page before it takes one) nor their engines, which are closed and let go after the
// page's answer. Either fault costs a VBScript page less than the memory figures show.
TEST_F(EndedPages, LeftPagesKeepNeitherTheirObjectsNorTheirEngines) {
    ASSERT_TRUE(enginetest::CountedScriptEngines::Install("VBScript"));
    ASSERT_EQ(S_OK, Handler()->put_Cache(0));
    using Mix = enginetest::EndedPageMix;
    const Mix mix(site.path());
    const int kRequests = 300;
    // End then Write, and Transfer then Request, under On Error Resume Next
    for (int kind : {4, 5}) {
        const Mix::Request r = Mix::Nth(Mix::kVBScript, kind);
        ASSERT_TRUE(r.mayCatch) << r.url;
        for (int i = 0; i < 20; ++i) ASSERT_EQ(r.expected, Fetch(r.url).data) << r.url;
        ASSERT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000));
        const long made = enginetest::CountedScriptEngines::Made();
        const long alive = enginetest::CountedScriptEngines::Alive();
        const LONG objects = engine::ModuleObjectCount();
        const enginetest::ProcessFigures before = enginetest::SampleProcess();
        for (int i = 0; i < kRequests; ++i) ASSERT_EQ(r.expected, Fetch(r.url).data) << r.url;
        ASSERT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 10000));
        const enginetest::ProcessFigures after = enginetest::SampleProcess();
        EXPECT_GE(enginetest::CountedScriptEngines::Made(), made + kRequests) << r.url;
        EXPECT_EQ(alive, enginetest::CountedScriptEngines::Alive()) << r.url;
        EXPECT_LE(engine::ModuleObjectCount(), objects + kRequests) << r.url;
        EXPECT_LE(after.privateKb, before.privateKb + 512) << r.url << ": " << before.privateKb << " KB before";
    }
}

}  // namespace
