#include "PageTranslator.h"

#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "EngineGlobals.h"
#include "EngineStringIds.h"
#include "EngineStrings.h"
#include "SecuredPage.h"
#include "TestSupport.h"

namespace {

using Files = std::map<std::string, std::string>;

// The output buffer is the plain size plus secured::kHeaderSize, which EncodeSecuredPage fills.
// For example, "abc" yields 3 + kHeaderSize bytes. The result is written as a page or include file
// to show that secured and plain files can be mixed.
std::string Secure(const std::string& plain) {
    std::string out(plain.size() + secured::kHeaderSize, '\0');
    secured::EncodeSecuredPage(plain.data(), plain.size(), &out[0]);
    return out;
}

// A site in a private home folder; pages are translated through their http://home/ urls.
class TranslatorTest : public ::testing::Test {
protected:
    // The engine settings are shared by every test, so moduleLcid and homeDir are saved before
    // they are changed; without the restore in TearDown, a later test would see this test's folder
    // and locale. The report-format test matches English text under the 1033 set here.
    void SetUp() override {
        savedLcid_ = engine::EngineSettings().moduleLcid;
        memcpy(savedHome_, engine::EngineSettings().homeDir, sizeof savedHome_);
        engine::EngineSettings().moduleLcid = 1033;
        SetHome(site_.path());
    }
    void TearDown() override {
        engine::EngineSettings().moduleLcid = savedLcid_;
        memcpy(engine::EngineSettings().homeDir, savedHome_, sizeof savedHome_);
    }
    // At most one byte less than homeDir's size is copied, so its last byte keeps its old value.
    // This is static so that a test can point home at another spelling of the same folder.
    static void SetHome(const std::string& folder) {
        strncpy(engine::EngineSettings().homeDir, folder.c_str(), sizeof engine::EngineSettings().homeDir - 1);
    }
    // Keys are site-relative paths with forward slashes; the keys of one Files map are written in
    // key order.
    void Write(const Files& files) {
        for (const auto& f : files) {
            std::string path = site_.path() + f.first;
            for (char& c : path)
                if (c == '/') c = '\\';
            // The search starts at the end of the site root, so only folders below it are created.
            // For example, "inc/a.inc" makes one call, for root + "inc"; the last component is
            // never made a folder because no backslash follows it. The result is ignored, so a
            // folder that already exists is harmless.
            for (size_t slash = path.find('\\', site_.path().size()); slash != std::string::npos;
                 slash = path.find('\\', slash + 1))
                ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
            enginetest::WriteFileBytes(path, f.second);
        }
    }
    // A target of 0 translates normally. A nonzero target asks for the source location of that
    // script line, which the tests expect to end with 20.
    int Translate(const std::string& page, int target = 0) {
        return translator_.TranslatePage(("http://home/" + page).c_str(), target);
    }
    // The copy is taken by data and length, so embedded NULs in the script survive into
    // comparisons.
    std::string Script() const { return std::string(translator_.Script().data(), translator_.Script().length()); }
    // Valid indices run from 0 to StaticBlockCount() - 1, and each of them must be found.
    std::vector<std::string> Blocks() const {
        std::vector<std::string> out;
        for (int i = 0; i < translator_.StaticBlockCount(); ++i) {
            const char* text = nullptr;
            size_t length = 0;
            EXPECT_TRUE(translator_.GetStaticBlock(i, &text, &length));
            out.emplace_back(text, length);
        }
        return out;
    }

