// ASP pages run end to end: a test site of pages is served through the system's own url
// handling by the engine's protocol class, the pages run under the platform's script engines,
// and each test compares the whole output that reached the client.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "ComBase.h"
#include "EngineGlobals.h"
#include "EngineStringIds.h"
#include "EngineStrings.h"
#include "PageRunFixture.h"
#include "ServerModule.h"
#include "StackObjects.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;
using enginetest::Handler;
using enginetest::Pages;

namespace {

// Static text and the output of <%= %> blocks come out in source order, interleaved with code
// blocks that write nothing themselves: x is set to 6 * 7 = 42, then the loop writes [i] for i =
// 1, 2 and 3.
TEST_F(Pages, StaticBlocksAndExpressionsInOrder) {
    Put("a.asp", "<html><% x = 6 * 7 %>x=<%= x %>;<% For i = 1 To 3 %>[<%= i %>]<% Next %></html>");
    EXPECT_EQ("<html>x=42;[1][2][3]</html>", Run("a.asp"));
}

// A page of the test site and the whole output it must give.
struct PageCase {
    // Path of the page below the site's root. It may name a folder such as sub/, which Put creates
    // before writing.
    const char* name;
    // The page's source, written to the file byte for byte.
    const char* page;
    // The exact whole output that Run must return. Run also expects the request to end with S_OK,
    // so error reports are part of this text and not a failed request.
    const char* expected;
};

// Every entry is written before any is run, so the targets of Transfer and Execute
// (sub/target.asp, sub/inner.asp, sub/ender.asp) exist when their callers run, and each target is
// also run on its own. Read from the expected outputs: Null and Empty write nothing and CByte(65)
// writes A. Clear discards only buffered output. Response.End inside an executed page also ends
// the page that called Execute, so execute_end.asp never writes B.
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

// Each page of kPages must give exactly its expected output, error reports included.
TEST_F(Pages, EachPageGivesItsWholeOutput) {
    // All files go in first, because some pages reach others by Transfer or Execute.
    for (const PageCase& c : kPages) Put(c.name, c.page);
    Put("include_error.asp", "x\r\n<% y = 1 %>\r\n<!-- #include file=\"sub/part.inc\" -->");
    Put("sub/part.inc", "<% a = 1 %>\r\n<% z = 1 / 0 %>");
    // The page name is streamed into the failure message, so a mismatch says which page of the
    // table broke.
    for (const PageCase& c : kPages) EXPECT_EQ(c.expected, Run(c.name)) << c.name;
}

// MapPath("/") gives the site folder with no trailing separator. A relative name resolves against
// the folder of the calling page (sub), and "/sub/" also loses its trailing separator.
TEST_F(Pages, MapPathGivesFilesOfTheSite) {
    Put("sub/map.asp", "<%= Server.MapPath(\"/\") %>|<%= Server.MapPath(\"x.asp\") %>|<%= Server.MapPath(\"/sub/\") %>");
    std::string home = site.path();
    // site.path() ends with a separator, which is why Put can append a relative path directly.
    // MapPath's results carry none, so it is dropped here.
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
    // Each case is a page in sub that names x through a leading "./" followed by a second slash.
    // In include_back.asp the C++ literal "\\\\" puts two backslashes into the page. An answer of
    // "sub" rather than "root" shows that the page's own folder was used.
    const struct {
        const char* page;
        const char* text;
        // For MapPath the answer is the full file path, so it is built from home; the other cases
        // are plain text.
        std::string expected;
    } cases[] = {
        {"sub/include.asp", "<!-- #include file=\".//x.inc\" -->", "sub"},
        {"sub/include_back.asp", "<!-- #include file=\".\\\\x.inc\" -->", "sub"},
        {"sub/execute.asp", "<% Server.Execute \".//x.asp\" %>", "sub"},
        {"sub/transfer.asp", "<% Server.Transfer \".//x.asp\" %>", "sub"},
        {"sub/map.asp", "<%= Server.MapPath(\".//x.asp\") %>", home + "\\sub\\x.asp"},
    };
    // Pages are written one at a time and each is run right after it is written.
    for (const auto& c : cases) {
        Put(c.page, c.text);
        EXPECT_EQ(c.expected, Run(c.page)) << c.page;
    }
}

// The type a page sets with Response.ContentType must reach the client as the text of the
// MIME-type progress report; the body is not checked.
TEST_F(Pages, ContentTypeReachesTheClient) {
    Put("png.asp", "<% Response.ContentType = \"image/png\" %>not really a picture");
    // Fetch is used directly because only a progress status matters, not the request's end result.
    const FetchResult r = Fetch("http://home/png.asp");
    EXPECT_EQ("image/png", r.StatusText(BINDSTATUS_MIMETYPEAVAILABLE));
}

TEST_F(Pages, RequestQueryFormAndPostedBytes) {
    // Across these three requests, one query and two posted bodies are read back through the
    // Request collections.
    Put("query.asp", "<%= Request.QueryString(\"a\") %>|<%= Request.QueryString(\"b\").Count %>|"
                     "<%= Request.Item(\"b\") %>|<%= Request.QueryString %>");
    // b appears twice in the query, so its Count is 2 and Item("b") joins the values as "x, y".
    // Bare Request.QueryString gives the query string as it was sent.
    EXPECT_EQ("1|2|x, y|a=1&b=x&b=y", Run("query.asp?a=1&b=x&b=y"));

    // Request.Form decodes each value, while TotalBytes and CONTENT_LENGTH count the posted bytes.
    Put("form.asp", "<%= Request.Form(\"name\") %>|<%= Request.Form(\"n\") %>|<%= Request.TotalBytes %>|"
                    "<% Set sv = Request.ServerVariables %><%= sv(\"REQUEST_METHOD\") %>|<%= sv(\"CONTENT_TYPE\") %>|"
                    "<%= sv(\"CONTENT_LENGTH\") %>");
    FetchOptions post;
    post.verb = BINDVERB_POST;
    // The body is 18 bytes: "name=" is 5, "J%F3zef+K" is 9 and "&n=2" is 4. %F3 decodes to the
    // single byte 0xF3 and + to a blank, which gives "J\xF3zef K".
    post.postBody = "name=J%F3zef+K&n=2";
    EXPECT_EQ("J\xF3zef K|2|18|POST|application/x-www-form-urlencoded|18", Run("form.asp", post));

    // BinaryRead(4) takes the first four posted bytes. BinaryRead(100) then asks for more than is
    // left and returns the remaining four.
    Put("binary.asp", "<% Response.BinaryWrite Request.BinaryRead(4) %>|<% Response.Write Request.BinaryRead(100) %>");
    // The length constructor is needed because the body holds a zero byte that a plain literal
    // would end on; 8 bytes are \x01 \x02 \x00 \xFF r e s t.
    post.postBody = std::string("\x01\x02\x00\xFFrest", 8);
    // 9 bytes: the first four raw bytes, the separator, then "rest".
    EXPECT_EQ(std::string("\x01\x02\x00\xFF|rest", 9), Run("binary.asp", post));
}

TEST_F(Pages, ServerVariablesInTheirOrder) {
    // Environment variables of the process surface as HTTP_ server variables; PRODUCT_VERSION is
    // set empty.
    _putenv("PRODUCT_NAME=Test Product");
    _putenv("PRODUCT_VERSION=");
    // The page lists every server variable as name=value| in the order the collection enumerates
    // them.
    Put("sub/vars.asp", "<% Set sv = Request.ServerVariables\r\nFor Each k In sv\r\n"
                        "Response.Write k & \"=\" & sv(k) & \"|\"\r\nNext %>");
    // The query q=1 must come back as QUERY_STRING.
    const std::string out = Run("sub/vars.asp?q=1");
    // The page's own folder with its trailing separator, as APPL_PHYSICAL_PATH and PATH_TRANSLATED
    // show it.
    std::string folder = site.path() + "sub\\";
    const std::string expected =
        "APPL_MD_PATH=/LM/W3SVC/1/ROOT|APPL_PHYSICAL_PATH=" + folder + "|CONTENT_LENGTH=0|CONTENT_TYPE=|HTTPS=off|"
        "HTTPS_KEYSIZE=|HTTPS_SECRETKEYSIZE=|HTTPS_SERVER_ISSUER=|HTTPS_SERVER_SUBJECT=|INSTANCE_ID=1|"
        "INSTANCE_META_PATH=/LM/W3SVC/1|PATH_INFO=/sub/vars.asp|PATH_TRANSLATED=" + folder + "vars.asp|"
        "QUERY_STRING=q=1|REMOTE_ADDR=home|REMOTE_HOST=home|REMOTE_USER=|REQUEST_METHOD=GET|"
        "SCRIPT_NAME=/sub/vars.asp|SERVER_NAME=home|URL=/sub/vars.asp|HTTP_ACCEPT_LANGUAGE=|HTTP_USER_AGENT=";
    // Only the fixed leading part is compared exactly, ending at the name HTTP_USER_AGENT. The
    // user agent's value depends on the client, so what follows is located by searching.
    ASSERT_EQ(expected, out.substr(0, expected.size()));
    // The tail starts at the first name after the user agent's value.
    const std::string tail = out.substr(out.find("|HTTP_ACCEPT_ENCODING="));
    // The cache variables come last. Their values depend on earlier pages, so cacheTail is
    // appended to the expectation and only the part before it is compared exactly.
    const std::string cacheTail = tail.substr(tail.find("|HTTP_CACHE="));
    // In the expected text, PRODUCT_NAME carries the value set above and the other product
    // variables are empty.
    EXPECT_EQ("|HTTP_ACCEPT_ENCODING=|HTTP_PRODUCT_VERSION=|HTTP_BUILD_VERSION=|HTTP_INSTALL_DIR=|"
              "HTTP_PRODUCT_NAME=Test Product" + cacheTail, tail);
    // The cache's counters depend on the pages before; their names and order do not.
    size_t at = 0;
    // The first three carry fixed values, HTTP_CACHE being 1 because SetUp turns the cache on; the
    // rest are checked by name only. They must appear in this order.
    for (const char* name : {"|HTTP_CACHE=1|", "|HTTP_CACHE_MAXFILES=0|", "|HTTP_CACHE_MAXDATA=0|", "|HTTP_CACHE_FILES=",
                             "|HTTP_CACHE_DATA=", "|HTTP_CACHE_LOCKEDFILES=", "|HTTP_CACHE_LOCKEDDATA="}) {
        // Searching from the previous match enforces the order: a name found earlier in the text
        // would not count.
        const size_t found = cacheTail.find(name, at);
        ASSERT_NE(std::string::npos, found) << name << " in " << cacheTail;
        // Starting one past the previous match means the same occurrence is never found twice.
        at = found + 1;
    }
    // Clears the variable again so later tests see no product name.
    _putenv("PRODUCT_NAME=");
}

TEST_F(Pages, SessionKeepsValuesAndObjectsAcrossRequests) {
    // Stores a plain number and a dictionary object in the Session from one request.
    Put("set.asp", "<% Set c = Session.Contents : c(\"n\") = 5 : Set d = Server.CreateObject(\"Scripting.Dictionary\")"
                   " : d.Add \"k\", \"kept\" : Set c(\"d\") = d %>set");
    // A second request reads both back and counts the Session's contents.
    Put("get.asp", "<% Set c = Session.Contents : Set d = c(\"d\") %><%= c(\"n\") %>|<%= d.Item(\"k\") %>|<%= c.Count %>");
    EXPECT_EQ("set", Run("set.asp"));
    // Count is 2: the value n and the dictionary d.
    EXPECT_EQ("5|kept|2", Run("get.asp"));
    // SessionAbandon through the handler empties the Session, so a later page counts 0.
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
    Put("count.asp", "<%= Session.Contents.Count %>");
    EXPECT_EQ("0", Run("count.asp"));
}

// Each step reaches the Session and the Request through their default members, with no member
// named, and the last step does the same from JScript.
TEST_F(Pages, NamedItemsCalledWithArgumentsInBothLanguages) {
    // Each step: a page, how it is asked for, and its output; the Session carries values from
    // one step to the next.
    const struct {
        // File name of the step's page; the query is appended to it to form the URL.
        const char* name;
        const char* page;
        // Either empty or a leading "?" with the query.
        const char* query;
        // A body makes the request a POST; a null pointer makes it a GET.
        const char* post;
        // The exact output. It depends on values that earlier steps left in the Session: 41 from
        // set.asp plus 1 gives 42 in add.asp and again in jscript.asp.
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
    // Steps run in table order, because later ones read Session values that earlier ones stored.
    for (const auto& step : steps) {
        Put(step.name, step.page);
        FetchOptions options;
        if (step.post) {
            options.verb = BINDVERB_POST;
            options.postBody = step.post;
        }
        // The query is glued onto the page name, so the URL for query.asp is query.asp?x=q.
        EXPECT_EQ(step.expected, Run(std::string(step.name) + step.query, options)) << step.name;
    }
    // Empties the Session of the values and the dictionary stored here.
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

// JScript sees its globals as properties of this. this.y = 2 creates a global y and root.z = 3 a
// global z, and a for-in over this lists x and z. The engine's objects resolve only by their exact
// names, so request, SESSION and response are undefined while Request works.
TEST_F(Pages, AJScriptPageKeepsItsOwnGlobalObject) {
    // Its globals through `this`: read, created, listed; the page's objects only by their names
    // as written, the language being case-sensitive.
    Put("this.asp", "<%@ LANGUAGE=\"JScript\" %><% var x = 1; function f() {}\r\n"
                    "Response.Write(typeof this.x + \"|\" + typeof this.f + \"|\"); this.y = 2; Response.Write(typeof y);\r\n"
                    "var root = this; root.z = 3; var listed = \"\"; for (var k in this) if (k == \"x\" || k == \"z\") listed += k;\r\n"
                    "Response.Write(\"|\" + z + \"|\" + listed + \"|\" + typeof request + \"|\" + typeof SESSION + \"|\" + "
                    "typeof response + \"|\" + Request(\"q\") + \"|\" + typeof this.Request); %>");
    // Each |-separated field is one typeof or value from the page, in the order it writes them.
    EXPECT_EQ("number|function|number|3|xz|undefined|undefined|undefined|v|object", Run("this.asp?q=v"));
    // VBScript still finds them whatever the case.
    Put("case.asp", "<%= request(\"q\") %>|<%= SESSION.SessionID %>");
    // The same objects named in other cases from VBScript still resolve.
    EXPECT_EQ("v|1", Run("case.asp?q=v"));
}

// An object that faults inside a call the page makes, as a script engine can fault inside
// page code: Touch writes through a null pointer, Recurse overflows the stack.
class FaultingObject : public engine::StackDispatch {
public:
    // Only the first requested name is looked at, compared without regard to case: Touch maps to
    // 1, Recurse to 2, and any other name is unknown.
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (_wcsicmp(names[0], L"Touch") == 0) *ids = 1;
        else if (_wcsicmp(names[0], L"Recurse") == 0) *ids = 2;
        else return DISP_E_UNKNOWNNAME;
        return S_OK;
    }
    // Arguments and the result are ignored. Id 1 stores through a null pointer, and id 2 starts a
    // recursion that only ends when the stack runs out.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        if (id == 1) {
            volatile int* volatile nowhere = nullptr;
            *nowhere = 1;
        }
        if (id == 2) Recurse(nullptr, 1);
        return S_OK;
    }

private:
    // Each frame holds a 4096-byte block. The result adds block[1] after the inner call returns,
    // so each frame must stay until the call below it comes back and the stack keeps growing.
    static int Recurse(volatile char* previous, int depth) {
        volatile char block[4096];
        // Reading the caller's block ties each frame to the one before it.
        block[0] = previous ? previous[0] : 0;
        if (depth < 0) return block[0];  // never: keeps the recursion from being a loop
        return Recurse(block, depth + 1) + block[1];
    }
};

