// A day of a kiosk in miniature, for the soak test and the soak benchmark: a small site of
// pages, a static file and an include page, and the endless sequence of requests a client
// makes of it, each with the answer it must get.
#pragma once

#include <string>

#include "UrlmonClient.h"

namespace enginetest {

class SoakMix {
public:
    // Writes the site into `siteFolder` (ending in a backslash).
    explicit SoakMix(const std::string& siteFolder);

    struct Request {
        std::string url;
        FetchOptions options;
        std::string expected;
        bool blocking = false;  // read through URLOpenBlockingStream (options unused)
    };
    // Request `i` of the sequence. With `fromCache` some requests may be answered from the
    // page cache (back and forward), as a browser's are.
    Request Nth(int i, bool fromCache) const;
    // Makes request `i`; false, with the reason in `failure`, when the answer was wrong.
    bool Run(int i, bool fromCache, std::string* failure) const;

private:
    std::string staticBytes_;
    std::string table_;
};

// Whether `got` is the whole right answer `expected` to request `i`, of `url`; when not, with
// the reason in `failure` (may be null).
bool AnswerIsRight(int i, const std::string& url, const std::string& expected, const FetchResult& got,
                   std::string* failure);

// What the process holds, sampled between requests.
struct ProcessFigures {
    unsigned long handles = 0;
    int threads = 0;
    unsigned long privateKb = 0;  // committed private memory
};
ProcessFigures SampleProcess();

}  // namespace enginetest
