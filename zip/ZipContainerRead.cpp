// The read half of CZipContainer: opening an entry, reading it with its CRC checked, and
// extracting it to a file inside a target folder.
#include "ZipContainer.h"

#include "ZipCompatibility.h"
#include "ZipCrc32.h"
#include "ZipPlatform.h"

#include "FileName.h"

#include <cstring>

namespace {

// Windows attributes that SetFileAttributes accepts; the rest of the host attributes (the
// Unix half, the directory bit) cannot be set on a file.
const DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD SettableAttributes(DWORD hostAttributes) {
    DWORD attr = hostAttributes & kSettableAttributes;
    return attr ? attr : FILE_ATTRIBUTE_NORMAL;
}

// A name from an archive made into a path below the target folder: empty parts, ".", "..",
// parts made only of dots and blanks (which Windows would take as ".."), and parts with a
// colon (a drive or a stream) are dropped, so a hostile name cannot climb out of the folder.
// A name with a device part ("nul", "com1") has nothing safe left: it would write to the
// device instead of a file in the folder.
std::string SafeRelativePath(const std::string& path) {
    std::string result;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find_first_of("\\/", i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        bool onlyDotsAndBlanks = part.find_first_not_of(". ") == std::string::npos;
        if (!onlyDotsAndBlanks && part.find(':') == std::string::npos) {
            if (IsDeviceName(part)) return std::string();
            if (!result.empty()) result += '\\';
            result += part;
        }
        i = j + 1;
    }
    return result;
}

}  // namespace

bool CZipContainer::OpenEntry(WORD index) {
    if (!IsValidIndex(index) || m_storage.IsSpanned() == 1 || m_iFileOpened) return false;
    m_pBuffer.resize(m_info.bufferSize);
    m_centralDir.OpenFile(index);
    CZipEntryHeader& h = *m_centralDir.m_pOpenedFile;

    DWORD compressed = h.m_uComprSize;
    if (h.IsEncrypted()) {
        if (m_szPassword.empty() || compressed < CZipEntryHeader::kEncryptionHeaderSize) {
            m_centralDir.m_pOpenedFile = nullptr;
            if (m_szPassword.empty()) ThrowError(CZipException::badPassword);
            ThrowError(CZipException::badZipFile);
        }
        BYTE head[CZipEntryHeader::kEncryptionHeaderSize];
        m_storage.Read(head, sizeof(head), true);
        CryptInitKeys();
        CryptDecodeBuffer(head, sizeof(head));
        BYTE check = h.IsDataDescr() ? static_cast<BYTE>(h.m_uModTime >> 8) : static_cast<BYTE>(h.m_uCrc32 >> 24);
        if (head[11] != check) {
            m_centralDir.m_pOpenedFile = nullptr;
            ThrowError(CZipException::badPassword);
        }
        compressed -= CZipEntryHeader::kEncryptionHeaderSize;
    }
    // Stored data are as long as the file they hold; anything else is a damaged record.
    if (h.m_uMethod == 0 && compressed != h.m_uUncomprSize) {
        m_centralDir.m_pOpenedFile = nullptr;
        ThrowError(CZipException::badZipFile);
    }
    std::memset(&m_info.stream, 0, sizeof(m_info.stream));
    if (h.m_uMethod == 8) {
        if (m_bDetectZlibMemoryLeaks) {
            m_info.stream.zalloc = &CZipContainer::ZlibAlloc;
            m_info.stream.zfree = &CZipContainer::ZlibFree;
            m_info.stream.opaque = this;
        }
        int err = inflateInit2(&m_info.stream, -MAX_WBITS);
        if (err != Z_OK) {
            m_centralDir.m_pOpenedFile = nullptr;
            ThrowError(err, true);
        }
    }
    m_info.comprLeft = compressed;
    m_info.uncomprLeft = h.m_uUncomprSize;
    m_info.crc32 = 0;
    m_iFileOpened = -1;
    return true;
}

