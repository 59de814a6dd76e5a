#include "ASPProtocol.h"

#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <new>

#include "AnsiText.h"
#include "CrcRegistry.h"
#include "DebugLog.h"
#include "EngineStrings.h"
#include "EngineThread.h"
#include "HResult.h"
#include "PageCache.h"
#include "ScriptSite.h"
#include "ServerModule.h"
#include "ThreadExitCodes.h"
#include "UrlMap.h"

namespace engine {

namespace {
// Protocol objects alive, in order of creation; requests start and end on several threads.
CriticalSection g_liveLock;
std::vector<CASPProtocol*>* g_live = nullptr;

// Bind flags that let a request be answered from the page cache, and those that forbid it.
const DWORD kCacheAllowed = BINDF_OFFLINEOPERATION | BINDF_DIRECT_READ | BINDF_FWD_BACK;
const DWORD kCacheForbidden = BINDF_GETNEWESTVERSION | BINDF_PRAGMA_NO_CACHE;

// Longest url the redirect to a default page is built from, and room for its canonical form.
const size_t kMaxUrl = 1024;
const DWORD kMaxCanonicalUrl = 2084;

HANDLE OpenForReading(const char* path) {
    return ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                         nullptr);
}

// Kills a thread, but never one that might hold the log semaphore: while logging is on the
// semaphore is taken first, and the thread is left alone when it cannot be had.
bool TerminateThreadSafely(HANDLE thread, DWORD exitCode) {
    const HANDLE semaphore = DebugLogEnabled() ? DebugLogSemaphore() : nullptr;
    ScopedSemaphoreHold hold(semaphore, kLogWaitMs);
    if (semaphore && !hold.held()) return false;
    return ::TerminateThread(thread, exitCode) != FALSE;
}

// The current UTC time plus some minutes, as an automation date.
bool UtcNowPlusMinutes(LONG minutes, DATE* date) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart += static_cast<ULONGLONG>(minutes) * 60ULL * 10000000ULL;
    now.dwLowDateTime = t.LowPart;
    now.dwHighDateTime = t.HighPart;
    SYSTEMTIME st;
    return ::FileTimeToSystemTime(&now, &st) && ::SystemTimeToVariantTime(&st, date);
}

// The protocol's part of the module's unload: the report of its objects still alive.
void UnloadProtocols() { ReportUndestroyedProtocols(); }

}  // namespace

CASPProtocol::CASPProtocol() {
    {
        ScopedLock lock(g_liveLock);
        if (!g_live) {
            g_live = new std::vector<CASPProtocol*>();
            Module().AtUnload(&UnloadProtocols);
        }
        g_live->push_back(this);
    }
    MyFile("0x%X: Protocol created\r\n", Id());
}

CASPProtocol::~CASPProtocol() {
    CloseRequestFile();
    SettlePageOutput();
    CarryOutOutputFate();
    if (scriptSite_) {
        // References the page's own objects still hold must not keep the site alive.
        IQuillmarshScriptSite* site = scriptSite_;
        scriptSite_ = nullptr;
        ReleaseUntilZero(site);
    }
    downloadThread_.reset();
    requestData_.ReleaseBindInfo();
    MyFile("0x%X: Protocol destroyed.\r\n", Id());
    {
        ScopedLock lock(g_liveLock);
        if (g_live) g_live->erase(std::remove(g_live->begin(), g_live->end(), this), g_live->end());
    }
}

HRESULT CASPProtocol::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CASPProtocol>(outer, riid, ppv);
}

HRESULT CASPProtocol::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshProtocolHandler, static_cast<IQuillmarshProtocolHandler*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshProtocolHandler*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)},
                                {&IID_IInternetProtocol, static_cast<IInternetProtocol*>(this)},
                                {&IID_IInternetProtocolRoot, static_cast<IInternetProtocol*>(this)}});
}

void CASPProtocol::CloseRequestFile() {
    file_.reset();
}

LONG LiveProtocolCount() {
    ScopedLock lock(g_liveLock);
    return g_live ? static_cast<LONG>(g_live->size()) : 0;
}