    enginetest::TempFolder site_;
    engine::PageTranslator translator_;
    LCID savedLcid_ = 0;
    char savedHome_[1024] = {};
};

// ---- Pages that translate ----

struct GoodCase {
    const char* name;
    // The map's keys are site-relative paths that Write creates below the site folder.
    Files files;  // the page is "page.asp"
    std::string script;
    std::vector<std::string> blocks;
};
// Makes gtest print the case name in failure messages and test names instead of a byte dump of the
// struct.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class TranslatesPages : public TranslatorTest, public ::testing::WithParamInterface<GoodCase> {};

TEST_P(TranslatesPages, ScriptAndBlocks) {
    const GoodCase& c = GetParam();
    Write(c.files);
    // On failure the script is printed, because a failed translation leaves its HTML report there.
    ASSERT_EQ(0, Translate("page.asp")) << Script();
    EXPECT_EQ(c.script, Script());
    EXPECT_EQ(c.blocks, Blocks());
}

// The script line that the translator emits for static block n.
const std::string WB0 = "Response.WriteBlock(0)\n";
const std::string WB1 = "Response.WriteBlock(1)\n";
const std::string WB2 = "Response.WriteBlock(2)\n";

// In these cases, "<%=" followed only by blanks up to "%>" ends at its line end, while "<% =" with
// a space is a code block. A "%>" inside a quoted string still closes the element. A directive
// vanishes and joins the text around it into one block. Text inside "<!-- -->" before "#INCLUDE"
// does not stop the include, and the keyword is matched in any case. Each included file's content
// takes the place of its directive, so "[b]" and "B" follow "A" in order.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranslatesPages,
    ::testing::Values(
        GoodCase{"PlainHtmlIsOneBlock", {{"page.asp", "<html>\r\nhi</html>\r\n"}}, WB0, {"<html>\r\nhi</html>\r\n"}},
        GoodCase{"BlanksOnlyGiveNothing", {{"page.asp", " \r\n\t \n"}}, "", {}},
        GoodCase{"EmptyPage", {{"page.asp", ""}}, "", {}},
        GoodCase{"CodeBlocksAndStaticText",
                 {{"page.asp", "A<% x = 1 %>\r\n<%y=2%>B"}},
                 WB0 + " x = 1 \ny=2\n" + WB1,
                 {"A", "B"}},
        GoodCase{"Expression", {{"page.asp", "<p><%= x %></p>"}}, WB0 + "Response.Write( x )\n" + WB1, {"<p>", "</p>"}},
        GoodCase{"ExpressionEndsAtLineEndBeforeBlanks", {{"page.asp", "<%=x\r\n \r\n %>"}}, "Response.Write(x)\n", {}},
        GoodCase{"ExpressionFollowedByCodeIsACodeBlock", {{"page.asp", "<% =x\r\ny %>"}}, " =x\r\ny \n", {}},
        GoodCase{"EmptyExpressionAndCode", {{"page.asp", "a<%=%>b<%%>c"}}, WB0 + WB1 + "Response.WriteBlock(2)\n",
                 {"a", "b", "c"}},
        GoodCase{"CloseInsideAStringEndsTheElement",
                 {{"page.asp", "<% s = \"a%>b\" %>"}},
                 " s = \"a\n" + WB0,
                 {"b\" %>"}},
        GoodCase{"ElementsSpanningLines",
                 {{"page.asp", "<%\r\nIf x Then\r\n%>yes<%\r\nEnd If\r\n%>"}},
                 "\r\nIf x Then\r\n\n" + WB0 + "\r\nEnd If\r\n\n",
                 {"yes"}},
        GoodCase{"DirectiveJoinsTheTextAroundIt",
                 {{"page.asp", "A<%@ LANGUAGE=\"JScript\" LCID=1045 %>B<% x %>"}},
                 WB0 + " x \n",
                 {"AB"}},
        GoodCase{"ScriptInsideAnHtmlCommentRuns",
                 {{"page.asp", "<!-- c <% x %> -->"}},
                 WB0 + " x \n" + WB1,
                 {"<!-- c ", " -->"}},
        GoodCase{"PlainCommentIsStaticText", {{"page.asp", "<!-- <b> -->x"}}, WB0, {"<!-- <b> -->x"}},
        GoodCase{"NulInStaticTextIsKept", {{"page.asp", std::string("A\0B<% x %>", 10)}}, WB0 + " x \n",
                 {std::string("A\0B", 3)}},
        GoodCase{"IncludeFileAndVirtualInFolders",
                 {{"page.asp", "A<!-- dropped #INCLUDE file=\"inc/a.inc\" -->B"},
                  {"inc/a.inc", "<%= 1 %><!--#include file='b.inc'-->"},
                  {"inc/b.inc", "[b]<!-- #include virtual=\"/top.inc\" -->"},
                  {"top.inc", "<% top %>"}},
                 WB0 + "Response.Write( 1 )\n" + WB1 + " top \n" + WB2,
                 {"A", "[b]", "B"}},
        GoodCase{"IncludeWithParentFolder",
                 {{"page.asp", "<!--#include file=\"sub/x.inc\"-->"},
                  {"sub/x.inc", "<!--#include file=\"../y.inc\"-->"},
                  {"y.inc", "Y"}},
                 WB0,
                 {"Y"}},
        GoodCase{"SecuredAndPlainFilesMixed",
                 {{"page.asp", Secure("S<!--#include file=\"p.inc\"--><% main %>")},
                  {"p.inc", "P<!--#include file=\"s.inc\"-->"},
                  {"s.inc", Secure("<%= secured %>")}},
                 WB0 + WB1 + "Response.Write( secured )\n main \n",
                 {"S", "P"}}));

