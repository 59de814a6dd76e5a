/*
 * Reads and writes the central directory and the end record of an archive through a
 * CZipVolumeStore. Read scans backwards from the file end for the end record, checks its counts
 * and sizes, loads the central headers, sorts them by volume and offset and rejects duplicate
 * positions. OpenFile and CloseFile bracket the reading of one entry by checking its local header
 * and then its data descriptor. Write appends the headers and the end record. If a new
 * multi-volume archive stayed on volume 0, Write first makes it a single file by stripping data
 * descriptors in place. m_info.onDisk tells whether the directory on disk still matches m_headers.
 */
#include "ZipCentralDirectory.h"

#include "ZipBytes.h"
#include "ZipException.h"
#include "ZipVolumeStore.h"

#include <algorithm>
#include <cstring>

using namespace ZipBytes;

void CZipCentralDirectory::ThrowError(int code) const { CZipException::Throw(code, m_pStore->GetCurrentPath()); }

void CZipCentralDirectory::Clear() {
    m_headers.clear();
    m_pOpenedFile = nullptr;
    m_info = Info();
    m_szComment.clear();
    m_uEndRecordPos = 0;
}

// The record is a four-byte signature and a two-byte length followed by that many bytes, so only 6
// to 6 + 65535 remaining bytes can match. For example, 26 bytes left match only a length field of
// 20.
bool CZipCentralDirectory::IsSignatureRecord(unsigned long long left) {
    if (left < 6 || left > 6 + 0xFFFF) return false;
    BYTE head[6];
    m_pStore->Read(head, 6, true);
    return Get32(head) == kSignatureSignature && 6ull + Get16(head + 4) == left;
}

// The end record is 22 fixed bytes plus a comment of at most 65535, so only that many bytes at the
// file end are searched, in kSearchBuffer chunks going backwards.
DWORD CZipCentralDirectory::LocateSignature() {
    CZipFileBase* file = m_pStore->GetFile();
    DWORD length = file->GetLength();
    DWORD searched = length < kEndFixedSize + 65535 ? length : kEndFixedSize + 65535;
    DWORD lowest = length - searched;
    std::vector<BYTE> buf(kSearchBuffer);
    DWORD chunkEnd = length;
    for (;;) {
        // Example: a 40000-byte file gives lowest 0. The first chunk is 7232..40000, and the next,
        // ending at 7235, is 0..7235.
        DWORD chunkSize = chunkEnd - lowest < kSearchBuffer ? chunkEnd - lowest : kSearchBuffer;
        DWORD chunkStart = chunkEnd - chunkSize;
        if (chunkSize >= 4) {
            file->Seek(static_cast<LONG>(chunkStart), CZipFileBase::begin);
            if (file->Read(buf.data(), chunkSize) != chunkSize) ThrowError(CZipException::badZipFile);
            // Within a chunk, positions run from the last one with four whole bytes down to 0, so
            // the match nearest the file end is taken.
            for (DWORD i = chunkSize - 4 + 1; i-- > 0;)
                if (Get32(buf.data() + i) == kEndSignature) return chunkStart + i;
        }
        if (chunkStart == lowest) break;
        chunkEnd = chunkStart + 3;  // a signature across two chunks is still seen
    }
    // ThrowError is [[noreturn]], so no value is returned when the scan finds nothing.
    ThrowError(CZipException::cdirNotFound);
}

