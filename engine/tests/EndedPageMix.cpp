/*
 * Writes a small site of pages that stop before their script's end, and says for any index which
 * page to fetch and what it must answer. Request i is kind i % Kinds() of the chosen language's
 * table. The constructor must write the site before Run fetches from it.
 */
#include "EndedPageMix.h"

#include <windows.h>

#include "SoakMix.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

namespace enginetest {

namespace {

// expected is the whole answer of an ended page. A null value marks the ordinary page, whose
// answer is built from the request's index.
struct Page {
    const char* name;
    const char* text;
    const char* expected;
};

// Every page of a kind in both languages; the last one of each is an ordinary page.
const Page kVBScriptPages[] = {
    {"vb_redirect_end.asp", "<% Response.Redirect \"target.asp\" : Response.End %>", "target"},
    {"vb_end_write.asp", "a<% Response.End : Response.Write \"b\" %>", "a"},
    {"vb_transfer_write.asp", "<% Server.Transfer \"target.asp\" : Response.Write \"b\" %>", "target"},
    {"vb_resume_redirect_end.asp",
     "<% On Error Resume Next\r\nIf Not Session(\"ok\") Then Response.Redirect \"target.asp\"\r\nResponse.End %>",
     "target"},
    {"vb_resume_end_write.asp", "<% On Error Resume Next : Response.Write \"a\" : Response.End : Response.Write \"b\" %>",
     "a"},
    {"vb_resume_transfer_write.asp",
     "<% On Error Resume Next : Server.Transfer \"target.asp\" : Response.Write Request.QueryString(\"n\") %>",
     "target"},
    {"vb_n.asp", "n=<%= Request.QueryString(\"n\") %>", nullptr},
};
const Page kJScriptPages[] = {
    {"js_redirect_end.asp", "<%@ LANGUAGE=\"JScript\" %><% Response.Redirect(\"target.asp\"); Response.End(); %>",
     "target"},
    {"js_end_write.asp", "<%@ LANGUAGE=\"JScript\" %>a<% Response.End(); Response.Write(\"b\"); %>", "a"},
    {"js_transfer_write.asp",
     "<%@ LANGUAGE=\"JScript\" %><% Server.Transfer(\"target.asp\"); Response.Write(\"b\"); %>", "target"},
    {"js_try_redirect_end.asp",
     "<%@ LANGUAGE=\"JScript\" %><% try { Response.Redirect(\"target.asp\"); } catch (e) {}\r\n"
     "try { Response.End(); } catch (e) {} %>",
     "target"},
    {"js_try_end_write.asp",
     "<%@ LANGUAGE=\"JScript\" %><% try { Response.Write(\"a\"); Response.End(); } catch (e) {}\r\n"
     "try { Response.Write(\"b\"); } catch (e) {} %>",
     "a"},
    {"js_try_transfer_write.asp",
     "<%@ LANGUAGE=\"JScript\" %><% var o = { n: 1 }; try { Server.Transfer(\"target.asp\"); } catch (e) {}\r\n"
     "try { Response.Write(o.n); } catch (e) {} %>",
     "target"},
    {"js_n.asp", "<%@ LANGUAGE=\"JScript\" %>n=<%= Request.QueryString(\"n\") %>", nullptr},
};
// Both tables hold seven kinds, and the count is taken from the VBScript table.
const int kKinds = sizeof kVBScriptPages / sizeof kVBScriptPages[0];
// The kinds of each language from this one on are written with the script's own error handling.
const int kFirstCatching = 3;

}  // namespace

EndedPageMix::EndedPageMix(const std::string& siteFolder) {
    // Every redirecting or transferring page expects "target", the text of this page.
    WriteFileBytes(siteFolder + "target.asp", "target");
    for (const Page& p : kVBScriptPages) WriteFileBytes(siteFolder + p.name, p.text);
    for (const Page& p : kJScriptPages) WriteFileBytes(siteFolder + p.name, p.text);
}

int EndedPageMix::Kinds() { return kKinds; }

EndedPageMix::Request EndedPageMix::Nth(Language language, int i) {
    // The index wraps round the table: i = 9 with seven kinds picks kind 2, the
    // transfer-then-write page.
    const Page& page = (language == kVBScript ? kVBScriptPages : kJScriptPages)[i % kKinds];
    Request r;
    r.url = std::string("http://home/") + page.name;
    if (page.expected) {
        r.expected = page.expected;
        r.ended = true;
        // Kinds 3 to 5 use On Error Resume Next or try/catch.
        r.mayCatch = i % kKinds >= kFirstCatching;
    } else {
        // The ordinary page echoes n: i = 13 fetches vb_n.asp?n=13 and expects "n=13", so an
        // answer that belongs to another request shows up.
        r.url += "?n=" + std::to_string(i);
        r.expected = "n=" + std::to_string(i);
    }
    return r;
}

bool EndedPageMix::Run(Language language, int i, std::string* failure) {
    // The fetched answer goes to AnswerIsRight along with the index, and its verdict is returned.
    const Request r = Nth(language, i);
    return AnswerIsRight(i, r.url, r.expected, Fetch(r.url), failure);
}

}  // namespace enginetest
