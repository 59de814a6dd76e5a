// Delivery of a local file that is not a page: the engine tells urlmon what comes and
// announces the data, and urlmon pulls the bytes through Read on its own thread. A small file
// is announced and ended at once on urlmon's thread, inside Start, as a cached page is: a
// thread of its own would cost more than the whole request. A larger one is announced from a
// thread of its own, so that Start returns before urlmon reads it, and urlmon learns the end
// of the request through Switch and Continue.
#include <string.h>

#include "ASPProtocol.h"
#include "AnsiText.h"
#include "UrlMap.h"
#include "DebugLog.h"
#include "EngineStrings.h"
#include "ThreadExitCodes.h"

namespace engine {

namespace {

const DWORD kChunk = 1024;


bool Is(const char* extension, const char* wanted) { return _stricmp(extension, wanted) == 0; }

}  // namespace

DWORD WINAPI CASPProtocol::DownloadThreadProc(void* param) {
    // The library stays loaded until this thread has left its code, even when the request
    // ends (and the last object goes) while the thread is still returning.
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&DownloadThreadProc),
                         &self);
    CASPProtocol* protocol = static_cast<CASPProtocol*>(param);
    const DWORD code = protocol->RunDownload();
    protocol->ReleaseDownloadThreadReference();
    if (self) ::FreeLibraryAndExitThread(self, code);
    return code;
}

HRESULT CASPProtocol::AnnounceFile() {
    const CRequestData& data = requestData_;
    const char* extension = ExtensionOf(data.FilePath().c_str());
    const bool svg = Is(extension, ".svg");
    if ((data.BindFlags() & (BINDF_NEEDFILE | BINDF_PULLDATA)) || svg || Is(extension, ".pdf"))
        sink_->ReportProgress(BINDSTATUS_CACHEFILENAMEAVAILABLE, ToWide(data.FilePath().c_str()).c_str());
    if (svg) sink_->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, L"image/svg+xml");

    if (fileSize_ > kChunk && (Is(extension, ".js") || Is(extension, ".css"))) {
        // Progress is the running total of what has been announced.
        MyFile("0x%X: Pushing first data (1024) in download thread proc.\r\n", Id());
        DWORD announced = kChunk;
        HRESULT last = sink_->ReportData(BSCF_FIRSTDATANOTIFICATION, announced, fileSize_);
        // A client may end the request while it reads the data announced so far (then
        // urlmon has let go of its sink).
        while (announced < fileSize_ && sink_) {
            const DWORD remaining = fileSize_ - announced;
            if (remaining > kChunk) {
                MyFile("0x%X: Pushing data (1024) in download thread proc.\r\n", Id());
                announced += kChunk;
                last = sink_->ReportData(BSCF_INTERMEDIATEDATANOTIFICATION, announced, fileSize_);
            } else {
                MyFile("0x%X: Pushing last data (%d) in download thread proc.\r\n", Id(), static_cast<int>(remaining));
                announced = fileSize_;
                last = sink_->ReportData(BSCF_LASTDATANOTIFICATION, announced, fileSize_);
            }
        }
        return last;
    }
    MyFile("0x%X: Pushing all data (%d) in download thread proc.\r\n", Id(), static_cast<int>(fileSize_));
    return sink_->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE,
                             fileSize_, fileSize_);
}

void CASPProtocol::AnnounceFileNow() {
    try {
        // Made on urlmon's own thread, a data report answers with what the client made of the
        // data there and then (some find nothing to read in an empty file a failure): the file
        // was delivered all the same. The result is reported as Continue reports the thread's.
        AnnounceFile();
        switchData_ = PROTOCOLDATA();
        switchData_.dwState = static_cast<DWORD>(S_OK);
        Continue(&switchData_);
    } catch (...) {
        ReportInvalidUrl();
    }
}

DWORD CASPProtocol::RunDownload() {
    try {
        SetLanguageLocale();
        const HRESULT last = AnnounceFile();
        // The result is reported on urlmon's own thread, through Continue.
        switchData_.grfFlags = PI_FORCE_ASYNC;
        switchData_.dwState = static_cast<DWORD>(last);
        switchData_.pData = nullptr;
        switchData_.cbData = 0;
        sink_->Switch(&switchData_);
        return kDownloadThreadSwitched;
    } catch (...) {
        ReportInvalidUrl();
        return kDownloadThreadFailed;
    }
}

}  // namespace engine
