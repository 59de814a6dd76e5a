/*
 * Puts one archive file, or a chain of volume files, behind a 64 KB write buffer. Open sets the
 * span mode; for a new multi-volume archive it opens the first volume through NextVolume and
 * writes the span marker as one piece. Write and AssureFree call NextVolume when the current
 * volume's room runs out, measured as the fixed size or as the removable disk's free space. Read
 * and ChangeVolume step forward through an existing archive's volumes once UpdateSpanMode has set
 * the mode from the end record. Fixed-size volumes take the volume number as extension, and the
 * last one is renamed to "zip" on Close. Removable volumes all keep the archive's name, and each
 * disk gets its own label.
 */
#include "ZipVolumeStore.h"

#include "ZipException.h"
#include "ZipPlatform.h"

#include <cstdio>
#include <cstring>

namespace {
// Four bytes written as one piece at the start of a new multi-volume archive's first volume.
const BYTE kSpanMarker[4] = {'P', 'K', 7, 8};
}

// Any file still open is aborted rather than closed.
CZipVolumeStore::~CZipVolumeStore() { m_internalFile.Abort(); }

void CZipVolumeStore::OpenFile(const std::string& path, UINT flags) {
    // The previous volume is aborted before the next one is opened. Every open adds shareDenyWrite
    // and asks to throw on failure.
    m_internalFile.Abort();
    m_internalFile.Open(path.c_str(), flags | CFile::shareDenyWrite, true);
    m_pFile = &m_internalFile;
}

// Volume numbers are zero-based. For "C:\x\data.zip", volume 0 becomes "C:\x\data.000" and the
// last volume becomes "C:\x\data.zip".
std::string CZipVolumeStore::VolumeName(int volume, bool last) const {
    CZipPathParts parts(m_szArchiveName);
    if (last) {
        parts.m_szFileExt = "zip";
    } else {
        char ext[16];
        std::snprintf(ext, sizeof(ext), "%.3d", volume);
        parts.m_szFileExt = ext;
    }
    return parts.GetFullPath();
}

std::string CZipVolumeStore::GetCurrentPath() const {
    if (IsClosed() || !m_pFile) return std::string();
    return m_pFile->GetFilePath();
}

void CZipVolumeStore::Open(const std::string& path, int mode, DWORD volumeSize) {
    // Each Open resets the buffer and all flags, so a store can be reopened after Close.
    m_pWriteBuffer.assign(kWriteBufferSize, 0);
    m_uBytesInWriteBuffer = 0;
    m_uBytesWrittenToVolume = 0;
    m_bNewSpan = false;
    m_bRenameOnFinish = false;
    m_bCallersFile = false;
    m_bReadOnly = false;
    m_szArchiveName = path;
    switch (mode) {
    case 0:
    case 1:
        m_bReadOnly = mode == 1;
        OpenFile(path, (mode == 0 ? CFile::modeReadWrite : CFile::modeRead) | CFile::modeNoTruncate);
        // Whether an existing archive spans volumes is only known later, when UpdateSpanMode runs.
        m_iSpanMode = volumeSize ? existingSized : existingUnknown;
        m_iCurrentVolume = 0;
        break;
    case 2:
        OpenFile(path, CFile::modeCreate | CFile::modeReadWrite);
        m_iSpanMode = noSpan;
        m_iCurrentVolume = 0;
        break;
    case 3:
        m_bNewSpan = true;
        if (volumeSize > 0) {
            m_iSpanMode = fixedSpan;
            m_uVolumeSize = volumeSize;
        } else {
            m_iSpanMode = removableSpan;
            // Both checks throw before any file is opened.
            if (!m_pChangeVolumeFunc) CZipException::Throw(CZipException::noCallback, path);
            if (!ZipPlatform::IsDriveRemovable(path)) CZipException::Throw(CZipException::nonRemovable, path);
        }
        m_iCurrentVolume = 0;
        // Nothing has been written yet, so NextVolume stays on volume 0. It opens that volume with
        // the marker's 4 bytes as the room needed.
        NextVolume(sizeof(kSpanMarker));
        Write(kSpanMarker, sizeof(kSpanMarker), true);
        break;
    default:
        CZipException::Throw(CZipException::internal, path);
    }
}

