// The archive layer reads and writes only through CZipFileBase, so an archive can live in a
// disk file (CZipFile) or in a growable block of memory (CZipMemoryFile).
#pragma once

#include "File.h"

#include <string>

class CZipFileBase {
public:
    // Origin codes for Seek. CZipFile passes them to CFile::Seek unchanged, so they must equal
    // CFile's begin, current and end values.
    enum { begin = 0, current = 1, end = 2 };

    virtual bool Open(const char* path, UINT openFlags, bool throwOnFailure) = 0;
    virtual void Close() = 0;
    virtual void Flush() = 0;
    virtual DWORD GetPosition() const = 0;
    virtual DWORD Seek(LONG offset, int origin) = 0;
    virtual DWORD GetLength() const = 0;
    virtual void SetLength(DWORD newLength) = 0;
    // These wrappers are not virtual, so each derived class reaches them through its own Seek
    // override.
    DWORD SeekToBegin() { return Seek(0, begin); }
    DWORD SeekToEnd() { return Seek(0, end); }
    virtual std::string GetFilePath() const = 0;
    virtual UINT Read(void* buffer, UINT count) = 0;
    virtual void Write(const void* buffer, UINT count) = 0;
    virtual bool IsClosed() const = 0;
    virtual ~CZipFileBase() = default;
};

// A disk file: the framework's file does the work; its failures arrive as CFileException.
class CZipFile : public CZipFileBase, public CFile {
public:
    CZipFile() = default;
    CZipFile(const char* path, UINT openFlags) { Open(path, openFlags, true); }
    // Destruction goes through CFile::Abort rather than Close.
    ~CZipFile() override { Abort(); }

    bool Open(const char* path, UINT openFlags, bool throwOnFailure) override;
    void Close() override;
    void Flush() override;
    DWORD GetPosition() const override { return CFile::GetPosition(); }
    DWORD Seek(LONG offset, int origin) override { return CFile::Seek(offset, static_cast<UINT>(origin)); }
    DWORD GetLength() const override { return CFile::GetLength(); }
    void SetLength(DWORD newLength) override { CFile::SetLength(newLength); }
    using CZipFileBase::SeekToBegin;
    using CZipFileBase::SeekToEnd;
    std::string GetFilePath() const override { return CFile::GetFilePath(); }
    UINT Read(void* buffer, UINT count) override { return CFile::Read(buffer, count); }
    void Write(const void* buffer, UINT count) override { CFile::Write(buffer, count); }
    // A disk file counts as closed while its handle equals CFile's null handle. CZipVolumeStore
    // reads the same m_hFile directly for GetFileHandle.
    bool IsClosed() const override { return m_hFile == CFile::hFileNull; }

private:
    // This CFile overload takes a CFileException pointer. Being private, callers can reach it only
    // through the public Open that takes a bool.
    bool Open(const char* path, UINT openFlags, CFileException* error) override {
        return CFile::Open(path, openFlags, error);
    }
};

// A growable block of memory (the C library's heap), freed by Close and the destructor.
class CZipMemoryFile : public CZipFileBase {
public:
    // growBy is stored for Grow. No buffer exists yet, so IsClosed stays true until one is
    // allocated.
    explicit CZipMemoryFile(UINT growBy = 1024) : m_nGrowBy(growBy) {}
    ~CZipMemoryFile() override { Close(); }
    CZipMemoryFile(const CZipMemoryFile&) = delete;
    CZipMemoryFile& operator=(const CZipMemoryFile&) = delete;

    // Path and flags are ignored and the result is always true. Opening does not allocate, so a
    // fresh memory file still reports IsClosed.
    bool Open(const char*, UINT, bool) override { return true; }
    void Close() override;
    void Flush() override {}
    DWORD GetPosition() const override { return m_nPos; }
    DWORD Seek(LONG offset, int origin) override;
    DWORD GetLength() const override { return m_nDataSize; }
    void SetLength(DWORD newLength) override;
    std::string GetFilePath() const override { return std::string(); }
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    bool IsClosed() const override { return m_lpBuf == nullptr; }

    // Data points at the raw buffer. Its first GetLength bytes are content, and Capacity is the
    // number of bytes allocated.
    const BYTE* Data() const { return m_lpBuf; }
    UINT Capacity() const { return m_nBufSize; }

private:
    void Grow(unsigned long long size);

    UINT m_nGrowBy;
    // The current read/write offset, returned by GetPosition.
    UINT m_nPos = 0;
    UINT m_nBufSize = 0;
    // The content size, which can be smaller than m_nBufSize.
    UINT m_nDataSize = 0;
    BYTE* m_lpBuf = nullptr;
};