std::string LiveProtocolUrls() {
    ScopedLock lock(g_liveLock);
    std::string urls;
    if (g_live)
        for (CASPProtocol* p : *g_live) {
            char id[16];
            _snprintf(id, sizeof id, "0x%X ", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(p)));
            urls += p->Url() + " " + id;
        }
    return urls;
}

void ReportUndestroyedProtocols() {
    ScopedLock lock(g_liveLock);
    if (!g_live) return;
    const int count = static_cast<int>(g_live->size());
    if (count > 0) {
        char text[1024];
        int used = _snprintf(text, sizeof text, "Undestroyed protocols (%d): ", count);
        if (used < 0) used = 0;
        for (CASPProtocol* p : *g_live) {
            char item[64];
            const int n = _snprintf(item, sizeof item, " 0x%X (ref=%d)", reinterpret_cast<UINT_PTR>(p),
                                    static_cast<int>(p->RefCount()));
            // Entries that no longer fit (with the line end) are left out of the text.
            if (n > 0 && used + n + 3 <= static_cast<int>(sizeof text)) {
                memcpy(text + used, item, n);
                used += n;
            }
            p->CloseRequestFile();
        }
        memcpy(text + used, "\r\n", 3);
        MyFile("%s", text);
        MyFile("Some of protocols has not been destroyed (%d)\r\n", count);
    }
    delete g_live;
    g_live = nullptr;
}

// ---------------------------------------------------------------------------------------
// Start

STDMETHODIMP CASPProtocol::Start(LPCWSTR szUrl, IInternetProtocolSink* pOIProtSink, IInternetBindInfo* pOIBindInfo,
                                 DWORD grfPI, HANDLE_PTR) QM_COM_TRY {
    if (!szUrl || !pOIProtSink || !pOIBindInfo) return E_INVALIDARG;
    startTick_ = ::GetTickCount();
    // Outputs that their readers held at their release go as soon as they are let go.
    Module().RetryHeldFiles();
    requestData_.SetUrl(szUrl);
    MyFile("0x%X: Protocol started, %s, method 0x%X\r\n", Id(), requestData_.Url().c_str(),
           static_cast<unsigned>(grfPI));
    sink_ = pOIProtSink;
    bindInfo_ = pOIBindInfo;
    startFlags_ = grfPI;
    Module().NoteRequestStart(sink_);
    try {
        return StartRequest(szUrl);
    } catch (...) {
        MyFile("0x%X: Exception handled in CASPProtocol::Start\r\n", Id());
        ReportInvalidUrl(nullptr, "Reporting result INET_INVALID_URL.");
        MyFile("0x%X: Exiting from protocol start.\r\n", Id());
        return S_OK;
    }
} QM_COM_CATCH

