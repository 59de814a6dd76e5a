// The engine's protocol class: for urlmon the asynchronous pluggable protocol that answers
// the site's local urls; for the browser the place where the engine's settings are made.
#pragma once

#include <windows.h>
#include <urlmon.h>
#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "ComBase.h"
#include "RequestData.h"
#include "ScopedWin.h"

namespace engine {

class CQuillmarshScriptSite;

class CASPProtocol : public ComBase,
                     public DispatchImpl<IQuillmarshProtocolHandler>,
                     public SupportErrorInfoImpl<IQuillmarshProtocolHandler>,
                     public IInternetProtocol {
public:
    CASPProtocol();
    ~CASPProtocol() override;

    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    // IQuillmarshProtocolHandler: the module-wide server settings (ASPProtocolSettings.cpp).
    STDMETHODIMP get_Timeout(long* pVal) override;
    STDMETHODIMP put_Timeout(long newVal) override;
    STDMETHODIMP get_AllowUI(long* pVal) override;
    STDMETHODIMP put_AllowUI(long newVal) override;
    STDMETHODIMP get_DefaultPage(VARIANT Index, VARIANT* pVal) override;
    STDMETHODIMP put_DefaultPage(VARIANT Index, VARIANT newVal) override;
    STDMETHODIMP SessionAbandon() override;
    STDMETHODIMP AddCrcFile(BSTR bstrFileName, ULONG dwCrc) override;
    STDMETHODIMP get_Cache(long* pVal) override;
    STDMETHODIMP put_Cache(long newVal) override;
    STDMETHODIMP get_HomeDir(BSTR* pVal) override;
    STDMETHODIMP put_HomeDir(BSTR newVal) override;
    STDMETHODIMP put_Language(BSTR newVal) override;
    STDMETHODIMP put_LCID(long newVal) override;
    STDMETHODIMP get_CacheMaxFiles(long* pVal) override;
    STDMETHODIMP put_CacheMaxFiles(long newVal) override;
    STDMETHODIMP get_CacheMaxKbytes(long* pVal) override;
    STDMETHODIMP put_CacheMaxKbytes(long newVal) override;

    // IInternetProtocolRoot / IInternetProtocol: one request of a local url.
    STDMETHODIMP Start(LPCWSTR szUrl, IInternetProtocolSink* pOIProtSink, IInternetBindInfo* pOIBindInfo,
                       DWORD grfPI, HANDLE_PTR dwReserved) override;
    STDMETHODIMP Continue(PROTOCOLDATA* pProtocolData) override;
    STDMETHODIMP Abort(HRESULT hrReason, DWORD dwOptions) override;
    STDMETHODIMP Terminate(DWORD dwOptions) override;
    STDMETHODIMP Suspend() override;
    STDMETHODIMP Resume() override;
    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    STDMETHODIMP LockRequest(DWORD dwOptions) override;
    STDMETHODIMP UnlockRequest() override;

    // Closes the file the request reads from; used by the unload report for objects that
    // are still alive.
    void CloseRequestFile();

    // The request as Start recorded it: read by the page run and by tests.
    const std::string& Url() const { return requestData_.Url(); }
    const std::string& FilePath() const { return requestData_.FilePath(); }
    const std::string& UrlPath() const { return requestData_.UrlPath(); }
    const std::string& Query() const { return requestData_.Query(); }
    const std::string& FileTitle() const { return requestData_.FileTitle(); }
    const std::string& CacheKey() const { return requestData_.CacheKey(); }
    DWORD BindFlags() const { return requestData_.BindFlags(); }
    DWORD BindVerb() const { return requestData_.BindVerb(); }
    bool FromCache() const { return requestData_.FromCache(); }
    BSTR AcceptLanguage() const { return requestData_.AcceptLanguage(); }
    const VARIANT& PostData() const { return requestData_.PostData(); }
    BSTR PostContentType() const { return requestData_.PostContentType(); }
    DWORD PostSize() const { return requestData_.PostSize(); }
    DWORD FileSize() const { return fileSize_; }

private:
    // Identity in log lines: the object's address.
    UINT_PTR Id() const { return reinterpret_cast<UINT_PTR>(this); }

    HRESULT StartRequest(LPCWSTR szUrl);
    bool AnswerFromCache();
    HRESULT ResolveDefaultPage(std::string& name);
    void RedirectToDefaultPage(LPCWSTR szUrl, const std::string& name);
    void StartDownloadThread();
    // Ends the request as a missing file does: urlmon learns INET_E_INVALID_URL. The log lines
    // around it (null: none) are the words each place has always written.
    void ReportInvalidUrl(const char* logBefore = "Reporting result INET_E_INVALID_URL.",
                          const char* logAfter = "Result reported.");

    // The page run of an ".asp" file: translation, Request object and script thread
    // (ASPProtocolPageRun.cpp).
    HRESULT TranslateAndRun();

    // The static file download (ASPProtocolDownload.cpp): announces the file to urlmon, a
    // small one at once and a larger one from a thread of its own. AnnounceFile gives the
    // result of the last data report.
    HRESULT AnnounceFile();
    void AnnounceFileNow();
    static const DWORD kAnnouncedAtOnceBytes = 64 * 1024;
    static DWORD WINAPI DownloadThreadProc(void* param);
    DWORD RunDownload();
    void ReleaseDownloadThreadReference();

    // Where a request's data stands after a Read, and what Read then answers urlmon.
    enum class ReadState {
        kMoreOnDisk,  // S_OK: bytes are there to be read now
        kCaughtUp,    // E_PENDING: the page is still writing; its next data report brings more
        kAllRead,     // S_FALSE: the data is complete and read to its end (a page is kept then)
    };
    static ReadState ReadStateOf(bool completed, bool caughtUp) {
        return !caughtUp ? ReadState::kMoreOnDisk : completed ? ReadState::kAllRead : ReadState::kCaughtUp;
    }
    HRESULT AnswerRead(ReadState state);

    // Read of a file whose size is fixed (a static or cached file), through a read-ahead block.
    bool ReadAhead(void* pv, DWORD wanted, DWORD* got);
    static const DWORD kReadAheadBytes = 256 * 1024;
    // How many moves of a page's output one Read follows while it opens the file.
    static const int kMovesFollowed = 16;

    // What becomes of the file a request answered with. Decided once, by the transitions
    // below; carried out at the request's release (CarryOutOutputFate).
    enum class OutputFate {
        kNone,             // no file of the request's own to look after (a static file, a cache hit)
        kUndecided,        // a page's output: the page runs, or ended without being kept yet
        kKeepingFailed,    // keeping the ended page threw: it is given up at the release
        kCached,           // a cache entry owns the file; no client was told of it
        kCachedForClient,  // a cache entry owns the file and holds one lock for the client told of it
        kForClient,        // the client was told of the file, the cache holds none of it: kept as a named file
        kDropped,          // nobody needs the file: deleted at the release
        kLentFromCache,    // a cached file told to a client that needs a file: its entry holds one lock
    };
    // kUndecided -> kCached, kCachedForClient, kForClient or kDropped: the page ended well. False
    // (the fate stays undecided) when it is not to be kept: it failed, was aborted, or its
    // expiry does not convert.
    bool KeepPage();
    // The same without exceptions: a page whose keeping throws (out of memory) goes to
    // kKeepingFailed and is given up at the release.
    bool TryKeepPage();
    // kUndecided or kKeepingFailed -> kForClient or kDropped: the page is not kept; the cache's
    // entry of its key goes with it.
    void GiveUpPage();
    // Puts a page that ended well into the cache once, as soon as its whole output is out.
    void KeepFinishedPage();
    // At the release: a page still undecided is kept or given up (one that still runs is
    // stopped first, as Abort stops it: what it wrote is not the page), then the fate is
    // carried out: a file named to a client stays for it, locked in the cache or as a file of
    // its own, until newer ones push it out; an output no client was told of goes now, unless
    // it is a cache entry.
    void SettlePageOutput();
    void CarryOutOutputFate();
    // Follows the output file to where the page moved it (Content-Disposition); true when
    // it had moved.
    bool FollowMovedOutput();
    // The page's site, as the engine made it.
    CQuillmarshScriptSite* Site() const;

    DWORD startTick_ = 0;
    IInternetProtocolSink* sink_ = nullptr;    // not owned: urlmon keeps it alive until Terminate
    IInternetBindInfo* bindInfo_ = nullptr;    // likewise
    IQuillmarshScriptSite* scriptSite_ = nullptr;
    // What the request is: filled by Start, read by the page run and the download.
    CRequestData requestData_{reinterpret_cast<UINT_PTR>(this)};
    DWORD startFlags_ = 1;
    char outputFile_[MAX_PATH] = {};
    ScopedHandle file_;
    OutputFate outputFate_ = OutputFate::kNone;
    std::string lentFile_;  // the cached file of kLentFromCache
    DWORD fileSize_ = 0;
    DWORD bytesRead_ = 0;
    DWORD downloadThreadId_ = 0;
    ScopedHandle downloadThread_;
    // The record handed to Switch; urlmon gives it back through Continue.
    PROTOCOLDATA switchData_ = {};
    std::vector<char> readAhead_;
    DWORD aheadPos_ = 0;
    DWORD aheadLength_ = 0;
    // Set by Abort: the result the request then ends with.
    bool aborted_ = false;
    HRESULT abortReason_ = S_OK;
    // Set while the download thread holds its reference on the object.
    volatile LONG threadHoldsReference_ = 0;
};

// Protocol objects alive in the process.
LONG LiveProtocolCount();
// Their urls, for the reports of tests.
std::string LiveProtocolUrls();
// Writes the unload report of protocol objects still alive and closes their files.
void ReportUndestroyedProtocols();
}  // namespace engine
