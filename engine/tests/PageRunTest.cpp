// ASP pages run end to end: a test site of pages is served through the system's own url
// handling by the engine's protocol class, the pages run under the platform's script engines,
// and each test compares the whole output that reached the client.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ASPProtocol.h"
#include "ComBase.h"
#include "CountedScriptEngines.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "EngineStringIds.h"
#include "StackObjects.h"
#include "EngineModuleEnvironment.h"
#include "EngineStrings.h"
#include "Fennoway2Lib.h"
#include "PageCache.h"
#include "ProtocolFactory.h"
#include "ScopedWin.h"
#include "ScriptSite.h"
#include "ServerModule.h"
#include "TestSupport.h"
#include "UrlmonClient.h"
#include "EndedPageMix.h"
#include "SoakMix.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

// The engine's module state lives in this executable, set up once for the process, with its
// working folder below a folder of the test's own so that what is left in it can be seen.
enginetest::EngineModuleEnvironment* const g_environment = enginetest::AddEngineModuleEnvironment("page-tests");

// The folder the module's working folder goes below, for a test that keeps a file of its own there.
const std::string& PageTestWorkBase() { return g_environment->WorkBase(); }

ComPtr<IQuillmarshProtocolHandler> Handler() {
    ComPtr<IQuillmarshProtocolHandler> handler;
    engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
    return handler;
}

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

TEST_F(Pages, StaticBlocksAndExpressionsInOrder) {
    Put("a.asp", "<html><% x = 6 * 7 %>x=<%= x %>;<% For i = 1 To 3 %>[<%= i %>]<% Next %></html>");
    EXPECT_EQ("<html>x=42;[1][2][3]</html>", Run("a.asp"));
}

// A page of the test site and the whole output it must give.
struct PageCase {
    const char* name;
    const char* page;
    const char* expected;
};

const PageCase kPages[] = {
    {"write_types.asp",
     "<% Response.Write \"s\" : Response.Write 42 : Response.Write 2.5 : Response.Write True : "
     "Response.Write False : Response.Write CByte(65) : Response.Write Null : Response.Write Empty %>",
     "s422.5TrueFalseA"},
    {"end.asp", "a<% Response.Write \"b\" : Response.End : Response.Write \"c\" %>d", "ab"},
    {"clear_buffered.asp", "<% Response.Buffer = 1 %>gone<% Response.Clear %>kept", "kept"},
    {"clear_unbuffered.asp", "first<% Response.Clear %>second", "firstsecond"},
    {"flush_clear.asp", "<% Response.Buffer = 1 %>a<%\r\nResponse.Flush : Response.Clear %>b", "ab"},
    {"flush_write_clear.asp",
     "<% Response.Buffer = True : Response.Write \"a\" : Response.Flush : Response.Write \"b\" : Response.Clear : "
     "Response.Write \"c\" %>",
     "ac"},
    {"flush_clear_unbuffered.asp", "a<%\r\nResponse.Flush : Response.Clear %>b", "ab"},
    {"flush_nothing_clear.asp", "<% Response.Buffer = 1 : Response.Flush : Response.Clear %>b", "b"},
    {"writeblock.asp", "one<% Response.WriteBlock 0 %>",  "oneone"},
    {"encode.asp", "<%= Server.URLEncode(\"a b&c-_.~\") %>|<%= Server.HTMLEncode(\"<a href=\"\"x\"\">'\") %>",
     "a+b%26c%2D%5F%2E%7E|&lt;a href=&quot;x&quot;&gt;'"},
    {"create_object.asp",
     "<% Set d = Server.CreateObject(\"Scripting.Dictionary\") : d.Add \"k\", \"v\" %><%= d.Item(\"k\") %>",
     "v"},
    {"timeout_value.asp", "<%= Server.ScriptTimeout %>,<% Server.ScriptTimeout = 77 %><%= Server.ScriptTimeout %>",
     "300,77"},
    {"transfer.asp", "first<% Server.Transfer \"sub/target.asp\" : Response.Write \"never\" %>never",
     "firsttarget"},
    {"sub/target.asp", "target", "target"},
    {"execute.asp", "A<% Server.Execute \"sub/inner.asp\" %>B<% Response.WriteBlock 1 %>", "A[inner]BB"},
    {"sub/inner.asp", "[<%= \"inner\" %>]", "[inner]"},
    {"execute_end.asp", "A<% Server.Execute \"sub/ender.asp\" %>B", "Ainner"},
    {"sub/ender.asp", "inner<% Response.End %>", "inner"},
    {"jscript.asp", "<%@ LANGUAGE=\"JScript\" %><% var a = [1, 2, 3]; %>sum=<%= a[0] + a[1] + a[2] %>", "sum=6"},
    {"unknown_language.asp", "<%@ LANGUAGE=\"NoSuchScript\" %>x",
     "<p><font face=\"Arial\" size=2>Quillmarsh error 'ASP 0129'</font>\n"
     "<p><font face=\"Arial\" size=2>Unknown scripting language</font>\n"
     "<p><font face=\"Arial\" size=2>/unknown_language.asp</font>\n"
     "<p><font face=\"Arial\" size=2>The scripting language 'NoSuchScript' is not found on the server.</font>\n"},
    {"syntax_error.asp", "before\r\n<% x = 1 %>\r\n<% If x Then %>after",
     "<p><font face=\"Arial\" size=2>Microsoft VBScript compilation error '80004005'</font><br>\n"
     "<p><font face=\"Arial\" size=2>/syntax_error.asp, line 3</font>\n"},
    {"runtime_error.asp", "before<%\r\nx = 1\r\ny = 1 / 0 %>after<% z = 1 / 0 %>",
     "before<p><font face=\"Arial\" size=2>Error '80020012'</font><br>\n"
     "<p><font face=\"Arial\" size=2>/runtime_error.asp, line 3</font>\n"},
    {"object_error.asp", "a<%\r\nResponse.WriteBlock 5 %>b",
     "a<p><font face=\"Arial\" size=2>Response object '80004005'</font><br>\n"
     "<p><font face=\"Arial\" size=2>An array index is out of range.</font><br>\n"
     "<p><font face=\"Arial\" size=2>/object_error.asp, line 2</font>\n"},
    {"server_error.asp", "a\r\n<% Server.MapPath \"x?y\" %>b",
     "a\r\n<p><font face=\"Arial\" size=2>Server object '80004005'</font><br>\n"
     "<p><font face=\"Arial\" size=2>The Path parameter contains invalid character.</font><br>\n"
     "<p><font face=\"Arial\" size=2>/server_error.asp, line 2</font>\n"},
    {"include_error.asp", "x\r\n<% y = 1 %>\r\n<% z = 1 / 0 %>",
     "x\r\n<p><font face=\"Arial\" size=2>Error '80020012'</font><br>\n"
     "<p><font face=\"Arial\" size=2>/sub/part.inc, line 2</font>\n"},
    {"jscript_error.asp", "<%@ LANGUAGE=\"JScript\" %>a<%\r\nx = y.z; %>",
     "a<p><font face=\"Arial\" size=2>Microsoft JScript runtime error '800A1391'</font><br>\n"
     "<p><font face=\"Arial\" size=2>'y' is undefined</font><br>\n"
     "<p><font face=\"Arial\" size=2>/jscript_error.asp, line 2</font>\n"},
    // An error on the first line, at its very first character too, still names its line; one in
    // code the script built at run time names none of the page.
    {"first_line_error.asp", "<% x = 1 / 0 %>",
     "<p><font face=\"Arial\" size=2>Error '80020012'</font><br>\n"
     "<p><font face=\"Arial\" size=2>/first_line_error.asp, line 1</font>\n"},
    {"first_character_error.asp", "<%= 1 / 0 %>",
     "<p><font face=\"Arial\" size=2>Error '80020012'</font><br>\n"
     "<p><font face=\"Arial\" size=2>/first_character_error.asp, line 1</font>\n"},
    {"jscript_first_line_error.asp", "<%@ LANGUAGE=\"JScript\" %><%x = y.z; %>",
     "<p><font face=\"Arial\" size=2>Microsoft JScript runtime error '800A1391'</font><br>\n"
     "<p><font face=\"Arial\" size=2>'y' is undefined</font><br>\n"
     "<p><font face=\"Arial\" size=2>/jscript_first_line_error.asp, line 1</font>\n"},
    {"built_code_error.asp", "<%@ LANGUAGE=\"JScript\" %>\r\n<% var f = new Function(\"\\n\\nx = y.z\"); f(); %>",
     "<p><font face=\"Arial\" size=2>Microsoft JScript runtime error '800A1391'</font><br>\n"
     "<p><font face=\"Arial\" size=2>'y' is undefined</font><br>\n"
     "<p><font face=\"Arial\" size=2>/built_code_error.asp</font>\n"},
};

TEST_F(Pages, EachPageGivesItsWholeOutput) {
    for (const PageCase& c : kPages) Put(c.name, c.page);
    Put("include_error.asp", "x\r\n<% y = 1 %>\r\n<!-- #include file=\"sub/part.inc\" -->");
    Put("sub/part.inc", "<% a = 1 %>\r\n<% z = 1 / 0 %>");
    for (const PageCase& c : kPages) EXPECT_EQ(c.expected, Run(c.name)) << c.name;
}

