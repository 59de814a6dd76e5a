#include "PageOutput.h"

#include <io.h>
#include <stdio.h>

#include <algorithm>

#include "AnsiText.h"
#include "DebugLog.h"

namespace engine {

void CPageOutput::SetPath(const char* path) {
    ScopedLock lock(pathLock_);
    lstrcpynA(path_, path, sizeof path_);
}

void CPageOutput::CopyPath(char (&out)[MAX_PATH]) const {
    ScopedLock lock(pathLock_);
    lstrcpynA(out, path_, MAX_PATH);
}

HRESULT CPageOutput::Open(const char* mode) {
    if (file_) return S_OK;
    file_.reset(fopen(path_, mode));
    return file_ ? S_OK : E_FAIL;
}

void CPageOutput::Close() { file_.close(); }

HRESULT CPageOutput::Write(const void* data, size_t length, unsigned logId, const char* failureLog) {
    if (completed_) return S_OK;
    if (FAILED(Open("wb"))) return E_FAIL;
    if (length) fwrite(data, 1, length, file_.get());
    if (ferror(file_.get())) MyFile(failureLog, logId);
    writtenBytes_ += static_cast<DWORD>(length);
    return S_OK;
}

void CPageOutput::Flush() {
    if (file_) fflush(file_.get());
    flushedBytes_ = writtenBytes_;
}

HRESULT CPageOutput::Clear() {
    if (completed_) return S_OK;
    if (!buffered_) return reportedBytes_ ? E_FAIL : S_OK;
    // What was flushed or reported stays: the page's author saw it as sent. The rest goes from
    // the file now, not at the next write: a page that writes nothing more must not hand on
    // what it cleared. The count follows the file.
    const DWORD kept = std::max(flushedBytes_, reportedBytes_);
    if (kept == 0) {
        Close();
        if (FAILED(Open("wb"))) return E_FAIL;
    } else {
        if (FAILED(Open("ab"))) return E_FAIL;
        fflush(file_.get());
        if (_chsize(_fileno(file_.get()), static_cast<long>(kept)) != 0) return E_FAIL;
        fseek(file_.get(), 0, SEEK_END);
    }
    writtenBytes_ = kept;
    return S_OK;
}

void CPageOutput::Complete() {
    Close();
    ::InterlockedExchange(&completed_, 1);
}

void CPageOutput::SetCompleted(bool completed) { ::InterlockedExchange(&completed_, completed ? 1 : 0); }

void CPageOutput::ReportLastData(unsigned logId, IInternetProtocolSink* sink) {
    // urlmon fails a binding that needs a file when the name comes after the first data.
    if (nameWithData_ && sink && !named_) {
        ::InterlockedExchange(&named_, 1);
        char path[MAX_PATH];
        CopyPath(path);
        sink->ReportProgress(BINDSTATUS_CACHEFILENAMEAVAILABLE, ToWide(path).c_str());
    }
    const DWORD pending = writtenBytes_ - reportedBytes_;
    if (pending == 0) return;
    MyFile("0x%X: Pushing last data (%d).\r\n", logId, static_cast<int>(pending));
    reportedBytes_ += pending;
    if (sink) sink->ReportData(BSCF_LASTDATANOTIFICATION, writtenBytes_, writtenBytes_);
}

HRESULT CPageOutput::MoveTo(const std::string& path, bool* wasOpen) {
    *wasOpen = static_cast<bool>(file_);
    if (file_.close() != 0) return E_FAIL;
    {
        ScopedLock lock(pathLock_);  // the file and its name change as one
        if (::MoveFileA(path_, path.c_str()) || ::CopyFileA(path_, path.c_str(), TRUE)) {
            lstrcpynA(path_, path.c_str(), sizeof path_);
            return S_OK;
        }
    }
    if (*wasOpen) Append();
    return E_FAIL;
}

}  // namespace engine