void CZipCentralDirectory::Read() {
    Clear();
    DWORD end = LocateSignature();
    m_uEndRecordPos = end;
    BYTE rec[kEndFixedSize];
    m_pStore->Seek(end);
    m_pStore->Read(rec, kEndFixedSize, true);
    // Offsets of the end record: volumes at 4 and 6, entry counts at 8 and 10, directory size at
    // 12, directory offset at 16, comment length at 20.
    m_info.thisVolume = Get16(rec + 4);
    m_info.volumeWithCD = Get16(rec + 6);
    m_info.entriesOnVolume = Get16(rec + 8);
    m_info.entries = Get16(rec + 10);
    m_info.size = Get32(rec + 12);
    m_info.offset = Get32(rec + 16);
    WORD commentLen = Get16(rec + 20);
    // The end record's volume number fixes the span mode before any volume is changed; IsSpanned()
    // == 0 then means a single file.
    m_pStore->UpdateSpanMode(m_info.thisVolume);
    bool single = m_pStore->IsSpanned() == 0;

    unsigned long long directoryEnd = static_cast<unsigned long long>(m_info.offset) + m_info.size;
    // The sum is taken in 64 bits so offset + size cannot wrap; in a single file the directory
    // cannot end after the end record.
    if (single && end < directoryEnd) ThrowError(CZipException::badZipFile);
    if (commentLen) {
        std::vector<BYTE> comment(commentLen);
        m_pStore->Read(comment.data(), commentLen, true);
        m_szComment.assign(comment.begin(), comment.end());
    }
    // The gap between the directory's end and the end record is what precedes the archive.
    // Example: end record at 1120, offset 100 and size 1000 give bytesBefore 20.
    m_info.bytesBefore = single ? static_cast<DWORD>(end - directoryEnd) : 0;
    // An empty directory must state zero entries, and zero entries must come with an empty
    // directory.
    if ((m_info.size == 0) != (m_info.entries == 0)) ThrowError(CZipException::badZipFile);
    // A count that cannot fit into the stated size is a lie; refuse it before reading.
    if (static_cast<unsigned long long>(m_info.entries) * CZipEntryHeader::kCentralFixedSize > m_info.size)
        ThrowError(CZipException::badZipFile);

    // Headers are read one after another from the directory start; `read` sums their on-disk sizes
    // for the check below.
    if (m_info.entries) {
        m_pStore->ChangeVolume(m_info.volumeWithCD);
        m_pStore->Seek(m_info.bytesBefore + m_info.offset);
        m_headers.reserve(m_info.entries);
        unsigned long long read = 0;
        for (WORD i = 0; i < m_info.entries; ++i) {
            std::unique_ptr<CZipEntryHeader> header(new CZipEntryHeader);
            read += header->ReadCentral(*m_pStore);
            m_headers.push_back(std::move(header));
        }
        // The records must fill the directory exactly: a count lower than the records there
        // would hide the entries past it (only a digital signature record may follow them).
        if (read != m_info.size && !IsSignatureRecord(m_info.size - read)) ThrowError(CZipException::badZipFile);
    }
    // Ordering by start volume, then offset, makes neighbours in m_headers neighbours on disk:
    // ShrinkInPlace and GetFromArchive find where an entry ends from the next header's offset.
    std::stable_sort(m_headers.begin(), m_headers.end(),
                     [](const std::unique_ptr<CZipEntryHeader>& a, const std::unique_ptr<CZipEntryHeader>& b) {
                         if (a->m_uDiskStart != b->m_uDiskStart) return a->m_uDiskStart < b->m_uDiskStart;
                         return a->m_uOffset < b->m_uOffset;
                     });
    // Two entries at one position would share one local record, so the archive is refused.
    for (size_t i = 1; i < m_headers.size(); ++i)
        if (m_headers[i]->m_uDiskStart == m_headers[i - 1]->m_uDiskStart &&
            m_headers[i]->m_uOffset == m_headers[i - 1]->m_uOffset)
            ThrowError(CZipException::badZipFile);
    // The directory just read is current, so a Write without changes does nothing.
    m_info.onDisk = true;
}

// The caller must pass a valid index. Stored offsets count from the archive start, so bytesBefore
// is added; a sum beyond 32 bits cannot be seeked and is refused.
void CZipCentralDirectory::OpenFile(WORD index) {
    CZipEntryHeader* header = m_headers[index].get();
    unsigned long long position = static_cast<unsigned long long>(m_info.bytesBefore) + header->m_uOffset;
    if (position > 0xFFFFFFFFull) ThrowError(CZipException::badZipFile);
    m_pStore->ChangeVolume(header->m_uDiskStart);
    m_pStore->Seek(static_cast<DWORD>(position));
    header->CheckLocal(*m_pStore);
    // CloseFile checks the descriptor of this entry.
    m_pOpenedFile = header;
}

// After an exception the read position is unknown, so the descriptor is not read and the opened
// entry is only forgotten.
void CZipCentralDirectory::CloseFile(bool afterException) {
    if (!afterException && m_pOpenedFile && m_pOpenedFile->IsDataDescr()) {
        // The descriptor's signature is optional: without it the first four bytes are the CRC.
        BYTE buf[16];
        // With the signature, 16 bytes are read and the values start at byte 4. Without it, 12
        // bytes are read and the values start at byte 0.
        m_pStore->Read(buf, 4, true);
        BYTE* values = buf;
        if (Get32(buf) == CZipEntryHeader::kDescriptorSignature) {
            m_pStore->Read(buf + 4, 12, true);
            values = buf + 4;
        } else {
            m_pStore->Read(buf + 4, 8, true);
        }
        // CRC, compressed size and uncompressed size must equal the values of the central header.
        if (Get32(values) != m_pOpenedFile->m_uCrc32 || Get32(values + 4) != m_pOpenedFile->m_uComprSize ||
            Get32(values + 8) != m_pOpenedFile->m_uUncomprSize)
            ThrowError(CZipException::badZipFile);
    }
    m_pOpenedFile = nullptr;
}

