// The framework's exception base, its file exception and its file class: a thin owner of a
// Win32 file handle whose failures are thrown as CFileException pointers (the catcher calls
// Delete), so that callers never test return codes of every read and write.
#pragma once

#include <windows.h>
#include <string>

// Base of the framework's exceptions. They are thrown by pointer; the catcher deletes them
// with Delete(), which leaves alone an object that was not created for auto-deletion.
// The system's text of a Win32 error code, without its line end; empty when it has none.
std::string SystemErrorText(DWORD error);

class CException {
public:
    explicit CException(bool autoDelete = true) : m_bAutoDelete(autoDelete) {}
    virtual ~CException() = default;
    CException(const CException&) = delete;
    CException& operator=(const CException&) = delete;

    // Copies the message, cut to maxLen - 1 characters, into buffer; false when there is none.
    virtual bool GetErrorMessage(char* buffer, unsigned maxLen, unsigned* helpContext = nullptr) const;
    // The whole message as a string (empty when there is none).
    std::string GetErrorText() const;
    void Delete();

protected:
    // Copies text into the caller's buffer under the rules of GetErrorMessage.
    static bool CopyMessage(const std::string& text, char* buffer, unsigned maxLen);

    bool m_bAutoDelete;
};

class CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile,
    };

    explicit CFileException(int cause = none, LONG osError = -1, const char* fileName = nullptr)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName ? fileName : "") {}

    bool GetErrorMessage(char* buffer, unsigned maxLen, unsigned* helpContext = nullptr) const override;

    // Maps a Win32 error code to one of the causes above.
    static int OsErrorToException(LONG osError);
    [[noreturn]] static void ThrowOsError(LONG osError, const char* fileName = nullptr);
    [[noreturn]] static void Throw(int cause, LONG osError = -1, const char* fileName = nullptr);

    int m_cause;
    LONG m_lOsError;
    std::string m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    static const HANDLE hFileNull;

    CFile() = default;
    // Opens at once; a failure throws CFileException.
    CFile(const char* fileName, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False on failure, with the reason in *error when given; never throws.
    virtual bool Open(const char* fileName, UINT openFlags, CFileException* error = nullptr);
    // Closes the handle; a failure throws.
    virtual void Close();
    // Closes without ever throwing (for clean-up after a failure).
    virtual void Abort();
    virtual void Flush();

    virtual DWORD GetPosition() const;
    virtual DWORD Seek(LONG offset, UINT from);
    DWORD SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    virtual DWORD GetLength() const;
    // Cuts or extends the file; the position is left at the new length.
    virtual void SetLength(DWORD newLength);

    virtual UINT Read(void* buffer, UINT count);
    // Writes everything or throws (a short write is a full disk).
    virtual void Write(const void* buffer, UINT count);

    virtual std::string GetFilePath() const { return m_strFileName; }
    HANDLE m_hFile = hFileNull;

protected:
    std::string m_strFileName;
};
