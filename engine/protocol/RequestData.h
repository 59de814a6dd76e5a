// What one request of a local url is: the url and what it names in the site, the binding's
// flags and record, the posted body, the client's languages, and the key the page cache knows
// the answer by. The protocol object owns it and fills it in Start, on urlmon's thread, in the
// order the methods are declared here; the page run and the download read it afterwards.
#pragma once

#include <windows.h>
#include <urlmon.h>
#include <string>

#include "ScopedWin.h"

namespace engine {

// One string of the binding (`type` a BINDSTRING_ value); false when the binding has none.
bool GetBindString(IInternetBindInfo* info, ULONG type, std::wstring& out);

class CRequestData {
public:
    // `logId`: the owner's identity in log lines.
    explicit CRequestData(UINT_PTR logId);
    // Gives back the binding's record when ReleaseBindInfo has not.
    ~CRequestData();
    CRequestData(const CRequestData&) = delete;
    CRequestData& operator=(const CRequestData&) = delete;

    // The url as urlmon gives it.
    void SetUrl(LPCWSTR url);
    // The url's path in the site, the file it names and its query: MapUrlToPath's result
    // (INET_E_INVALID_URL for a url that would leave the site).
    HRESULT MapUrl();
    // The file's name without folder and extension (the page's output is named after it).
    void RecordFileTitle();
    // The binding's flags and record: GetBindInfo's result.
    HRESULT ReadBindInfo(IInternetBindInfo* info);
    // Every string the binding has, into the debug log (nothing while logging is off).
    void LogBindStrings(IInternetBindInfo* info) const;
    // A POST's body from the binding's record, with its content type; nothing for another
    // verb, an empty body or a record that was not filled.
    void ReadPostBody(IInternetBindInfo* info);
    // The url, told apart from other POSTs to it by the binding's POST cookie or, without
    // one, by the body's length and hash. Needs the body read first.
    void BuildCacheKey(IInternetBindInfo* info);
    // The client's Accept-Language header, asked of the sink's IHttpNegotiate service.
    void ReadAcceptLanguage(IInternetProtocolSink* sink);

    // The request is answered from the page cache's file `path`.
    void AnswerFromCachedFile(const std::string& path);
    // The file path names a folder: it gets its trailing separator.
    void MarkFolder();
    // Gives the binding's record back now (once; later calls do nothing).
    void ReleaseBindInfo();

    const std::string& Url() const { return url_; }
    const std::string& FilePath() const { return filePath_; }
    const std::string& UrlPath() const { return urlPath_; }
    const std::string& Query() const { return query_; }
    const std::string& FileTitle() const { return fileTitle_; }
    const std::string& CacheKey() const { return cacheKey_; }
    DWORD BindFlags() const { return bindFlags_; }
    DWORD BindVerb() const { return bindRecord_.dwBindVerb; }
    bool FromCache() const { return fromCache_; }
    BSTR AcceptLanguage() const { return acceptLanguage_.get(); }
    const VARIANT& PostData() const { return postData_; }
    BSTR PostContentType() const { return postContentType_.get(); }
    DWORD PostSize() const { return postSize_; }

private:
    UINT_PTR logId_;
    std::string url_;
    std::string urlPath_;
    std::string filePath_;
    std::string query_;
    std::string fileTitle_;
    std::string cacheKey_;
    BINDINFO bindRecord_;
    bool bindRecordFilled_ = false;
    DWORD bindFlags_ = 0;
    bool fromCache_ = false;
    ScopedBstr acceptLanguage_;
    ScopedVariant postData_;
    ScopedBstr postContentType_;
    DWORD postSize_ = 0;
};

}  // namespace engine
