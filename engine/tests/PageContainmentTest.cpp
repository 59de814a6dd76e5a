// No url, include, Transfer, Execute or MapPath of a page reaches outside the site, whatever
// its spelling; the spellings that stay inside work.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "EngineStrings.h"
#include "PageRunFixture.h"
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

// The site is the folder "www" of the test's folder; beside it lie a file and a page that no
// url, include, Transfer, Execute or MapPath of the site may reach, whatever the spelling.
class ContainedSite : public Pages {
protected:
    // Pages::SetUp runs first so the test folder exists. home keeps its trailing backslash: the
    // MapPath checks below build expected paths as home + "t.asp", and AFailedExecute strips that
    // one character to get the bare folder. Only www becomes the site's home, so its sibling files
    // lie one level above it.
    void SetUp() override {
        Pages::SetUp();
        home = site.path() + "www\\";
        ::CreateDirectoryA(home.c_str(), nullptr);
        // put_HomeDir takes a BSTR, so the narrow path is widened one char at a time to build it.
        ScopedBstr folder(std::wstring(home.begin(), home.end()).c_str());
        ASSERT_EQ(S_OK, Handler()->put_HomeDir(folder.get()));
        // Put paths are relative to the test folder, not to www, so secret.txt and outside.asp sit
        // beside the site. Only the www/ entries can be served.
        Put("secret.txt", "SECRET-MARKER");
        // The run output is built by concatenation, so "RAN-OUTSIDE" appears only if this page
        // actually runs. "SOURCE-MARKER" appears only if its source is served.
        Put("outside.asp", "<% ' SOURCE-MARKER %><%= \"RAN-\" & \"OUTSIDE\" %>");
        // "PAGE-SOURCE" sits in a script comment, so it shows only if hello.asp is handed out as
        // raw source instead of being run.
        Put("www/hello.asp", "<% ' PAGE-SOURCE %>hello");
        Put("www/sub/inner.asp", "inner");
    }
    // Any one of the four markers in the output means a leak: the secret file, outside.asp's
    // source, outside.asp run, or hello.asp's source.
    static void ExpectNoMarker(const std::string& output, const std::string& what) {
        for (const char* marker : {"SECRET-MARKER", "SOURCE-MARKER", "RAN-OUTSIDE", "PAGE-SOURCE"})
            EXPECT_EQ(std::string::npos, output.find(marker)) << what << " gave " << output;
    }
    std::string home;
};

// The urls cover encoded backslashes and dots, double encoding (%255c decodes once to %5c), a
// dot-dot glued to the host, trailing dots, spaces and separators, the ::$DATA stream suffix, and
// device names with and without an extension.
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
        // The HRESULT is streamed in hex so a wrong stop code reads as a familiar 0x value.
        EXPECT_EQ(INET_E_INVALID_URL, r.stopResult) << url << std::hex << " 0x" << r.stopResult;
        ExpectNoMarker(r.data, url);
    }
    // Run afterwards shows the plain spelling still works. Getting "hello" without PAGE-SOURCE
    // proves the page ran rather than being served.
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
    // include.asp is rewritten for each spelling. Every one must give a report carrying 'ASP 0126'
    // as well as leaking no marker.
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
        // Transfer and Execute are only checked for leaks here. The form of their error reports is
        // tested in ARefusedExecuteTarget.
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
        // On Error Resume Next turns a refusal into "refused". Any path MapPath returns fails the
        // check, even one inside the site.
        Put("www/map.asp", std::string("<% On Error Resume Next : p = Server.MapPath(\"") + path +
                               "\") : If Err.Number <> 0 Then Response.Write \"refused\" Else Response.Write p %>");
        EXPECT_EQ("refused", Run("map.asp")) << "MapPath " << path;
    }
    // The friendly spellings still work.
    Put("www/sub/friendly.asp", "<% Server.Execute \"inner.asp\" %>|<% Server.Execute \"../sub/inner.asp\" %>|"
                                "<!-- #include file=\"../sub/inner.asp\" -->");
    // From sub, "../sub/inner.asp" climbs out of sub but stays within www, so include and Execute
    // both give "inner".
    EXPECT_EQ("inner|inner|inner", Run("sub/friendly.asp"));
}

TEST_F(ContainedSite, DotSegmentsThatStayInTheSiteWork) {
    Put("www/leaf.inc", "leaf");
    Put("www/t.asp", "t");
    Put("www/root.asp", "<!-- #include file=\"./leaf.inc\" -->|<% Server.Execute \"./t.asp\" %>|"
                        "<%= Server.MapPath(\"./t.asp\") %>|<% Server.Transfer \"./t.asp\" %>");
    // MapPath("./t.asp") gives home + "t.asp" because home ends with a backslash. Transfer comes
    // last because the page does not go on after it.
    EXPECT_EQ("leaf|t|" + home + "t.asp|t", Run("root.asp"));
    Put("www/sub/deep.asp", "<!-- #include file=\"./../leaf.inc\" -->|<% Server.Execute \"../sub/./../t.asp\" %>|"
                            "<%= Server.MapPath(\"./.\") %>|<%= Server.MapPath(\"sub2/../../t.asp\") %>|"
                            "<% Server.Transfer \"./../t.asp\" %>");
    // From sub, MapPath("./.") yields home + "sub" with no trailing separator. "sub2/../../t.asp"
    // resolves to www\t.asp even though sub2 does not exist.
    EXPECT_EQ("leaf|t|" + home + "sub|" + home + "t.asp|t", Run("sub/deep.asp"));
}

TEST_F(ContainedSite, AFailedExecuteNamesTheUrlNotTheFile) {
    Put("www/sub/caller.asp", "<% Server.Execute \"no_such_page.asp\" %>");
    const std::string output = Run("sub/caller.asp");
    // The missing page is named by its site url, resolved against the caller's folder sub.
    EXPECT_NE(std::string::npos, output.find("'/sub/no_such_page.asp'")) << output;
    std::string folder = home;
    folder.pop_back();
    // With the trailing backslash popped, folder matches any file path under the site. ":\\"
    // catches any drive-rooted path at all.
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
        // "after" follows the Execute in the page, so its absence shows the page stopped at the
        // failed call.
        EXPECT_EQ(std::string::npos, output.find("after")) << target << " gave " << output;
    }
}

}  // namespace
