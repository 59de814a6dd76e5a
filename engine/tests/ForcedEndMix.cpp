/*
 * Builds the forced-end test site and drives its requests. The constructor writes pages that join
 * looping VBScript or JScript bodies with Spin classes whose terminators loop, ended by
 * Response.End, Server.Transfer, a one-second time-out or the client's abort. Run keeps up to
 * inFlight fetches going in slots, checking each finished one against its Kind through Check,
 * starting the next request in its place, and aborting or giving up on requests past their time;
 * request indices cycle through the kinds. RunOrdinary fetches a plain page to check that answers
 * stay right.
 */
#include "ForcedEndMix.h"

#include <memory>
#include <vector>

#include "TestSupport.h"
#include "UrlmonClient.h"

namespace enginetest {

namespace {

// A loop of VBScript that allocates in every way a page does, for ever.
const char kVBScriptLoop[] =
    "Do\r\n"
    "n = n + 1 : s = s & \"xy\" & n\r\n"
    "If Len(s) > 2000 Then s = \"\"\r\n"
    "a = Array(n, s, \"z\" & n) : b = Split(s, \"y\")\r\n"
    "If n Mod 100 = 1 Then Set d = CreateObject(\"Scripting.Dictionary\")\r\n"
    "d.Add \"k\" & n, a\r\n"
    "Set o = New Item : o.V = s\r\n"
    "Loop\r\n";
// Makes the same kinds of allocation as the VBScript loop; d is first made when n is 0, before its
// first Add, as the VBScript Mod 100 = 1 test makes it when n first becomes 1.
const char kJScriptLoop[] =
    "var s = '';\r\n"
    "for (var n = 0;; ++n) {\r\n"
    "s += 'xy' + n; if (s.length > 2000) s = '';\r\n"
    "var a = new Array(16); a[n % 16] = s;\r\n"
    "if (n % 100 == 0) var d = new ActiveXObject('Scripting.Dictionary');\r\n"
    "d.Add('k' + n, s);\r\n"
    "var o = { v: s, w: [n, s] };\r\n"
    "}\r\n";

// Declares Item for the loops' New Item, and Spin, whose Class_Terminate runs the given body; an
// empty body gives a Spin that ends at once.
std::string VBScriptClasses(const char* terminatorLoop) {
    return std::string("Class Item\r\nPublic V\r\nEnd Class\r\nClass Spin\r\nSub Class_Terminate\r\n") + terminatorLoop +
           "End Sub\r\nEnd Class\r\n";
}

// Fields: name, page, expected answer (null when aborted), whether a time-out report follows,
// abort delay; the Transfer kind answers "a" from its own Write followed by target.asp's "target".
const ForcedEndMix::Kind kKinds[] = {
    {"vb_end_terminator", "vb_end_terminator.asp", "a", false, 0},
    {"vb_transfer_terminator", "vb_transfer_terminator.asp", "atarget", false, 0},
    {"vb_own_loop_aborted", "vb_own_loop.asp", nullptr, false, 150},
    {"js_own_loop_aborted", "js_own_loop.asp", nullptr, false, 150},
    {"vb_timeout_terminator", "vb_timeout_terminator.asp", "a", true, 0},
    {"vb_end_terminator_writing", "vb_end_terminator_writing.asp", "a", false, 0},
    {"vb_own_loop_timed_out", "vb_own_loop_timeout.asp", "a", true, 0},
    {"js_own_loop_timed_out", "js_own_loop_timeout.asp", "a", true, 0},
};
const int kKindCount = sizeof kKinds / sizeof kKinds[0];

// A timed-out answer must start with its kind's expected head and contain this text somewhere.
const char kTimedOut[] = "Script timed out";

// Records only the first failure, leaving any message already in failure; a binding must end, an
// aborted kind must end with a failing result, and the rest must end with S_OK and the exact
// answer, or for time-outs the expected head plus the report.
bool Check(int i, const ForcedEndMix::Kind& kind, const FetchResult& r, std::string* failure) {
    std::string wrong;
    if (!r.stopped) {
        wrong = "no end of its binding";
    } else if (!kind.expected) {
        if (r.stopResult == S_OK) wrong = "not aborted: \"" + r.data.substr(0, 200) + "\"";
    } else if (r.stopResult != S_OK) {
        // The failing HRESULT is shown as an unsigned decimal number.
        wrong = "result " + std::to_string(static_cast<unsigned long>(r.stopResult));
    } else if (kind.timesOut ? r.data.compare(0, strlen(kind.expected), kind.expected) != 0 ||
                                   r.data.find(kTimedOut) == std::string::npos
                             : r.data != kind.expected) {
        wrong = "answer \"" + r.data.substr(0, 200) + "\"";
    }
    if (wrong.empty()) return true;
    if (failure && failure->empty()) *failure = "request " + std::to_string(i) + " (" + kind.name + "): " + wrong;
    return false;
}

}  // namespace

ForcedEndMix::ForcedEndMix(const std::string& siteFolder) {
    // The Spin pages create t, so its terminator loop runs when the page's engine closes after
    // End, Transfer or the time-out.
    const std::string spin = VBScriptClasses(kVBScriptLoop);
    const std::string js = "<%@ LANGUAGE=\"JScript\" %>";
    WriteFileBytes(siteFolder + "target.asp", "target");
    WriteFileBytes(siteFolder + "vb_end_terminator.asp",
                   "<% " + spin + "Set t = New Spin : Response.Write \"a\" : Response.End %>");
    WriteFileBytes(siteFolder + "vb_transfer_terminator.asp",
                   "<% " + spin + "Set t = New Spin : Response.Write \"a\" : Server.Transfer \"target.asp\" %>");
    // The page's own loop only reads Server.ScriptTimeout, so the one-second time-out is what ends
    // it.
    WriteFileBytes(siteFolder + "vb_timeout_terminator.asp",
                   "<% " + spin + "Server.ScriptTimeout = 1 : Set t = New Spin : Response.Write \"a\"\r\n"
                                  "Do : x = Server.ScriptTimeout : Loop %>");
    // On Error Resume Next lets the terminator keep looping and writing even when Response.Write
    // fails.
    WriteFileBytes(siteFolder + "vb_end_terminator_writing.asp",
                   "<% " + VBScriptClasses("On Error Resume Next\r\nDo : s = s & \"x\" : Response.Write s : Loop\r\n") +
                       "Set t = New Spin : Response.Write \"a\" : Response.End %>");
    // A 60-second time-out keeps the time-out away, so only the client's abort after 150 ms ends
    // the loop.
    WriteFileBytes(siteFolder + "vb_own_loop.asp",
                   "<% " + VBScriptClasses("") + "Server.ScriptTimeout = 60 : Response.Write \"a\"\r\n" + kVBScriptLoop + "%>");
    WriteFileBytes(siteFolder + "vb_own_loop_timeout.asp",
                   "<% " + VBScriptClasses("") + "Server.ScriptTimeout = 1 : Response.Write \"a\"\r\n" +
                       kVBScriptLoop + "%>");
    WriteFileBytes(siteFolder + "js_own_loop.asp", js + "<% Server.ScriptTimeout = 60; Response.Write('a');\r\n" + kJScriptLoop + "%>");
    WriteFileBytes(siteFolder + "js_own_loop_timeout.asp",
                   js + "<% Server.ScriptTimeout = 1; Response.Write('a');\r\n" + kJScriptLoop + "%>");
    // Answers "n=<n>:100": n passes through the session, and 100 is the length of the dictionary's
    // string.
    WriteFileBytes(siteFolder + "ordinary.asp",
                   "<% Set d = CreateObject(\"Scripting.Dictionary\") : d.Add \"k\", String(100, \"z\")\r\n"
                   "Session(\"n\") = Request.QueryString(\"n\") %>n=<%= Session(\"n\") %>:<%= Len(d(\"k\")) %>");
}

int ForcedEndMix::Kinds() { return kKindCount; }

// Indices past the table wrap around: 10 with 8 kinds gives kind 2.
const ForcedEndMix::Kind& ForcedEndMix::KindOf(int i) { return kKinds[i % kKindCount]; }

int ForcedEndMix::Run(int first, int count, int inFlight, std::string* failure, volatile LONG* finished) {
    struct Slot {
        int i = -1;
        DWORD started = 0;
        std::unique_ptr<PendingFetch> fetch;
    };
    // One request per slot; a slot with no fetch is free.
    std::vector<Slot> slots(static_cast<size_t>(inFlight));
    int next = first, wrong = 0;
    const int end = first + count;
    // Each pass collects finished fetches, refills free slots and applies time limits; it returns
    // once no slot holds a fetch and every request has started.
    for (;;) {
        bool busy = false;
        for (Slot& slot : slots) {
            if (slot.fetch && slot.fetch->done()) {
                if (!Check(slot.i, KindOf(slot.i), slot.fetch->result(), failure)) ++wrong;
                slot.fetch.reset();
                // Counted atomically because another thread may read finished while this one runs.
                if (finished) ::InterlockedIncrement(finished);
            }
            // A slot freed above takes the next request in the same pass, so up to inFlight run
            // together.
            if (!slot.fetch && next < end) {
                slot.i = next++;
                slot.started = ::GetTickCount();
                slot.fetch.reset(new PendingFetch(std::string("http://home/") + KindOf(slot.i).page, FetchOptions()));
            }
            if (!slot.fetch) continue;
            busy = true;
            // A request that never ends is counted wrong and let go, rather than waited for.
            if (::GetTickCount() - slot.started > 120000) {
                if (failure && failure->empty())
                    *failure = "request " + std::to_string(slot.i) + " (" + KindOf(slot.i).name + "): no end in 120 s";
                ++wrong;
                slot.fetch.release();
                continue;
            }
            const DWORD abortAfter = KindOf(slot.i).abortAfterMs;
            // Abort is called on every pass once the delay has passed, until the fetch reports
            // done.
            if (abortAfter && ::GetTickCount() - slot.started >= abortAfter) slot.fetch->Abort();
        }
        if (!busy) return wrong;
        // The predicate never holds, so each pass pumps this thread's messages up to the limit of
        // 5 before looking at the slots again.
        PumpUntil([] { return false; }, 5);
    }
}

// Needs the binding ended with S_OK and the exact text; i = 7 expects "n=7:100".
bool ForcedEndMix::RunOrdinary(int i, std::string* failure) {
    const std::string url = "http://home/ordinary.asp?n=" + std::to_string(i);
    const FetchResult r = Fetch(url);
    const std::string expected = "n=" + std::to_string(i) + ":100";
    if (r.stopped && r.stopResult == S_OK && r.data == expected) return true;
    // Unlike Check, this overwrites any failure already recorded.
    if (failure) *failure = url + " gave \"" + r.data.substr(0, 200) + "\"";
    return false;
}

}  // namespace enginetest