// What a page whose run a fault broke off shows after what it wrote.
std::string FaultReport(DWORD code) {
    // Text is the engine's unexpected-script-error string, a blank, the code in upper-case hex
    // after 0x, and a period. A code of 0x1F would give "<text> 0x1F.".
    char text[256];
    _snprintf(text, sizeof text, "%s 0x%X.", engine::LoadEngineString(IDS_UNEXPECTED_SCRIPT_ERROR),
              static_cast<unsigned>(code));
    return text;
}

// Counts the files in a folder, used to show that a broken page leaves no output file behind.
int FilesIn(const std::string& folder) { return enginetest::FileCount(folder); }

TEST_F(Pages, AFaultInsideAPageEndsOnlyThatPage) {
    // Static, so the object lives beyond the Session that holds a reference to it.
    static FaultingObject faulty;
    Put("next.asp", "<%= 6 * 7 %>");
    EXPECT_EQ("42", Run("next.asp"));
    {
        // The page reaches the object through the Session.
        ComPtr<IDispatch> contents;
        ScopedVariant item;
        // The Session's contents collection as a dispatch object, which is then queried for its
        // dictionary interface so an object can be stored by reference.
        ASSERT_EQ(S_OK, engine::Module().Session()->get__Item(item.put()));
        ScopedVariant key, value;
        key.vt = VT_BSTR;
        key.bstrVal = ::SysAllocString(L"faulty");
        value.vt = VT_DISPATCH;
        // pdispVal is set directly, so the reference the variant carries is taken explicitly on
        // the next line.
        value.pdispVal = &faulty;
        faulty.AddRef();
        ComPtr<IQuillmarshVariantDictionary> dictionary;
        ASSERT_EQ(S_OK, item.pdispVal->QueryInterface(IID_IQuillmarshVariantDictionary, dictionary.put_void()));
        // putref stores the object itself under "faulty", where pages read it with
        // Session("faulty").
        ASSERT_EQ(S_OK, dictionary->putref__Item(key, value));
    }
    // touch.asp reaches the object through a variable and recurse.asp calls it directly. Both
    // write "before" first and never write "after".
    Put("touch.asp", "before<% Set f = Session(\"faulty\") : f.Touch %>after");
    Put("recurse.asp", "before<% Session(\"faulty\").Recurse %>after");
    // The fault happens inside the executed page, yet the whole request ends there: the expected
    // output is "outerbefore" plus the report, without "never".
    Put("execute.asp", "outer<% Server.Execute \"touch.asp\" %>never");
    const struct {
        const char* page;
        const char* written;
        DWORD code;
    } cases[] = {{"touch.asp", "before", EXCEPTION_ACCESS_VIOLATION},
                 {"recurse.asp", "before", EXCEPTION_STACK_OVERFLOW},
                 {"execute.asp", "outerbefore", EXCEPTION_ACCESS_VIOLATION}};
    // Folder where the engine places its output files, watched for files left behind.
    const std::string folder = engine::Module().WorkingFolder();
    // Asked for no file: an output named to its client would stay for it.
    FetchOptions noFile;
    noFile.bindFlags = BINDF_PULLDATA;
    for (const auto& c : cases) {
        // Count taken before each page, so the check does not depend on files other tests left.
        const int files = FilesIn(folder);
        // What the page wrote before the fault, then the report with the exception's code.
        EXPECT_EQ(c.written + FaultReport(c.code), Run(c.page, noFile)) << c.page;
        // Nothing of the broken page stays behind, and the next page runs.
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000)) << c.page;
        // The same number of files as before: the broken page's output file is gone.
        EXPECT_EQ(files, FilesIn(folder)) << c.page;
        // The process still serves a plain page after each fault.
        EXPECT_EQ("42", Run("next.asp")) << c.page;
    }
    // Drops the Session's reference to the static object.
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, PageCodeThatFaultsSomeScriptEnginesEndsOnlyThatPage) {
    // Ordinary page code that some platforms' script engines fault on: such a page shows its
    // right output or an error report, and the process serves the next page either way.
    const struct {
        const char* name;
        const char* page;
        // Lists three cases: a ReDim, TypeName of Nothing, and a recursion without end.
        const char* expected;  // null: an error report is the right answer
    } cases[] = {{"redim.asp", "<% Dim a() : ReDim a(2) : a(1) = \"x\" %><%= a(1) %>", "x"},
                 {"typename.asp", "<%= TypeName(Nothing) %>", "Nothing"},
                 {"recursion.asp", "<% Function f(n) : f = f(n + 1) : End Function : f 1 %>", nullptr}};
    Put("next.asp", "<%= 6 * 7 %>");
    for (const auto& c : cases) {
        Put(c.name, c.page);
        const std::string out = Run(c.name);
        // With a null expectation this is always false, so only an error report passes.
        const bool right = c.expected && out == c.expected;
        // Either report form counts: the fault report with "Error code: 0x" or a script error
        // report holding "error '".
        const bool reported = out.find("Error code: 0x") != std::string::npos || out.find("error '") != std::string::npos;
        EXPECT_TRUE(right || reported) << c.name << ": " << out;
        // The next page must run whichever way the case ended.
        EXPECT_EQ("42", Run("next.asp")) << c.name;
    }
}