TEST_F(Pages, MapPathGivesFilesOfTheSite) {
    Put("sub/map.asp", "<%= Server.MapPath(\"/\") %>|<%= Server.MapPath(\"x.asp\") %>|<%= Server.MapPath(\"/sub/\") %>");
    std::string home = site.path();
    home.pop_back();
    EXPECT_EQ(home + "|" + home + "\\sub\\x.asp|" + home + "\\sub", Run("sub/map.asp"));
}

TEST_F(Pages, ALeadingDotSlashNamesThePageFolderHoweverManySlashesFollow) {
    Put("x.asp", "root");
    Put("x.inc", "root");
    Put("sub/x.asp", "sub");
    Put("sub/x.inc", "sub");
    std::string home = site.path();
    home.pop_back();
    const struct {
        const char* page;
        const char* text;
        std::string expected;
    } cases[] = {
        {"sub/include.asp", "<!-- #include file=\".//x.inc\" -->", "sub"},
        {"sub/include_back.asp", "<!-- #include file=\".\\\\x.inc\" -->", "sub"},
        {"sub/execute.asp", "<% Server.Execute \".//x.asp\" %>", "sub"},
        {"sub/transfer.asp", "<% Server.Transfer \".//x.asp\" %>", "sub"},
        {"sub/map.asp", "<%= Server.MapPath(\".//x.asp\") %>", home + "\\sub\\x.asp"},
    };
    for (const auto& c : cases) {
        Put(c.page, c.text);
        EXPECT_EQ(c.expected, Run(c.page)) << c.page;
    }
}

// The site is the folder "www" of the test's folder; beside it lie a file and a page that no
// url, include, Transfer, Execute or MapPath of the site may reach, whatever the spelling.
class ContainedSite : public Pages {
protected:
    void SetUp() override {
        Pages::SetUp();
        home = site.path() + "www\\";
        ::CreateDirectoryA(home.c_str(), nullptr);
        ScopedBstr folder(std::wstring(home.begin(), home.end()).c_str());
        ASSERT_EQ(S_OK, Handler()->put_HomeDir(folder.get()));
        Put("secret.txt", "SECRET-MARKER");
        Put("outside.asp", "<% ' SOURCE-MARKER %><%= \"RAN-\" & \"OUTSIDE\" %>");
        Put("www/hello.asp", "<% ' PAGE-SOURCE %>hello");
        Put("www/sub/inner.asp", "inner");
    }
    static void ExpectNoMarker(const std::string& output, const std::string& what) {
        for (const char* marker : {"SECRET-MARKER", "SOURCE-MARKER", "RAN-OUTSIDE", "PAGE-SOURCE"})
            EXPECT_EQ(std::string::npos, output.find(marker)) << what << " gave " << output;
    }
    std::string home;
};

TEST_F(ContainedSite, NoUrlLeavesTheSiteServesAPageSourceOrOpensADevice) {
    const char* const urls[] = {
        "http://home/..%5csecret.txt", "http://home/%2e%2e%5csecret.txt", "http://home/sub/..%5c..%5csecret.txt",
        "http://home/..%5coutside.asp", "http://home/%2e%2e%2foutside.asp", "http://home/../secret.txt",
        "http://home/%2e%2e/secret.txt", "http://home/sub/%2e%2e/%2e%2e/outside.asp", "http://home/..%255csecret.txt",
        "http://home/..%5c..%5cwww%5chello.asp%20", "http://home..%5csecret.txt", "http://home%5c..%5coutside.asp",
        "http://home/hello.asp.", "http://home/hello.asp%2e", "http://home/hello.asp%20", "http://home/hello.asp. ",
        "http://home/hello.asp::$DATA", "http://home/hello.asp%3a%3a$DATA", "http://home/hello.asp/",
        "http://home/hello.asp%2f", "http://home/hello.asp%5c", "http://home/nul", "http://home/nul.asp",
        "http://home/com1", "http://home/com1.asp", "http://home/sub/com1.asp", "http://home/aux",
        "http://home/con.txt", "http://home/lpt1"};
    for (const char* url : urls) {
        const FetchResult r = Fetch(url);
        EXPECT_TRUE(r.stopped) << url;
        EXPECT_EQ(INET_E_INVALID_URL, r.stopResult) << url << std::hex << " 0x" << r.stopResult;
        ExpectNoMarker(r.data, url);
    }
    EXPECT_EQ("hello", Run("hello.asp"));
}

TEST_F(ContainedSite, IncludesTransfersExecutesAndMapPathStayInTheSite) {
    const char* const includes[] = {
        "file=\"../secret.txt\"", "virtual=\"../secret.txt\"", "virtual=\"/../secret.txt\"",
        "file=\"..%5csecret.txt\"", "file=\"..\\secret.txt\"", "file=\"%2e%2e/secret.txt\"",
        "file=\"sub/../../outside.asp\"", "virtual=\"/sub/..%5c..%5coutside.asp\"", "file=\"nul\"",
        "file=\"sub/com1.inc\"", "file=\"hello.asp.\"", "file=\"hello.asp::$DATA\"", "file=\"./../secret.txt\"",
        "file=\".\\..\\secret.txt\"", "file=\"sub/./../../secret.txt\"", "virtual=\"/./../secret.txt\"",
        "file=\"%2e/%2e%2e/secret.txt\"", "file=\"./hello.asp.\"", "file=\"./nul\"", "file=\"./.\"",
        "file=\".../secret.txt\"", "file=\"sub/.../../secret.txt\"", "file=\"./hello.asp::$DATA\"",
        "file=\".//../secret.txt\"", "file=\".\\\\..\\secret.txt\"", "virtual=\".//../secret.txt\""};
    for (const char* include : includes) {
        Put("www/include.asp", std::string("<!-- #include ") + include + " -->");
        const std::string output = Run("include.asp");
        EXPECT_NE(std::string::npos, output.find("'ASP 0126'")) << include << " gave " << output;
        ExpectNoMarker(output, include);
    }

    const char* const targets[] = {"..%255csecret.txt", "/../secret.txt", "../outside.asp", "..%5csecret.txt",
                                   "%2e%2e/outside.asp", "sub/..%5c..%5coutside.asp", "nul", "sub/com1.asp",
                                   "hello.asp.", "hello.asp%20", "./../secret.txt", "./sub/../../outside.asp",
                                   ".%5c..%5csecret.txt", ".\\..\\outside.asp", "sub/./../../outside.asp", "./nul",
                                   "./hello.asp.", "%2e/hello.asp", "./sub/com1.asp", "./", ".",
                                   ".//../outside.asp", ".//..%5csecret.txt", ".\\\\..\\outside.asp", ".///nul"};
    for (const char* target : targets) {
        for (const char* call : {"Transfer", "Execute"}) {
            Put("www/call.asp", std::string("<% Server.") + call + " \"" + target + "\" %>");
            ExpectNoMarker(Run("call.asp"), std::string(call) + " " + target);
        }
    }
    for (const char* path : {"..%5c..%5c", "..", "/..", "../outside.asp", "/../secret.txt", "..%2f..%2f",
                             "%2e%2e%5csecret.txt", "sub/..%5c..%5csecret.txt", "con", "sub/com1.asp", "x:y",
                             "hello.asp.", "./..", "./../secret.txt", "sub/./../..", ".\\..\\secret.txt",
                             "%2e/hello.asp", "./hello.asp.", "./con", "./x:y", ".//..", ".//../secret.txt",
                             ".\\\\..\\secret.txt"}) {
        Put("www/map.asp", std::string("<% On Error Resume Next : p = Server.MapPath(\"") + path +
                               "\") : If Err.Number <> 0 Then Response.Write \"refused\" Else Response.Write p %>");
        EXPECT_EQ("refused", Run("map.asp")) << "MapPath " << path;
    }
    // The friendly spellings still work.
    Put("www/sub/friendly.asp", "<% Server.Execute \"inner.asp\" %>|<% Server.Execute \"../sub/inner.asp\" %>|"
                                "<!-- #include file=\"../sub/inner.asp\" -->");
    EXPECT_EQ("inner|inner|inner", Run("sub/friendly.asp"));
}

TEST_F(ContainedSite, DotSegmentsThatStayInTheSiteWork) {
    Put("www/leaf.inc", "leaf");
    Put("www/t.asp", "t");
    Put("www/root.asp", "<!-- #include file=\"./leaf.inc\" -->|<% Server.Execute \"./t.asp\" %>|"
                        "<%= Server.MapPath(\"./t.asp\") %>|<% Server.Transfer \"./t.asp\" %>");
    EXPECT_EQ("leaf|t|" + home + "t.asp|t", Run("root.asp"));
    Put("www/sub/deep.asp", "<!-- #include file=\"./../leaf.inc\" -->|<% Server.Execute \"../sub/./../t.asp\" %>|"
                            "<%= Server.MapPath(\"./.\") %>|<%= Server.MapPath(\"sub2/../../t.asp\") %>|"
                            "<% Server.Transfer \"./../t.asp\" %>");
    EXPECT_EQ("leaf|t|" + home + "sub|" + home + "t.asp|t", Run("sub/deep.asp"));
}

