#include "SoakMix.h"

#include <windows.h>

#include "TestSupport.h"

namespace enginetest {

namespace {
const int kKinds = 6;
}  // namespace

SoakMix::SoakMix(const std::string& siteFolder) {
    staticBytes_.assign(2048, 's');
    WriteFileBytes(siteFolder + "static.htm", staticBytes_);
    WriteFileBytes(siteFolder + "n.asp", "n=<%= Request.QueryString(\"n\") %>");
    WriteFileBytes(siteFolder + "post.asp", "v=<%= Request.Form(\"v\") %>");
    WriteFileBytes(siteFolder + "table.asp", "<table><% For i = 1 To 20 %><tr><td><%= i %></td></tr><% Next %></table>");
    WriteFileBytes(siteFolder + "inc.asp", "[<!-- #include file=\"part.inc\" -->]");
    WriteFileBytes(siteFolder + "part.inc", "<%= 6 * 7 %>");
    table_ = "<table>";
    for (int i = 1; i <= 20; ++i) table_ += "<tr><td>" + std::to_string(i) + "</td></tr>";
    table_ += "</table>";
}

SoakMix::Request SoakMix::Nth(int i, bool fromCache) const {
    Request r;
    // Every other round of the mix reads its gets as a blocking stream, as plain clients
    // do: urlmon then asks the engine for a file every time.
    r.blocking = (i / kKinds) % 2 == 1;
    // Pages fetched again come from the cache; some pages are new every time (posts, new
    // queries) and each of those leaves an entry behind, which the cache's limits bound.
    if (fromCache) r.options.bindFlags = BINDF_FWD_BACK;
    switch (i % kKinds) {
    case 0:
    case 3: {
        const int n = i % 2 ? i : i % 40;
        r.url = "http://home/n.asp?n=" + std::to_string(n);
        r.expected = "n=" + std::to_string(n);
        break;
    }
    case 1:
        r.url = "http://home/static.htm";
        r.expected = staticBytes_;
        break;
    case 2:
        r.url = "http://home/post.asp";
        r.options.verb = BINDVERB_POST;
        r.options.postBody = "v=" + std::to_string(i);
        r.blocking = false;
        r.expected = "v=" + std::to_string(i);
        break;
    case 4:
        r.url = "http://home/table.asp";
        r.expected = table_;
        break;
    default:
        r.url = "http://home/inc.asp";
        r.expected = "[42]";
        break;
    }
    return r;
}

bool SoakMix::Run(int i, bool fromCache, std::string* failure) const {
    const Request r = Nth(i, fromCache);
    return AnswerIsRight(i, r.url, r.expected, r.blocking ? ReadBlockingStream(r.url) : Fetch(r.url, r.options),
                         failure);
}

bool AnswerIsRight(int i, const std::string& url, const std::string& expected, const FetchResult& got,
                   std::string* failure) {
    if (got.stopped && got.stopResult == S_OK && got.data == expected) return true;
    if (failure) {
        char text[64];
        _snprintf(text, sizeof text, " (stopped %d, result 0x%08lX)", got.stopped ? 1 : 0,
                  static_cast<unsigned long>(got.stopResult));
        *failure = "request " + std::to_string(i) + " " + url + text + ": \"" + got.data.substr(0, 60) + "\"";
    }
    return false;
}

ProcessFigures SampleProcess() {
    ProcessFigures f;
    f.handles = HandleCount();
    f.threads = ThreadCount();
    // Committed private memory, region by region (the platform's process counters are not
    // all filled in everywhere).
    MEMORY_BASIC_INFORMATION region;
    for (const char* at = nullptr; ::VirtualQuery(at, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) f.privateKb += region.RegionSize / 1024;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return f;
}

}  // namespace enginetest
