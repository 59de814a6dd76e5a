/*
 * Turns a CZipException code into text and builds the exception itself. The constructor records
 * the thread's Win32 error and errno, and GetInternalErrorDescription uses them for codes that
 * have no fixed text. The lookup tries the fixed table first, then composite codes, then the
 * system's text for the saved Win32 error, and finally the saved errno through the table. Throw
 * allocates the exception on the heap and throws the pointer.
 */
#include "ZipException.h"

#include <cerrno>

namespace {

// Covers a subset of the errno numbers 1 to 30 and the library codes. It returns nullptr for 100,
// 113, 114, 501, 502 and any unknown code, so the caller can compose or look up those texts.
const char* FixedText(int code) {
    switch (code) {
    case 1: return "Not super-user";
    case 2: return "No such file or directory";
    case 4: return "Interrupted system call";
    case 5: return "I/O error";
    case 6: return "No such device or address";
    case 9: return "Bad file number";
    case 12: return "Not enough space";
    case 13: return "Permission denied";
    case 14: return "Bad address";
    case 17: return "File exists";
    case 18: return "Cross-device link";
    case 19: return "No such device";
    case 20: return "Not a directory";
    case 21: return "Is a directory";
    case 22: return "Invalid argument";
    case 23: return "File table overflow";
    case 24: return "Too many open files";
    case 27: return "File too large";
    case 28: return "No space left on device";
    case 29: return "Illegal seek";
    case 30: return "Read-only file system";
    case CZipException::badZipFile: return "Damaged or not a zip file";
    case CZipException::badCrc: return "Crc mismatched";
    case CZipException::noCallback: return "No disk-spanning callback functor set";
    case CZipException::aborted: return "Disk change aborted";
    case CZipException::abortedAction: return "Action aborted";
    case CZipException::abortedSafely: return "Action aborted safely";
    case CZipException::nonRemovable: return "The device selected for the disk spanning archive is non removable";
    case CZipException::tooManyVolumes: return "Limit of the maximum volumes reached (999)";
    case CZipException::tooLongFileName: return "The filename of the file being added to the archive is too long";
    case CZipException::badPassword: return "Incorrect password set for the file being decrypted";
    case CZipException::dirWithSize: return "During testing found the directory with the size greater than 0";
    case CZipException::internal: return "Internal error";
    case CZipException::platfNotSupp: return "Cannot create the file for the specified platform";
    case CZipException::cdirNotFound:
        return "The central directory was not found in the archive (or you were trying to open not the last "
               "disk of a multi-disk archive)";
    case CZipException::streamEnd: return "Zlib Library error (end of stream)";
    case CZipException::streamError: return "Zlib library error (stream error)";
    case CZipException::dataError: return "Zlib library error (data error)";
    case CZipException::memError: return "Not enough memory";
    case CZipException::bufError: return "Zlib library error (buffer error)";
    case CZipException::versionError: return "Zlib library error (version error)";
    default: return nullptr;
    }
}

}  // namespace

CZipException::CZipException(int code, const char* fileName)
    : m_iCause(code), m_szFileName(fileName ? fileName : ""), m_lastError(::GetLastError()), m_errno(errno) {}

std::string CZipException::GetInternalErrorDescription(int code, bool noSystemText) const {
    if (const char* text = FixedText(code)) return text;
    switch (code) {
    // Both wrappers describe generic with system text allowed, so they append the saved Win32
    // error's text or the fallback.
    case notRemoved:
        return std::string("Error while removing a file (") + GetInternalErrorDescription(generic) + ")";
    case notRenamed:
        return std::string("Error while renaming a file (") + GetInternalErrorDescription(generic) + ")";
    case errNo:
        // If errno was 0, or equals errNo itself, generic is used instead, which stops this case
        // from calling itself again.
        return GetInternalErrorDescription(m_errno == errNo || m_errno == 0 ? generic : m_errno, noSystemText);
    default:
        break;
    }
    // 100, 501 and any code outside the table.
    if (noSystemText) return "Unknown error";
    if (m_lastError != 0) {
        std::string text = SystemErrorText(m_lastError);
        if (!text.empty()) return text;
    }
    // Passing true ends the recursion. For example, code 100 with no Win32 error and an errno of 2
    // gives "No such file or directory", and an errno outside the table gives "Unknown error".
    return GetInternalErrorDescription(m_errno ? m_errno : generic, true);
}

std::string CZipException::GetErrorDescription() const { return GetInternalErrorDescription(m_iCause); }

// The help context argument is ignored, and the result is whatever CopyMessage returns for the
// description.
bool CZipException::GetErrorMessage(char* buffer, unsigned maxLen, unsigned*) const {
    return CopyMessage(GetErrorDescription(), buffer, maxLen);
}

// zlib's Z_ERRNO (-1) maps to errNo, so its message comes from the errno saved when the exception
// was made. Z_OK (0) maps to generic.
int CZipException::ZlibErrToZip(int zlibError) {
    switch (zlibError) {
    case 1: return streamEnd;
    case 2: return needDict;
    case -1: return errNo;
    case -2: return streamError;
    case -3: return dataError;
    case -4: return memError;
    case -5: return bufError;
    case -6: return versionError;
    default: return generic;
    }
}

void CZipException::Throw(int code, const char* fileName) { throw new CZipException(code, fileName); }