DWORD CZipContainer::ReadEntry(void* buffer, DWORD count) {
    if (m_iFileOpened != -1 || !buffer || !count) return 0;
    CZipEntryHeader& h = *m_centralDir.m_pOpenedFile;
    if (count > m_info.uncomprLeft) count = m_info.uncomprLeft;
    BYTE* out = static_cast<BYTE*>(buffer);
    DWORD delivered = 0;
    while (delivered < count) {
        if (m_info.stream.avail_in == 0 && m_info.comprLeft > 0) {
            DWORD want = m_info.comprLeft < m_pBuffer.size() ? m_info.comprLeft : static_cast<DWORD>(m_pBuffer.size());
            DWORD got = m_storage.Read(m_pBuffer.data(), want, false);
            m_info.comprLeft -= got;
            if (h.IsEncrypted()) CryptDecodeBuffer(m_pBuffer.data(), got);
            m_info.stream.next_in = m_pBuffer.data();
            m_info.stream.avail_in = got;
        }
        DWORD produced = 0;
        if (h.m_uMethod == 8) {
            m_info.stream.next_out = out + delivered;
            m_info.stream.avail_out = count - delivered;
            uInt inBefore = m_info.stream.avail_in;
            int err = inflate(&m_info.stream, Z_SYNC_FLUSH);
            produced = (count - delivered) - m_info.stream.avail_out;
            if (produced) m_info.crc32 = ZipCrc32(m_info.crc32, out + delivered, produced);
            m_info.uncomprLeft -= produced;
            delivered += produced;
            if (err == Z_STREAM_END) break;
            CheckZlib(err);
            if (!produced && inBefore == m_info.stream.avail_in) break;  // no progress possible
        } else {
            DWORD room = count - delivered;
            produced = room < m_info.stream.avail_in ? room : m_info.stream.avail_in;
            if (!produced) break;
            std::memcpy(out + delivered, m_info.stream.next_in, produced);
            m_info.crc32 = ZipCrc32(m_info.crc32, out + delivered, produced);
            m_info.stream.next_in += produced;
            m_info.stream.avail_in -= produced;
            m_info.uncomprLeft -= produced;
            delivered += produced;
        }
    }
    return delivered;
}

int CZipContainer::CloseFile(const char* path, bool afterException) {
    if (m_iFileOpened != -1) return 0;
    if (afterException) {
        CZipEntryHeader& h = *m_centralDir.m_pOpenedFile;
        if (h.m_uMethod == 8) inflateEnd(&m_info.stream);
        m_centralDir.CloseFile(true);
        EmptyPointers();
        return 1;
    }
    return CloseEntry(path, nullptr);
}

int CZipContainer::CloseFile(CZipFileBase& file) {
    std::string path = file.GetFilePath();
    // A memory file keeps its data for the caller and has no time or attributes.
    if (path.empty()) return CloseFile(nullptr);
    // A disk file still open takes its time through its own handle and is closed after that:
    // setting the time by name would open the file once more, which under some systems costs
    // as much as writing a small file. Any other file is closed first and then found by name.
    CZipFile* disk = dynamic_cast<CZipFile*>(&file);
    if (!disk || disk->IsClosed() || m_iFileOpened != -1) {
        file.Close();
        return CloseFile(path.c_str());
    }
    return CloseEntry(path.c_str(), disk);
}

int CZipContainer::CloseEntry(const char* path, CZipFile* openFile) {
    CZipEntryHeader& h = *m_centralDir.m_pOpenedFile;
    int result = 1;
    int error = 0;
    if (m_info.uncomprLeft > 0) {
        result = -1;
        // The descriptor of such an entry lies behind data that were not read.
        if (h.IsDataDescr()) error = CZipException::badZipFile;
    } else if (!m_bSkipCrc && m_info.crc32 != h.m_uCrc32) {
        error = CZipException::badCrc;
    }
    if (h.m_uMethod == 8) inflateEnd(&m_info.stream);
    if (error) {
        m_centralDir.CloseFile(true);
        EmptyPointers();
        if (openFile) openFile->Close();
        ThrowError(error);
    }
    if (path) {
        DWORD attr = SettableAttributes(h.GetSystemAttr());
        bool timeSet;
        if (openFile) {
            timeSet = ZipPlatform::SetFileModTime(openFile->m_hFile, h.GetTime());
            openFile->Close();
            // A handle without write access (a caller's file) cannot set the time: by name then.
            if (!timeSet) timeSet = ZipPlatform::SetFileModTime(path, h.GetTime());
        } else {
            timeSet = ZipPlatform::SetFileModTime(path, h.GetTime());
        }
        // Setting attributes opens the file once more; a new file mostly has the wanted ones
        // already (reading them is cheap), and then they are left alone.
        DWORD current = 0;
        bool same = ZipPlatform::GetFileAttr(path, current) &&
                    (current & kSettableAttributes) == (attr & kSettableAttributes);
        bool attrSet = same || ZipPlatform::SetFileAttr(path, attr);
        if (!timeSet || !attrSet) result = result == 1 ? -2 : result;
    }
    if (h.IsDataDescr()) {
        // Compressed bytes after the end of the stream are skipped to reach the descriptor.
        while (m_info.comprLeft > 0) {
            DWORD want = m_info.comprLeft < m_pBuffer.size() ? m_info.comprLeft : static_cast<DWORD>(m_pBuffer.size());
            m_info.comprLeft -= m_storage.Read(m_pBuffer.data(), want, false);
        }
        try {
            m_centralDir.CloseFile(false);
        } catch (...) {
            m_centralDir.CloseFile(true);
            EmptyPointers();
            throw;
        }
    } else {
        m_centralDir.CloseFile(true);
    }
    EmptyPointers();
    return result;
}