HRESULT CASPProtocol::StartRequest(LPCWSTR szUrl) {
    // The url's own form decides whether it is ours; any other url goes back to urlmon.
    try {
        const HRESULT mapped = requestData_.MapUrl();
        if (mapped == INET_E_INVALID_URL) {
            // A url the mapping refuses (it would leave the site, or open another name or a
            // device) ends as a missing file does.
            ReportInvalidUrl("Refused url, reporting result INET_INVALID_URL.", nullptr);
            return S_OK;
        }
        if (FAILED(mapped)) return mapped;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    CRequestData& request = requestData_;
    request.RecordFileTitle();
    MyFile("0x%X: Processing %s, getdata: %s\r\n", Id(), request.FilePath().c_str(), request.Query().c_str());

    request.ReadBindInfo(bindInfo_);
    MyFile("0x%X: Request Bindinfo operation: 0x%X, verb: 0x%X\r\n", Id(), static_cast<unsigned>(request.BindFlags()),
           static_cast<unsigned>(request.BindVerb()));

    request.LogBindStrings(bindInfo_);
    // The body is read before the cache is asked: it may be part of the key.
    request.ReadPostBody(bindInfo_);
    request.BuildCacheKey(bindInfo_);

    const DWORD bindFlags = request.BindFlags();
    if ((bindFlags & kCacheAllowed) && !(bindFlags & kCacheForbidden) && AnswerFromCache()) return S_OK;

    // A path that ends in a separator names a folder: never opened as a file, which some
    // systems would do for "page.asp\" and serve the page's source. A name that opens is a
    // file, never a folder (a folder does not open as one): the default page, whose search
    // costs as much as the open, is looked for only behind a name that does not open.
    const std::string& filePath = request.FilePath();
    if (!filePath.empty() && filePath.back() != '\\') file_.reset(OpenForReading(filePath.c_str()));
    std::string defaultPage;
    if (!file_ && SUCCEEDED(ResolveDefaultPage(defaultPage))) {
        RedirectToDefaultPage(szUrl, defaultPage);
        return S_OK;
    }

    request.ReadAcceptLanguage(sink_);

    const DWORD crcStart = ::GetTickCount();
    if (!CheckFile(filePath.c_str())) {
        CloseRequestFile();
        // Shown whatever AllowUI says: a changed site file is a security matter.
        const std::string text = LoadEngineString(IDS_SOURCE_FILE_CHANGED);
        ::MessageBoxA(nullptr, text.c_str(), "Quillmarsh", MB_ICONHAND);
        ReportInvalidUrl("Reporting result INET_INVALID_URL.", "Result reported.");
        return S_OK;
    }
    MyFile("0x%X: Crc testing time %dms\r\n", Id(), static_cast<int>(::GetTickCount() - crcStart));

    if (!file_) {
        ReportInvalidUrl(nullptr, "Reporting result INET_INVALID_URL.");
        return S_OK;
    }

    if (_stricmp(ExtensionOf(filePath.c_str()), ".asp") == 0) {
        CloseRequestFile();
        TranslateAndRun();  // every outcome reaches urlmon through the sink
    } else {
        fileSize_ = ::GetFileSize(file_.get(), nullptr);
        if (fileSize_ <= kAnnouncedAtOnceBytes)
            AnnounceFileNow();
        else
            StartDownloadThread();
    }
    MyFile("0x%X: Exiting from protocol start.\r\n", Id());
    return S_OK;
}

bool CASPProtocol::AnswerFromCache() {
    PageCache* cache = Module().Cache();
    std::string cachedFile, contentType;
    DWORD size = 0;
    if (!cache || !cache->Lookup(requestData_.CacheKey().c_str(), &cachedFile, &contentType, &size)) {
        MyFile("0x%X: Cannot open cache file %s.\r\n", Id(), requestData_.FilePath().c_str());
        return false;
    }
    // A client that needs a file is told of the cached one, which must then outlive the
    // entry's eviction or replacement: the entry is locked for it first, and the lock is the
    // request's from then on, whatever follows.
    const bool needFile = (requestData_.BindFlags() & BINDF_NEEDFILE) != 0;
    if (needFile) {
        lentFile_ = cachedFile;
        if (!cache->Lock(requestData_.CacheKey().c_str(), cachedFile.c_str())) return false;
        outputFate_ = OutputFate::kLentFromCache;
    }
    // A cached file that cannot be opened (deleted behind the cache's back) leaves the request
    // to the site's own file, which the url still names.
    file_.reset(OpenForReading(cachedFile.c_str()));
    if (!file_) {
        if (needFile) cache->Unlock(requestData_.CacheKey().c_str(), cachedFile.c_str());
        outputFate_ = OutputFate::kNone;
        return false;
    }
    requestData_.AnswerFromCachedFile(cachedFile);
    fileSize_ = size;
    MyFile("0x%X: Retrieving file from cache: %s.\r\n", Id(), cachedFile.c_str());
    sink_->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, ToWide(contentType.c_str()).c_str());
    // A client that needs a file gets the cached one, as it gets a static file.
    if (requestData_.BindFlags() & (BINDF_NEEDFILE | BINDF_PULLDATA))
        sink_->ReportProgress(BINDSTATUS_CACHEFILENAMEAVAILABLE, ToWide(cachedFile.c_str()).c_str());
    sink_->ReportProgress(BINDSTATUS_USINGCACHEDCOPY, nullptr);
    const HRESULT hr = sink_->ReportData(BSCF_LASTDATANOTIFICATION, 0, fileSize_);
    MyFile("0x%X: Reporting result %X.\r\n", Id(), static_cast<unsigned>(hr));
    sink_->ReportResult(hr, 0, nullptr);
    MyFile("0x%X: Result reported.\r\n", Id());
    return true;
}

