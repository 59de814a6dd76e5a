// The physical side of an archive: its file (or, for a multi-volume archive, the current
// volume file), the write buffer in front of it, and moving between volumes.
#pragma once

#include "ZipCallback.h"
#include "ZipFile.h"

#include <string>
#include <vector>

class CZipVolumeStore {
public:
    enum SpanMode { noSpan = 0, removableSpan = 1, fixedSpan = 2, existingUnknown = 3, existingSized = 4 };
    static const int kMaxVolumes = 999;
    static const DWORD kWriteBufferSize = 65536;

    CZipVolumeStore() = default;
    ~CZipVolumeStore();
    CZipVolumeStore(const CZipVolumeStore&) = delete;
    CZipVolumeStore& operator=(const CZipVolumeStore&) = delete;

    // mode 0 read-write, 1 read-only, 2 create, 3 create multi-volume (volumeSize 0: removable disks).
    void Open(const std::string& path, int mode, DWORD volumeSize);
    // A caller's file: mode 2 truncates it, modes 0 and 1 rewind it.
    void Open(CZipFileBase& file, int mode);
    // Takes the span mode from the end record's volume number (the last volume).
    void UpdateSpanMode(WORD lastVolume);

    // Buffered writing. A one-piece block (a header or a record) never crosses volumes.
    void Write(const void* data, DWORD count, bool onePiece);
    // Moves to a new volume now unless a one-piece block of count bytes fits in this one.
    void AssureFree(DWORD count);
    DWORD Read(void* data, DWORD count, bool onePiece);
    void Seek(DWORD position);
    // Position in the current volume, buffered bytes included.
    DWORD GetPosition() const;
    DWORD GetFreeInBuffer() const { return kWriteBufferSize - m_uBytesInWriteBuffer; }
    // Writes the buffer to the file.
    void Flush();
    // Flush, then the file's own flush when it is writable.
    void FlushFile();
    void ChangeVolume(int volume);
    // Closes the files and returns the path of the last volume.
    std::string Close(bool afterException);
    // Gives a new fixed-size archive's last volume the extension "zip"; its new path.
    std::string RenameLastFileInSpan();

    int GetCurrentVolume() const { return m_iCurrentVolume; }
    bool IsClosed() const { return m_iCurrentVolume == -1; }
    // 0 single file (or an existing archive whose kind is not known yet), 1 new
    // multi-volume archive, -1 existing multi-volume archive.
    int IsSpanned() const {
        if (m_iSpanMode == noSpan || m_iSpanMode >= existingUnknown) return 0;
        return m_bNewSpan ? 1 : -1;
    }
    bool IsReadOnly() const { return m_bReadOnly; }
    bool IsCallersFile() const { return m_bCallersFile; }
    bool HasWrittenToVolume() const { return m_uBytesWrittenToVolume + m_uBytesInWriteBuffer > 0; }
    std::string GetArchivePath() const { return m_szArchiveName; }
    std::string GetCurrentPath() const;
    CZipFileBase* GetFile() const { return m_pFile; }
    // The raw write buffer (used to cut a small new multi-volume archive in place).
    BYTE* WriteBuffer() { return m_pWriteBuffer.data(); }
    DWORD& BytesInWriteBuffer() { return m_uBytesInWriteBuffer; }
    DWORD VolumeFree() const;
    // Overwrites bytes already written at position (of the current volume file), in the
    // write buffer when they are still there.
    void PatchAt(DWORD position, const BYTE* data, DWORD count);
    // The handle of the layer's own volume file (null handle for a caller's file).
    HANDLE GetFileHandle() const { return m_bCallersFile ? CFile::hFileNull : m_internalFile.m_hFile; }
    // A new multi-volume archive that stayed on its first volume goes on as a single file;
    // a fixed-size one still gets the extension "zip" when it is finished.
    void MarkConvertedToSingleFile() {
        m_bRenameOnFinish = m_iSpanMode == fixedSpan;
        m_iSpanMode = noSpan;
        m_bNewSpan = false;
    }
    bool IsNewArchiveToFinish() const { return m_bNewSpan || m_bRenameOnFinish; }

    CZipFunctor* m_pChangeVolumeFunc = nullptr;
    int m_iSpanMode = noSpan;
    DWORD m_uVolumeSize = 0;  // fixed-size volumes: bytes a volume; existing archive: last volume number
    DWORD m_uCurrentVolSize = 0;  // free room of the current removable disk
    DWORD m_uBytesWrittenToVolume = 0;

private:
    void NextVolume(DWORD needed);
    void OpenFile(const std::string& path, UINT flags);
    std::string VolumeName(int volume, bool last) const;
    bool CallCallback(int code);

    CZipFile m_internalFile;
    CZipFileBase* m_pFile = nullptr;
    std::vector<BYTE> m_pWriteBuffer;
    DWORD m_uBytesInWriteBuffer = 0;
    int m_iCurrentVolume = -1;
    bool m_bNewSpan = false;
    bool m_bReadOnly = false;
    bool m_bCallersFile = false;
    bool m_bRenameOnFinish = false;
    std::string m_szArchiveName;
};