// Before any translation the defaults are "VBScript" and 2048. An unparsable LCID gives 0, while
// Language keeps its last value, because each translation only overwrites what its directive
// names.
TEST_F(TranslatorTest, DirectiveSetsLanguageAndLocale) {
    Write({{"page.asp", "<%@ LANGUAGE=\"JScript\" LCID=1045 %>"}, {"b.asp", "<%@ LCID=abc %>"}});
    EXPECT_STREQ("VBScript", translator_.Language());
    EXPECT_EQ(2048u, translator_.Lcid());
    ASSERT_EQ(0, Translate("page.asp"));
    EXPECT_STREQ("JScript", translator_.Language());
    EXPECT_EQ(1045u, translator_.Lcid());
    EXPECT_TRUE(translator_.LcidGiven());
    ASSERT_EQ(0, Translate("b.asp"));
    EXPECT_EQ(0u, translator_.Lcid());
    EXPECT_STREQ("JScript", translator_.Language()) << "kept from one translation to the next";
}

// An index outside the list returns false and clears both outputs to nullptr and 0. With two
// blocks, index 2 is the first that fails.
TEST_F(TranslatorTest, StaticBlockIndexOutsideTheListGivesNothing) {
    Write({{"page.asp", "a<% x %>b"}});
    ASSERT_EQ(0, Translate("page.asp"));
    const char* text = "x";
    size_t length = 7;
    EXPECT_FALSE(translator_.GetStaticBlock(-1, &text, &length));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(0u, length);
    EXPECT_FALSE(translator_.GetStaticBlock(2, &text, &length));
    EXPECT_TRUE(translator_.GetStaticBlock(1, &text, &length));
}

// Order matters: the caller's blocks must be set aside before the inner translation, which
// otherwise replaces them. RestoreStaticBlocks then brings back the caller's list intact.
TEST_F(TranslatorTest, ExecutedPageBlocksServeOnlyItsOwnRun) {
    Write({{"page.asp", "caller<% x %>"}, {"inner.asp", "inner"}});
    ASSERT_EQ(0, Translate("page.asp"));
    engine::StaticBlockSet caller = translator_.PutStaticBlocksAside();
    ASSERT_EQ(0, Translate("inner.asp"));
    EXPECT_EQ(std::vector<std::string>{"inner"}, Blocks());
    translator_.RestoreStaticBlocks(std::move(caller));
    EXPECT_EQ(std::vector<std::string>{"caller"}, Blocks());
}

// ---- Errors: number, file, line and name ----

