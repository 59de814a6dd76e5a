// Pages that end early, for the long-run test and benchmark of ended pages: the everyday ways a
// page stops before its script's end (Redirect then End, End then Write, Transfer then Write),
// with and without the script's own error handling, mixed with ordinary pages, in VBScript or
// in JScript.
#pragma once

#include <string>

namespace enginetest {

class EndedPageMix {
public:
    // Writes the site into `siteFolder` (ending in a backslash).
    explicit EndedPageMix(const std::string& siteFolder);

    enum Language { kVBScript, kJScript };
    struct Request {
        std::string url;
        std::string expected;
        bool ended = false;     // the page is ended before its script's end
        bool mayCatch = false;  // its script could catch the failure of a call after its end
    };
    // How many kinds of page the sequence goes through: request `i` is of kind i % Kinds().
    static int Kinds();
    // Request `i` of the endless sequence in `language`.
    static Request Nth(Language language, int i);
    // Makes request `i`; false, with the reason in `failure`, when the answer was wrong.
    static bool Run(Language language, int i, std::string* failure);
};

}  // namespace enginetest