// The caller's file is never opened or closed by the store. For a memory file the archive name is
// empty.
void CZipVolumeStore::Open(CZipFileBase& file, int mode) {
    m_pWriteBuffer.assign(kWriteBufferSize, 0);
    m_uBytesInWriteBuffer = 0;
    m_uBytesWrittenToVolume = 0;
    m_bNewSpan = false;
    m_bRenameOnFinish = false;
    m_bCallersFile = true;
    m_bReadOnly = false;
    m_pFile = &file;
    m_szArchiveName = file.GetFilePath();
    m_iCurrentVolume = 0;
    if (mode == 2) {
        file.SetLength(0);
        m_iSpanMode = noSpan;
    } else {
        file.SeekToBegin();
        m_iSpanMode = existingUnknown;
    }
}

void CZipVolumeStore::UpdateSpanMode(WORD lastVolume) {
    m_iCurrentVolume = lastVolume;
    // The last volume number is zero-based, so 0 means a single-file archive.
    if (lastVolume == 0) {
        m_iSpanMode = noSpan;
        return;
    }
    // The other volumes of an archive in a caller's file cannot be reached.
    if (m_bCallersFile) CZipException::Throw(CZipException::badZipFile, GetCurrentPath());
    if (m_iSpanMode == existingUnknown)
        m_iSpanMode = ZipPlatform::IsDriveRemovable(m_szArchiveName) ? removableSpan : fixedSpan;
    else if (m_iSpanMode == existingSized)
        m_iSpanMode = fixedSpan;
    if (m_iSpanMode == removableSpan && !m_pChangeVolumeFunc)
        CZipException::Throw(CZipException::noCallback, GetCurrentPath());
    // From here on ChangeVolume uses this value as the upper bound, and it also selects the ".zip"
    // name for the last volume.
    m_uVolumeSize = lastVolume;  // an existing archive is only read: remember its last volume
    m_bReadOnly = true;
    m_pWriteBuffer.clear();
    m_pWriteBuffer.shrink_to_fit();
}

// Fixed-size: the volume size minus bytes written and buffered. Removable: the disk's free space,
// measured after the last flush, minus buffered bytes only. For example, size 100000 with 60000
// written and 30000 buffered leaves 10000. A negative result becomes 0.
DWORD CZipVolumeStore::VolumeFree() const {
    DWORD used = m_uBytesInWriteBuffer;
    if (m_iSpanMode == fixedSpan) used += m_uBytesWrittenToVolume;
    DWORD total = m_iSpanMode == fixedSpan ? m_uVolumeSize : m_uCurrentVolSize;
    return total > used ? total - used : 0;
}

bool CZipVolumeStore::CallCallback(int code) {
    m_pChangeVolumeFunc->m_szExternalFile = m_szArchiveName;
    // The disk number passed is one-based. Callers update m_iCurrentVolume before calling, so it
    // names the volume being asked for.
    m_pChangeVolumeFunc->m_uDiskNeeded = static_cast<DWORD>(m_iCurrentVolume + 1);
    return m_pChangeVolumeFunc->OnProgress(code);
}

void CZipVolumeStore::NextVolume(DWORD needed) {
    // The buffer is flushed first so its bytes land on the volume being left.
    Flush();
    // The number advances only if the volume received data, so the first call from Open keeps
    // volume 0. It throws once a 1000th volume would be needed.
    if (m_uBytesWrittenToVolume) {
        if (m_iCurrentVolume + 1 >= kMaxVolumes) CZipException::Throw(CZipException::tooManyVolumes, GetCurrentPath());
        ++m_iCurrentVolume;
    }
    m_internalFile.Close();
    m_uBytesWrittenToVolume = 0;
    if (m_iSpanMode == fixedSpan) {
        OpenFile(VolumeName(m_iCurrentVolume, false), CFile::modeCreate | CFile::modeReadWrite);
        return;
    }
    // Removable disks: every volume has the archive's own name, on a disk with its own label.
    int code = static_cast<int>(needed);
    for (;;) {
        if (!CallCallback(code)) CZipException::Throw(CZipException::aborted, m_szArchiveName);
        // After -2 the code stays negative, so an existing file is not asked about again and is
        // overwritten.
        if (code >= 0 && ZipPlatform::FileExists(m_szArchiveName)) {
            code = -2;  // asks whether to overwrite; yes goes on below
            continue;
        }
        char label[32];
        // Volume index 0 gets the label "pkback# 001".
        std::snprintf(label, sizeof(label), "pkback# %.3d", m_iCurrentVolume + 1);
        if (!ZipPlatform::SetVolLabel(m_szArchiveName, label)) {
            code = -3;
            continue;
        }
        if (!m_internalFile.Open(m_szArchiveName.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite,
                                 false)) {
            code = -4;
            continue;
        }
        m_pFile = &m_internalFile;
        break;
    }
    m_uCurrentVolSize = ZipPlatform::GetDeviceFreeSpace(m_szArchiveName);
}

