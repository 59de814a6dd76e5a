// Whether a page's script could catch the failure of a call, read from its text.
#include "ScriptCatch.h"

#include <ctype.h>
#include <string.h>

#include <string>

namespace engine {

namespace {

bool IsNamePart(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The last character before `at` that is not blank, or NUL at the text's start.
char PreviousNonBlank(const char* text, size_t at) {
    while (at > 0 && isspace(static_cast<unsigned char>(text[at - 1]))) --at;
    return at > 0 ? text[at - 1] : '\0';
}

}  // namespace

// Whether a script could catch the failure of a call and run on, counting in everything it
// could build at run time, where its text cannot show a catch. VBScript: `On Error Resume
// Next`, a class's terminator (its engine may swallow a failure inside it), or code built at
// run time (Execute, ExecuteGlobal, Eval; not a member of that name, such as Server.Execute).
// JScript: `try`, code built at run time (eval, Function, a function's constructor), or a
// member named by a value (`x[name]`), which can reach any of those without spelling it. A word
// in a string or a comment counts too: it only costs the page the leave. A script of any other
// language is taken to catch.
bool ScriptMayCatchErrors(const char* language, const CharBuffer& script) {
    static const char* const kVBScriptWords[] = {"resume", "class_terminate", "execute", "executeglobal", "eval"};
    static const char* const kJScriptWords[] = {"try", "eval", "Function", "constructor"};
    const bool vbscript = _stricmp(language, "VBScript") == 0 || _stricmp(language, "VBS") == 0;
    const bool jscript = _stricmp(language, "JScript") == 0 || _stricmp(language, "JavaScript") == 0;
    if (!vbscript && !jscript) return true;
    const char* text = script.data();
    const size_t length = script.length();
    for (size_t i = 0; i < length;) {
        if (jscript && text[i] == '[') {
            const char before = PreviousNonBlank(text, i);
            if (IsNamePart(before) || before == ')' || before == ']') return true;
        }
        if (!IsNamePart(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && IsNamePart(text[end])) ++end;
        const std::string name(text + i, end - i);
        if (vbscript) {
            for (const char* word : kVBScriptWords) {
                if (_stricmp(name.c_str(), word) != 0) continue;
                // Only the words that build code could be members of an object.
                const bool buildsCode = strcmp(word, "resume") != 0 && strcmp(word, "class_terminate") != 0;
                if (!buildsCode || PreviousNonBlank(text, i) != '.') return true;
            }
        } else {
            for (const char* word : kJScriptWords)
                if (name == word) return true;
        }
        i = end;
    }
    return false;
}

}  // namespace engine