// The head of the report that a script error raised by the engine's own objects writes.
std::string ObjectErrorReport(const char* label, const char* code, UINT text) {
    // Two lines, label and code then the description. For example, "Server object", "800703E9" and
    // IDS_NESTING_TOO_DEEP give the label line followed by the nesting text. The location line is
    // left out, so tests search for this head rather than compare the whole output.
    return std::string("<p><font face=\"Arial\" size=2>") + label + " '" + code + "'</font><br>\n" +
           "<p><font face=\"Arial\" size=2>" + engine::LoadEngineString(text) + "</font><br>\n";
}

TEST_F(Pages, ExecuteAndTransferNestedWithoutEndStopWithAReport) {
    // A page that executes itself without end. The two pages after it transfer to themselves, or
    // alternate Execute and Transfer between two pages; each must end at the nesting bound with a
    // report.
    Put("execute_self.asp", "<% Server.Execute \"execute_self.asp\" %>");
    Put("transfer_self.asp", "x<% Server.Transfer \"transfer_self.asp\" %>");
    Put("mix_a.asp", "a<% Server.Execute \"mix_b.asp\" %>");
    Put("mix_b.asp", "b<% Server.Transfer \"mix_a.asp\" %>");
    // d1 to d4 nest three calls deep with both Execute and Transfer, below the bound.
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
        // Each case must contain the nesting report.
        const std::string out = Run(c.page);
        // The head before the report is then stripped of every repetition of the written text and
        // must end up empty. An empty written text is never stripped, because finding "" always
        // succeeds at 0 and would never stop.
        const size_t at = out.find(report);
        ASSERT_NE(std::string::npos, at) << c.page << ": " << out;
        // Before the report only what the pages wrote.
        std::string head = out.substr(0, at);
        while (*c.written && head.find(c.written) == 0) head.erase(0, strlen(c.written));
        // For execute_self.asp nothing is written, so the head must already be empty.
        EXPECT_EQ("", head) << c.page;
    }
    // Nesting below the bound works as before.
    EXPECT_EQ("1234", Run("d1.asp"));
}

