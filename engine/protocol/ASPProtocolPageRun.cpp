// The run of an ".asp" page, prepared on urlmon's thread: a fresh output file, the page's
// script site, the translation, the Request object with the query, the posted data and the
// server variables, and the start of the script thread.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ASPProtocol.h"
#include "AnsiText.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "PageCache.h"
#include "Request.h"
#include "ScriptSite.h"
#include "ServerModule.h"
#include "HResult.h"

namespace engine {

namespace {

// The domain of a url as the platform's url parser sees it ("home" for http://home/...).
std::string DomainOf(const std::string& url) {
    wchar_t domain[1024] = {};
    DWORD length = 0;
    if (FAILED(::CoInternetParseUrl(ToWide(url.c_str()).c_str(), PARSE_DOMAIN, 0, domain, 1024, &length, 0)))
        return std::string();
    return ToAnsi(domain);
}

class ServerVariables {
public:
    explicit ServerVariables(IQuillmarshRequest* request) : request_(request) {}
    void Add(const wchar_t* name, const std::string& value) { Add(name, value.c_str()); }
    // A null value gives the variable a null text.
    void Add(const wchar_t* name, const char* value) {
        ScopedBstr n(name);
        ScopedBstr v;
        if (value) *v.put() = AnsiToBstr(value);
        request_->_AddServerVariable(n.get(), v.get());
    }
    void AddWide(const wchar_t* name, BSTR value) {
        ScopedBstr n(name);
        request_->_AddServerVariable(n.get(), value);
    }

private:
    IQuillmarshRequest* request_;
};

std::string Decimal(long long value) { return std::to_string(value); }

}  // namespace

HRESULT CASPProtocol::TranslateAndRun() {
    const CRequestData& data = requestData_;  // what the request asks for
    // 1. A fresh output file in the working folder, named after the page; the exclusive
    //    creation settles races between requests for the same page.
    //    A name once given is never given again, even after its file is gone.
    for (;;) {
        const std::string name = Module().ClaimOutputName(data.FileTitle(), ".asp");
        if (name.empty()) {
            // A cut name would be the same for every counter: the search would never end.
            MyFile("0x%X: Script output file name too long. Reporting result INET_E_INVALID_URL.\r\n", Id());
            ReportInvalidUrl();
            return INET_E_INVALID_URL;
        }
        HANDLE created = ::CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
        } else {
            ::CloseHandle(created);
            Module().AddTempFile(name.c_str());
        }
        strcpy(outputFile_, name.c_str());
        outputFate_ = OutputFate::kUndecided;
        break;
    }
    MyFile("0x%X: Script output file: %s\r\n", Id(), outputFile_);

    // 2. A client that needs a file learns its name with the data (the site's output, or the
    //    translator's report below): a page that redirects names none.
    const bool needFile = (data.BindFlags() & BINDF_NEEDFILE) != 0;

    // A request that fails here has no page to keep: its output is deleted at the release
    // instead of becoming a cache entry.
    auto unexpected = [this]() {
        if (scriptSite_) scriptSite_->put_ScriptResult(static_cast<ULONG>(E_FAIL));
        MyFile("0x%X: Unexpected error in ThreadProc.\r\n", Id());
        ReportInvalidUrl("Reporting result INET_INVALID_URL.", "Result reported.");
        return S_OK;
    };

    // 3. The page's script site: the engine's own class.
    if (FAILED(CQuillmarshScriptSite::Create(nullptr, IID_IQuillmarshScriptSite,
                                             reinterpret_cast<void**>(&scriptSite_)))) {
        scriptSite_ = nullptr;
        return unexpected();
    }

    // 4. The site translates the page.
    scriptSite_->put_ProtocolAdress(static_cast<ULONG>(Id()));
    scriptSite_->put_ProtocolSink(reinterpret_cast<IDispatch*>(sink_));
    ScopedBstr url(ToWide(data.Url().c_str()).c_str());
    scriptSite_->put_RequestUrl(url.get());
    const DWORD translateStart = ::GetTickCount();
    ScopedBstr output(ToWide(outputFile_).c_str());
    const HRESULT parsed = scriptSite_->ParseScript(url.get(), output.get());

