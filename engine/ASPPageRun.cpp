// The run of an ".asp" page: output file, script site, Request object and script thread.
#include "ASPProtocol.h"
#include "DebugLog.h"

namespace engine {

// Pages are not run yet: the request ends as an invalid url, reported through the sink like
// every other outcome of Start.
HRESULT CASPProtocol::TranslateAndRun() {
    ReportInvalidUrl();
    return INET_E_INVALID_URL;
}

}  // namespace engine