struct ErrorCase {
    const char* name;
    Files files;
    // The error number that TranslatePage returns and LastError().number holds.
    int error;
    // The url path of the file in which the error was found, which may be an include rather than
    // the page.
    const char* urlPath;
    // This is 0 where the error has no line, such as a decode error.
    int line;
    // The attribute, directive word or include value that the error names, or empty.
    std::string errorName;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ReportsErrors : public TranslatorTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ReportsErrors, NumberFileLineAndName) {
    const ErrorCase& c = GetParam();
    Write(c.files);
    ASSERT_EQ(c.error, Translate("page.asp"));
    const engine::PageErrorInfo& e = translator_.LastError();
    EXPECT_EQ(c.error, e.number);
    EXPECT_EQ(c.urlPath, e.urlPath);
    EXPECT_EQ(c.line, e.line);
    EXPECT_EQ(c.errorName, e.name);
    // A failed translation puts its HTML report in place of the script.
    EXPECT_NE(std::string::npos, Script().find("<p><font face=\"Arial\" size=2>")) << "the script holds the report";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportsErrors,
    ::testing::Values(
        ErrorCase{"DecodeError", {{"page.asp", Secure("<% x %>").replace(20, 1, "#")}}, 2, "/page.asp", 0, ""},
        ErrorCase{"CommentNotClosed", {{"page.asp", "x\r\n<!-- abc"}}, 3, "/page.asp", 2, ""},
        ErrorCase{"IncludeWithoutAttribute", {{"page.asp", "<!-- #include -->"}}, 4, "/page.asp", 1, ""},
        ErrorCase{"EmptyDoubleQuotedValue", {{"page.asp", "\r\n<!-- #include file=\"\" -->"}}, 4, "/page.asp", 2, ""},
        ErrorCase{"SingleQuoteNotClosed", {{"page.asp", "<!-- #include FILE='a.inc -->"}}, 5, "/page.asp", 1,
                  "FILE"},
        ErrorCase{"DoubleQuoteNotClosed", {{"page.asp", "<!-- #include Virtual=\"a.inc -->"}}, 6, "/page.asp", 1,
                  "Virtual"},
        ErrorCase{"IncludeNotFound", {{"page.asp", "a\r\nb\r\n<!-- #include file=\"nope.inc\" -->"}}, 7, "/page.asp",
                  3, "nope.inc"},
        ErrorCase{"IncludeWithQuery", {{"page.asp", "<!--#include file=\"a.inc?x=1\"-->"}, {"a.inc", "a"}}, 7,
                  "/page.asp", 1, "a.inc?x=1"},
        ErrorCase{"IncludeValueTooLong", {{"page.asp", "<!--#include file=\"" + std::string(300, 'a') + "\"-->"}}, 7,
                  "/page.asp", 1, std::string(300, 'a')},
        ErrorCase{"AttributeWithoutEquals", {{"page.asp", "<!-- #include FILE -->"}}, 8, "/page.asp", 1, "file"},
        ErrorCase{"EmptySingleQuotedValue", {{"page.asp", "<!-- #include file='' -->"}}, 8, "/page.asp", 1, "file"},
        ErrorCase{"EmptyDirectiveValue", {{"page.asp", "<%@ Language= %>"}}, 8, "/page.asp", 1, "Language"},
        ErrorCase{"FileValueWithSlash", {{"page.asp", "<!-- #include file=\"/a.inc\" -->"}}, 9, "/page.asp", 1,
                  "/a.inc"},
        ErrorCase{"FileValueWithBackslash", {{"page.asp", "<!-- #include file=\"\\a.inc\" -->"}}, 9, "/page.asp", 1,
                  "\\a.inc"},
        ErrorCase{"PageIncludesItself", {{"page.asp", "x\r\n<!-- #include file=\"PAGE.asp\" -->"}}, 10, "/page.asp",
                  2, "PAGE.asp"},
        ErrorCase{"IndirectCycle",
                  {{"page.asp", "<!--#include file=\"inc/a.inc\"-->"},
                   {"inc/a.inc", "<!--#include file=\"b.inc\"-->"},
                   {"inc/b.inc", "\r\n\r\n<!--#include virtual=\"/inc/a.inc\"-->"}},
                  10, "/inc/b.inc", 3, "/inc/a.inc"},
        ErrorCase{"ScriptNotClosed", {{"page.asp", "x\r\n\r\n<% abc\r\n"}}, 11, "/page.asp", 3, ""},
        ErrorCase{"ScriptNotClosedInInclude", {{"page.asp", "<!--#include file=\"a.inc\"-->"}, {"a.inc", "\r\n<%"}},
                  11, "/a.inc", 2, ""},
        ErrorCase{"DirectiveAfterCode", {{"page.asp", "<% x %>\r\n<%@ LANGUAGE=JScript %>"}}, 13, "/page.asp", 2, ""},
        ErrorCase{"DirectiveInIncludeAfterCode",
                  {{"page.asp", "<% x %><!--#include file=\"a.inc\"-->"}, {"a.inc", "<%@ LCID=1033 %>"}}, 13, "/a.inc",
                  1, ""},
        ErrorCase{"SecondDirective", {{"page.asp", "<%@ LCID=1033 %><%@ LCID=1045 %>"}}, 14, "/page.asp", 1, ""},
        ErrorCase{"DirectiveWithoutWord", {{"page.asp", "<%@ %>"}}, 16, "/page.asp", 1, ""},
        ErrorCase{"UnknownDirectiveWord", {{"page.asp", "<%@ FOO=1 %>"}}, 16, "/page.asp", 1, "FOO"},
        ErrorCase{"NulInScriptElement", {{"page.asp", std::string("ok\r\n<% a\0b %>", 13)}}, 21, "/page.asp", 2, ""},
        ErrorCase{"NulInIncludeElement", {{"page.asp", std::string("<!--#include file=\"a\0b\"-->", 26)}}, 21,
                  "/page.asp", 1, ""}));