HRESULT CASPProtocol::ResolveDefaultPage(std::string& name) {
    const std::string& folder = requestData_.FilePath();
    if (folder.empty()) return E_FAIL;
    if (folder.back() != '\\') {
        // Looked up by attributes, not by a directory search, so that a "*" in a url cannot
        // match some other entry of the folder.
        const DWORD a = ::GetFileAttributesA(folder.c_str());
        if (a == INVALID_FILE_ATTRIBUTES)
            requestData_.MarkFolder();
        else if (!(a & FILE_ATTRIBUTE_DIRECTORY))
            return E_FAIL;
    }
    for (const std::string& page : Module().DefaultPageNames()) {
        if (page.empty()) continue;
        std::string candidate = folder;
        if (candidate.back() != '\\') candidate += '\\';
        candidate += page;
        if (IsFile(candidate)) {
            name = page;
            return S_OK;
        }
    }
    return E_FAIL;
}

void CASPProtocol::RedirectToDefaultPage(LPCWSTR szUrl, const std::string& name) {
    std::wstring target = szUrl;
    if (target.size() > kMaxUrl) target.resize(kMaxUrl);
    // The page goes behind the folder's path, before any query: appended after the query it
    // would name the same folder again, and the redirect would never end.
    const size_t queryAt = target.find(L'?');
    const std::wstring query = queryAt == std::wstring::npos ? std::wstring() : target.substr(queryAt);
    if (queryAt != std::wstring::npos) target.resize(queryAt);
    if (target.empty() || target.back() != L'/') target += L'/';
    target += ToWide(name.c_str());
    target += query;
    std::wstring canonical = CanonicalUrl(target, kMaxCanonicalUrl);
    if (canonical.size() >= kMaxCanonicalUrl) canonical.resize(kMaxCanonicalUrl - 1);
    MyFile("0x%X: Redirecting directory to %s\r\n", Id(), ToAnsi(canonical.c_str()).c_str());
    sink_->ReportProgress(BINDSTATUS_REDIRECTING, canonical.c_str());
    sink_->ReportResult(INET_E_REDIRECTING, 0, canonical.c_str());
}

void CASPProtocol::StartDownloadThread() {
    // The thread keeps the object alive until it has made its last call on it.
    InnerUnknown()->AddRef();
    threadHoldsReference_ = 1;
    // The thread has started when this returns: a host may exit right after the data.
    if (!StartThread(&CASPProtocol::DownloadThreadProc, this, 0x10000, STACK_SIZE_PARAM_IS_A_RESERVATION,
                     &downloadThread_, &downloadThreadId_)) {
        downloadThreadId_ = 0;
        ReleaseDownloadThreadReference();
        ReportInvalidUrl();
    }
}

void CASPProtocol::ReleaseDownloadThreadReference() {
    if (::InterlockedExchange(&threadHoldsReference_, 0)) InnerUnknown()->Release();
}

void CASPProtocol::ReportInvalidUrl(const char* logBefore, const char* logAfter) {
    if (logBefore) MyFile("0x%X: %s\r\n", Id(), logBefore);
    if (sink_) sink_->ReportResult(INET_E_INVALID_URL, 0, nullptr);
    if (logAfter) MyFile("0x%X: %s\r\n", Id(), logAfter);
}

// ---------------------------------------------------------------------------------------
// Release of a page