// Cutting at the last entry's local header also drops any directory written after it, so onDisk
// becomes false. The store is flushed first so buffered bytes do not land past the new end.
void CZipCentralDirectory::RemoveLastFile() {
    if (m_headers.empty()) return;
    DWORD cut = m_info.bytesBefore + m_headers.back()->m_uOffset;
    m_headers.pop_back();
    m_pStore->Flush();
    m_pStore->GetFile()->SetLength(cut);
    m_info.onDisk = false;
}

// Slides each entry's bytes down over the gaps left by dropped data descriptors, which needs
// m_headers in offset order within one buffer or file. An entry runs from its offset to the next
// entry's offset, or to length. Example: two entries of 100 and 60 bytes at 0 and 100, both
// unencrypted with descriptors, land at 0 and 84, and newLength is 128.
void CZipCentralDirectory::ShrinkInPlace(BYTE* data, DWORD length, DWORD& newLength) {
    DWORD dest = 0;
    for (size_t i = 0; i < m_headers.size(); ++i) {
        CZipEntryHeader& h = *m_headers[i];
        DWORD start = h.m_uOffset;
        DWORD stop = i + 1 < m_headers.size() ? m_headers[i + 1]->m_uOffset : length;
        // Overlapping or out-of-order entries are refused before memmove touches any memory.
        if (stop < start || stop > length || start < dest) ThrowError(CZipException::internal);
        DWORD size = stop - start;
        if (h.IsDataDescr() && !h.IsEncrypted()) {
            // The trailing 16 bytes are the descriptor. Flag bit value 8 is cleared and written
            // into the local header at byte 6, with CRC and sizes at byte 14.
            if (size < h.GetLocalSize() + 16) ThrowError(CZipException::internal);
            size -= 16;
            h.m_uFlag = static_cast<WORD>(h.m_uFlag & ~8);
        }
        std::memmove(data + dest, data + start, size);
        Put16(data + dest + 6, h.m_uFlag);
        h.PutCrcAndSizes(data + dest + 14);
        h.m_uOffset = dest;
        dest += size;
    }
    newLength = dest;
}

// Space check: central headers plus end record, minus 16 bytes per header and 4 more. Example: two
// 60-byte headers and no comment need 142 - 36 = 106 bytes. If the volume lacks that space, false
// keeps the archive multi-volume.
bool CZipCentralDirectory::ConvertToSingleFile() {
    DWORD total = kEndFixedSize + static_cast<DWORD>(m_szComment.size());
    for (const auto& h : m_headers) total += h->GetCentralSize();
    DWORD saved = 16 * static_cast<DWORD>(m_headers.size()) + 4;
    DWORD needed = total > saved ? total - saved : 0;
    if (m_pStore->VolumeFree() < needed) return false;

    // If nothing has reached the volume yet and the buffer can take the directory, the whole
    // archive is still buffered and is shrunk there.
    if (m_pStore->m_uBytesWrittenToVolume == 0 && m_pStore->GetFreeInBuffer() >= needed) {
        DWORD newLength = 0;
        ShrinkInPlace(m_pStore->WriteBuffer(), m_pStore->BytesInWriteBuffer(), newLength);
        m_pStore->BytesInWriteBuffer() = newLength;
    } else {
        // Otherwise everything is flushed, the file is mapped, shrunk in the mapping and then cut
        // to the new length.
        m_pStore->Flush();
        HANDLE file = m_pStore->GetFileHandle();
        DWORD length = m_pStore->m_uBytesWrittenToVolume;
        // No name: two archives written at the same time must not share one mapping.
        HANDLE mapping = ::CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
        if (!mapping) return false;
        void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
        if (!view) {
            ::CloseHandle(mapping);
            return false;
        }
        DWORD newLength = 0;
        // The view and the mapping are released before the exception goes on, so no handle
        // outlives the failure.
        try {
            ShrinkInPlace(static_cast<BYTE*>(view), length, newLength);
        } catch (...) {
            ::UnmapViewOfFile(view);
            ::CloseHandle(mapping);
            throw;
        }
        ::UnmapViewOfFile(view);
        ::CloseHandle(mapping);
        m_pStore->GetFile()->SetLength(newLength);
        m_pStore->m_uBytesWrittenToVolume = newLength;
    }
    m_pStore->MarkConvertedToSingleFile();
    return true;
}