TEST_F(TranslatorTest, MissingPageAndForeignUrl) {
    ASSERT_EQ(1, Translate("missing.asp"));
    EXPECT_EQ("/missing.asp", translator_.LastError().urlPath);
    EXPECT_EQ("/missing.asp", translator_.LastError().name);  // the url, never the path on the disk
    EXPECT_EQ(0, translator_.LastError().line);

    ASSERT_EQ(7, translator_.TranslatePage("http://example.com/x.asp", 0));
    EXPECT_EQ("http://example.com/x.asp", translator_.LastError().name);
}

// The report is four paragraphs: code, title, "url, line N" and description. The "%>" in the
// description is written as "%&gt;".
TEST_F(TranslatorTest, ReportFormatInEnglishAndPolish) {
    Write({{"page.asp", "x\r\n\r\n<% abc"}});
    ASSERT_EQ(11, Translate("page.asp"));
    EXPECT_EQ(
        "<p><font face=\"Arial\" size=2>Quillmarsh error 'ASP 0116'</font>\n"
        "<p><font face=\"Arial\" size=2>Missing close of script delimiter</font>\n"
        "<p><font face=\"Arial\" size=2>/page.asp, line 3</font>\n"
        "<p><font face=\"Arial\" size=2>The Script block lacks the close of script tag (%&gt;).</font>\n",
        Script());

    // Changing the locale mid-test changes what LoadEngineString returns, so the Polish check
    // compares with loaded strings rather than literals; TearDown restores the setting.
    engine::EngineSettings().moduleLcid = 1045;
    ASSERT_EQ(11, Translate("page.asp"));
    const std::string polish = Script();
    EXPECT_NE(std::string::npos, polish.find(std::string(engine::LoadEngineString(IDS_QUILLMARSH_ERROR)) + " 'ASP 0116'"));
    EXPECT_NE(std::string::npos, polish.find(std::string("/page.asp, ") + engine::LoadEngineString(IDS_LINE) + " 3"));
    EXPECT_EQ(std::string::npos, polish.find("Missing close"));
}