// A Transfer that goes nowhere stops the page with the page's error report, which names the
// target as the page wrote it and the reason, in the engine's language; a Transfer to a page
// that exists goes on as before (kPages).
TEST_F(Pages, ATransferThatGoesNowhereSaysWhereAndWhy) {
    // Targets that exist, to show that a folder or a query is refused even when the page is there.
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
        // The page is head, "before|", call, target, rest, then "after" after the block.
        const char* call;  // with the target between them
        const char* rest;
    } languages[] = {
        {"VBScript", "", "<% Server.Transfer \"", "\" : Response.Write \"after\" %>"},
        {"JScript", "<%@ LANGUAGE=\"JScript\" %>", "<% Server.Transfer(\"", "\"); Response.Write(\"after\"); %>"},
    };
    // The module's language is switched per round and restored afterwards. An EXPECT failure does
    // not leave the loop, so the restore always runs.
    const LCID saved = engine::EngineSettings().moduleLcid;
    // Each target is tried under two module locales, so the description comes from the engine's
    // strings in each language.
    for (const LCID lcid : {LCID(1033), LCID(1045)}) {
        engine::EngineSettings().moduleLcid = lcid;
        for (const auto& l : languages) {
            for (const auto& t : targets) {
                Put("nowhere.asp", std::string(l.head) + "before|" + l.call + t.target + l.rest + "after");
                char description[512];
                // The engine's string is a format with one %s that receives the target as the page
                // wrote it.
                _snprintf(description, sizeof description, engine::LoadEngineString(t.text), t.target);
                // "before|" comes first, then the Server object report with the code and
                // description; the output must start with exactly this.
                const std::string report = std::string("before|<p><font face=\"Arial\" size=2>Server object '") +
                                           t.code + "'</font><br>\n<p><font face=\"Arial\" size=2>" + description +
                                           "</font><br>\n";
                const std::string out = Run("nowhere.asp");
                const std::string what = std::string(l.name) + " " + t.target + " " + std::to_string(lcid);
                // Only the output's head is compared, because the location line follows.
                EXPECT_EQ(report, out.substr(0, report.size())) << what << ": " << out;
                EXPECT_NE(std::string::npos, out.find("/nowhere.asp, " + std::string(engine::LoadEngineString(IDS_LINE)) + " 1"))
                    << what << ": " << out;
                // Neither the Write after the Transfer nor the text after the block may appear.
                EXPECT_EQ(std::string::npos, out.find("after")) << what << ": " << out;
            }
        }
    }
    engine::EngineSettings().moduleLcid = saved;
}