TEST_F(ContainedSite, AFailedExecuteNamesTheUrlNotTheFile) {
    Put("www/sub/caller.asp", "<% Server.Execute \"no_such_page.asp\" %>");
    const std::string output = Run("sub/caller.asp");
    EXPECT_NE(std::string::npos, output.find("'/sub/no_such_page.asp'")) << output;
    std::string folder = home;
    folder.pop_back();
    EXPECT_EQ(std::string::npos, output.find(folder)) << output;
    EXPECT_EQ(std::string::npos, output.find(":\\")) << output;
}

TEST_F(ContainedSite, ARefusedExecuteTargetGivesOneReportNamingItAsWritten) {
    const struct {
        const char* target;
        const char* named;  // in the report
    } cases[] = {{"../secret.txt", "../secret.txt"}, {"./nul", "./nul"}, {"sub/../../outside.asp", "sub/../../outside.asp"},
                 {"..%5csecret.txt", "..%5csecret.txt"}, {"no_such.asp", "/no_such.asp"}};
    for (const auto& c : cases) {
        const char* const target = c.target;
        Put("www/caller.asp", std::string("<% Server.Execute \"") + target + "\" %>after");
        const std::string output = Run("caller.asp");
        EXPECT_NE(std::string::npos, output.find(std::string("Requested file '") + c.named + "'")) << target << " gave " << output;
        EXPECT_EQ(std::string::npos, output.find("http://")) << target << " gave " << output;
        // One report; the page stops there.
        EXPECT_EQ(std::string::npos, output.find("'80004005'")) << target << " gave " << output;
        EXPECT_EQ(std::string::npos, output.find("after")) << target << " gave " << output;
    }
}

TEST_F(Pages, ContentTypeReachesTheClient) {
    Put("png.asp", "<% Response.ContentType = \"image/png\" %>not really a picture");
    const FetchResult r = Fetch("http://home/png.asp");
    EXPECT_EQ("image/png", r.StatusText(BINDSTATUS_MIMETYPEAVAILABLE));
}

TEST_F(Pages, RequestQueryFormAndPostedBytes) {
    Put("query.asp", "<%= Request.QueryString(\"a\") %>|<%= Request.QueryString(\"b\").Count %>|"
                     "<%= Request.Item(\"b\") %>|<%= Request.QueryString %>");
    EXPECT_EQ("1|2|x, y|a=1&b=x&b=y", Run("query.asp?a=1&b=x&b=y"));

    Put("form.asp", "<%= Request.Form(\"name\") %>|<%= Request.Form(\"n\") %>|<%= Request.TotalBytes %>|"
                    "<% Set sv = Request.ServerVariables %><%= sv(\"REQUEST_METHOD\") %>|<%= sv(\"CONTENT_TYPE\") %>|"
                    "<%= sv(\"CONTENT_LENGTH\") %>");
    FetchOptions post;
    post.verb = BINDVERB_POST;
    post.postBody = "name=J%F3zef+K&n=2";
    EXPECT_EQ("J\xF3zef K|2|18|POST|application/x-www-form-urlencoded|18", Run("form.asp", post));

    Put("binary.asp", "<% Response.BinaryWrite Request.BinaryRead(4) %>|<% Response.Write Request.BinaryRead(100) %>");
    post.postBody = std::string("\x01\x02\x00\xFFrest", 8);
    EXPECT_EQ(std::string("\x01\x02\x00\xFF|rest", 9), Run("binary.asp", post));
}

TEST_F(Pages, ServerVariablesInTheirOrder) {
    _putenv("PRODUCT_NAME=Test Product");
    _putenv("PRODUCT_VERSION=");
    Put("sub/vars.asp", "<% Set sv = Request.ServerVariables\r\nFor Each k In sv\r\n"
                        "Response.Write k & \"=\" & sv(k) & \"|\"\r\nNext %>");
    const std::string out = Run("sub/vars.asp?q=1");
    std::string folder = site.path() + "sub\\";
    const std::string expected =
        "APPL_MD_PATH=/LM/W3SVC/1/ROOT|APPL_PHYSICAL_PATH=" + folder + "|CONTENT_LENGTH=0|CONTENT_TYPE=|HTTPS=off|"
        "HTTPS_KEYSIZE=|HTTPS_SECRETKEYSIZE=|HTTPS_SERVER_ISSUER=|HTTPS_SERVER_SUBJECT=|INSTANCE_ID=1|"
        "INSTANCE_META_PATH=/LM/W3SVC/1|PATH_INFO=/sub/vars.asp|PATH_TRANSLATED=" + folder + "vars.asp|"
        "QUERY_STRING=q=1|REMOTE_ADDR=home|REMOTE_HOST=home|REMOTE_USER=|REQUEST_METHOD=GET|"
        "SCRIPT_NAME=/sub/vars.asp|SERVER_NAME=home|URL=/sub/vars.asp|HTTP_ACCEPT_LANGUAGE=|HTTP_USER_AGENT=";
    ASSERT_EQ(expected, out.substr(0, expected.size()));
    const std::string tail = out.substr(out.find("|HTTP_ACCEPT_ENCODING="));
    const std::string cacheTail = tail.substr(tail.find("|HTTP_CACHE="));
    EXPECT_EQ("|HTTP_ACCEPT_ENCODING=|HTTP_PRODUCT_VERSION=|HTTP_BUILD_VERSION=|HTTP_INSTALL_DIR=|"
              "HTTP_PRODUCT_NAME=Test Product" + cacheTail, tail);
    // The cache's counters depend on the pages before; their names and order do not.
    size_t at = 0;
    for (const char* name : {"|HTTP_CACHE=1|", "|HTTP_CACHE_MAXFILES=0|", "|HTTP_CACHE_MAXDATA=0|", "|HTTP_CACHE_FILES=",
                             "|HTTP_CACHE_DATA=", "|HTTP_CACHE_LOCKEDFILES=", "|HTTP_CACHE_LOCKEDDATA="}) {
        const size_t found = cacheTail.find(name, at);
        ASSERT_NE(std::string::npos, found) << name << " in " << cacheTail;
        at = found + 1;
    }
    _putenv("PRODUCT_NAME=");
}