TEST_F(TranslatorTest, ReportsWithoutCodeOrLine) {
    // One byte of the encoded image is changed so that decoding fails. The report then has an
    // empty code after "Quillmarsh error ", no line and no description.
    Write({{"page.asp", Secure("abc").replace(16, 1, "!")}});
    ASSERT_EQ(2, Translate("page.asp"));
    EXPECT_EQ(
        "<p><font face=\"Arial\" size=2>Quillmarsh error </font>\n"
        "<p><font face=\"Arial\" size=2>Decode error</font>\n"
        "<p><font face=\"Arial\" size=2>/page.asp</font>\n",
        Script());

    // Errors of the script run name the page without a line.
    EXPECT_EQ(17, translator_.ReportPageError(nullptr, 17, "Perl"));
    // ReportPageError reuses the last page's url with no line, substitutes the name into the
    // description, and returns the number it was given.
    EXPECT_EQ(
        "<p><font face=\"Arial\" size=2>Quillmarsh error 'ASP 0129'</font>\n"
        "<p><font face=\"Arial\" size=2>Unknown scripting language</font>\n"
        "<p><font face=\"Arial\" size=2>/page.asp</font>\n"
        "<p><font face=\"Arial\" size=2>The scripting language 'Perl' is not found on the server.</font>\n",
        Script());
    // An unknown number gets the "Unknown error" title, and 20 gives only the location paragraph.
    EXPECT_EQ(99, translator_.ReportPageError(nullptr, 99, nullptr));
    EXPECT_NE(std::string::npos, Script().find(">Unknown error<"));
    EXPECT_EQ(20, translator_.ReportPageError(nullptr, 20, nullptr));
    EXPECT_EQ("<p><font face=\"Arial\" size=2>/page.asp</font>\n", Script());
}

// ---- Location mode ----

TEST_F(TranslatorTest, LocationModeFindsTheSourceLineOfEveryScriptLine) {
    Write({{"page.asp",
            "<html>\r\n"                               // 1
            "<% a = 1 %>\r\n"                          // 2
            "<!-- #include file=\"inc/x.inc\" -->\r\n"  // 3
            "<% b = 2\r\n"                             // 4
            "c = 3 %>\r\n"                             // 5
            "</html>"},                                // 6
           {"inc/x.inc",
            "<p>\r\n"       // 1
            "<% d = 4\r\n"  // 2
            "e = 5 %>\r\n"}});
    ASSERT_EQ(0, Translate("page.asp"));
    // Nine script lines in all: WB0, the a-code, WB1 (the include's "<p>"), two d/e lines, two b/c
    // lines, WB2 and its "</html>". The line ends directly after "%>" add nothing.
    ASSERT_EQ(WB0 + " a = 1 \n" + WB1 + " d = 4\r\ne = 5 \n" + " b = 2\r\nc = 3 \n" + WB2, Script());

    struct Where {
        int scriptLine;
        const char* urlPath;
        int line;
    };
    const Where table[] = {{1, "/page.asp", 1},     {2, "/page.asp", 2}, {3, "/inc/x.inc", 1},
                           {4, "/inc/x.inc", 2},    {5, "/inc/x.inc", 3}, {6, "/page.asp", 4},
                           {7, "/page.asp", 5},     {8, "/page.asp", 6},
                           // Past the end of the script: the page's last "%>".
                           {9, "/page.asp", 5},     {40, "/page.asp", 5}};
    for (const Where& w : table) {
        // Each lookup translates again with the target, so the script holds only the location
        // paragraph.
        ASSERT_EQ(20, Translate("page.asp", w.scriptLine)) << "script line " << w.scriptLine;
        EXPECT_EQ(w.urlPath, translator_.LastError().urlPath) << "script line " << w.scriptLine;
        EXPECT_EQ(w.line, translator_.LastError().line) << "script line " << w.scriptLine;
        EXPECT_EQ("<p><font face=\"Arial\" size=2>" + std::string(w.urlPath) + ", line " + std::to_string(w.line) +
                      "</font>\n",
                  Script());
    }
}