// An error's words go into the report as text: a description or source holding markup (the
// page's own, or a Transfer target taken from the request) is shown, never run.
TEST_F(Pages, AnErrorsWordsAreShownAsTextNotMarkup) {
    // Err.Raise 5 with markup in both source and description: VBScript's "" becomes a quote, so
    // the description holds <b>x</b> & "y".
    Put("raise.asp", "<% Err.Raise 5, \"<i>src</i>\", \"<b>x</b> & \"\"y\"\"\" %>");
    const std::string raised = Run("raise.asp");
    // The source is escaped in the report's label line, followed by the code.
    EXPECT_NE(std::string::npos, raised.find("&lt;i&gt;src&lt;/i&gt; '800A0005'")) << raised;
    // The description is escaped too, with & and the quotes turned into entities.
    EXPECT_NE(std::string::npos, raised.find("&lt;b&gt;x&lt;/b&gt; &amp; &quot;y&quot;")) << raised;
    EXPECT_EQ(std::string::npos, raised.find("<b>")) << raised;
    EXPECT_EQ(std::string::npos, raised.find("<i>")) << raised;

    // The target comes from the page here, and it reaches the report with its markup escaped.
    Put("away.asp", "<% Server.Transfer \"<script>alert(1)</script>.asp\" %>");
    const std::string away = Run("away.asp");
    EXPECT_NE(std::string::npos, away.find("&lt;script&gt;alert(1)&lt;/script&gt;.asp")) << away;
    EXPECT_EQ(std::string::npos, away.find("<script>")) << away;
}

