// The one failure path of the archive layer: a CZipException thrown by pointer, carrying a
// code and the file concerned. The catcher reads the message and calls Delete().
#pragma once

#include "File.h"

#include <string>

class CZipException : public CException {
public:
    enum {
        // 1-30: the C library's errno numbers.
        generic = 100,
        badZipFile = 101,
        badCrc = 102,
        noCallback = 103,
        aborted = 104,
        abortedAction = 105,
        abortedSafely = 106,
        nonRemovable = 107,
        tooManyVolumes = 108,
        tooLongFileName = 109,
        badPassword = 110,
        dirWithSize = 111,
        internal = 112,
        notRemoved = 113,
        notRenamed = 114,
        platfNotSupp = 115,
        cdirNotFound = 116,
        streamEnd = 500,
        needDict = 501,
        errNo = 502,
        streamError = 503,
        dataError = 504,
        memError = 505,
        bufError = 506,
        versionError = 507,
    };

    // The thread's last Win32 error and errno are taken now, so that the message still
    // describes this failure however late it is asked for.
    explicit CZipException(int code = generic, const char* fileName = nullptr);

    bool GetErrorMessage(char* buffer, unsigned maxLen, unsigned* helpContext = nullptr) const override;
    std::string GetErrorDescription() const;

    // The text of a code; noSystemText avoids the system's text for codes without their own.
    std::string GetInternalErrorDescription(int code, bool noSystemText = false) const;

    // zlib result to code: 1 -> 500 ... -6 -> 507, anything else 100.
    static int ZlibErrToZip(int zlibError);
    [[noreturn]] static void Throw(int code = generic, const char* fileName = nullptr);
    [[noreturn]] static void Throw(int code, const std::string& fileName) { Throw(code, fileName.c_str()); }

    int m_iCause;
    std::string m_szFileName;
    DWORD m_lastError;
    int m_errno;
};