// Many editors save pages with LF alone; the script engine counts those lines all the same.
TEST_F(TranslatorTest, LocationModeCountsLinesEndedByLfAlone) {
    Write({{"page.asp",
            "<html>\n"         // 1
            "<% a = 1\n"       // 2
            "b = 2 %>\n"       // 3
            "<%= c\n"          // 4: an expression ended by its line end
            "%>\n"             // 5
            "<% d = )\n"       // 6
            "%>"}});            // 7
    ASSERT_EQ(0, Translate("page.asp"));
    // The expression stops at its LF, so its text ends at " c" with no newline kept.
    EXPECT_NE(std::string::npos, Script().find("Response.Write( c)\n")) << Script();
    struct Where {
        int scriptLine;
        int line;
    };
    // Script lines: 1 the first static block, 2-3 the code, 4 the expression, 5-6 the last code
    // element (the line ends right behind "%>" make no blocks of their own).
    const Where table[] = {{2, 2}, {3, 3}, {4, 4}, {5, 6}, {6, 7}};
    for (const Where& w : table) {
        ASSERT_EQ(20, Translate("page.asp", w.scriptLine)) << "script line " << w.scriptLine;
        EXPECT_EQ(w.line, translator_.LastError().line) << "script line " << w.scriptLine;
    }
    // Errors of the page itself name their line too.
    Write({{"bad.asp", "a\nb\n<% x"}});
    ASSERT_NE(0, Translate("bad.asp"));
    EXPECT_EQ(3, translator_.LastError().line);
}

TEST_F(TranslatorTest, LocationModeWithoutAnyCloseNamesThePage) {
    Write({{"page.asp", "<!--#include file=\"a.inc\"-->"}, {"a.inc", "<% x %>"}});
    // Only the include holds a "%>"; the page has none to fall back on, so the report names the
    // page alone.
    ASSERT_EQ(20, Translate("page.asp", 5));
    EXPECT_EQ("<p><font face=\"Arial\" size=2>/page.asp</font>\n", Script()) << "never the script itself";
}

// ---- Bad input: a clear report, never a crash or a hang ----

TEST_F(TranslatorTest, IncludeCycleThroughAnotherSpellingOfThePath) {
    // The home folder written with a detour: the page reached through it and through its
    // drive url is one file.
    std::string drivePath = site_.path() + "page.asp";
    std::string url = "http://local-";
    url += drivePath[0];
    for (size_t i = 2; i < drivePath.size(); ++i) url += drivePath[i] == '\\' ? '/' : drivePath[i];
    ::CreateDirectoryA((site_.path() + "d").c_str(), nullptr);
    // With home reached through "d\..\", the home url and the drive url spell one file
    // differently; the cycle is still detected, with error 10.
    SetHome(site_.path() + "d\\..\\");
    Write({{"page.asp", "<!--#include virtual=\"" + url + "\"-->"}});
    ASSERT_EQ(10, Translate("page.asp"));
    EXPECT_EQ("/page.asp", translator_.LastError().urlPath) << "found at the first repetition";
}

TEST_F(TranslatorTest, TwentyMegabytePage) {
    std::string page;
    const std::string unit = "<p>static text of the page</p>\r\n<% x = x + 1 %>\r\n<%= x %><!-- c -->\r\n";
    while (page.size() < 20u * 1024 * 1024) page += unit;
    // The page is a whole number of units, so this division is exact.
    const size_t units = page.size() / unit.size();
    Write({{"page.asp", page}});
    ASSERT_EQ(0, Translate("page.asp"));
    // The comment and line end after each expression join the next unit's opening text into one
    // block, so n units give n + 1 blocks.
    EXPECT_EQ(static_cast<int>(units + 1), translator_.StaticBlockCount());
}