// Returns at once while onDisk says the directory on disk is current.
void CZipCentralDirectory::Write(CZipProgressCallback* callback) {
    if (m_info.onDisk) return;
    bool converted = false;
    if (m_pStore->IsSpanned() == 1 && m_pStore->GetCurrentVolume() == 0) converted = ConvertToSingleFile();
    bool single = m_pStore->IsSpanned() == 0;
    // In a single file the directory goes after the last written byte; its offset is stored
    // relative to the archive start by subtracting bytesBefore.
    if (single) {
        m_pStore->Flush();
        m_pStore->GetFile()->SeekToEnd();
    }
    // AssureFree may move to a new volume, so volumeWithCD and the offset are taken only after it,
    // where the first header will really land.
    if (!m_headers.empty()) m_pStore->AssureFree(m_headers[0]->GetCentralSize());
    m_info.volumeWithCD = static_cast<WORD>(m_pStore->GetCurrentVolume());
    m_info.offset = m_pStore->GetPosition() - (single ? m_info.bytesBefore : 0);

    if (callback) {
        callback->Start(std::string(), std::string());
        callback->SetTotal(static_cast<DWORD>(m_headers.size()));
    }
    DWORD size = 0;
    WORD onVolume = 0;
    int volume = m_pStore->GetCurrentVolume();
    for (size_t i = 0; i < m_headers.size(); ++i) {
        // The callback runs before headers 0, 256, 512 and so on, counting 256 each time; 600
        // headers give three calls. On a stop, a single file is cut back to where the directory
        // began, so the stop is abortedSafely. On volumes it is abortedAction.
        if (callback && i % 256 == 0 && !callback->Advance(256)) {
            if (single) {
                m_pStore->Flush();
                m_pStore->GetFile()->SetLength(m_info.bytesBefore + m_info.offset);
                ThrowError(CZipException::abortedSafely);
            }
            ThrowError(CZipException::abortedAction);
        }
        m_pStore->AssureFree(m_headers[i]->GetCentralSize());
        // A header pushed onto a new volume restarts the count, so entriesOnVolume counts only
        // headers on the last volume.
        if (m_pStore->GetCurrentVolume() != volume) {
            volume = m_pStore->GetCurrentVolume();
            onVolume = 0;
        }
        size += m_headers[i]->WriteCentral(*m_pStore);
        ++onVolume;
    }
    if (callback) callback->Finish();

    DWORD endSize = kEndFixedSize + static_cast<DWORD>(m_szComment.size());
    m_pStore->AssureFree(endSize);
    // A converted archive must still end on volume 0; if the end record would go elsewhere, the
    // write fails with badZipFile.
    if (converted && m_pStore->GetCurrentVolume() != 0) ThrowError(CZipException::badZipFile);
    // The end record alone moved to a new volume, so no headers are on its volume.
    if (m_pStore->GetCurrentVolume() != volume) onVolume = 0;
    m_info.thisVolume = static_cast<WORD>(m_pStore->GetCurrentVolume());
    m_info.entries = static_cast<WORD>(m_headers.size());
    m_info.entriesOnVolume = onVolume;
    m_info.size = size;
    std::vector<BYTE> rec(endSize);
    Put32(rec.data(), kEndSignature);
    Put16(rec.data() + 4, m_info.thisVolume);
    Put16(rec.data() + 6, m_info.volumeWithCD);
    Put16(rec.data() + 8, m_info.entriesOnVolume);
    Put16(rec.data() + 10, m_info.entries);
    Put32(rec.data() + 12, m_info.size);
    Put32(rec.data() + 16, m_info.offset);
    Put16(rec.data() + 20, static_cast<WORD>(m_szComment.size()));
    if (!m_szComment.empty()) std::memcpy(rec.data() + kEndFixedSize, m_szComment.data(), m_szComment.size());
    m_pStore->Write(rec.data(), endSize, true);
    m_info.onDisk = true;
}