void CZipVolumeStore::AssureFree(DWORD count) {
    // Only a new multi-volume archive moves on. An empty fixed-size volume keeps even a block
    // larger than its size, since moving on would not help.
    if (IsSpanned() != 1) return;
    if (VolumeFree() >= count) return;
    if (m_iSpanMode == fixedSpan && !HasWrittenToVolume()) return;
    NextVolume(count);
}

void CZipVolumeStore::Write(const void* data, DWORD count, bool onePiece) {
    const BYTE* p = static_cast<const BYTE*>(data);
    if (IsSpanned() != 1) {
        while (count) {
            // When the buffer is empty, a block of 65536 bytes or more goes straight to the file.
            if (m_uBytesInWriteBuffer == 0 && count >= kWriteBufferSize) {
                m_pFile->Write(p, count);  // large blocks skip the copy
                m_uBytesWrittenToVolume += count;
                return;
            }
            DWORD n = GetFreeInBuffer() < count ? GetFreeInBuffer() : count;
            std::memcpy(m_pWriteBuffer.data() + m_uBytesInWriteBuffer, p, n);
            m_uBytesInWriteBuffer += n;
            p += n;
            count -= n;
            if (m_uBytesInWriteBuffer == kWriteBufferSize) Flush();
        }
        return;
    }
    while (count) {
        DWORD room = VolumeFree();
        DWORD n;
        if (onePiece) {
            // A one-piece block that does not fit moves to the next volume, except in an empty
            // fixed-size volume, where it is written anyway. Other data is split: with room 100
            // and count 250, 100 bytes go here, then NextVolume(1) is called and 150 bytes remain.
            if (count > room && !(m_iSpanMode == fixedSpan && !HasWrittenToVolume())) {
                NextVolume(count);
                continue;
            }
            n = count;
        } else {
            if (room == 0) {
                NextVolume(1);
                continue;
            }
            n = room < count ? room : count;
        }
        // Into the buffer, flushing as it fills.
        DWORD left = n;
        while (left) {
            DWORD m = GetFreeInBuffer() < left ? GetFreeInBuffer() : left;
            std::memcpy(m_pWriteBuffer.data() + m_uBytesInWriteBuffer, p, m);
            m_uBytesInWriteBuffer += m;
            p += m;
            left -= m;
            if (m_uBytesInWriteBuffer == kWriteBufferSize) Flush();
        }
        count -= n;
    }
}

void CZipVolumeStore::Flush() {
    if (m_uBytesInWriteBuffer == 0) return;
    m_pFile->Write(m_pWriteBuffer.data(), m_uBytesInWriteBuffer);
    m_uBytesWrittenToVolume += m_uBytesInWriteBuffer;
    m_uBytesInWriteBuffer = 0;
    // On a new removable span the disk's free space is measured again after each flush, so
    // VolumeFree stays current.
    if (m_iSpanMode == removableSpan && m_bNewSpan) m_uCurrentVolSize = ZipPlatform::GetDeviceFreeSpace(m_szArchiveName);
}

void CZipVolumeStore::FlushFile() {
    Flush();
    // Caller's files, read-only stores and existing multi-volume archives skip the file's own
    // flush.
    if (!m_bCallersFile && !m_bReadOnly && IsSpanned() != -1) m_pFile->Flush();
}

DWORD CZipVolumeStore::Read(void* data, DWORD count, bool onePiece) {
    if (count == 0) return 0;
    // The flush puts buffered bytes into the file before the read position is used.
    Flush();
    BYTE* p = static_cast<BYTE*>(data);
    DWORD got = m_pFile->Read(p, count);
    // Zero bytes at the end of a volume moves on to the next volume. ChangeVolume throws unless
    // this is an existing multi-volume archive.
    if (got == 0) {
        if (IsSpanned() == 0) CZipException::Throw(CZipException::badZipFile, GetCurrentPath());
        ChangeVolume(m_iCurrentVolume + 1);
        got = m_pFile->Read(p, count);
        if (got == 0) CZipException::Throw(CZipException::badZipFile, GetCurrentPath());
    }
    // A short read fails for a one-piece block. A single file returns what it got. A spanned
    // archive continues into the following volumes.
    if (got < count) {
        if (onePiece) CZipException::Throw(CZipException::badZipFile, GetCurrentPath());
        if (IsSpanned() == 0) return got;
        while (got < count) {
            ChangeVolume(m_iCurrentVolume + 1);
            DWORD more = m_pFile->Read(p + got, count - got);
            if (more == 0) CZipException::Throw(CZipException::badZipFile, GetCurrentPath());
            got += more;
        }
    }
    return got;
}