TEST_F(TranslatorTest, PathologicalNestingStaysLinear) {
    // Script elements inside one long comment, and a comment that never closes: each "<!--"
    // must not send the scanner over the rest of the page again.
    std::string inside;
    while (inside.size() < 4u * 1024 * 1024) inside += "<!-- <% x %> ";
    // Three pages: script elements within one long comment, a comment never closed (error 3), and
    // 4 MiB of "<".
    Write({{"page.asp", inside + "-->"}, {"open.asp", "<!-- " + inside}, {"tags.asp", std::string(4u << 20, '<')}});
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(0, Translate("page.asp"));
    EXPECT_EQ(3, Translate("open.asp"));
    EXPECT_EQ(0, Translate("tags.asp"));
    // Linear takes well under a second; a scan that went over the rest again would take hours.
    // The margin is for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// A chain of `depth` include files below the page, each opening a script element first.
Files IncludeChain(int depth) {
    // Each i<k>.inc opens "<% x<k> %>" and then includes the next file; the last includes nothing.
    // For example, depth 2 gives i1 = "<% x1 %><!--#include file=\"i2.inc\"-->" and i2 = "<% x2
    // %>".
    Files files{{"page.asp", "<!--#include file=\"i1.inc\"-->"}};
    for (int i = 1; i <= depth; ++i) {
        const std::string next = i < depth ? "<!--#include file=\"i" + std::to_string(i + 1) + ".inc\"-->" : "";
        files["i" + std::to_string(i) + ".inc"] = "<% x" + std::to_string(i) + " %>" + next;
    }
    return files;
}

TEST_F(TranslatorTest, IncludeNestingIsBounded) {
    // Includes are scanned recursively: a chain of distinct files, thousands deep, would
    // overflow the thread's stack. A hundred levels translate; one more is refused.
    Write(IncludeChain(100));
    ASSERT_EQ(0, Translate("page.asp")) << Script();
    EXPECT_NE(std::string::npos, Script().find(" x100 \n"));

    Write(IncludeChain(101));
    ASSERT_EQ(12, Translate("page.asp"));
    EXPECT_EQ("/i100.inc", translator_.LastError().urlPath);
    EXPECT_EQ(1, translator_.LastError().line);

    // A file included twice at every level: tens of thousands of inclusions, refused early.
    Files twice{{"page.asp", "<!--#include file=\"t1.inc\"--><!--#include file=\"t1.inc\"-->"}};
    // Each file from t1 to t13 includes the next file twice. The page's two includes of t1
    // therefore double at every level: 2 + 4 + ... + 2^14 = 32766 inclusions, 16384 of them of
    // t14.
    for (int i = 1; i < 14; ++i) {
        const std::string inc = "<!--#include file=\"t" + std::to_string(i + 1) + ".inc\"-->";
        twice["t" + std::to_string(i) + ".inc"] = inc + inc;
    }
    twice["t14.inc"] = "<% leaf %>";
    Write(twice);
    // Fourteen levels lie well within the nesting bound: only the count of files read can
    // refuse it, so the result shows that the count is kept (a clock would only measure the
    // machine's load).
    EXPECT_EQ(12, Translate("page.asp"));
}

TEST_F(TranslatorTest, LongAttributeTextStaysLinear) {
    // Attribute names are sought without regard to case. Text full of the name's first letter
    // in one case only, and never the name itself, must be passed over once, not once for
    // every letter.
    const std::string fs(1u << 20, 'F');
    // Runs of a letter that starts the sought name, long enough to expose a search that restarts
    // after every letter.
    const std::string ls(1u << 20, 'L');
    Write({{"inc.asp", "<!-- #include " + fs + " -->"}, {"dir.asp", "<%@ LANGUAGE" + ls + " %>"}});
    const auto start = std::chrono::steady_clock::now();
    // The include text has no attribute, so it gives 4; the directive page is expected to
    // translate with 0.
    EXPECT_EQ(4, Translate("inc.asp"));
    EXPECT_EQ(0, Translate("dir.asp"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // as above
}

}  // namespace