void CASPProtocol::SettlePageOutput() {
    if (outputFate_ != OutputFate::kUndecided && outputFate_ != OutputFate::kKeepingFailed) return;
    long complete = 0;
    if (scriptSite_ && outputFate_ == OutputFate::kUndecided &&
        (FAILED(scriptSite_->get_FileCompleted(&complete)) || !complete)) {
        // Released while its page still runs (urlmon lets go without an Abort): the page is
        // stopped as Abort stops it, and what it wrote so far is not the page.
        MyFile("0x%X: Released while the page runs: stopping it.\r\n", Id());
        aborted_ = true;
        abortReason_ = E_ABORT;
        scriptSite_->Abort();
    }
    if (outputFate_ == OutputFate::kKeepingFailed || !scriptSite_ || !TryKeepPage()) GiveUpPage();
}

void CASPProtocol::CarryOutOutputFate() {
    switch (outputFate_) {
    case OutputFate::kLentFromCache:
        Module().KeepNamedFile(lentFile_, requestData_.CacheKey());
        break;
    case OutputFate::kCachedForClient:
        Module().KeepNamedFile(outputFile_, requestData_.CacheKey());
        break;
    case OutputFate::kForClient:
        Module().KeepNamedFile(outputFile_, std::string());
        break;
    case OutputFate::kDropped:
        Module().DeleteTempFile(outputFile_);
        break;
    case OutputFate::kNone:
    case OutputFate::kUndecided:
    case OutputFate::kKeepingFailed:
    case OutputFate::kCached:
        break;
    }
}

void CASPProtocol::GiveUpPage() {
    MyFile("0x%X: Trying to delete cache.\r\n", Id());
    const bool removed = Module().Cache() && Module().Cache()->Remove(requestData_.CacheKey().c_str());
    MyFile(removed ? "0x%X: Cache deleted.\r\n" : "0x%X: Cache cannot be deleted.\r\n", Id());
    if (scriptSite_) FollowMovedOutput();
    // A client told of the file may open it after its binding is over (a failed page's
    // output, its error report, is named to it as any other); a redirected or aborted page
    // named none.
    outputFate_ = scriptSite_ && Site()->OutputNamed() ? OutputFate::kForClient : OutputFate::kDropped;
}

// A finished page is in the cache before its client hears of the end (urlmon may end the
// binding on the last data, before the result): the client may ask again at once, while
// urlmon still holds this object.
void CASPProtocol::KeepFinishedPage() {
    if (scriptSite_ && outputFate_ == OutputFate::kUndecided && !aborted_) TryKeepPage();
}

// Keeping a page is never worth more than the request: Continue must still report the result,
// Read the end of the data, and the destructor must not throw.
bool CASPProtocol::TryKeepPage() {
    try {
        return KeepPage();
    } catch (...) {
        // A fate reached before the failure stands: the cache's entry and its lock are the
        // request's to give back.
        if (outputFate_ == OutputFate::kUndecided) outputFate_ = OutputFate::kKeepingFailed;
        MyFile("0x%X: Exception handled while keeping the page: not kept.\r\n", Id());
        return false;
    }
}

CQuillmarshScriptSite* CASPProtocol::Site() const { return static_cast<CQuillmarshScriptSite*>(scriptSite_); }

bool CASPProtocol::FollowMovedOutput() {
    ScopedBstr name;
    if (FAILED(scriptSite_->get_CacheFilename(name.put())) || !name.get()) return false;
    const std::string moved = ToAnsi(name.get());
    if (_stricmp(moved.c_str(), outputFile_) == 0 || moved.size() >= sizeof outputFile_) return false;
    strcpy(outputFile_, moved.c_str());
    return true;
}