    if (FAILED(parsed)) {
        // 5. The translator's report is the page: an ordinary html page, never cached.
        scriptSite_->put_ScriptResult(static_cast<ULONG>(E_FAIL));
        if (parsed == INET_E_INVALID_URL) return INET_E_INVALID_URL;  // the site has reported it
        MyFile("0x%X: Trying to delete cache.\r\n", Id());
        PageCache* cache = Module().Cache();
        MyFile(cache && cache->Remove(data.CacheKey().c_str()) ? "0x%X: Cache deleted.\r\n"
                                                          : "0x%X: Cache cannot be deleted.\r\n",
               Id());
        file_.reset(::CreateFileA(outputFile_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        if (!file_) {
            ReportInvalidUrl("Cannot open script file to process. Reporting result INET_E_INVALID_URL.",
                             "Result reported.");
            return INET_E_INVALID_URL;
        }
        fileSize_ = ::GetFileSize(file_.get(), nullptr);
        scriptSite_->put_FileCompleted(1);
        if (needFile) sink_->ReportProgress(BINDSTATUS_CACHEFILENAMEAVAILABLE, ToWide(outputFile_).c_str());
        // Never kept: the file stays for the client told of it, else goes with the request.
        outputFate_ = needFile ? OutputFate::kForClient : OutputFate::kDropped;
        sink_->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, L"text/html");
        sink_->ReportData(BSCF_DATAFULLYAVAILABLE, 0, fileSize_);
        MyFile("0x%X: Script cannot be parsed. Sending error page and reporting result 0.\r\n", Id());
        // Delivered, with the page's failure as the result's error code (see Continue).
        sink_->ReportResult(S_OK, static_cast<DWORD>(E_FAIL), nullptr);
        MyFile("0x%X: Result reported.\r\n", Id());
        return E_FAIL;
    }

    // 6. Translated.
    MyFile("0x%X: Script translated in %dms.\r\n", Id(), static_cast<int>(::GetTickCount() - translateStart));
    fileSize_ = 0;
    sink_->ReportProgress(BINDSTATUS_SENDINGREQUEST, url.get());

    // 7, 8. The Request object with the query and the posted data.
    CRequest* requestObject = nullptr;
    if (FAILED(CreateComObject(&requestObject))) return unexpected();
    ComPtr<IQuillmarshRequest> request;
    requestObject->QueryInterface(IID_IQuillmarshRequest, request.put_void());
    requestObject->Release();
    if (!request) return unexpected();
    ScopedVariant getItems;
    getItems.vt = VT_BSTR;
    getItems.bstrVal = AnsiToBstr(data.Query().c_str());
    if (FAILED(request->_Init(getItems, data.PostData(), data.PostContentType()))) return unexpected();

    // 9. The server variables, in their order.
    ServerVariables vars(request.get());
    char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {};
    _splitpath(data.FilePath().c_str(), drive, dir, nullptr, nullptr);
    const std::string domain = DomainOf(data.Url());
    vars.Add(L"APPL_MD_PATH", "/LM/W3SVC/1/ROOT");
    vars.Add(L"APPL_PHYSICAL_PATH", std::string(drive) + dir);
    vars.Add(L"CONTENT_LENGTH", Decimal(data.PostSize()));
    vars.AddWide(L"CONTENT_TYPE", data.PostContentType());
    vars.Add(L"HTTPS", "off");
    vars.Add(L"HTTPS_KEYSIZE", "");
    vars.Add(L"HTTPS_SECRETKEYSIZE", "");
    vars.Add(L"HTTPS_SERVER_ISSUER", "");
    vars.Add(L"HTTPS_SERVER_SUBJECT", "");
    vars.Add(L"INSTANCE_ID", "1");
    vars.Add(L"INSTANCE_META_PATH", "/LM/W3SVC/1");
    vars.Add(L"PATH_INFO", data.UrlPath());
    vars.Add(L"PATH_TRANSLATED", data.FilePath());
    vars.Add(L"QUERY_STRING", data.Query());
    vars.Add(L"REMOTE_ADDR", domain);
    vars.Add(L"REMOTE_HOST", domain);
    vars.Add(L"REMOTE_USER", "");
    static const char* const kMethods[] = {"GET", "POST", "PUT", "CUSTOM"};
    if (data.BindVerb() < 4) vars.Add(L"REQUEST_METHOD", kMethods[data.BindVerb()]);
    vars.Add(L"SCRIPT_NAME", data.UrlPath());
    vars.Add(L"SERVER_NAME", domain);
    vars.Add(L"URL", data.UrlPath());
    vars.Add(L"HTTP_ACCEPT_LANGUAGE", ToAnsi(data.AcceptLanguage()));
    char agent[256] = {};
    DWORD agentSize = sizeof agent;
    if (SUCCEEDED(::ObtainUserAgentString(0, agent, &agentSize))) vars.Add(L"HTTP_USER_AGENT", agent);
    std::string encodings;
    std::wstring accepted;
    if (GetBindString(bindInfo_, BINDSTRING_ACCEPT_ENCODINGS, accepted)) {
        const std::string text = ToAnsi(accepted.c_str());
        const size_t colon = text.find(':');
        // Without a ":" the whole string is the value.
        encodings = colon == std::string::npos ? text : text.substr(colon + 1);
    }
    vars.Add(L"HTTP_ACCEPT_ENCODING", encodings);
    vars.Add(L"HTTP_PRODUCT_VERSION", getenv("PRODUCT_VERSION"));
    vars.Add(L"HTTP_BUILD_VERSION", getenv("BUILD_VERSION"));
    vars.Add(L"HTTP_INSTALL_DIR", getenv("INSTALL_DIR"));
    vars.Add(L"HTTP_PRODUCT_NAME", getenv("PRODUCT_NAME"));
    PageCache::Counters counters = {};
    if (PageCache* cache = Module().Cache()) counters = cache->GetCounters();
    vars.Add(L"HTTP_CACHE", counters.enabled ? "1" : "0");
    vars.Add(L"HTTP_CACHE_MAXFILES", Decimal(static_cast<long>(counters.maxFiles)));
    vars.Add(L"HTTP_CACHE_MAXDATA", Decimal(static_cast<long>(counters.maxBytes)));
    vars.Add(L"HTTP_CACHE_FILES", Decimal(static_cast<long>(counters.files)));
    vars.Add(L"HTTP_CACHE_DATA", Decimal(static_cast<long>(counters.data)));
    vars.Add(L"HTTP_CACHE_LOCKEDFILES", Decimal(static_cast<long>(counters.lockedFiles)));
    vars.Add(L"HTTP_CACHE_LOCKEDDATA", Decimal(static_cast<long>(counters.lockedData)));

    // 10. The site takes the Request object and runs the page on its own thread.
    if (needFile) Site()->NameOutputWithData();
    IDispatch* requestDispatch = nullptr;
    request->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&requestDispatch));
    scriptSite_->AddRequestObject(requestDispatch);
    scriptSite_->put_ScriptTimeOut(static_cast<int>(EngineSettings().timeoutSeconds));
    if (FAILED(scriptSite_->ProcessASP())) {
        scriptSite_->put_ScriptResult(static_cast<ULONG>(E_FAIL));
        ReportInvalidUrl(nullptr, nullptr);
        return INET_E_INVALID_URL;
    }
    return S_OK;
}

}  // namespace engine