void CZipVolumeStore::Seek(DWORD position) {
    Flush();
    m_pFile->Seek(static_cast<LONG>(position), CZipFileBase::begin);
}

void CZipVolumeStore::PatchAt(DWORD position, const BYTE* data, DWORD count) {
    DWORD bufferStart = m_pFile->GetPosition();
    // The buffer holds the bytes from the file position onward. With position 1000 and 500 bytes
    // buffered, a 20-byte patch at 1200 goes to buffer offset 200. Anything else is written to the
    // file, and the file position is then restored.
    if (position >= bufferStart && position - bufferStart + count <= m_uBytesInWriteBuffer) {
        std::memcpy(m_pWriteBuffer.data() + (position - bufferStart), data, count);
        return;
    }
    Flush();
    DWORD back = m_pFile->GetPosition();
    m_pFile->Seek(static_cast<LONG>(position), CZipFileBase::begin);
    m_pFile->Write(data, count);
    m_pFile->Seek(static_cast<LONG>(back), CZipFileBase::begin);
}

// The logical position is the file position plus the buffered bytes not yet written.
DWORD CZipVolumeStore::GetPosition() const { return m_pFile->GetPosition() + m_uBytesInWriteBuffer; }

void CZipVolumeStore::ChangeVolume(int volume) {
    if (volume == m_iCurrentVolume) return;
    // Only an existing multi-volume archive may change volume, and only to a number from 0 to the
    // last volume.
    if (IsSpanned() != -1 || volume < 0 || static_cast<DWORD>(volume) > m_uVolumeSize)
        CZipException::Throw(CZipException::badZipFile, GetCurrentPath());
    if (m_iSpanMode == removableSpan) {
        // The number is set before the callback so that it asks for the right disk. Every
        // removable volume reopens the same path.
        m_iCurrentVolume = volume;
        m_internalFile.Close();
        if (!CallCallback(-1)) CZipException::Throw(CZipException::aborted, m_szArchiveName);
        OpenFile(m_szArchiveName, CFile::modeRead | CFile::modeNoTruncate);
    } else {
        // In fixed mode the number is updated only after the open.
        OpenFile(VolumeName(volume, static_cast<DWORD>(volume) == m_uVolumeSize), CFile::modeRead | CFile::modeNoTruncate);
        m_iCurrentVolume = volume;
    }
}

std::string CZipVolumeStore::RenameLastFileInSpan() {
    std::string current = m_internalFile.GetFilePath();
    std::string last = VolumeName(m_iCurrentVolume, true);
    m_internalFile.Close();
    // MoveFile does not overwrite an existing target, so an old file with the "zip" name is
    // removed first.
    if (ZipPlatform::FileExists(last)) ZipPlatform::RemoveFile(last, true);
    ZipPlatform::RenameFile(current, last, true);
    return last;
}

std::string CZipVolumeStore::Close(bool afterException) {
    std::string path = GetCurrentPath();
    if (!afterException) {
        Flush();
        // New fixed-size spans, and single files converted from them, get the "zip" name here.
        if (((m_bNewSpan && m_iSpanMode == fixedSpan) || m_bRenameOnFinish) && !m_internalFile.IsClosed())
            path = RenameLastFileInSpan();
        if (!m_bCallersFile && !m_bReadOnly && IsSpanned() != -1 && !m_internalFile.IsClosed()) m_internalFile.Flush();
        if (!m_bCallersFile) m_internalFile.Close();
    } else if (!m_bCallersFile) {
        // After an exception the store's own file is aborted without flushing. A caller's file is
        // left as it is.
        m_internalFile.Abort();
    }
    m_pFile = nullptr;
    m_pWriteBuffer.clear();
    m_pWriteBuffer.shrink_to_fit();
    m_uBytesInWriteBuffer = 0;
    // Volume -1 makes IsClosed true.
    m_iCurrentVolume = -1;
    m_iSpanMode = noSpan;
    m_bNewSpan = false;
    m_bRenameOnFinish = false;
    return path;
}
