// CZipContainer: the object through which a program writes and reads a zip archive: in a
// file of its own (optionally behind an executable image, or across volumes) or in a
// caller's CZipFileBase. Failures other than plain refusals throw CZipException pointers;
// after one, the caller closes the archive with Close(afterException).
#pragma once

#include "ZipCallback.h"
#include "ZipCentralDirectory.h"
#include "ZipException.h"
#include "ZipFile.h"
#include "ZipVolumeStore.h"

#include <zlib.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

// The parameters of one add.
struct ZipAddInfo {
    std::string externalPath;
    std::string nameInZip;
    bool fullPath = false;
    int level = -1;
    int smartness = 0;
    int replaceIndex = -1;
    DWORD bufferSize = 65536;
    CZipFileBase* sourceFile = nullptr;
};

class CZipContainer {
public:
    enum OpenMode { zipOpen = 0, zipOpenReadOnly = 1, zipCreate = 2, zipCreateSpan = 3 };
    enum CloseMode { closeNormal = 0, closeAfterException = 1, closeWriteAfterException = 2 };
    enum Smartness {
        zipsmCPassDir = 1,       // no password on directory entries
        zipsmCPFile0 = 2,        // no password on empty files
        zipsmNotCompSmall = 4,   // store files smaller than 5 bytes
        zipsmCheckForEff = 8,    // store again what compression made larger
        zipsmMemoryFlag = 16,    // a memory file instead of a temporary disk file
        zipsmInternal01 = 0xF000,
        zipsmSafeSmart = zipsmCPassDir | zipsmCPFile0 | zipsmNotCompSmall,
    };
    static const DWORD kDefaultBufferSize = 65536;
    static const WORD kMaxEntries = 65535;

    CZipContainer();
    ~CZipContainer();
    CZipContainer(const CZipContainer&) = delete;
    CZipContainer& operator=(const CZipContainer&) = delete;

    // --- opening and closing
    void Open(const std::string& path, int mode = zipOpen, DWORD volumeSize = 0, DWORD bytesBefore = 0);
    void OpenOnFile(CZipFileBase& file, int mode = zipOpen);
    // Writes the directory and flushes; 0, or -1 when refused (existing multi-volume archive).
    int Flush();
    // mode: closeNormal, closeAfterException (nothing more is written) or
    // closeWriteAfterException (the directory is still written). Returns the last volume's path.
    std::string Close(int mode = closeNormal, bool setLastEntryTime = false);
    bool IsClosed() const { return m_storage.IsClosed(); }

    // --- writing
    // Raw bytes in front of the first entry (an executable image): mode zipCreate, before any entry.
    CZipVolumeStore& GetStorage() { return m_storage; }
    bool AddEntry(const std::string& externalPath, const std::string& nameInZip = std::string(), int level = -1,
                  int smartness = zipsmSafeSmart, DWORD bufferSize = 65536);
    bool AddEntryFromFile(CZipFileBase& source, const std::string& nameInZip, int level = -1,
                          int smartness = zipsmSafeSmart, DWORD bufferSize = 65536);
    bool AddNewFile(ZipAddInfo& info);
    // Copies entry index of another archive, still compressed.
    bool GetFromArchive(CZipContainer& source, WORD index, int replaceIndex = -1, int callbackKey = cbAddTmp);

    // --- reading (entries are indexed in the order of their local headers)
    bool OpenEntry(WORD index);
    DWORD ReadEntry(void* buffer, DWORD count);
    // 1 success; -1 data left unread; -2 time or attributes of path not set; 0 no entry open.
    int CloseFile(const char* path = nullptr, bool afterException = false);
    int CloseFile(CZipFileBase& file);
    bool ExtractEntry(WORD index, const std::string& directory, bool fullPath = true, const char* newName = nullptr,
                      DWORD bufferSize = 65536);
    std::string PredictExtractedName(const std::string& nameInZip, const std::string& directory, bool fullPath,
                                     const char* newName = nullptr) const;