TEST_F(Pages, SessionKeepsValuesAndObjectsAcrossRequests) {
    Put("set.asp", "<% Set c = Session.Contents : c(\"n\") = 5 : Set d = Server.CreateObject(\"Scripting.Dictionary\")"
                   " : d.Add \"k\", \"kept\" : Set c(\"d\") = d %>set");
    Put("get.asp", "<% Set c = Session.Contents : Set d = c(\"d\") %><%= c(\"n\") %>|<%= d.Item(\"k\") %>|<%= c.Count %>");
    EXPECT_EQ("set", Run("set.asp"));
    EXPECT_EQ("5|kept|2", Run("get.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
    Put("count.asp", "<%= Session.Contents.Count %>");
    EXPECT_EQ("0", Run("count.asp"));
}

TEST_F(Pages, NamedItemsCalledWithArgumentsInBothLanguages) {
    // Each step: a page, how it is asked for, and its output; the Session carries values from
    // one step to the next.
    const struct {
        const char* name;
        const char* page;
        const char* query;
        const char* post;
        const char* expected;
    } steps[] = {
        {"set.asp", "<% Session(\"n\") = 41 %>set", "", nullptr, "set"},
        {"add.asp", "<%= Session(\"n\") + 1 %>", "", nullptr, "42"},
        {"query.asp", "<%= Request(\"x\") %>|<%= Request.Item(\"x\") %>|<%= Request.QueryString(\"x\") %>",
         "?x=q", nullptr, "q|q|q"},
        {"form.asp", "<%= Request(\"x\") %>|<%= Request.Form(\"x\") %>", "", "x=f", "f|f"},
        {"contents.asp", "<% Session.Contents(\"k\") = \"v\" %><%= Session(\"k\") %>|<%= Session.Contents(\"k\") %>",
         "", nullptr, "v|v"},
        {"variable.asp", "<% Set s = Session : s(\"w\") = \"x\" %><%= Session(\"w\") %>", "", nullptr, "x"},
        {"object.asp",
         "<% Set d = Server.CreateObject(\"Scripting.Dictionary\") : d.Add \"a\", \"b\"\r\n"
         "Set Session(\"d\") = d %><%= Session(\"d\").Item(\"a\") %>|<%= Response.Buffer %>",
         "", nullptr, "b|0"},
        {"jscript.asp",
         "<%@ LANGUAGE=\"JScript\" %><%= Session(\"n\") + 1 %>|<%= Request(\"x\") %>|<%= Session(\"k\") %>|"
         "<%= Request.QueryString(\"x\") %>|<%= Session.Contents(\"w\") %>",
         "?x=j", nullptr, "42|j|v|j|x"},
    };
    for (const auto& step : steps) {
        Put(step.name, step.page);
        FetchOptions options;
        if (step.post) {
            options.verb = BINDVERB_POST;
            options.postBody = step.post;
        }
        EXPECT_EQ(step.expected, Run(std::string(step.name) + step.query, options)) << step.name;
    }
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, AJScriptPageKeepsItsOwnGlobalObject) {
    // Its globals through `this`: read, created, listed; the page's objects only by their names
    // as written, the language being case-sensitive.
    Put("this.asp", "<%@ LANGUAGE=\"JScript\" %><% var x = 1; function f() {}\r\n"
                    "Response.Write(typeof this.x + \"|\" + typeof this.f + \"|\"); this.y = 2; Response.Write(typeof y);\r\n"
                    "var root = this; root.z = 3; var listed = \"\"; for (var k in this) if (k == \"x\" || k == \"z\") listed += k;\r\n"
                    "Response.Write(\"|\" + z + \"|\" + listed + \"|\" + typeof request + \"|\" + typeof SESSION + \"|\" + "
                    "typeof response + \"|\" + Request(\"q\") + \"|\" + typeof this.Request); %>");
    EXPECT_EQ("number|function|number|3|xz|undefined|undefined|undefined|v|object", Run("this.asp?q=v"));
    // VBScript still finds them whatever the case.
    Put("case.asp", "<%= request(\"q\") %>|<%= SESSION.SessionID %>");
    EXPECT_EQ("v|1", Run("case.asp?q=v"));
}

// An object that faults inside a call the page makes, as a script engine can fault inside
// page code: Touch writes through a null pointer, Recurse overflows the stack.
class FaultingObject : public engine::StackDispatch {
public:
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (_wcsicmp(names[0], L"Touch") == 0) *ids = 1;
        else if (_wcsicmp(names[0], L"Recurse") == 0) *ids = 2;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == 1) {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
        if (id == 2) Recurse(nullptr, 1);
        return S_OK;
    }

private:
    static int Recurse(volatile char* previous, int depth) {
        volatile char block[4096];
        block[0] = previous ? previous[0] : 0;
        if (depth < 0) return block[0];  // never: keeps the recursion from being a loop
        return Recurse(block, depth + 1) + block[1];
    }
};

// What a page whose run a fault broke off shows after what it wrote.
std::string FaultReport(DWORD code) {
    char text[256];
    _snprintf(text, sizeof text, "%s 0x%X.", engine::LoadEngineString(IDS_UNEXPECTED_SCRIPT_ERROR),
              static_cast<unsigned>(code));
    return text;
}

int FilesIn(const std::string& folder) { return enginetest::FileCount(folder); }

TEST_F(Pages, AFaultInsideAPageEndsOnlyThatPage) {
    static FaultingObject faulty;
    Put("next.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("next.asp"));
    {
        // The page reaches the object through the Session.
        ComPtr<IDispatch> contents;
        ScopedVariant item;
        ASSERT_EQ(S_OK, engine::Module().Session()->get__Item(item.put()));
        ScopedVariant key, value;
        key.vt = VT_BSTR;
        key.bstrVal = ::SysAllocString(L"faulty");
        value.vt = VT_DISPATCH;
        value.pdispVal = &faulty;
        faulty.AddRef();
        ComPtr<IQuillmarshVariantDictionary> dictionary;
        ASSERT_EQ(S_OK, item.pdispVal->QueryInterface(IID_IQuillmarshVariantDictionary, dictionary.put_void()));
        ASSERT_EQ(S_OK, dictionary->putref__Item(key, value));
    }
    Put("touch.asp", "before<% Set f = Session(\"faulty\") : f.Touch %>after");
    Put("recurse.asp", "before<% Session(\"faulty\").Recurse %>after");
    Put("execute.asp", "outer<% Server.Execute \"touch.asp\" %>never");
    const struct {
        const char* page;
        const char* written;
        DWORD code;
    } cases[] = {{"touch.asp", "before", EXCEPTION_ACCESS_VIOLATION},
                 {"recurse.asp", "before", EXCEPTION_STACK_OVERFLOW},
                 {"execute.asp", "outerbefore", EXCEPTION_ACCESS_VIOLATION}};
    const std::string folder = engine::Module().WorkingFolder();
    // Asked for no file: an output named to its client would stay for it.
    FetchOptions noFile;
    noFile.bindFlags = BINDF_PULLDATA;
    for (const auto& c : cases) {
        const int files = FilesIn(folder);
        EXPECT_EQ(c.written + FaultReport(c.code), Run(c.page, noFile)) << c.page;
        // Nothing of the broken page stays behind, and the next page runs.
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000)) << c.page;
        EXPECT_EQ(files, FilesIn(folder)) << c.page;
        EXPECT_EQ("42", Run("next.asp")) << c.page;
    }
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, PageCodeThatFaultsSomeScriptEnginesEndsOnlyThatPage) {
    // Ordinary page code that some platforms' script engines fault on: such a page shows its
    // right output or an error report, and the process serves the next page either way.
    const struct {
        const char* name;
        const char* page;
        const char* expected;  // null: an error report is the right answer
    } cases[] = {{"redim.asp", "<% Dim a() : ReDim a(2) : a(1) = \"x\" %><%= a(1) %>", "x"},
                 {"typename.asp", "<%= TypeName(Nothing) %>", "Nothing"},
                 {"recursion.asp", "<% Function f(n) : f = f(n + 1) : End Function : f 1 %>", nullptr}};
    Put("next.asp", "<%= 6 * 7 %>");
    for (const auto& c : cases) {
        Put(c.name, c.page);
        const std::string out = Run(c.name);
        const bool right = c.expected && out == c.expected;
        const bool reported = out.find("Error code: 0x") != std::string::npos || out.find("error '") != std::string::npos;
        EXPECT_TRUE(right || reported) << c.name << ": " << out;
        EXPECT_EQ("42", Run("next.asp")) << c.name;
    }
}

// The head of the report that a script error raised by the engine's own objects writes.
std::string ObjectErrorReport(const char* label, const char* code, UINT text) {
    return std::string("<p><font face=\"Arial\" size=2>") + label + " '" + code + "'</font><br>\n" +
           "<p><font face=\"Arial\" size=2>" + engine::LoadEngineString(text) + "</font><br>\n";
}

TEST_F(Pages, ExecuteAndTransferNestedWithoutEndStopWithAReport) {
    Put("execute_self.asp", "<% Server.Execute \"execute_self.asp\" %>");
    Put("transfer_self.asp", "x<% Server.Transfer \"transfer_self.asp\" %>");
    Put("mix_a.asp", "a<% Server.Execute \"mix_b.asp\" %>");
    Put("mix_b.asp", "b<% Server.Transfer \"mix_a.asp\" %>");
    Put("d1.asp", "1<% Server.Execute \"d2.asp\" %>");
    Put("d2.asp", "2<% Server.Execute \"d3.asp\" %>");
    Put("d3.asp", "3<% Server.Transfer \"d4.asp\" %>");
    Put("d4.asp", "4");
    const struct {
        const char* page;
        const char* written;  // what each page run writes before the report
    } cases[] = {{"execute_self.asp", ""}, {"transfer_self.asp", "x"}, {"mix_a.asp", "ab"}};
    const std::string report = ObjectErrorReport("Server object", "800703E9", IDS_NESTING_TOO_DEEP);
    for (const auto& c : cases) {
        const std::string out = Run(c.page);
        const size_t at = out.find(report);
        ASSERT_NE(std::string::npos, at) << c.page << ": " << out;
        // Before the report only what the pages wrote.
        std::string head = out.substr(0, at);
        while (*c.written && head.find(c.written) == 0) head.erase(0, strlen(c.written));
        EXPECT_EQ("", head) << c.page;
    }
    // Nesting below the bound works as before.
    EXPECT_EQ("1234", Run("d1.asp"));
}

// A Transfer that goes nowhere stops the page with the page's error report, which names the
// target as the page wrote it and the reason, in the engine's language; a Transfer to a page
// that exists goes on as before (kPages).
TEST_F(Pages, ATransferThatGoesNowhereSaysWhereAndWhy) {
    Put("sub/target.asp", "target");
    Put("sub/folder/page.asp", "page");
    const struct {
        const char* target;
        const char* code;
        UINT text;
    } targets[] = {
        {"nothere.asp", "80070003", IDS_TRANSFER_NO_PAGE},
        {"sub/folder", "8007010B", IDS_TRANSFER_TO_FOLDER},
        {"sub/folder/", "8007010B", IDS_TRANSFER_TO_FOLDER},
        {"sub/target.asp?x=1", "8007007B", IDS_TRANSFER_WITH_QUERY},
        {"../outside.asp", "80070003", IDS_TRANSFER_NO_PAGE},  // beyond the site: as if missing
    };
    const struct {
        const char* name;
        const char* head;
        const char* call;  // with the target between them
        const char* rest;
    } languages[] = {
        {"VBScript", "", "<% Server.Transfer \"", "\" : Response.Write \"after\" %>"},
        {"JScript", "<%@ LANGUAGE=\"JScript\" %>", "<% Server.Transfer(\"", "\"); Response.Write(\"after\"); %>"},
    };
    const LCID saved = engine::EngineSettings().moduleLcid;
    for (const LCID lcid : {LCID(1033), LCID(1045)}) {
        engine::EngineSettings().moduleLcid = lcid;
        for (const auto& l : languages) {
            for (const auto& t : targets) {
                Put("nowhere.asp", std::string(l.head) + "before|" + l.call + t.target + l.rest + "after");
                char description[512];
                _snprintf(description, sizeof description, engine::LoadEngineString(t.text), t.target);
                const std::string report = std::string("before|<p><font face=\"Arial\" size=2>Server object '") +
                                           t.code + "'</font><br>\n<p><font face=\"Arial\" size=2>" + description +
                                           "</font><br>\n";
                const std::string out = Run("nowhere.asp");
                const std::string what = std::string(l.name) + " " + t.target + " " + std::to_string(lcid);
                EXPECT_EQ(report, out.substr(0, report.size())) << what << ": " << out;
                EXPECT_NE(std::string::npos, out.find("/nowhere.asp, " + std::string(engine::LoadEngineString(IDS_LINE)) + " 1"))
                    << what << ": " << out;
                EXPECT_EQ(std::string::npos, out.find("after")) << what << ": " << out;
            }
        }
    }
    engine::EngineSettings().moduleLcid = saved;
}

