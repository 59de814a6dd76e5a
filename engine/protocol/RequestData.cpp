/*
 * Fills one request's record from urlmon's binding: it maps the url into the site, reads the
 * binding's flags and record, copies a POST body into a byte SAFEARRAY, builds the page cache's
 * key and asks the sink for the client's Accept-Language. Strings urlmon hands out are freed
 * through TaskMemStrings when each call returns. ReadBindInfo must run before ReadPostBody,
 * because the body comes from the record it fills. ReadPostBody must run before BuildCacheKey,
 * which hashes the body when there is no POST cookie. ReleaseBindInfo gives the record back at
 * most once, either when called or from the destructor.
 */
#include "RequestData.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>

#include "AnsiText.h"
#include "DebugLog.h"
#include "UrlMap.h"

namespace engine {

namespace {

// Strings urlmon hands out are the receiver's to free.
class TaskMemStrings {
public:
    // Frees only the first `count` entries: the number the binding reported, which callers clamp
    // to the array's size.
    ~TaskMemStrings() {
        for (ULONG i = 0; i < count; ++i) ::CoTaskMemFree(items[i]);
    }
    LPOLESTR items[2] = {};
    ULONG count = 0;
};

}  // namespace

bool GetBindString(IInternetBindInfo* info, ULONG type, std::wstring& out) {
    TaskMemStrings s;
    // Asks for a single string. It fails when there is no binding, when the call fails, or when
    // the count or the first string is empty.
    if (!info || FAILED(info->GetBindString(type, s.items, 1, &s.count)) || s.count < 1 || !s.items[0]) return false;
    if (s.count > 1) s.count = 1;  // a misbehaving binding must not make us free garbage
    out = s.items[0];
    return true;
}

// The record is zeroed so BindVerb reads 0 until ReadBindInfo has run.
CRequestData::CRequestData(UINT_PTR logId) : logId_(logId) { memset(&bindRecord_, 0, sizeof bindRecord_); }

CRequestData::~CRequestData() { ReleaseBindInfo(); }

void CRequestData::SetUrl(LPCWSTR url) { url_ = ToAnsi(url); }

HRESULT CRequestData::MapUrl() { return MapUrlToPath(url_.c_str(), &urlPath_, &filePath_, &query_); }

void CRequestData::RecordFileTitle() {
    char name[_MAX_FNAME] = {};
    // Keeps only the name part, e.g. "C:\site\shop\cart.asp" gives "cart".
    _splitpath(filePath_.c_str(), nullptr, nullptr, name, nullptr);
    fileTitle_ = name;
}

HRESULT CRequestData::ReadBindInfo(IInternetBindInfo* info) {
    memset(&bindRecord_, 0, sizeof bindRecord_);
    // GetBindInfo needs cbSize set first; zeroing drops whatever an earlier read left.
    bindRecord_.cbSize = sizeof bindRecord_;
    const HRESULT result = info->GetBindInfo(&bindFlags_, &bindRecord_);
    // Only a record the binding filled is handed to ::ReleaseBindInfo later.
    bindRecordFilled_ = SUCCEEDED(result);
    return result;
}

void CRequestData::LogBindStrings(IInternetBindInfo* info) const {
    if (!DebugLogEnabled()) return;
    // Tries every string type from 0 through 17 and logs up to two strings of each.
    for (ULONG type = 0; type <= 17; ++type) {
        TaskMemStrings s;
        if (FAILED(info->GetBindString(type, s.items, 2, &s.count))) continue;
        if (s.count > 2) s.count = 2;
        for (ULONG i = 0; i < s.count; ++i)
            if (s.items[i])
                MyFile("0x%X: String%d: %s\r\n", logId_, static_cast<int>(type), ToAnsi(s.items[i]).c_str());
    }
}

void CRequestData::ReadPostBody(IInternetBindInfo* info) {
    if (!bindRecordFilled_) return;
    const DWORD declared = bindRecord_.cbstgmedData;
    if (declared == 0 || bindRecord_.dwBindVerb != BINDVERB_POST) return;
    const STGMEDIUM& medium = bindRecord_.stgmedData;
    // Only memory-block and stream media are read; any other medium leaves the request without a
    // body.
    if (medium.tymed != TYMED_HGLOBAL && medium.tymed != TYMED_ISTREAM) return;

    std::wstring mime;
    // When the binding names no content type, the body is taken as form-encoded.
    if (!GetBindString(info, BINDSTRING_POST_DATA_MIME, mime)) mime = L"application/x-www-form-urlencoded";

    // The array is sized to the declared length and shrunk below if fewer bytes arrive.
    SAFEARRAY* body = ::SafeArrayCreateVector(VT_UI1, 0, declared);
    if (!body) return;
    BYTE* bytes = nullptr;
    if (FAILED(::SafeArrayAccessData(body, reinterpret_cast<void**>(&bytes)))) {
        ::SafeArrayDestroy(body);
        return;
    }
    DWORD got = 0;
    if (medium.tymed == TYMED_HGLOBAL) {
        // Never read past the memory block, whatever size the binding declares.
        const SIZE_T available = medium.hGlobal ? ::GlobalSize(medium.hGlobal) : 0;
        const void* data = available ? ::GlobalLock(medium.hGlobal) : nullptr;
        if (data) {
            // Example: with 100 bytes declared and a 64-byte block, 64 bytes are copied.
            got = static_cast<DWORD>(std::min<SIZE_T>(declared, available));
            memcpy(bytes, data, got);
            ::GlobalUnlock(medium.hGlobal);
        }
    } else if (medium.pstm) {
        // A stream may hand out its bytes in pieces.
        while (got < declared) {
            ULONG n = 0;
            // Stops on a failed read or a read of zero bytes, so a short stream cannot loop
            // forever.
            if (FAILED(medium.pstm->Read(bytes + got, declared - got, &n)) || n == 0) break;
            got += n;
        }
    }
    ::SafeArrayUnaccessData(body);
    if (got < declared) {
        // Example: with 100 declared and 40 read, the array is cut to 40 elements, so PostSize and
        // the array agree.
        SAFEARRAYBOUND bound = {got, 0};
        ::SafeArrayRedim(body, &bound);
    }
    postData_.put();
    // The array flag alone marks the body for the Request object.
    postData_.vt = VT_ARRAY;
    postData_.parray = body;
    // The byte count actually read, not the declared one.
    postSize_ = got;
    *postContentType_.put() = ::SysAllocString(mime.c_str());
}

void CRequestData::BuildCacheKey(IInternetBindInfo* info) {
    // Two POSTs to one url differ by their POST cookie; a client that gives none (wine's
    // urlmon) has the body itself tell them apart, by its length and a 64-bit hash of it.
    cacheKey_ = url_;
    std::wstring cookie;
    // A POST cookie, when present, decides the key and the body is not hashed.
    if (GetBindString(info, BINDSTRING_POST_COOKIE, cookie)) {
        cacheKey_ += "#" + ToAnsi(cookie.c_str());
    } else if (postData_.vt == VT_ARRAY && postData_.parray) {
        unsigned long long hash = 14695981039346656037ull;  // FNV-1a
        const BYTE* bytes = static_cast<const BYTE*>(postData_.parray->pvData);
        for (DWORD i = 0; i < postSize_; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        char tail[48];
        _snprintf(tail, sizeof tail, "#post:%lu:%08lx%08lx", static_cast<unsigned long>(postSize_),
                  static_cast<unsigned long>(hash >> 32), static_cast<unsigned long>(hash & 0xFFFFFFFFu));
        // _snprintf leaves the buffer unterminated when it truncates. The longest tail is 33
        // characters, so 48 fits it.
        tail[sizeof tail - 1] = '\0';
        cacheKey_ += tail;
    }
}

void CRequestData::ReadAcceptLanguage(IInternetProtocolSink* sink) {
    ComPtr<IServiceProvider> services;
    // Without the service or IHttpNegotiate, acceptLanguage_ is left as it was.
    if (FAILED(sink->QueryInterface(IID_IServiceProvider, services.put_void())) || !services) return;
    ComPtr<IHttpNegotiate> negotiate;
    if (FAILED(services->QueryService(IID_IHttpNegotiate, IID_IHttpNegotiate, negotiate.put_void())) || !negotiate)
        return;
    ScopedTaskMemString additional;
    const std::wstring wideUrl = ToWide(url_.c_str());
    // Passing empty headers makes the client return the extra headers it would add.
    if (FAILED(negotiate->BeginningTransaction(wideUrl.c_str(), L"", 0, additional.put())) || !additional.get())
        return;
    const std::string headers = ToAnsi(additional.get());
    const size_t header = headers.find("Accept-Language");
    if (header == std::string::npos) return;
    const size_t colon = headers.find(':', header);
    if (colon == std::string::npos) return;
    // The search is case-sensitive, and the value ends at the first space or line break:
    // "Accept-Language: en-US,fr\r\n" gives "en-US,fr", while "en-US, fr" gives "en-US,".
    const size_t begin = headers.find_first_not_of(" \r\n", colon + 1);
    if (begin == std::string::npos) return;
    const size_t end = headers.find_first_of(" \r\n", begin);
    const std::string value = headers.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    *acceptLanguage_.put() = AnsiToBstr(value.c_str());
}

void CRequestData::AnswerFromCachedFile(const std::string& path) {
    filePath_ = path;
    // From here on, FilePath names the cached file rather than the mapped one.
    fromCache_ = true;
}

// Example: "C:\site\docs" becomes "C:\site\docs\".
void CRequestData::MarkFolder() { filePath_ += '\\'; }

void CRequestData::ReleaseBindInfo() {
    // Clearing the flag first makes a second call, or the destructor, do nothing.
    if (!bindRecordFilled_) return;
    bindRecordFilled_ = false;
    ::ReleaseBindInfo(&bindRecord_);
}

}  // namespace engine