// A page that cannot run for lack of memory (the process's address space is full) says so in
// words, the application to be restarted, instead of the code (its place follows); the next
// page runs.
TEST_F(Pages, APageWithoutMemoryToRunSaysTheApplicationMustBeRestarted) {
    // The message must exist, or the head check below could pass on an empty string.
    const std::string words = engine::LoadEngineString(IDS_OUT_OF_MEMORY_RESTART);
    ASSERT_FALSE(words.empty());
    const struct {
        const char* name;
        const char* page;
    } cases[] = {
        {"raised.asp", "a<% Err.Raise &H8007000E %>"},
        {"thrown.asp", "<%@ LANGUAGE=\"JScript\" %>a<% var e = new Error(); e.number = -2147024882; throw e; %>"},
        {"too_long.asp", "a<% s = String(2000000000, \"x\") %>"},
    };
    for (const auto& c : cases) {
        Put(c.name, c.page);
        const std::string out = Run(c.name);
        // "a", written before the failure, then the restart message in place of a code.
        const std::string head = "a<p><font face=\"Arial\" size=2>" + words + "</font><br>\n";
        EXPECT_EQ(head, out.substr(0, head.size())) << c.name;
        // Neither code may appear anywhere in the output.
        for (const char* code : {"8007000E", "800A0007"}) EXPECT_EQ(std::string::npos, out.find(code)) << c.name << ": " << out;
    }
    Put("next.asp", "<%= 6 * 7 %>");
    // The process still serves the next page after running out of memory.
    EXPECT_EQ("42", Run("next.asp"));
}

TEST_F(Pages, ObjectsOfThePagesOwnScriptAreNotKeptInTheSession) {
    // Opens the block and creates an instance of a class the page itself defines. Each case
    // finishes the block, then the page writes AFTER.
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
        // The page stops with the engine's message for a script object in the Session and never
        // writes AFTER.
        EXPECT_NE(std::string::npos, out.find(engine::LoadEngineString(IDS_SCRIPT_OBJECT_IN_SESSION))) << c.name << ": " << out;
        EXPECT_EQ(std::string::npos, out.find("AFTER")) << c.name;
    }
    Put("count.asp", "<%= Session.Contents.Count %>");
    // None of the cases left anything in the Session.
    EXPECT_EQ("0", Run("count.asp"));
}