// An error's words go into the report as text: a description or source holding markup (the
// page's own, or a Transfer target taken from the request) is shown, never run.
TEST_F(Pages, AnErrorsWordsAreShownAsTextNotMarkup) {
    Put("raise.asp", "<% Err.Raise 5, \"<i>src</i>\", \"<b>x</b> & \"\"y\"\"\" %>");
    const std::string raised = Run("raise.asp");
    EXPECT_NE(std::string::npos, raised.find("&lt;i&gt;src&lt;/i&gt; '800A0005'")) << raised;
    EXPECT_NE(std::string::npos, raised.find("&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;")) << raised;
    EXPECT_EQ(std::string::npos, raised.find("<b>")) << raised;
    EXPECT_EQ(std::string::npos, raised.find("<i>")) << raised;

    Put("away.asp", "<% Server.Transfer \"<script>alert(1)</script>.asp\" %>");
    const std::string away = Run("away.asp");
    EXPECT_NE(std::string::npos, away.find("&lt;script&gt;alert(1)&lt;/script&gt;.asp")) << away;
    EXPECT_EQ(std::string::npos, away.find("<script>")) << away;
}

TEST_F(Pages, ObjectsOfThePagesOwnScriptAreNotKeptInTheSession) {
    const char* const klass = "<% Class Keeper : Public V : End Class : Set o = New Keeper : o.V = 1\r\n";
    const struct {
        const char* name;
        const char* keep;
    } cases[] = {{"session.asp", "Set Session(\"o\") = o %>"},
                 {"contents.asp", "Set c = Session.Contents : Set c(\"o\") = o %>"},
                 {"array.asp", "Dim a(1) : Set a(0) = o : Session(\"a\") = a %>"},
                 {"dictionary.asp", "Set d = CreateObject(\"Scripting.Dictionary\") : d.Add \"o\", o : "
                                    "Set Session(\"d\") = d %>"},
                 {"dictionary_key.asp", "Set d = Server.CreateObject(\"Scripting.Dictionary\") : d.Add o, 1 : "
                                        "Set Session(\"d\") = d %>"},
                 {"nested.asp", "Set d = CreateObject(\"Scripting.Dictionary\") : Set e = CreateObject(\"Scripting.Dictionary\")"
                                " : Dim a(0) : Set a(0) = o : e.Add \"a\", a : d.Add \"e\", e : d.Add \"d\", d : "
                                "Set Session(\"d\") = d %>"}};
    for (const auto& c : cases) {
        Put(c.name, std::string(klass) + c.keep + "AFTER");
        const std::string out = Run(c.name);
        EXPECT_NE(std::string::npos, out.find(engine::LoadEngineString(IDS_SCRIPT_OBJECT_IN_SESSION))) << c.name << ": " << out;
        EXPECT_EQ(std::string::npos, out.find("AFTER")) << c.name;
    }
    Put("count.asp", "<%= Session.Contents.Count %>");
    EXPECT_EQ("0", Run("count.asp"));
}

