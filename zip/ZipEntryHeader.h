// One entry's local and central record, as kept in memory. The name is held in host form
// ("\" separators, ANSI code page) and turned into the zip form when written; a name stored
// in UTF-8 is decoded into the host form and kept as read for writing.
#pragma once

#include <windows.h>
#include <ctime>
#include <string>
#include <vector>

class CZipVolumeStore;

class CZipEntryHeader {
public:
    static const DWORD kCentralSignature = 0x02014B50;
    static const DWORD kLocalSignature = 0x04034B50;
    static const DWORD kDescriptorSignature = 0x08074B50;
    static const DWORD kCentralFixedSize = 46;
    static const DWORD kLocalFixedSize = 30;
    static const DWORD kEncryptionHeaderSize = 12;
    static const WORD kUtf8NameFlag = 0x0800;

    // Reads one central record at the current position and gives its size; 101 when it is
    // not one.
    DWORD ReadCentral(CZipVolumeStore& store);
    // Writes the central record in one piece; returns its size.
    DWORD WriteCentral(CZipVolumeStore& store) const;
    // Writes the local header in one piece (CRC and sizes as they are now).
    void WriteLocal(CZipVolumeStore& store) const;
    // Reads the local header at the current position and checks it against this record;
    // leaves the position at the start of the data. 101 on any mismatch.
    void CheckLocal(CZipVolumeStore& store) const;
    // CRC-32, compressed and uncompressed size, as in the local header at offset 14.
    void PutCrcAndSizes(BYTE* dest) const;

    DWORD GetLocalSize() const;  // local header with name (local extra field not counted)
    DWORD GetCentralSize() const;

    bool IsEncrypted() const { return (m_uFlag & 1) != 0; }
    bool IsDataDescr() const { return (m_uFlag & 8) != 0; }
    // The name was stored in UTF-8 (general-purpose bit 11).
    bool IsUtf8Name() const { return (m_uFlag & kUtf8NameFlag) != 0; }
    // The name as the records hold it: a UTF-8 name as read, any other made from the host form.
    std::string GetZipName() const;
    int GetSystemCompatibility() const { return m_uVersionMadeBy >> 8; }
    void SetSystemCompatibility(int system) {
        m_uVersionMadeBy = static_cast<WORD>((m_uVersionMadeBy & 0xFF) | (system << 8));
    }
    bool IsDirectory() const;
    // Host (Windows) attributes of the entry, converted from its made-by system.
    DWORD GetSystemAttr() const;
    // Stores host attributes in the form of the made-by system.
    void SetSystemAttr(DWORD attr);
    time_t GetTime() const;
    void SetTime(time_t t);
    // The name converted from or to the zip form.
    static std::string ZipToHost(const std::string& zipName, int system);
    static std::string HostToZip(const std::string& hostName, int system);

    DWORD m_uSignature = kCentralSignature;
    WORD m_uVersionMadeBy = 20;
    WORD m_uVersionNeeded = 20;
    WORD m_uFlag = 0;
    WORD m_uMethod = 0;
    WORD m_uModTime = 0;
    WORD m_uModDate = 0;
    DWORD m_uCrc32 = 0;
    DWORD m_uComprSize = 0;
    DWORD m_uUncomprSize = 0;
    WORD m_uDiskStart = 0;
    WORD m_uInternalAttr = 0;
    DWORD m_uExternalAttr = 0;
    DWORD m_uOffset = 0;
    std::vector<BYTE> m_pExtraField;
    std::string m_szFileName;  // host form
    // A UTF-8 name's bytes as read, written back unchanged: the host form may have lost
    // characters that the ANSI code page cannot hold. Empty for every other name.
    std::string m_szUtf8Name;
    std::string m_szComment;
};

// DOS date and time (local time) to and from a calendar time.
namespace ZipDosTime {
void FromTime(time_t t, WORD& date, WORD& time);
time_t ToTime(WORD date, WORD time);
}  // namespace ZipDosTime