TEST_F(Pages, ObjectsThatOutliveTheScriptEngineAreKeptInTheSession) {
    // A RegExp lives on without the engine whose library made it, however the page made it;
    // so does a dictionary of plain values.
    Put("keep.asp", "<% Set Session(\"new\") = New RegExp : Set Session(\"created\") = Server.CreateObject(\"VBScript.RegExp\")\r\n"
                    "Set d = CreateObject(\"Scripting.Dictionary\") : d.Add \"k\", \"v\" : Set Session(\"d\") = d %>kept");
    // A later request uses both RegExps with the pattern "a.". Against "cat" that matches "at", so
    // each writes True.
    Put("use.asp", "<% For Each name In Array(\"new\", \"created\") : Set re = Session(name) : re.Pattern = \"a.\"\r\n"
                   "Response.Write re.Test(\"cat\") & \",\" : Next : Response.Write Session(\"d\").Item(\"k\") %>");
    EXPECT_EQ("kept", Run("keep.asp"));
    // Both RegExps work after keep.asp's engine is gone, and the dictionary still gives "v".
    EXPECT_EQ("True,True,v", Run("use.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, RedirectsWithoutEndStopWithAReport) {
    Put("redirect_self.asp", "<% Response.Redirect \"redirect_self.asp\" %>");
    Put("ping.asp", "<% Response.Redirect \"pong.asp\" %>");
    Put("pong.asp", "<% Response.Redirect \"ping.asp\" %>");
    // hop.asp redirects to itself n times and then writes "done".
    Put("hop.asp", "<% n = CInt(Request.QueryString(\"n\")) : If n > 0 Then Response.Redirect \"hop.asp?n=\" & (n - 1) %>"
                   "done");
    // Both loops must end with the too-many-redirects text as the whole body and a request that
    // still succeeds.
    for (const char* page : {"redirect_self.asp", "ping.asp"}) {
        const DWORD start = ::GetTickCount();
        // Fetch is used directly because the loops' body is compared to the message.
        const FetchResult r = Fetch(std::string("http://home/") + page);
        EXPECT_TRUE(r.stopped) << page;
        EXPECT_EQ(S_OK, r.stopResult) << page;
        EXPECT_EQ(engine::LoadEngineString(IDS_TOO_MANY_REDIRECTS), r.data) << page;
        // Generous bound: the loop must be cut off, not ended by a time-out.
        EXPECT_LT(::GetTickCount() - start, 30000u) << page;
    }
    // A chain of a few redirects, and a new request after a stopped one, go on as before.
    EXPECT_EQ("done", Run("hop.asp?n=5"));
    // A request after a stopped loop starts its own count.
    EXPECT_EQ("done", Run("hop.asp?n=1"));
}

TEST_F(Pages, RedirectsAreCountedPerNavigationNeverAcrossRequests) {
    // Each request's chain ends with a file, not a page: the next request, whose binding may
    // take the same address, starts its own count.
    Put("static.txt", "static");
    // Each request redirects once and ends on a static file.
    Put("to_static.asp", "<% Response.Redirect \"static.txt\" %>");
    // A hundred requests in a row all succeed, so counts do not add up across requests.
    for (int i = 0; i < 100; ++i) ASSERT_EQ("static", Run("to_static.asp")) << "request " << i + 1;
    // Twenty redirects in a row are still one navigation's allowance.
    Put("count.asp", "<% n = CInt(Request.QueryString(\"n\")) : If n > 0 Then Response.Redirect \"count.asp?n=\" & (n - 1) %>"
                     "done");
    // count.asp?n=20 follows 20 redirects and writes done; n=21 gets the message instead. The
    // allowance is thus 20.
    EXPECT_EQ("done", Run("count.asp?n=20"));
    EXPECT_EQ(engine::LoadEngineString(IDS_TOO_MANY_REDIRECTS), Run("count.asp?n=21"));
    // The refused navigation leaves no count behind.
    EXPECT_EQ("done", Run("count.asp?n=20"));
}

TEST_F(Pages, ResponseAndServerKeptInTheSessionNoLongerReachTheirPage) {
    // Stores the page's own Response and Server objects in the Session.
    Put("keep.asp", "<% Set c = Session.Contents : Set c(\"r\") = Response : Set c(\"s\") = Server %>kept");
    Put("use.asp", "<% Set c = Session.Contents : Set r = c(\"r\") : Set s = c(\"s\")\r\n"
                   "r.Write \"old\" : s.Execute \"inner.asp\" : r.End %>own");
    Put("inner.asp", "inner");
    EXPECT_EQ("kept", Run("keep.asp"));
    EXPECT_EQ("own", Run("use.asp"));
    FetchOptions back;
    back.bindFlags = BINDF_FWD_BACK;
    // A back or forward binding still gets keep.asp's output.
    EXPECT_EQ("kept", Run("keep.asp", back));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, TheSessionLocaleReachesResponse) {
    // Setting the Session's locale changes how 3.5 is written, as 3,5, and Response.LCID follows
    // it.
    Put("polish.asp", "<% Session.LCID = 1045 %><%= 3.5 %>|<%= Response.LCID %>");
    Put("later.asp", "<%= 3.5 %>|<%= Session.LCID %>");
    EXPECT_EQ("3,5|1045", Run("polish.asp"));
    // A later request keeps the locale through the Session.
    EXPECT_EQ("3,5|1045", Run("later.asp"));
    // Resets the Session so the locale does not carry into other tests.
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

TEST_F(Pages, RedirectsReachTheClient) {
    Put("sub/go_relative.asp", "<% Response.Redirect \"there.asp\" : Response.Write \"never\" %>");
    Put("sub/go_rooted.asp", "<% Response.Redirect \"/top.asp\" %>");
    // Three forms of target: relative to the page's folder, rooted at the site, and a full URL
    // with a query.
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
        // "never" after the relative redirect must not appear, since output compares to "there"
        // alone.
        EXPECT_EQ(c.target, r.StatusText(BINDSTATUS_REDIRECTING)) << c.page;
        EXPECT_EQ(S_OK, r.stopResult) << c.page;
        EXPECT_EQ(c.output, r.data) << c.page;
    }
}

TEST_F(Pages, ATranslationErrorIsAnHtmlPageWithoutCacheEntry) {
    // A missing include fails before the page runs.
    Put("broken.asp", "<!-- #include file=\"nothere.inc\" -->");
    // Even so, the error reaches the client typed as HTML.
    EXPECT_EQ("text/html", Fetch("http://home/broken.asp").StatusText(BINDSTATUS_MIMETYPEAVAILABLE));
    FetchOptions fromCache;
    fromCache.bindFlags = BINDF_FWD_BACK;
    // Two back or forward requests: neither may be answered from a cache entry, so each gives the
    // fresh report.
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
        // The name goes in four times to match the four %s in order; the expiry text is the third.
        _snprintf(page, sizeof page, counter, c.name, c.name, c.expiry, c.name);
        Put(std::string(c.name) + ".asp", page);
        // The first run counts 1.
        EXPECT_EQ("1", Run(std::string(c.name) + ".asp")) << c.name;
        // The output becomes a cache entry when urlmon lets go of the request, which may come
        // a little after the client has its data.
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000));
        // A back or forward binding either gets the cached 1 or runs the page again and counts 2.
        EXPECT_EQ(c.cached ? "1" : "2", Run(std::string(c.name) + ".asp", back)) << c.name;
    }
    // A binding that asks for the newest version runs the page again, and so does a plain one.
    EXPECT_EQ("2", Run("plain.asp", newest));
    // A plain binding also runs it, counting 3.
    EXPECT_EQ("3", Run("plain.asp"));
    ASSERT_EQ(S_OK, Handler()->SessionAbandon());
}

