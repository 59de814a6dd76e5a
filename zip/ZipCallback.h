// Progress reports of the archive layer. The program that uses the layer derives from these;
// returning false from OnProgress stops the running operation.
#pragma once

#include <windows.h>
#include <string>

class CZipFunctor {
public:
    virtual ~CZipFunctor() = default;
    // For disk changes: bytes needed, or -1 insert the disk, -2 the file exists there, -3 the
    // volume label cannot be set, -4 the file cannot be created. For progress: bytes done.
    virtual bool OnProgress(int value) = 0;

    std::string m_szExternalFile;  // the archive path (disk change) or the external file
    DWORD m_uDiskNeeded = 0;       // volume number counted from 1 (disk change)
};

class CZipProgressCallback : public CZipFunctor {
public:
    virtual void Start(const std::string& fileInZip, const std::string& externalFile) {
        m_szFileInZip = fileInZip;
        m_szExternalFile = externalFile;
        m_uTotalToDo = m_uTotalSoFar = 0;
    }
    virtual void SetTotal(DWORD total) { m_uTotalToDo = total; }
    virtual bool Advance(int bytes) {
        m_uTotalSoFar += static_cast<DWORD>(bytes);
        return OnProgress(bytes);
    }
    virtual void Finish() {}

    std::string m_szFileInZip;
    DWORD m_uTotalToDo = 0;
    DWORD m_uTotalSoFar = 0;
};

// Operation keys under which callbacks are registered (single bits, 1 to 1024).
enum ZipCallbackKey : int {
    cbAdd = 1,
    cbAddTmp = 2,
    cbAddStore = 4,
    cbExtract = 8,
    cbSave = 128,
    cbReplace = 1024,
    cbAll = 0x7FF,
};