TEST_F(Pages, ObjectsThatOutliveTheScriptEngineAreKeptInTheSession) {
    // A RegExp lives on without the engine whose library made it, however the page made it;
    // so does a dictionary of plain values.
    Put("keep.asp", "<% Set Session(\"new\") = New RegExp : Set Session(\"created\") = Server.CreateObject(\"VBScript.RegExp\")\r\n"
                    "Set d = CreateObject(\"Scripting.Dictionary\") : d.Add \"k\", \"v\" : Set Session(\"d\") = d %>kept");
    Put("use.asp", "<% For Each name In Array(\"new\", \"created\") : Set re = Session(name) : re.Pattern = \"a.\"\r\n"
                   "Response.Write re.Test(\"cat\") & \",\" : Next : Response.Write Session(\"d\").Item(\"k\") %>");
    EXPECT_EQ("kept", Run("keep.asp"));
    EXPECT_EQ("True,True,v", Run("use.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, RedirectsWithoutEndStopWithAReport) {
    Put("redirect_self.asp", "<% Response.Redirect \"redirect_self.asp\" %>");
    Put("ping.asp", "<% Response.Redirect \"pong.asp\" %>");
    Put("pong.asp", "<% Response.Redirect \"ping.asp\" %>");
    Put("hop.asp", "<% n = CInt(Request.QueryString(\"n\")) : If n > 0 Then Response.Redirect \"hop.asp?n=\" & (n - 1) %>"
                   "done");
    for (const char* page : {"redirect_self.asp", "ping.asp"}) {
        const DWORD start = ::GetTickCount();
        const FetchResult r = Fetch(std::string("http://home/") + page);
        EXPECT_TRUE(r.stopped) << page;
        EXPECT_EQ(S_OK, r.stopResult) << page;
        EXPECT_EQ(engine::LoadEngineString(IDS_TOO_MANY_REDIRECTS), r.data) << page;
        EXPECT_LT(::GetTickCount() - start, 30000u) << page;
    }
    // A chain of a few redirects, and a new request after a stopped one, go on as before.
    EXPECT_EQ("done", Run("hop.asp?n=5"));
    EXPECT_EQ("done", Run("hop.asp?n=1"));
}

TEST_F(Pages, RedirectsAreCountedPerNavigationNeverAcrossRequests) {
    // Each request's chain ends with a file, not a page: the next request, whose binding may
    // take the same address, starts its own count.
    Put("static.txt", "static");
    Put("to_static.asp", "<% Response.Redirect \"static.txt\" %>");
    for (int i = 0; i < 100; ++i) ASSERT_EQ("static", Run("to_static.asp")) << "request " << i + 1;
    // Twenty redirects in a row are still one navigation's allowance.
    Put("count.asp", "<% n = CInt(Request.QueryString(\"n\")) : If n > 0 Then Response.Redirect \"count.asp?n=\" & (n - 1) %>"
                     "done");
    EXPECT_EQ("done", Run("count.asp?n=20"));
    EXPECT_EQ(engine::LoadEngineString(IDS_TOO_MANY_REDIRECTS), Run("count.asp?n=21"));
    EXPECT_EQ("done", Run("count.asp?n=20"));
}

TEST_F(Pages, ResponseAndServerKeptInTheSessionNoLongerReachTheirPage) {
    Put("keep.asp", "<% Set c = Session.Contents : Set c(\"r\") = Response : Set c(\"s\") = Server %>kept");
    Put("use.asp", "<% Set c = Session.Contents : Set r = c(\"r\") : Set s = c(\"s\")\r\n"
                   "r.Write \"old\" : s.Execute \"inner.asp\" : r.End %>own");
    Put("inner.asp", "inner");
    EXPECT_EQ("kept", Run("keep.asp"));
    EXPECT_EQ("own", Run("use.asp"));
    FetchOptions back;
    back.bindFlags = BINDF_FWD_BACK;
    EXPECT_EQ("kept", Run("keep.asp", back));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, TheSessionLocaleReachesResponse) {
    Put("polish.asp", "<% Session.LCID = 1045 %><%= 3.5 %>|<%= Response.LCID %>");
    Put("later.asp", "<%= 3.5 %>|<%= Session.LCID %>");
    EXPECT_EQ("3,5|1045", Run("polish.asp"));
    EXPECT_EQ("3,5|1045", Run("later.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, RedirectsReachTheClient) {
    Put("sub/go_relative.asp", "<% Response.Redirect \"there.asp\" : Response.Write \"never\" %>");
    Put("sub/go_rooted.asp", "<% Response.Redirect \"/top.asp\" %>");
    Put("sub/go_absolute.asp", "<% Response.Redirect \"http://home/sub/there.asp?x=1\" %>");
    Put("sub/there.asp", "there<%= Request.QueryString(\"x\") %>");
    Put("top.asp", "top");
    const struct {
        const char* page;
        const char* target;
        const char* output;
    } cases[] = {{"sub/go_relative.asp", "http://home/sub/there.asp", "there"},
                 {"sub/go_rooted.asp", "http://home/top.asp", "top"},
                 {"sub/go_absolute.asp", "http://home/sub/there.asp?x=1", "there1"}};
    for (const auto& c : cases) {
        const FetchResult r = Fetch(std::string("http://home/") + c.page);
        EXPECT_EQ(c.target, r.StatusText(BINDSTATUS_REDIRECTING)) << c.page;
        EXPECT_EQ(S_OK, r.stopResult) << c.page;
        EXPECT_EQ(c.output, r.data) << c.page;
    }
}

TEST_F(Pages, ATranslationErrorIsAnHtmlPageWithoutCacheEntry) {
    Put("broken.asp", "<!-- #include file=\"nothere.inc\" -->");
    EXPECT_EQ("text/html", Fetch("http://home/broken.asp").StatusText(BINDSTATUS_MIMETYPEAVAILABLE));
    FetchOptions fromCache;
    fromCache.bindFlags = BINDF_FWD_BACK;
    for (int i = 0; i < 2; ++i) {
        const FetchResult r = Fetch("http://home/broken.asp", fromCache);
        EXPECT_EQ(S_OK, r.stopResult);
        EXPECT_FALSE(r.HasStatus(BINDSTATUS_USINGCACHEDCOPY));
        EXPECT_EQ("<p><font face=\"Arial\" size=2>Quillmarsh error 'ASP 0126'</font>\n"
                  "<p><font face=\"Arial\" size=2>Include file not found</font>\n"
                  "<p><font face=\"Arial\" size=2>/broken.asp, line 1</font>\n"
                  "<p><font face=\"Arial\" size=2>The include file 'nothere.inc' was not found.</font>\n",
                  r.data);
    }
}

TEST_F(Pages, ExpiresDecidesWhetherTheCacheAnswers) {
    // Each page counts its own runs in the Session; a run shows the count.
    const char* counter = "<%% Set c = Session.Contents : c(\"%s\") = c(\"%s\") + 1 %%>%s<%%= c(\"%s\") %%>";
    const struct {
        const char* name;
        const char* expiry;
        bool cached;
    } cases[] = {{"plain", "", true},
                 {"soon", "<% Response.Expires = 60 %>", true},
                 {"expired", "<% Response.Expires = 0 %>", false},
                 {"absolute", "<% Response.Expires = 60 : Response.ExpiresAbsolute = Now - 1 %>", false}};
    FetchOptions back;
    back.bindFlags = BINDF_FWD_BACK;
    FetchOptions newest;
    newest.bindFlags = BINDF_FWD_BACK | BINDF_GETNEWESTVERSION;
    for (const auto& c : cases) {
        char page[512];
        _snprintf(page, sizeof page, counter, c.name, c.name, c.expiry, c.name);
        Put(std::string(c.name) + ".asp", page);
        EXPECT_EQ("1", Run(std::string(c.name) + ".asp")) << c.name;
        // The output becomes a cache entry when urlmon lets go of the request, which may come
        // a little after the client has its data.
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000));
        EXPECT_EQ(c.cached ? "1" : "2", Run(std::string(c.name) + ".asp", back)) << c.name;
    }
    // A binding that asks for the newest version runs the page again, and so does a plain one.
    EXPECT_EQ("2", Run("plain.asp", newest));
    EXPECT_EQ("3", Run("plain.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

// Back and forward may answer a POST from the cache, but only with the output of the same body.
TEST_F(Pages, PostsOfDifferentBodiesNeverShareACacheEntry) {
    Put("echo.asp", "<%= Request.Form(\"v\") %>");
    FetchOptions post;
    post.verb = BINDVERB_POST;
    post.bindFlags = BINDF_FWD_BACK;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            post.postBody = "v=" + std::to_string(i);
            EXPECT_EQ(std::to_string(i), Run("echo.asp", post)) << "round " << round;
        }
    }
}

TEST_F(Pages, ContentDispositionMovesTheOutputFile) {
    Put("report.asp", "<% Response.AddHeader \"content-disposition\", \"attachment; filename=report.txt\" %>data");
    const std::string folder = engine::Module().WorkingFolder();
    // The client learns the name the output moved to last.
    auto movedTo = [](const FetchResult& r) {
        std::wstring name;
        for (const auto& p : r.progress)
            if (p.first == BINDSTATUS_CACHEFILENAMEAVAILABLE) name = p.second;
        return std::string(name.begin(), name.end());
    };
    // A name that is taken gets [1], [2] and so on before its extension.
    const char* const reports[] = {"report.txt", "report[1].txt", "report[2].txt"};
    for (int taken = 0; taken < 3; ++taken) {
        for (int i = 0; i < taken; ++i) enginetest::WriteFileBytes(folder + reports[i], "taken");
        const FetchResult r = Fetch("http://home/report.asp");
        EXPECT_EQ(S_OK, r.stopResult);
        EXPECT_EQ("data", r.data);
        EXPECT_EQ(folder + reports[taken], movedTo(r));
    }

    // The name as the header writes it: quoted, with parameters behind it, with blanks.
    const struct {
        const char* value;
        const char* file;
    } names[] = {{"attachment; filename=\"\"quoted.csv\"\"", "quoted.csv"},
                 {"attachment; filename=\"\"with blank.csv\"\"; size=4", "with blank.csv"},
                 {"attachment; FILENAME= bare.csv ; size=4", "bare.csv"},
                 {"attachment; filename=\"\"..\\..\\climb.csv\"\"", "climb.csv"}};
    for (const auto& n : names) {
        Put("named.asp", std::string("<% Response.AddHeader \"Content-Disposition\", \"") + n.value + "\" %>data");
        EXPECT_EQ("data", Run("named.asp")) << n.value;
        EXPECT_EQ("data", enginetest::ReadFileBytes(folder + n.file)) << n.value;
    }
    // A device name is never where the output goes.
    Put("device.asp", "<% Response.AddHeader \"Content-Disposition\", \"attachment; filename=nul.csv\" %>data");
    EXPECT_NE(std::string::npos, Run("device.asp").find("'80004005'"));

    Put("refresh.asp", "a<%\r\nResponse.AddHeader \"Refresh\", \"5\" %>");
    EXPECT_EQ("a<p><font face=\"Arial\" size=2>Fennoway2.QuillmarshScriptSite.1 '80070057'</font><br>\n"
              "<p><font face=\"Arial\" size=2>An unsupported header name was encountered.</font><br>\n"
              "<p><font face=\"Arial\" size=2>/refresh.asp, line 2</font>\n",
              Run("refresh.asp"));
}

TEST_F(Pages, WhatABufferedPageClearedLastNeverReachesTheClient) {
    Put("cleared.asp", "<% Response.Buffer = 1 %>secret<% Response.Clear %>");
    EXPECT_EQ("", Run("cleared.asp"));
    // Also not when the answer comes from what the page left behind.
    FetchOptions back;
    back.bindFlags = BINDF_FWD_BACK;
    EXPECT_EQ("", Run("cleared.asp", back));
}

const char kTimedOutReport[] =
    "<p><font face=\"Arial\" size=2>Quillmarsh error 'ASP 0113'</font>\n"
    "<p><font face=\"Arial\" size=2>Script timed out</font>\n"
    "<p><font face=\"Arial\" size=2>/%s</font>\n"
    "<p><font face=\"Arial\" size=2>The maximum amount of time for a script to execute was exceeded. You can change "
    "this limit by specifying a new value for the property Server.ScriptTimeout or by changing the value in the "
    "Quillmarsh server settings (F2 while build-time).</font>\n";

// The output of a page stopped by its time-out: what it wrote, then the report.
void ExpectTimedOut(const std::string& output, const char* page, const std::string& written) {
    char report[1024];
    _snprintf(report, sizeof report, kTimedOutReport, page);
    const std::string tail = report;
    ASSERT_GT(output.size(), tail.size());
    EXPECT_EQ(tail, output.substr(output.size() - tail.size()));
    const std::string head = output.substr(0, output.size() - tail.size());
    EXPECT_FALSE(head.empty());
    EXPECT_EQ(std::string::npos, head.find_first_not_of(written)) << head.substr(0, 80);
}

TEST_F(Pages, APageLoopingPastItsTimeOutEndsWithTheReport) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(2));
    Put("loop.asp", "<% Do : Response.Write \"x\" : Loop %>");
    const DWORD start = ::GetTickCount();
    const std::string out = Run("loop.asp");
    const DWORD took = ::GetTickCount() - start;
    EXPECT_GE(took, 1900u);
    EXPECT_LT(took, 4000u);
    ExpectTimedOut(out, "loop.asp", "x");
}

TEST_F(Pages, SettingScriptTimeoutInAPageRestartsTheCount) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(2));
    // 1.5 s of work, then a new limit of 2 s that counts from there.
    Put("restart.asp", "<% t = Timer : Do While Timer - t < 1.5 : Response.Write \"a\" : Loop\r\n"
                       "Server.ScriptTimeout = 2\r\nDo : Response.Write \"b\" : Loop %>");
    const DWORD start = ::GetTickCount();
    const std::string out = Run("restart.asp");
    const DWORD took = ::GetTickCount() - start;
    EXPECT_GE(took, 3300u);
    EXPECT_LT(took, 5500u);
    ExpectTimedOut(out, "restart.asp", "ab");
}

