/*
 * Implements an exception base with message formatting, a file exception that maps Windows error
 * codes onto a small set of causes, and CFile, a thin wrapper over a Win32 file handle. Most CFile
 * operations report failure by throwing a heap-allocated CFileException. Open instead fills an
 * optional exception supplied by the caller and returns false. Because exceptions are thrown by
 * pointer, the catcher releases them through Delete. Positions and lengths are 32-bit values.
 */
#include "File.h"

#include <cstring>

// Equals the value CreateFileA returns on failure, so a closed object and a failed open look the
// same.
const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

// ---------------------------------------------------------------------------------------------
// CException

bool CException::GetErrorMessage(char*, unsigned, unsigned*) const { return false; }

std::string CException::GetErrorText() const {
    char text[1024];
    // An exception with no message gives an empty string. Longer texts are cut to fit the
    // 1024-byte buffer.
    if (!GetErrorMessage(text, sizeof(text))) return std::string();
    return text;
}

void CException::Delete() {
    // With m_bAutoDelete clear, Delete does nothing, so an object whose lifetime is managed
    // elsewhere is not freed here.
    if (m_bAutoDelete) delete this;
}

bool CException::CopyMessage(const std::string& text, char* buffer, unsigned maxLen) {
    // Returns false for a null buffer, zero length or empty text, and leaves the buffer untouched
    // in those cases.
    if (!buffer || maxLen == 0 || text.empty()) return false;
    // Truncates to leave room for the terminator. With maxLen 5 and "abcdefg", it copies "abcd"
    // plus a NUL.
    size_t n = text.size() < maxLen - 1 ? text.size() : maxLen - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

// ---------------------------------------------------------------------------------------------
// CFileException

std::string SystemErrorText(DWORD error) {
    char* text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its pointer
    // through the buffer argument, hence &text. That memory must be freed with LocalFree.
    DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                               reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result;
    if (n && text) {
        result.assign(text, n);
        // System messages end in a line break, so trailing CR, LF and spaces are trimmed. An
        // unknown code yields an empty string.
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
            result.pop_back();
    }
    if (text) ::LocalFree(text);
    return result;
}

namespace {

const char* CauseText(int cause) {
    switch (cause) {
    case CFileException::none: return "No error occurred";
    case CFileException::fileNotFound: return "The file could not be located";
    case CFileException::badPath: return "All or part of the path is invalid";
    case CFileException::tooManyOpenFiles: return "The permitted number of open files was exceeded";
    case CFileException::accessDenied: return "The file could not be accessed";
    case CFileException::invalidFile: return "There was an attempt to use an invalid file handle";
    case CFileException::removeCurrentDir: return "The current working directory cannot be removed";
    case CFileException::directoryFull: return "There are no more directory entries";
    case CFileException::badSeek: return "There was an error trying to set the file pointer";
    case CFileException::hardIO: return "There was a hardware error";
    case CFileException::sharingViolation: return "A sharing violation occurred";
    case CFileException::lockViolation: return "There was an attempt to lock a region that was already locked";
    case CFileException::diskFull: return "The disk is full";
    case CFileException::endOfFile: return "The end of file was reached";
    default: return "An unspecified error occurred";
    }
}

}  // namespace

bool CFileException::GetErrorMessage(char* buffer, unsigned maxLen, unsigned*) const {
    std::string text;
    // 0 and -1 mean no OS error. The system text is preferred, with the cause text as fallback,
    // and a file name becomes a "name: " prefix.
    if (m_lOsError != -1 && m_lOsError != 0) text = SystemErrorText(static_cast<DWORD>(m_lOsError));
    if (text.empty()) text = CauseText(m_cause);
    if (!m_strFileName.empty()) text = m_strFileName + ": " + text;
    return CopyMessage(text, buffer, maxLen);
}

// Many Windows codes share one cause. Codes not listed become genericException.
int CFileException::OsErrorToException(LONG osError) {
    switch (osError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CANNOT_MAKE: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_NO_MORE_FILES: return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
    }
}

void CFileException::ThrowOsError(LONG osError, const char* fileName) {
    // Thrown by pointer, so handlers catch CFileException* and call Delete.
    throw new CFileException(OsErrorToException(osError), osError, fileName);
}

void CFileException::Throw(int cause, LONG osError, const char* fileName) {
    throw new CFileException(cause, osError, fileName);
}

// ---------------------------------------------------------------------------------------------
// CFile

namespace {

// A null target is allowed, which makes Open's error parameter optional.
void SetError(CFileException* error, int cause, LONG osError, const char* fileName) {
    if (!error) return;
    error->m_cause = cause;
    error->m_lOsError = osError;
    error->m_strFileName = fileName ? fileName : "";
}

}  // namespace

CFile::CFile(const char* fileName, UINT openFlags) {
    CFileException error;
    // Open reports into a local object, and those values are rethrown as a heap exception, so a
    // failed construction always throws.
    if (!Open(fileName, openFlags, &error))
        CFileException::Throw(error.m_cause, error.m_lOsError, error.m_strFileName.c_str());
}

CFile::~CFile() { Abort(); }

bool CFile::Open(const char* fileName, UINT openFlags, CFileException* error) {
    // Reopening closes the previous handle without checking for errors.
    if (m_hFile != hFileNull) Abort();
    // The name is kept even when opening fails; exception messages use it.
    m_strFileName = fileName ? fileName : "";

    DWORD access = 0;
    // The low two bits select access. The value 3 is rejected with ERROR_INVALID_PARAMETER.
    switch (openFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default:
        SetError(error, CFileException::genericException, ERROR_INVALID_PARAMETER, fileName);
        return false;
    }
    DWORD share = 0;
    // Bits 0x70 select sharing; any combination not listed is rejected.
    switch (openFlags & 0x70) {
    case shareCompat:  // the old compatibility mode behaves as exclusive
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default:
        SetError(error, CFileException::genericException, ERROR_INVALID_PARAMETER, fileName);
        return false;
    }
    // The handle is inheritable by child processes unless modeNoInherit is set.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, (openFlags & modeNoInherit) ? FALSE : TRUE};
    DWORD disposition = OPEN_EXISTING;
    // Without modeCreate the file must already exist. modeCreate alone truncates an existing file;
    // adding modeNoTruncate keeps its contents.
    if (openFlags & modeCreate) disposition = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

    HANDLE h = ::CreateFileA(m_strFileName.c_str(), access, share, &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        LONG os = static_cast<LONG>(::GetLastError());
        SetError(error, CFileException::OsErrorToException(os), os, m_strFileName.c_str());
        return false;
    }
    m_hFile = h;
    return true;
}

void CFile::Close() {
    if (m_hFile == hFileNull) return;
    HANDLE h = m_hFile;
    // The member is cleared before closing, so a throw leaves the object closed and the
    // destructor's Abort does not close the handle again.
    m_hFile = hFileNull;
    if (!::CloseHandle(h)) CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
}

// Ignores close errors, which is what lets the destructor call it without throwing.
void CFile::Abort() {
    if (m_hFile == hFileNull) return;
    ::CloseHandle(m_hFile);
    m_hFile = hFileNull;
}

void CFile::Flush() {
    if (m_hFile == hFileNull) return;
    if (!::FlushFileBuffers(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
}

DWORD CFile::GetPosition() const {
    // Moving by 0 from the current position reads the position; only the low 32 bits are returned.
    DWORD pos = ::SetFilePointer(m_hFile, 0, nullptr, FILE_CURRENT);
    if (pos == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR)
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
    return pos;
}

DWORD CFile::Seek(LONG offset, UINT from) {
    DWORD method = from == begin ? FILE_BEGIN : from == current ? FILE_CURRENT : FILE_END;
    // From the start an offset counts as unsigned (files up to 4 GB); elsewhere it is signed.
    LONG high = (from != begin && offset < 0) ? -1 : 0;
    ::SetLastError(NO_ERROR);
    // From the end with offset -10, high -1 and low 0xFFFFFFF6 form a 64-bit -10. From the start,
    // the same low bits mean 4294967286.
    DWORD pos = ::SetFilePointer(m_hFile, offset, &high, method);
    // INVALID_SET_FILE_POINTER is also a valid low word, so only a nonzero last error marks a
    // failure; this is why the error was reset first.
    if (pos == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR)
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
    return pos;
}

DWORD CFile::GetLength() const {
    ::SetLastError(NO_ERROR);
    // Only the low 32 bits of the size are returned. As with Seek, an all-ones size counts as an
    // error only when the last error is set.
    DWORD size = ::GetFileSize(m_hFile, nullptr);
    if (size == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR)
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
    return size;
}

void CFile::SetLength(DWORD newLength) {
    // SetEndOfFile cuts or extends the file at the file pointer, so the seek must come first. The
    // pointer stays at newLength afterwards.
    Seek(static_cast<LONG>(newLength), begin);  // unsigned from the start
    if (!::SetEndOfFile(m_hFile))
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
}

UINT CFile::Read(void* buffer, UINT count) {
    if (count == 0) return 0;
    DWORD read = 0;
    if (!::ReadFile(m_hFile, buffer, count, &read, nullptr))
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
    // May return fewer bytes than count, and returns 0 at end of file without throwing.
    return read;
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    DWORD written = 0;
    if (!::WriteFile(m_hFile, buffer, count, &written, nullptr))
        CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()), m_strFileName.c_str());
    // A write that succeeds but stores fewer bytes than asked is reported as diskFull.
    if (written != count) CFileException::Throw(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName.c_str());
}
