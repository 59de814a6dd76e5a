// The output of one ASP page: the file that everything the page writes goes to, and how much
// of it urlmon has been told of. The protocol reads the file while the page writes it (it asks
// whether the output is complete before it takes the file's size), and the page's end reports
// what is left as the last data, once.
//
// The page's script thread writes, flushes, clears and moves it, and finishes it at the page's
// end; a page ended by force is finished by the thread that ended it, once the script thread
// is gone. What the protocol's thread asks for is guarded: the completion mark is interlocked,
// and the path is copied under the lock its moves take.
#pragma once

#include <windows.h>
#include <urlmon.h>

#include <string>

#include "ScopedWin.h"

namespace engine {

class CPageOutput {
public:
    CPageOutput() = default;
    CPageOutput(const CPageOutput&) = delete;
    CPageOutput& operator=(const CPageOutput&) = delete;

    // The file's path, given before the page runs; a move (MoveTo) changes it. Path is for the
    // thread that moves the file; any other thread takes a copy.
    void SetPath(const char* path);
    const char* Path() const { return path_; }
    // The path as it stands, never half an old and half a new one; during a move, the new one
    // once the file is there.
    void CopyPath(char (&out)[MAX_PATH]) const;

    // Writes `length` bytes on at the end; the first write after the file was closed starts it
    // anew. A failed write is logged under `logId` with `failureLog` (a format taking the id)
    // and its bytes count as written all the same. E_FAIL when the file cannot be opened.
    // Once the output is complete it is what the client (and the cache) has: a write or a
    // Clear then changes nothing.
    HRESULT Write(const void* data, size_t length, unsigned logId, const char* failureLog);
    // Whether the page buffers its output (Response.Buffer): only buffered output can be
    // cleared once urlmon has been told of it.
    void SetBuffered(bool buffered) { buffered_ = buffered; }
    // What was written so far counts as sent from now on: a later Clear must not take it back.
    void Flush();
    // Buffered: takes back what was written since the last Flush (or report), at once in the
    // file, and gives S_OK. Unbuffered: takes back nothing, and gives E_FAIL once urlmon was
    // told of data.
    HRESULT Clear();

    // Closes the file (fclose puts every written byte on disk first).
    void Close();
    // Closes the file, then marks the output complete: a reader that sees the mark may take
    // the file's size as final.
    void Complete();
    bool Completed() const { return completed_ != 0; }
    void SetCompleted(bool completed);
    // Reports the bytes written since the last report to `sink` (may be null) as the last data,
    // logged under `logId`; nothing when every byte was reported. The file's name goes first,
    // once, when it is to be named.
    void ReportLastData(unsigned logId, IInternetProtocolSink* sink);
    // The client is to learn the file's name (it asked for a file, or the page made the output
    // a download): it learns it with the data, never before. A page that redirects reports no
    // data, so urlmon never opens (and holds open) a file that is no page, and the module can
    // delete it with its request.
    void NameWithData() { nameWithData_ = true; }
    // Whether the name goes with the data (set before the output is complete, read after).
    bool NamedWithData() const { return nameWithData_; }
    // Whether the client was told the file's name.
    bool Named() const { return named_ != 0; }

    // Moves the file to `path`, closing it for the move. A client may hold the old file open
    // (it was told its name): the output is then copied, and the old file stays for the module
    // to delete. When neither works the file stays where it was, open again as it was, and
    // the result is E_FAIL. On success the file is left closed; `wasOpen` tells whether it was
    // open before, for Append to open it again.
    HRESULT MoveTo(const std::string& path, bool* wasOpen);
    // Opens the file to write on at its end; S_OK when it is open already.
    HRESULT Append() { return Open("ab"); }

    DWORD WrittenBytes() const { return writtenBytes_; }
    DWORD ReportedBytes() const { return reportedBytes_; }

private:
    HRESULT Open(const char* mode);

    ScopedFile file_;
    char path_[MAX_PATH] = {};
    // Held while the path is written and while a move renames the file, and by copies taken on
    // other threads: a reader that found the old file gone sees the new name when it asks again.
    mutable CriticalSection pathLock_;
    bool buffered_ = false;
    DWORD reportedBytes_ = 0;
    DWORD writtenBytes_ = 0;
    DWORD flushedBytes_ = 0;  // what Response.Flush declared sent
    volatile LONG completed_ = 0;
    bool nameWithData_ = false;
    volatile LONG named_ = 0;
};

}  // namespace engine