    // --- information and settings
    bool GetFileInfo(CZipEntryHeader& header, WORD index) const;
    WORD GetCount() const { return m_centralDir.GetCount(); }
    bool IsValidIndex(int index) const { return index >= 0 && index < GetCount(); }
    std::string GetArchivePath() const { return m_storage.GetCurrentPath(); }
    DWORD GetBytesBefore() const { return m_centralDir.m_info.bytesBefore; }
    void SetCallback(CZipProgressCallback* callback, int keys = cbAll);
    void SetSpanCallback(CZipFunctor* callback) { m_storage.m_pChangeVolumeFunc = callback; }
    bool SetRootPath(const std::string& root);
    bool SetTempPath(const std::string& dir);
    bool SetSystemCompatibility(int system);
    int GetSystemCompatibility() const { return m_iArchiveSystCompatib; }
    // Bytes 1-127 only.
    bool SetPassword(const std::string& password);
    void SetAutoFlush(bool autoFlush) { m_bAutoFlush = autoFlush; }
    int GetEntryState() const { return m_iFileOpened; }

    // Exposed for tests of the format.
    const CZipCentralDirectory& GetCentralDirectory() const { return m_centralDir; }

private:
    struct StreamState {
        z_stream stream = {};
        DWORD comprLeft = 0;
        DWORD uncomprLeft = 0;
        DWORD crc32 = 0;
        DWORD bufferSize = kDefaultBufferSize;
    };

    // Reads the directory of an archive just opened; on failure the archive is closed again.
    void ReadDirectory();
    bool OpenNewEntry(CZipEntryHeader& tmpl, int level, int replaceIndex);
    bool WriteNewEntry(const void* data, DWORD count);
    bool CloseNewEntry(bool afterException = false);
    void RemoveLastEntry();
    // Closing an entry open for reading; openFile, when given, is the disk file at path,
    // still open, which is closed here.
    int CloseEntry(const char* path, CZipFile* openFile);
    bool AddDirect(ZipAddInfo& info, DWORD attr, time_t t, bool isDirectory);
    bool AddThroughTemporary(ZipAddInfo& info, DWORD attr, time_t t);
    void WriteBuffered(bool finish);
    void FlushCompressed();
    void WriteDirectory();
    void FinishNewSpan();
    void EmptyPointers();
    // The deflate stream of the next entry: the kept one reset when it has the level, else a
    // new one (deflateReset gives the very output of a new stream without its allocations).
    void PrepareDeflate(int level);
    void EndDeflate();
    std::string TrimPath(const std::string& path) const;
    CZipProgressCallback* GetCallback(int key) const;
    [[noreturn]] void ThrowError(int code, bool zlib = false) const;
    void CheckZlib(int result) const;

    // Traditional zip encryption.
    void CryptInitKeys();
    void CryptUpdateKeys(BYTE c);
    BYTE CryptDecode(BYTE c);
    BYTE CryptEncode(BYTE c);
    void CryptDecodeBuffer(BYTE* data, DWORD count);
    void CryptEncodeBuffer(BYTE* data, DWORD count);

    static voidpf ZlibAlloc(voidpf opaque, uInt items, uInt size);
    static void ZlibFree(voidpf opaque, voidpf address);
    void FreeTrackedBlocks();

    CZipVolumeStore m_storage;
    CZipCentralDirectory m_centralDir;
    StreamState m_info;
    // Entries are written through one deflate stream, reset between them, and ended when the
    // archive closes (or after an exception in an entry); m_iDeflateLevel is its level, or
    // kNoDeflate while there is none. It takes zlib's own allocation: the container frees it
    // itself, so it needs none of the tracking below.
    static const int kNoDeflate = -100;
    z_stream m_deflate = {};
    int m_iDeflateLevel = kNoDeflate;
    // The working buffer of the open entry and the buffer an add reads its source into: both
    // kept from entry to entry (a build adds thousands) and freed when the archive closes.
    std::vector<BYTE> m_pBuffer;
    std::vector<BYTE> m_pReadBuffer;
    DWORD m_uBufferUsed = 0;      // compressed bytes waiting in the working buffer (writing)
    std::map<int, CZipProgressCallback*> m_callbacks;
    int m_iFileOpened = 0;        // 0 nothing, 1 writing, -1 reading
    bool m_bSkipCrc = false;
    bool m_bAutoFlush = false;
    std::string m_szRootPath;
    std::string m_szTempPath;
    int m_iArchiveSystCompatib = 0;
    bool m_bDetectZlibMemoryLeaks = true;
    std::vector<void*> m_zlibBlocks;
    std::string m_szPassword;
    DWORD m_keys[3] = {0, 0, 0};
};