// The time-outs of pages running at once are watched by one thread of the module: a page
// costs its script thread and no watchdog thread of its own, and each page still ends with the
// report at its own time-out.
TEST_F(Pages, PagesRunningAtOnceHaveNoWatchdogThreadsOfTheirOwn) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    Put("busy.asp", "<% Server.ScriptTimeout = CInt(Request.QueryString(\"s\"))\r\n"
                    "Do : Response.Write \"b\" : Loop %>");
    Put("warm.asp", "<% Server.ScriptTimeout = 30 %>warm");
    EXPECT_EQ("warm", Run("warm.asp"));  // the module's own threads are up
    const int before = enginetest::ThreadCount();
    const int kPages = 5;
    std::vector<std::unique_ptr<enginetest::PendingFetch>> pending;
    for (int i = 0; i < kPages; ++i)
        pending.emplace_back(new enginetest::PendingFetch("http://home/busy.asp?s=" + std::to_string(2 + i % 2),
                                                          FetchOptions()));
    // Sampled while every page runs (their time-outs are two and three seconds away).
    int most = 0;
    enginetest::PumpUntil(
        [&] {
            most = std::max(most, enginetest::ThreadCount() - before);
            return false;
        },
        1200);
    EXPECT_TRUE(enginetest::PumpUntil(
        [&] {
            for (auto& p : pending)
                if (!p->done()) return false;
            return true;
        },
        20000));
    EXPECT_LE(most, kPages + 2) << "threads more than before while " << kPages << " pages ran";
    for (auto& p : pending) {
        EXPECT_EQ(S_OK, p->result().stopResult);
        ExpectTimedOut(p->result().data, "busy.asp", "b");
    }
}

TEST_F(Pages, AVeryLongScriptTimeoutIsNoShortOne) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    // 4294968 seconds in milliseconds is just past what 32 bits hold.
    Put("long_limit.asp", "<% Server.ScriptTimeout = 4294968 : t = Timer\r\n"
                          "Do While Timer - t < 1.2 : Response.Write \"\" : Loop %>done");
    EXPECT_EQ("done", Run("long_limit.asp"));
}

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

TEST_F(ForcedEnds, AScriptThatNeverCallsTheEngineIsEndedWithTheReport) {
    ExpectTimedOut(Run("spin.asp"), "spin.asp", "x");
}

TEST_F(ForcedEnds, ObjectsAForcedPageKeptInTheSessionAreDetachedNotDestroyed) {
    Put("keep_spin.asp", "<% Set c = Session.Contents : Set c(\"r\") = Response : Set c(\"s\") = Server\r\n"
                         "Response.Write \"x\" : Do : n = n + 1 : Loop %>");
    Put("use.asp", "<% Set c = Session.Contents : Set r = c(\"r\") : Set s = c(\"s\")\r\n"
                   "r.Write \"old\" : s.Execute \"inner.asp\" : r.End %>own");
    Put("inner.asp", "inner");
    ExpectTimedOut(Run("keep_spin.asp"), "keep_spin.asp", "x");
    EXPECT_EQ("own", Run("use.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(ForcedEnds, NoScriptThreadIsEndedWhileTheLogSemaphoreIsHeld) {
    // Logging on, to a file and semaphore of this test's own.
    const std::string log = PageTestWorkBase() + "forced.log";
    char name[64];
    _snprintf(name, sizeof name, "forced end test %lu", ::GetCurrentProcessId());
    engine::DebugLogSetFilePathForTest(log.c_str());
    engine::DebugLogSetSemaphoreNameForTest(name);
    engine::DebugLogInit(true, 0);
    ScopedHandle semaphore(::OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, name));
    ASSERT_TRUE(semaphore);

    {
        enginetest::PendingFetch page("http://home/spin.asp", FetchOptions());
        // The page runs; its time-out comes while the semaphore is held, far longer than any
        // writer holds it: the page goes on all that time.
        EXPECT_FALSE(enginetest::PumpUntil([&] { return page.done(); }, 500));
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(semaphore.get(), 5000));
        EXPECT_FALSE(enginetest::PumpUntil([&] { return page.done(); }, 12000));
        ::ReleaseSemaphore(semaphore.get(), 1, nullptr);
        EXPECT_TRUE(enginetest::PumpUntil([&] { return page.done(); }, 5000));
        ExpectTimedOut(page.result().data, "spin.asp", "x");
    }

    engine::DebugLogSetFilePathForTest(nullptr);
    engine::DebugLogSetSemaphoreNameForTest(nullptr);
    engine::DebugLogInit(false, 0);
    ::DeleteFileA(log.c_str());
}

// A client that aborts its binding after a while, as a browser does when the user goes elsewhere.
class AbortingCallback : public IBindStatusCallback {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IBindStatusCallback)) {
            *ppv = static_cast<IBindStatusCallback*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStartBinding(DWORD, IBinding* binding) override {
        binding_ = binding;
        return S_OK;
    }
    STDMETHODIMP GetPriority(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP OnLowResource(DWORD) override { return S_OK; }
    STDMETHODIMP OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return S_OK; }
    STDMETHODIMP OnStopBinding(HRESULT hr, LPCWSTR) override {
        stopped = true;
        result = hr;
        binding_.reset();
        return S_OK;
    }
    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        *flags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE;
        const DWORD size = info->cbSize;
        memset(info, 0, size);
        info->cbSize = size;
        return S_OK;
    }
    STDMETHODIMP OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
    STDMETHODIMP OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
    void Abort() {
        if (binding_) binding_->Abort();
    }
    bool stopped = false;
    HRESULT result = S_OK;

private:
    ComPtr<IBinding> binding_;
};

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
AbortOutcome AbortRunningPage(const wchar_t* url) {
    AbortOutcome outcome;
    AbortingCallback callback;
    ComPtr<IMoniker> moniker;
    ComPtr<IBindCtx> context;
    EXPECT_EQ(S_OK, ::CreateURLMonikerEx(nullptr, url, moniker.put(), URL_MK_UNIFORM));
    EXPECT_EQ(S_OK, ::CreateAsyncBindCtx(0, &callback, nullptr, context.put()));
    if (!moniker || !context) return outcome;
    ComPtr<IStream> stream;
    moniker->BindToStorage(context.get(), nullptr, IID_IStream, stream.put_void());
    enginetest::PumpUntil([] { return false; }, 500);
    EXPECT_FALSE(callback.stopped) << "the page ended before the Abort";
    const DWORD start = ::GetTickCount();
    callback.Abort();
    outcome.abortMs = ::GetTickCount() - start;
    outcome.stopped = enginetest::PumpUntil([&] { return callback.stopped; }, 5000);
    outcome.stopMs = ::GetTickCount() - start;
    outcome.result = callback.result;
    ::RevokeBindStatusCallback(context.get(), &callback);
    return outcome;
}

TEST_F(Pages, AbortEndsARunningPage) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    Put("endless.asp", "<% Set c = Session.Contents : Do : c(\"beat\") = Timer : Loop %>");
    const AbortOutcome aborted = AbortRunningPage(L"http://home/endless.asp");
    EXPECT_TRUE(aborted.stopped);
    EXPECT_NE(S_OK, aborted.result);
    EXPECT_LT(aborted.stopMs, 3000u);
    // The page has stopped: its heartbeat no longer moves.
    Put("beat.asp", "<% Set c = Session.Contents %><%= c(\"beat\") %>");
    const std::string first = Run("beat.asp");
    ::Sleep(200);
    EXPECT_EQ(first, Run("beat.asp"));
}

TEST_F(Pages, AbortOfAPageInAPureScriptLoopReturnsAtOnceWithoutABox) {
    ASSERT_EQ(S_OK, Handler()->put_Timeout(60));
    // The script never calls the page's objects, so nothing but its thread's end stops it.
    // With AllowUI off no box may wait for a person, and the client is not held for long.
    Put("spinning.asp", "<% Do : n = n + 1 : Loop %>");
    const AbortOutcome aborted = AbortRunningPage(L"http://home/spinning.asp");
    EXPECT_LT(aborted.abortMs, 5000u);
    EXPECT_TRUE(aborted.stopped);
    EXPECT_NE(S_OK, aborted.result);
    Put("after.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("after.asp"));
}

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

// Requests from several threads at once, each thread pumping its own messages.
TEST_F(Pages, FiftyPagesAtOnceEachGetTheirOwnOutput) {
    Put("n.asp", "<% n = CInt(Request.QueryString(\"n\")) : For i = 1 To n : Response.Write n & \",\" : Next %>");
    const int kThreads = 5, kPerThread = 10;
    std::vector<std::string> results(kThreads * kPerThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            ScopedCoInit com(COINIT_APARTMENTTHREADED);
            std::vector<std::unique_ptr<enginetest::PendingFetch>> pending;
            for (int i = 0; i < kPerThread; ++i) {
                const int n = t * kPerThread + i + 1;
                pending.emplace_back(new enginetest::PendingFetch("http://home/n.asp?n=" + std::to_string(n),
                                                                  FetchOptions()));
            }
            enginetest::PumpUntil(
                [&] {
                    for (auto& p : pending)
                        if (!p->done()) return false;
                    return true;
                },
                30000);
            for (int i = 0; i < kPerThread; ++i) results[t * kPerThread + i] = pending[i]->result().data;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int n = 1; n <= kThreads * kPerThread; ++n) {
        std::string expected;
        for (int i = 0; i < n; ++i) expected += std::to_string(n) + ",";
        EXPECT_EQ(expected, results[n - 1]) << n;
    }
}

TEST_F(Pages, AThousandRequestsLeaveNothingBehind) {
    ASSERT_EQ(S_OK, Handler()->put_Cache(0));
    Put("small.asp", "<html><% For i = 1 To 3 %><%= i %><% Next %></html>");
    EXPECT_EQ("<html>123</html>", Run("small.asp"));
    const unsigned long before = enginetest::HandleCount();
    for (int i = 0; i < 1000; ++i) {
        const FetchResult r = Fetch("http://home/small.asp?i=" + std::to_string(i));
        ASSERT_EQ("<html>123</html>", r.data) << i;
    }
    EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000));
    const unsigned long after = enginetest::HandleCount();
    EXPECT_LT(after, before + 20) << before << " handles before, " << after << " after";
    ASSERT_EQ(S_OK, Handler()->put_Cache(1));
}

