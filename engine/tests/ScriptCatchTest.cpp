// Which scripts could catch the failure of a call after their page's end: every way a script
// can catch, spelt out or built at run time, must count, words in strings and comments too,
// while what only looks like one (a member of that name, a longer word) must not.
#include "ScriptCatch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool MayCatch(const char* language, const std::string& script) {
    engine::CharBuffer text;
    EXPECT_TRUE(text.Assign(script.data(), script.size()));
    return engine::ScriptMayCatchErrors(language, text);
}

TEST(ScriptCatch, EverySpellingOfACatchCountsAndNothingElse) {
    const struct {
        const char* language;
        std::string script;
        bool mayCatch;
    } cases[] = {
        // VBScript: its own error handling, a terminator, code built at run time
        {"VBScript", "Response.Write \"a\" : Response.End", false},
        {"VBScript", "", false},
        {"VBScript", "On Error Resume Next : Response.End", true},
        {"VBScript", "ON ERROR RESUME NEXT\r\nResponse.End", true},
        {"VBScript", "Class C : Sub Class_Terminate : End Sub : End Class", true},
        {"VBScript", "Execute \"Response.End\"", true},
        {"VBScript", "Execute(\"On Err\" & \"or Res\" & \"ume Next\")", true},
        {"VBScript", "executeglobal code", true},
        {"VBScript", "ExecuteGlobal(\"x = 1\")", true},
        {"VBScript", "x = Eval(\"1 + 1\")", true},
        {"VBScript", "x = EVAL(s)", true},
        // a member of that name runs no code of the page's own
        {"VBScript", "Server.Execute \"inner.asp\"", false},
        {"VBScript", "Server. Execute \"inner.asp\"", false},
        {"VBScript", "x = o.Eval(1) : o.ExecuteGlobal", false},
        // but a member named Resume is still the word
        {"VBScript", "x = o.Resume", true},
        // a longer name is another word
        {"VBScript", "Resumed = 1 : ExecuteIt : myEval = 2 : Class_Terminated = 3", false},
        // in a string or a comment it counts all the same
        {"VBScript", "Response.Write \"Eval\"", true},
        {"VBScript", "x = 1 ' Execute what is left", true},
        {"VBScript", "Response.Write \"On Error Resume Next\"", true},
        // brackets and JScript's words mean nothing here
        {"VBScript", "x = d[name] : try = 1 : f = Function", false},
        {"VBS", "On Error Resume Next", true},
        {"vbscript", "Execute s", true},
        // JScript: try, code built at run time, a member named by a value
        {"JScript", "Response.Write('a'); Response.End();", false},
        {"JScript", "", false},
        {"JScript", "try { Response.End(); } catch (e) {}", true},
        {"JScript", "try{Response.End()}finally{}", true},
        {"JScript", "eval(code);", true},
        {"JScript", "var f = new Function('x');", true},
        {"JScript", "var F = f.constructor;", true},
        {"JScript", "var v = x[name];", true},
        {"JScript", "var v = x [ name ];", true},
        {"JScript", "var v = f()['con' + 'structor'];", true},
        {"JScript", "var v = a[0][k];", true},
        {"JScript", "var $ = {}; $[k] = 1;", true},
        {"JScript", "var _a = {}; _a[k] = 1;", true},
        // an array literal names no member
        {"JScript", "var a = [1, 2]; f([3]); var b = c ? [4] : [5];", false},
        // the words are case-sensitive, and a longer name is another word
        {"JScript", "var Try = 1, TRY = 2, EVAL = 3, function_ = 4, Constructor = 5;", false},
        {"JScript", "var country = \"retry\"; var evaluate = 1; var Functions = 2;", false},
        {"JScript", "// try\r\nResponse.End();", true},
        {"JScript", "/* eval */ Response.End();", true},
        {"JScript", "Response.Write(\"constructor\");", true},
        // VBScript's words mean nothing here
        {"JScript", "var Execute = 1, ExecuteGlobal = 2, Resume = 3, Class_Terminate = 4;", false},
        {"JavaScript", "try {} catch (e) {}", true},
        {"jscript", "x[k]", true},
        // text after a NUL byte of the script's own still counts
        {"JScript", std::string("var a = '") + '\0' + "'; try {} catch (e) {}", true},
        {"VBScript", std::string("x = \"") + '\0' + "\" : On Error Resume Next", true},
        // any other language is taken to catch
        {"PerlScript", "", true},
        {"Python", "print(1)", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mayCatch, MayCatch(c.language, c.script)) << c.language << ": " << c.script;
}

}  // namespace
