// The central directory of an archive: its entry headers, the end record, finding the end
// record at the end of a file, and writing everything back.
#pragma once

#include "ZipCallback.h"
#include "ZipEntryHeader.h"

#include <memory>
#include <string>
#include <vector>

class CZipVolumeStore;

class CZipCentralDirectory {
public:
    static const DWORD kEndSignature = 0x06054B50;
    static const DWORD kEndFixedSize = 22;
    static const DWORD kSignatureSignature = 0x05054B50;  // the directory's digital signature
    static const DWORD kSearchBuffer = 32768;

    struct Info {
        WORD thisVolume = 0;
        WORD volumeWithCD = 0;
        WORD entriesOnVolume = 0;
        WORD entries = 0;
        DWORD size = 0;
        DWORD offset = 0;
        DWORD bytesBefore = 0;  // anything in front of the archive (an executable image)
        bool onDisk = false;    // the directory on the disk is still the current one
    };

    void Init(CZipVolumeStore* store) { m_pStore = store; }
    void Clear();
    // Finds and reads the end record and the directory. 116 when there is no end record,
    // 101 when the records are damaged.
    void Read();
    // Writes the directory and the end record; key-128 callback may stop it (105/106).
    void Write(CZipProgressCallback* callback);
    // Seeks to the entry's local header, checks it and leaves the position at its data.
    void OpenFile(WORD index);
    // Reads and checks the data descriptor of an entry that has one.
    void CloseFile(bool afterException);
    // Drops the last entry and cuts the file at its local header.
    void RemoveLastFile();

    WORD GetCount() const { return static_cast<WORD>(m_headers.size()); }
    CZipEntryHeader* operator[](size_t i) const { return m_headers[i].get(); }
    std::vector<std::unique_ptr<CZipEntryHeader>> m_headers;
    CZipEntryHeader* m_pOpenedFile = nullptr;
    Info m_info;
    std::string m_szComment;

    // Position of the end record found by the last Read (tests look at it).
    DWORD m_uEndRecordPos = 0;

private:
    DWORD LocateSignature();
    // True when the `left` bytes at the position, after the last record, are exactly one
    // digital signature record.
    bool IsSignatureRecord(unsigned long long left);
    // A new multi-volume archive that stayed on its first volume becomes a single file.
    bool ConvertToSingleFile();
    void ShrinkInPlace(BYTE* data, DWORD length, DWORD& newLength);
    [[noreturn]] void ThrowError(int code) const;

    CZipVolumeStore* m_pStore = nullptr;
};