using enginetest::FileCount;
using enginetest::ThreadCount;

// 500 requests of every kind at once from five pumping threads, some aborted by their client
// while running or downloading, some ended by their time-out: each answer is the right one,
// and afterwards no protocol, thread or handle is left, and no output file but the cache's.
TEST_F(Pages, FiveHundredMixedRequestsWithAbortsAndTimeOuts) {
    const std::string big = std::string(4u << 20, 'b');
    Put("static.htm", std::string(2048, 's'));
    Put("big.bin", big);
    Put("n.asp", "n=<%= Request.QueryString(\"n\") %>");
    Put("post.asp", "v=<%= Request.Form(\"v\") %>");
    Put("inc.asp", "[<!-- #include file=\"part.inc\" -->]");
    Put("part.inc", "<%= 6 * 7 %>");
    Put("target.asp", "target");
    Put("transfer.asp", "<% Server.Transfer \"target.asp\" %>");
    Put("execute.asp", "A<% Server.Execute \"target.asp\" %>B");
    Put("redirect.asp", "<% Response.Redirect \"n.asp?n=7\" %>");
    Put("slow.asp", "<% Server.ScriptTimeout = 1 %>t<% Do : x = Server.ScriptTimeout : Loop %>");
    Put("endless.asp", "<% Server.ScriptTimeout = 60 %>e<% Do : x = Server.ScriptTimeout : Loop %>");

    // One kind of request: its url and options, when its client aborts it, and its check.
    struct Kind {
        std::function<std::string(int)> url;
        std::function<FetchOptions(int)> options;
        DWORD abortAfterMs;
        std::function<void(int, const FetchResult&)> check;
    };
    auto get = [](int) { return FetchOptions(); };
    auto ok = [](const std::string& expected) {
        return [expected](int, const FetchResult& r) {
            EXPECT_EQ(S_OK, r.stopResult);
            EXPECT_EQ(expected, r.data);
        };
    };
    auto invalid = [](int, const FetchResult& r) {
        EXPECT_EQ(INET_E_INVALID_URL, r.stopResult);
        EXPECT_EQ("", r.data);
    };
    const std::vector<Kind> kinds = {
        {[](int) { return "http://home/static.htm"; }, get, 0, ok(std::string(2048, 's'))},
        {[](int i) { return "http://home/n.asp?n=" + std::to_string(i); }, get, 0,
         [](int i, const FetchResult& r) {
             EXPECT_EQ(S_OK, r.stopResult);
             EXPECT_EQ("n=" + std::to_string(i), r.data);
         }},
        {[](int) { return "http://home/post.asp"; },
         [](int i) {
             FetchOptions o;
             o.verb = BINDVERB_POST;
             o.postBody = "v=" + std::to_string(i);
             return o;
         },
         0,
         [](int i, const FetchResult& r) {
             EXPECT_EQ(S_OK, r.stopResult);
             EXPECT_EQ("v=" + std::to_string(i), r.data);
         }},
        {[](int) { return "http://home/inc.asp"; }, get, 0, ok("[42]")},
        {[](int) { return "http://home/transfer.asp"; }, get, 0, ok("target")},
        {[](int) { return "http://home/execute.asp"; }, get, 0, ok("AtargetB")},
        {[](int) { return "http://home/redirect.asp"; }, get, 0, ok("n=7")},
        {[](int) { return "http://home/..%5cstatic.htm"; }, get, 0, invalid},
        {[](int) { return "http://home/missing.htm"; }, get, 0, invalid},
        {[](int) { return "http://home/big.bin"; },
         [](int) {
             FetchOptions o;
             o.abortAfterBytes = 64 * 1024;
             return o;
         },
         0,
         [&big](int, const FetchResult& r) {
             EXPECT_EQ(E_ABORT, r.stopResult);
             EXPECT_LT(r.data.size(), big.size());
             EXPECT_EQ(std::string::npos, r.data.find_first_not_of('b'));
         }},
        {[](int) { return "http://home/endless.asp"; }, get, 200,
         [](int, const FetchResult& r) {
             EXPECT_NE(S_OK, r.stopResult);
             EXPECT_EQ("", r.data);
         }},
        {[](int) { return "http://home/slow.asp"; }, get, 0,
         [](int, const FetchResult& r) {
             EXPECT_EQ(S_OK, r.stopResult);
             ExpectTimedOut(r.data, "slow.asp", "t");
         }},
    };

    EXPECT_EQ("n=1", Run("n.asp?n=1"));  // the engine's own threads and objects are up
    const int threadsBefore = ThreadCount();
    const unsigned long handlesBefore = enginetest::HandleCount();
    const std::string workFolder = engine::Module().WorkingFolder();
    // Wine's url handling opens the output file it is told of and, after a redirect, never
    // closes it: those files and handles are the platform's, not the engine's leftovers.
    const int filesBefore = FileCount(workFolder, "redirect");

    const int kThreads = 5, kPerThread = 100, kInFlight = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &kinds] {
            ScopedCoInit com(COINIT_APARTMENTTHREADED);
            for (int wave = 0; wave < kPerThread / kInFlight; ++wave) {
                std::vector<FetchOptions> options;
                std::vector<int> numbers;
                for (int k = 0; k < kInFlight; ++k) {
                    const int i = (t * kPerThread + wave * kInFlight + k) * 7 + t;  // spreads the kinds
                    numbers.push_back(i);
                    options.push_back(kinds[i % kinds.size()].options(i));
                }
                std::vector<std::unique_ptr<enginetest::PendingFetch>> pending;
                const DWORD start = ::GetTickCount();
                for (int k = 0; k < kInFlight; ++k) {
                    const int i = numbers[k];
                    pending.emplace_back(new enginetest::PendingFetch(kinds[i % kinds.size()].url(i), options[k]));
                }
                const bool ended = enginetest::PumpUntil(
                    [&] {
                        bool all = true;
                        for (int k = 0; k < kInFlight; ++k) {
                            const Kind& kind = kinds[numbers[k] % kinds.size()];
                            if (kind.abortAfterMs && ::GetTickCount() - start >= kind.abortAfterMs) pending[k]->Abort();
                            all = all && pending[k]->done();
                        }
                        return all;
                    },
                    60000);
                EXPECT_TRUE(ended) << "thread " << t << ", wave " << wave;
                for (int k = 0; k < kInFlight; ++k) {
                    const int i = numbers[k];
                    SCOPED_TRACE(testing::Message() << "request " << i << ", kind " << i % kinds.size());
                    EXPECT_TRUE(pending[k]->result().stopped);
                    kinds[i % kinds.size()].check(i, pending[k]->result());
                }
            }
            // A page's end reaches urlmon through this thread's messages after the client may
            // have seen all its data: the thread pumps until the engine has let go of every
            // request, as a client's window thread does.
            enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 30000);
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 20000))
        << engine::LiveProtocolCount() << " protocol objects still alive: " << engine::LiveProtocolUrls();
    EXPECT_TRUE(enginetest::PumpUntil([&] { return ThreadCount() <= threadsBefore + 2; }, 20000))
        << ThreadCount() << " threads, " << threadsBefore << " before";
    const unsigned long handlesAfter = enginetest::HandleCount();
    int redirects = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kPerThread; ++n) {
            const int i = (t * kPerThread + n) * 7 + t;
            if (kinds[i % kinds.size()].url(i) == "http://home/redirect.asp") ++redirects;
        }
    EXPECT_LT(handlesAfter, handlesBefore + 50 + redirects)
        << handlesBefore << " handles before, " << handlesAfter << " after";
    // Every output file left is the cache's or one kept for the client it was named to: those
    // stay locked until newer ones push them out or the cache ends (the engine's unload removes
    // them with the working folder).
    ASSERT_TRUE(engine::Module().Cache()->Clear());
    const engine::PageCache::Counters counters = engine::Module().Cache()->GetCounters();
    EXPECT_EQ(0u, counters.files);
    const int named = static_cast<int>(engine::Module().NamedFileCount());
    EXPECT_LE(FileCount(workFolder, "redirect"), filesBefore + static_cast<int>(counters.lockedFiles) + named)
        << counters.lockedFiles << " locked cache files, " << named << " files kept for their clients";
}

}  // namespace