std::string CZipContainer::PredictExtractedName(const std::string& nameInZip, const std::string& directory,
                                                bool fullPath, const char* newName) const {
    std::string text = newName ? newName : nameInZip;
    if (text.empty()) return directory;
    std::string result = TrimPath(directory);
    if (!result.empty()) result += '\\';
    text = TrimPath(text);
    std::string relative;
    if (fullPath) {
        relative = CZipPathParts(text).GetNoDrive();
    } else if (!m_szRootPath.empty() && text.size() > m_szRootPath.size() &&
               (text[m_szRootPath.size()] == '\\' || text[m_szRootPath.size()] == '/') &&
               _strnicmp(text.c_str(), m_szRootPath.c_str(), m_szRootPath.size()) == 0) {
        relative = text.substr(m_szRootPath.size() + 1);
    } else {
        relative = CZipPathParts(text).GetFileName();
    }
    return result + SafeRelativePath(relative);
}

bool CZipContainer::ExtractEntry(WORD index, const std::string& directory, bool fullPath, const char* newName,
                                 DWORD bufferSize) {
    if (bufferSize == 0 || m_iFileOpened) return false;
    CZipEntryHeader header;
    if (!GetFileInfo(header, index)) return false;
    std::string target = PredictExtractedName(header.m_szFileName, directory, fullPath, newName);
    // A name that has nothing left once its unsafe parts are dropped is refused.
    std::string folder = TrimPath(directory);
    if (TrimPath(target) == folder && !header.IsDirectory()) return false;

    CZipProgressCallback* cb = GetCallback(cbExtract);
    if (cb) cb->Start(CZipEntryHeader::HostToZip(header.m_szFileName, header.GetSystemCompatibility()), target);
    if (header.IsDirectory()) {
        if (cb) cb->SetTotal(0);
        ZipPlatform::ForceDirectory(target);
        if (TrimPath(target) != folder) ZipPlatform::SetFileAttr(target, SettableAttributes(header.GetSystemAttr()));
        if (cb) cb->Finish();
        return true;
    }
    if (cb) cb->SetTotal(header.m_uUncomprSize);
    if (!OpenEntry(index)) return false;
    ZipPlatform::ForceDirectory(CZipPathParts(target).GetFilePath());
    CZipFile file;
    file.Open(target.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite, true);
    std::vector<BYTE> buf(bufferSize);
    int code = 0;
    for (;;) {
        DWORD n = ReadEntry(buf.data(), bufferSize);
        if (n) file.Write(buf.data(), n);
        if (cb && n && !cb->Advance(static_cast<int>(n))) {
            code = (n == bufferSize && m_info.uncomprLeft > 0) ? CZipException::abortedAction
                                                                : CZipException::abortedSafely;
            break;
        }
        if (n < bufferSize) break;
    }
    int result;
    if (code == CZipException::abortedAction) {
        // Stopped half way: the entry is dropped without checks (its descriptor is not reached).
        file.Close();
        CloseFile(nullptr, true);
        result = -1;
    } else {
        result = CloseFile(file);
        if (result != 1 && code == CZipException::abortedSafely) code = CZipException::abortedAction;
    }
    if (cb) cb->Finish();
    if (code) ThrowError(code);
    return result == 1;
}