bool CASPProtocol::KeepPage() {
    ULONG scriptResult = static_cast<ULONG>(E_FAIL);
    if (FAILED(scriptSite_->get_ScriptResult(&scriptResult))) scriptResult = static_cast<ULONG>(E_FAIL);
    // An aborted page may have stopped anywhere: what it wrote is not the page.
    bool keep = scriptResult == S_OK && !aborted_;

    ScopedVariant expiry;
    if (keep) {
        // The page's Expires (minutes from now) decides; an earlier ExpiresAbsolute wins.
        ScopedVariant absolute, relative;
        bool hasAbsolute = false;
        if (SUCCEEDED(scriptSite_->get_ExpiresAbsolute(absolute.put())) && absolute.vt != VT_EMPTY)
            hasAbsolute = SUCCEEDED(::VariantChangeType(&absolute, &absolute, 0, VT_DATE));
        if (SUCCEEDED(scriptSite_->get_Expires(relative.put())) && relative.vt != VT_EMPTY) {
            DATE when = 0;
            if (FAILED(::VariantChangeType(&relative, &relative, 0, VT_I4)) ||
                !UtcNowPlusMinutes(relative.lVal < 0 ? 0 : relative.lVal, &when)) {
                keep = false;
            } else {
                expiry.vt = VT_DATE;
                expiry.date = hasAbsolute && absolute.date < when ? absolute.date : when;
            }
        }
    }

    if (!keep) return false;
    FollowMovedOutput();
    PageCache* cache = Module().Cache();
    // The entry answers later requests with exactly this many bytes: the whole output, also
    // when this request's client stopped reading early.
    WIN32_FILE_ATTRIBUTE_DATA output;
    if (::GetFileAttributesExA(outputFile_, GetFileExInfoStandard, &output)) fileSize_ = output.nFileSizeLow;
    ScopedBstr type;
    scriptSite_->get_ContentType(type.put());
    const std::string contentType = ToAnsi(type.get());
    const DWORD bindFlags = requestData_.BindFlags();
    const char* key = requestData_.CacheKey().c_str();
    // A lock is taken for exactly the client that is told of the file, and only then.
    const bool named = Site()->OutputNamedWithItsData();
    if (!(bindFlags & BINDF_NOWRITECACHE)) {
        MyFile("0x%X: Trying to add cache.\r\n", Id());
        const bool added = cache && cache->Add(key, outputFile_, contentType.c_str(), fileSize_, &expiry, true, named);
        outputFate_ = added ? (named ? OutputFate::kCachedForClient : OutputFate::kCached)
                            : (named ? OutputFate::kForClient : OutputFate::kDropped);
        MyFile(added ? "0x%X: Cache added.\r\n" : "0x%X: Cache cannot be added.\r\n", Id());
    } else if (named && (bindFlags & BINDF_NEEDFILE)) {
        // The client holds the file: the cache keeps it, unused, until the client lets go.
        MyFile("0x%X: Trying to add cache (BINDF_NEEDFILE).\r\n", Id());
        const bool added = cache && cache->Add(key, outputFile_, contentType.c_str(), fileSize_, &expiry, false, true);
        outputFate_ = added ? OutputFate::kCachedForClient : OutputFate::kForClient;
        MyFile(added ? "0x%X: Cache added.\r\n" : "0x%X: Cache cannot be added.\r\n", Id());
    } else {
        outputFate_ = named ? OutputFate::kForClient : OutputFate::kDropped;
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Result, Read, Abort, Terminate

STDMETHODIMP CASPProtocol::Continue(PROTOCOLDATA* pProtocolData) {
    if (!pProtocolData) return E_POINTER;
    // A request aborted before its result came ends with the abort's reason: the data it
    // announced have not all been delivered.
    const HRESULT result = aborted_ ? abortReason_ : static_cast<HRESULT>(pProtocolData->dwState);
    if (result == S_OK) KeepFinishedPage();
    // A page delivered with its error report says so to its client: the error's code goes as
    // the result's error code, and a page ended by its time-out, delivered with the time-out
    // report, carries kPageTimedOut (a page ended by End, Redirect or Transfer is no error).
    // The browser shows the report as it shows any page.
    DWORD pageError = 0;
    ULONG scriptResult = 0;
    if (result == S_OK && scriptSite_ && SUCCEEDED(scriptSite_->get_ScriptResult(&scriptResult)) &&
        FAILED(static_cast<HRESULT>(scriptResult)) && static_cast<HRESULT>(scriptResult) != E_ABORT &&
        static_cast<HRESULT>(scriptResult) != INET_E_REDIRECT_FAILED)
        pageError = scriptResult;
    MyFile("0x%X: Reporting result %d\r\n", Id(), static_cast<int>(result));
    if (sink_) sink_->ReportResult(result, pageError, nullptr);
    MyFile("0x%X: Result reported.\r\n", Id());
    return S_OK;
}

STDMETHODIMP CASPProtocol::Read(void* pv, ULONG cb, ULONG* pcbRead) QM_COM_TRY {
    ULONG readNow = 0;
    if (pcbRead) *pcbRead = 0;
    if (!pv && cb) return E_POINTER;

    if (!file_) {
        if (!scriptSite_) {
            MyFile("0x%X: Read detects file closed!!!\r\n", Id());
            return S_FALSE;
        }
        // The script thread may still be writing the file, and may move it (Content-Disposition)
        // between the name's reading and the open: the site gives the new name once the file
        // is there, so a failed open is final only when the name stayed the same.
        auto open = [this] {
            file_.reset(::CreateFileA(outputFile_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        };
        FollowMovedOutput();
        open();
        for (int moves = 0; !file_ && moves < kMovesFollowed && FollowMovedOutput(); ++moves) open();
        if (!file_) {
            ReportInvalidUrl("Cannot open script output file for reading!!! Reporting result INET_E_INVALID_URL.",
                             nullptr);
            return S_FALSE;
        }
    }

    // A page's output grows while it is read: its size is taken anew on every call. A static
    // or cached file keeps the size it was announced with. The page's completion is asked
    // first: once it is complete every byte is on disk, so the size taken after is final.
    long completed = 1;
    if (scriptSite_ && FAILED(scriptSite_->get_FileCompleted(&completed))) completed = 0;
    const DWORD size = scriptSite_ ? ::GetFileSize(file_.get(), nullptr) : fileSize_;
    if (size == INVALID_FILE_SIZE) return S_FALSE;
    fileSize_ = size;
    // Nothing to read now is the end of the data only once the page is complete; a reader that
    // caught up with a running page waits for the next data report.
    if (size <= bytesRead_ || cb == 0) {
        // A read of nothing only asks whether the data is complete.
        if (size > bytesRead_) return completed ? S_FALSE : E_PENDING;
        return AnswerRead(ReadStateOf(completed != 0, true));
    }
    const DWORD wanted = std::min<DWORD>(cb, size - bytesRead_);
    DWORD got = 0;
    const bool ok = scriptSite_ ? ::ReadFile(file_.get(), pv, wanted, &got, nullptr) != FALSE : ReadAhead(pv, wanted, &got);
    if (!ok || got == 0) {
        // Nothing where the size promised bytes is a failure, not the end of the data.
        MyFile("0x%X: Read returns error!\r\n", Id());
        return INET_E_CANNOT_LOAD_DATA;
    }
    readNow = got;
    if (pcbRead) *pcbRead = readNow;
    bytesRead_ += got;
    MyFile("0x%X: %d (total %d) of %d bytes read from file.\r\n", Id(), static_cast<int>(got),
           static_cast<int>(bytesRead_), static_cast<int>(size));

    const HRESULT hr = AnswerRead(ReadStateOf(completed != 0, bytesRead_ == size));
    MyFile("0x%X: Read returns 0x%X.\r\n", Id(), static_cast<unsigned>(hr));
    return hr;
} QM_COM_CATCH

HRESULT CASPProtocol::AnswerRead(ReadState state) {
    switch (state) {
    case ReadState::kMoreOnDisk:
        return S_OK;
    case ReadState::kCaughtUp:
        return E_PENDING;
    case ReadState::kAllRead:
        KeepFinishedPage();
        return S_FALSE;
    }
    return S_FALSE;
}

bool CASPProtocol::ReadAhead(void* pv, DWORD wanted, DWORD* got) {
    // urlmon asks for a few kilobytes at a time; a file of a fixed size is read from disk in
    // larger blocks. What fits into the caller's buffer whole is read straight into it.
    if (aheadPos_ == aheadLength_) {
        const DWORD rest = fileSize_ - bytesRead_;
        if (rest <= wanted) return ::ReadFile(file_.get(), pv, wanted, got, nullptr) != FALSE;
        if (readAhead_.empty()) readAhead_.resize(kReadAheadBytes);
        aheadPos_ = aheadLength_ = 0;
        if (!::ReadFile(file_.get(), readAhead_.data(), std::min<DWORD>(rest, kReadAheadBytes), &aheadLength_, nullptr))
            return false;
    }
    *got = std::min<DWORD>(wanted, aheadLength_ - aheadPos_);
    memcpy(pv, readAhead_.data() + aheadPos_, *got);
    aheadPos_ += *got;
    return true;
}

STDMETHODIMP CASPProtocol::Abort(HRESULT hrReason, DWORD) {
    abortReason_ = hrReason;
    aborted_ = true;
    // The client gave the navigation up: a redirect of this request is followed by nothing, and
    // the binding's next request, whose own chain it is, starts from 0.
    if (sink_) Module().ForgetRedirects(sink_);
    if (downloadThread_) {
        MyFile("0x%X: Waiting for download thread 0x%X end in Abort.\r\n", Id(),
               reinterpret_cast<UINT_PTR>(downloadThread_.get()));
        const DWORD begin = ::GetTickCount();
        if (::WaitForSingleObject(downloadThread_.get(), 100000) == WAIT_TIMEOUT) {
            MyFile("0x%X: Cannot wait no more, terminating thread 0x%X.\r\n", Id(),
                   reinterpret_cast<UINT_PTR>(downloadThread_.get()));
            if (TerminateThreadSafely(downloadThread_.get(), kThreadForcedEnd)) ReleaseDownloadThreadReference();
            try {
                if (sink_) sink_->ReportResult(hrReason, 0, nullptr);
            } catch (...) {
                MyFile("0x%X: Exception handled in Abort while reporting result.\r\n", Id());
            }
        } else {
            MyFile("0x%X: Waiting successful in Abort (%dms waited)\r\n", Id(),
                   static_cast<int>(::GetTickCount() - begin));
        }
    }
    if (scriptSite_) scriptSite_->Abort();
    return S_OK;
}

STDMETHODIMP CASPProtocol::Terminate(DWORD) {
    if (bytesRead_ < fileSize_)
        MyFile("0x%X: Terminating download. Read %d of %d (not completed!!!).\r\n", Id(), static_cast<int>(bytesRead_),
               static_cast<int>(fileSize_));
    else
        MyFile("0x%X: Terminating download. Read %d of %d.\r\n", Id(), static_cast<int>(bytesRead_),
               static_cast<int>(fileSize_));
    if (scriptSite_) scriptSite_->Terminate();
    // urlmon may let go of its sink now: a Continue still queued for this request (after an
    // Abort) must not report to it.
    sink_ = nullptr;
    bindInfo_ = nullptr;
    MyFile("0x%X: Protocol terminated (total time: %dms)\r\n", Id(), static_cast<int>(::GetTickCount() - startTick_));
    return S_OK;
}

STDMETHODIMP CASPProtocol::Suspend() {
    MyFile("0x%X: Suspend! Not supported.\r\n", Id());
    return S_OK;
}

STDMETHODIMP CASPProtocol::Resume() {
    MyFile("0x%X: Resume! Not supported.\r\n", Id());
    return S_OK;
}

STDMETHODIMP CASPProtocol::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) {
    MyFile("0x%X: Seek! Not supported.\r\n", Id());
    return E_NOTIMPL;
}

STDMETHODIMP CASPProtocol::LockRequest(DWORD) {
    MyFile("0x%X: Lockrequest\r\n", Id());
    return S_OK;
}

STDMETHODIMP CASPProtocol::UnlockRequest() {
    AddRef();
    const ULONG refs = Release();
    MyFile("0x%X: Unlockrequest (refs: %d)\r\n", Id(), static_cast<int>(refs));
    return S_OK;
}

}  // namespace engine