// Back and forward may answer a POST from the cache, but only with the output of the same body.
TEST_F(Pages, PostsOfDifferentBodiesNeverShareACacheEntry) {
    // The page echoes the posted value v.
    Put("echo.asp", "<%= Request.Form(\"v\") %>");
    FetchOptions post;
    post.verb = BINDVERB_POST;
    post.bindFlags = BINDF_FWD_BACK;
    // The second round repeats the same 40 bodies with back-and-forward caching allowed. Each must
    // still echo its own i, so no body's output answers another.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            post.postBody = "v=" + std::to_string(i);
            EXPECT_EQ(std::to_string(i), Run("echo.asp", post)) << "round " << round;
        }
    }
}

TEST_F(Pages, ContentDispositionMovesTheOutputFile) {
    // The output moves to a file named by the header, inside the working folder.
    Put("report.asp", "<% Response.AddHeader \"content-disposition\", \"attachment; filename=report.txt\" %>data");
    const std::string folder = engine::Module().WorkingFolder();
    // The client learns the name the output moved to last.
    auto movedTo = [](const FetchResult& r) {
        // The last name reported wins, since the output may be named more than once.
        std::wstring name;
        for (const auto& p : r.progress)
            if (p.first == BINDSTATUS_CACHEFILENAMEAVAILABLE) name = p.second;
        // The wide name is narrowed character by character, which holds for the plain names used
        // here.
        return std::string(name.begin(), name.end());
    };
    // A name that is taken gets [1], [2] and so on before its extension.
    const char* const reports[] = {"report.txt", "report[1].txt", "report[2].txt"};
    // Round taken pre-creates the first taken names. Round 0 expects report.txt, round 1 finds
    // report.txt taken and expects report[1].txt, and round 2 expects report[2].txt.
    for (int taken = 0; taken < 3; ++taken) {
        // Files from earlier rounds are also still there.
        for (int i = 0; i < taken; ++i) enginetest::WriteFileBytes(folder + reports[i], "taken");
        const FetchResult r = Fetch("http://home/report.asp");
        EXPECT_EQ(S_OK, r.stopResult);
        EXPECT_EQ("data", r.data);
        EXPECT_EQ(folder + reports[taken], movedTo(r));
    }

    // The name as the header writes it: quoted, with parameters behind it, with blanks.
    const struct {
        // Inside the VBScript string, "" is one quote, so the header really carries quoted file
        // names.
        const char* value;
        const char* file;
    } names[] = {{"attachment; filename=\"\"quoted.csv\"\"", "quoted.csv"},
                 {"attachment; filename=\"\"with blank.csv\"\"; size=4", "with blank.csv"},
                 {"attachment; FILENAME= bare.csv ; size=4", "bare.csv"},
                 {"attachment; filename=\"\"..\\..\\climb.csv\"\"", "climb.csv"}};
    for (const auto& n : names) {
        Put("named.asp", std::string("<% Response.AddHeader \"Content-Disposition\", \"") + n.value + "\" %>data");
        EXPECT_EQ("data", Run("named.asp")) << n.value;
        // The file exists under the cleaned name and holds the page's output.
        EXPECT_EQ("data", enginetest::ReadFileBytes(folder + n.file)) << n.value;
    }
    // A device name is never where the output goes.
    Put("device.asp", "<% Response.AddHeader \"Content-Disposition\", \"attachment; filename=nul.csv\" %>data");
    // A reserved device name is refused with an error report.
    EXPECT_NE(std::string::npos, Run("device.asp").find("'80004005'"));

    Put("refresh.asp", "a<%\r\nResponse.AddHeader \"Refresh\", \"5\" %>");
    EXPECT_EQ("a<p><font face=\"Arial\" size=2>Fennoway2.QuillmarshScriptSite.1 '80070057'</font><br>\n"
              "<p><font face=\"Arial\" size=2>An unsupported header name was encountered.</font><br>\n"
              "<p><font face=\"Arial\" size=2>/refresh.asp, line 2</font>\n",
              Run("refresh.asp"));
}

TEST_F(Pages, WhatABufferedPageClearedLastNeverReachesTheClient) {
    // Output written while buffered and then cleared, with nothing written after it.
    Put("cleared.asp", "<% Response.Buffer = 1 %>secret<% Response.Clear %>");
    // The client gets an empty body.
    EXPECT_EQ("", Run("cleared.asp"));
    // Also not when the answer comes from what the page left behind.
    FetchOptions back;
    back.bindFlags = BINDF_FWD_BACK;
    // A back or forward binding also yields nothing, so the cleared text was not kept anywhere to
    // be answered from.
    EXPECT_EQ("", Run("cleared.asp", back));
}

}  // namespace
