/*
 * Builds archives on a CZipVolumeStore and a CZipCentralDirectory, and copies entries between
 * them. m_iFileOpened is the shared state: 0 idle, 1 while a new entry is written through
 * OpenNewEntry, WriteNewEntry and CloseNewEntry in that order, -1 while an entry is read. Entry
 * data is deflated or stored through m_pBuffer and optionally encrypted; CRC and sizes go
 * afterwards into the local header or a data descriptor. AddNewFile either writes directly or
 * first compresses into a temporary archive whose raw entry GetFromArchive copies. Close ends any
 * open entry and writes the directory.
 */
#include "ZipContainer.h"

#include "ZipBytes.h"
#include "ZipCompatibility.h"
#include "ZipCrc32.h"
#include "ZipPlatform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace ZipBytes;

namespace {

// Takes the password away for the scope of one add (directories and empty files).
class PasswordHold {
public:
    // The copy is restored by the destructor, so an exception inside the scope still gives the
    // password back.
    PasswordHold(std::string& password, bool clear) : password_(password), saved_(password) {
        if (clear) password_.clear();
    }
    ~PasswordHold() { password_ = saved_; }

private:
    std::string& password_;
    std::string saved_;
};

}  // namespace

CZipContainer::CZipContainer() { m_centralDir.Init(&m_storage); }

CZipContainer::~CZipContainer() {
    // Destroying writes nothing: callers close first.
    EndDeflate();
    // A read in progress on a deflated entry still owns an inflate stream.
    if (m_iFileOpened == -1 && m_centralDir.m_pOpenedFile && m_centralDir.m_pOpenedFile->m_uMethod == 8)
        inflateEnd(&m_info.stream);
    // Frees whatever zlib allocated and did not free.
    FreeTrackedBlocks();
}

void CZipContainer::ThrowError(int code, bool zlib) const {
    CZipException::Throw(zlib ? CZipException::ZlibErrToZip(code) : code, m_storage.GetCurrentPath());
}

// Z_NEED_DICT is accepted along with Z_OK; other codes are translated into archive errors.
void CZipContainer::CheckZlib(int result) const {
    if (result != Z_OK && result != Z_NEED_DICT) ThrowError(result, true);
}

CZipProgressCallback* CZipContainer::GetCallback(int key) const {
    auto it = m_callbacks.find(key);
    return it == m_callbacks.end() ? nullptr : it->second;
}

// Each set bit from 1 to 1024 is its own key, so cbAll (0x7FF) covers all eleven and one callback
// may sit under several keys. A null callback removes the keys.
void CZipContainer::SetCallback(CZipProgressCallback* callback, int keys) {
    for (int bit = 1; bit <= 1024; bit <<= 1) {
        if (!(keys & bit)) continue;
        if (callback)
            m_callbacks[bit] = callback;
        else
            m_callbacks.erase(bit);
    }
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void CZipContainer::Open(const std::string& path, int mode, DWORD volumeSize, DWORD bytesBefore) {
    // Opening a container that is already open does nothing.
    if (!IsClosed()) return;
    m_centralDir.Clear();
    m_iFileOpened = 0;
    m_storage.Open(path, mode, volumeSize);
    // Existing archives load their directory. New ones get bytesBefore and a directory marked not
    // on disk, so Flush or Close will write it.
    if (mode == zipOpen || mode == zipOpenReadOnly) {
        ReadDirectory();
    } else {
        m_centralDir.m_info.bytesBefore = bytesBefore;
        m_centralDir.m_info.onDisk = false;
    }
}

void CZipContainer::OpenOnFile(CZipFileBase& file, int mode) {
    // Only modes from zipOpen to zipCreate are accepted.
    if (!IsClosed() || mode < zipOpen || mode > zipCreate) return;
    m_centralDir.Clear();
    m_iFileOpened = 0;
    m_storage.Open(file, mode);
    if (mode == zipCreate) {
        m_centralDir.m_info.onDisk = false;
        return;
    }
    ReadDirectory();
}

void CZipContainer::ReadDirectory() {
    try {
        m_centralDir.Read();
    } catch (...) {
        // A file whose directory cannot be read is not an archive of ours to write to: it is
        // let go at once, so that no Close (whatever its mode) writes a directory into it.
        m_centralDir.Clear();
        m_storage.Close(true);
        throw;
    }
    // The first entry's system, when supported, becomes the archive's, so new entries match it.
    if (GetCount() && ZipCompatibility::IsPlatformSupported(m_centralDir[0]->GetSystemCompatibility()))
        m_iArchiveSystCompatib = m_centralDir[0]->GetSystemCompatibility();
}

void CZipContainer::WriteDirectory() { m_centralDir.Write(GetCallback(cbSave)); }

// Returns -1 while an entry is open or when IsSpanned() is -1. Otherwise it writes the directory,
// flushes, and reopens a new archive that must be finished.
int CZipContainer::Flush() {
    if (IsClosed()) return 0;
    if (m_storage.IsSpanned() == -1 || m_iFileOpened != 0) return -1;
    WriteDirectory();
    m_storage.FlushFile();
    if (m_storage.IsNewArchiveToFinish()) FinishNewSpan();
    return 0;
}

void CZipContainer::FinishNewSpan() {
    bool single = m_storage.IsSpanned() == 0;
    // The volume size passed to Open is 0 for a single file, 1 for a fixed span and 0 for other
    // spans.
    bool fixed = m_storage.m_iSpanMode == CZipVolumeStore::fixedSpan || single;
    std::string last = m_storage.Close(false);
    m_centralDir.Clear();
    EmptyPointers();
    // Reopened as an existing archive: a single file can go on growing, volumes are read only.
    Open(last, single ? zipOpen : zipOpenReadOnly, single ? 0 : (fixed ? 1 : 0));
}

// An already closed container returns an empty path, except that a non-normal close still lets go
// of an attached file. Open entries are closed first; the directory is written unless the mode is
// closeAfterException. The latest entry time is taken before the headers are cleared and
// optionally set on the file after closing.
std::string CZipContainer::Close(int mode, bool setLastEntryTime) {
    if (IsClosed() && (mode == closeNormal || !m_storage.GetFile())) return std::string();
    bool afterException = mode != closeNormal;
    if (m_iFileOpened == -1) CloseFile(nullptr, afterException);
    if (m_iFileOpened == 1) CloseNewEntry(afterException);
    if (mode != closeAfterException && !IsClosed()) WriteDirectory();
    time_t latest = 0;
    for (const auto& h : m_centralDir.m_headers) latest = std::max(latest, h->GetTime());
    m_centralDir.Clear();
    std::string path = m_storage.Close(mode == closeAfterException);
    EmptyPointers();
    EndDeflate();
    // Assigning empty vectors gives their memory back, which clear() would keep.
    m_pBuffer = std::vector<BYTE>();
    m_pReadBuffer = std::vector<BYTE>();
    if (setLastEntryTime && latest > 0 && !path.empty()) ZipPlatform::SetFileModTime(path, latest);
    return path;
}

void CZipContainer::EmptyPointers() {
    m_iFileOpened = 0;
    m_uBufferUsed = 0;
    FreeTrackedBlocks();
}

// A stream for the same level is reset and reused. Otherwise the old one is ended and a raw
// deflate stream (negative window bits, no zlib wrapper) is made. kNoDeflate marks that no stream
// exists, which EndDeflate relies on.
void CZipContainer::PrepareDeflate(int level) {
    if (m_iDeflateLevel == level) {
        CheckZlib(deflateReset(&m_deflate));
        return;
    }
    EndDeflate();
    m_deflate = z_stream();
    CheckZlib(deflateInit2(&m_deflate, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY));
    m_iDeflateLevel = level;
}

void CZipContainer::EndDeflate() {
    if (m_iDeflateLevel == kNoDeflate) return;
    deflateEnd(&m_deflate);
    m_iDeflateLevel = kNoDeflate;
}

// ---------------------------------------------------------------------------------------------
// Settings

bool CZipContainer::SetRootPath(const std::string& root) {
    if (IsClosed() || m_iFileOpened) return false;
    m_szRootPath = TrimPath(root);
    return true;
}

bool CZipContainer::SetTempPath(const std::string& dir) {
    if (IsClosed() || m_iFileOpened) return false;
    m_szTempPath = TrimPath(dir);
    return true;
}

bool CZipContainer::SetSystemCompatibility(int system) {
    if (IsClosed() || m_iFileOpened || !ZipCompatibility::IsPlatformSupported(system)) return false;
    m_iArchiveSystCompatib = system;
    return true;
}

// Rejects NUL and bytes of 0x80 or above and keeps the old password; it may be set while the
// archive is closed.
bool CZipContainer::SetPassword(const std::string& password) {
    if (m_iFileOpened) return false;
    for (unsigned char c : password)
        if (c == 0 || c >= 0x80) return false;
    m_szPassword = password;
    return true;
}

// Only trailing slashes and backslashes are removed: "C:\dir\\" becomes "C:\dir".
std::string CZipContainer::TrimPath(const std::string& path) const {
    std::string p = path;
    while (!p.empty() && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    return p;
}

bool CZipContainer::GetFileInfo(CZipEntryHeader& header, WORD index) const {
    if (IsClosed() || !IsValidIndex(index)) return false;
    header = *m_centralDir[index];
    return true;
}

// ---------------------------------------------------------------------------------------------
// zlib's memory while an entry is read, tracked so that whatever an entry leaves behind is
// freed when it ends

voidpf CZipContainer::ZlibAlloc(voidpf opaque, uInt items, uInt size) {
    // Every block handed to zlib is recorded. If recording fails, the block is freed and Z_NULL
    // returned, so zlib sees a failed allocation instead of an untracked block.
    CZipContainer* self = static_cast<CZipContainer*>(opaque);
    void* block = std::calloc(items, size);
    if (block) {
        try {
            self->m_zlibBlocks.push_back(block);
        } catch (...) {
            std::free(block);
            return Z_NULL;
        }
    }
    return block;
}

void CZipContainer::ZlibFree(voidpf opaque, voidpf address) {
    CZipContainer* self = static_cast<CZipContainer*>(opaque);
    // The block leaves the list before it is freed, so FreeTrackedBlocks never frees it a second
    // time.
    auto it = std::find(self->m_zlibBlocks.begin(), self->m_zlibBlocks.end(), address);
    if (it != self->m_zlibBlocks.end()) self->m_zlibBlocks.erase(it);
    std::free(address);
}

void CZipContainer::FreeTrackedBlocks() {
    for (void* block : m_zlibBlocks) std::free(block);
    m_zlibBlocks.clear();
}

// ---------------------------------------------------------------------------------------------
// Traditional zip encryption

void CZipContainer::CryptInitKeys() {
    // Starting values of the three keys; each password byte is then fed through CryptUpdateKeys.
    // The keys change with every byte, so this runs again for each entry.
    m_keys[0] = 0x12345678;
    m_keys[1] = 0x23456789;
    m_keys[2] = 0x34567890;
    for (unsigned char c : m_szPassword) CryptUpdateKeys(c);
}

void CZipContainer::CryptUpdateKeys(BYTE c) {
    const z_crc_t* table = get_crc_table();
    // Keys 0 and 2 take CRC-32 steps with zlib's table, and key 1 takes a multiply-and-add step
    // fed by the low byte of key 0.
    m_keys[0] = (m_keys[0] >> 8) ^ table[(m_keys[0] ^ c) & 0xFF];
    m_keys[1] = (m_keys[1] + (m_keys[0] & 0xFF)) * 134775813 + 1;
    m_keys[2] = (m_keys[2] >> 8) ^ table[(m_keys[2] ^ (m_keys[1] >> 24)) & 0xFF];
}

BYTE CZipContainer::CryptDecode(BYTE c) {
    // The keystream byte comes from key 2 alone. Both directions update the keys with the plain
    // byte, so encoder and decoder stay in step.
    DWORD t = (m_keys[2] & 0xFFFF) | 2;
    BYTE plain = static_cast<BYTE>(c ^ (((t * (t ^ 1)) >> 8) & 0xFF));
    CryptUpdateKeys(plain);
    return plain;
}

BYTE CZipContainer::CryptEncode(BYTE c) {
    DWORD t = (m_keys[2] & 0xFFFF) | 2;
    BYTE cipher = static_cast<BYTE>(c ^ (((t * (t ^ 1)) >> 8) & 0xFF));
    CryptUpdateKeys(c);
    return cipher;
}

void CZipContainer::CryptDecodeBuffer(BYTE* data, DWORD count) {
    for (DWORD i = 0; i < count; ++i) data[i] = CryptDecode(data[i]);
}

void CZipContainer::CryptEncodeBuffer(BYTE* data, DWORD count) {
    for (DWORD i = 0; i < count; ++i) data[i] = CryptEncode(data[i]);
}

// ---------------------------------------------------------------------------------------------
// Writing entries

bool CZipContainer::OpenNewEntry(CZipEntryHeader& tmpl, int level, int replaceIndex) {
    // Returns false when closed, busy, IsSpanned() is -1, the entry limit is reached, or
    // replaceIndex is not -1.
    if (IsClosed() || m_iFileOpened || m_storage.IsSpanned() == -1 || GetCount() >= kMaxEntries) return false;
    if (replaceIndex != -1) return false;

    std::unique_ptr<CZipEntryHeader> header(new CZipEntryHeader(tmpl));
    CZipEntryHeader& h = *header;
    h.SetSystemCompatibility(m_iArchiveSystCompatib);
    bool isDirectory = h.IsDirectory();
    // Slashes become backslashes; an empty name becomes "file" plus the count, such as "file3";
    // directories end in a backslash.
    for (char& c : h.m_szFileName)
        if (c == '/') c = '\\';
    if (h.m_szFileName.empty()) h.m_szFileName = "file" + std::to_string(GetCount());
    if (isDirectory && h.m_szFileName.back() != '\\') h.m_szFileName += '\\';
    // Levels outside 0..9 become -1, zlib's default level.
    if (level < -1 || level > 9) level = -1;

    h.m_uSignature = CZipEntryHeader::kCentralSignature;
    h.m_uInternalAttr = 0;
    h.m_uVersionNeeded = isDirectory ? 10 : 20;
    h.m_uVersionMadeBy = static_cast<WORD>((h.m_uVersionMadeBy & 0xFF00) | 20);
    h.m_uCrc32 = h.m_uComprSize = h.m_uUncomprSize = 0;
    // Level 0 and directories are stored; anything else is deflated. The flag records level 1 as
    // 6, level 2 as 4, and levels 8 and 9 as 2.
    h.m_uMethod = (level == 0 || isDirectory) ? 0 : 8;
    h.m_uFlag = 0;
    if (h.m_uMethod == 8) {
        if (level == 1)
            h.m_uFlag |= 6;
        else if (level == 2)
            h.m_uFlag |= 4;
        else if (level == 8 || level == 9)
            h.m_uFlag |= 2;
    }
    // Spanned archives always use a descriptor, because CloseNewEntry patches the local header
    // only in a single file.
    if (m_storage.IsSpanned() == 1) h.m_uFlag |= 8;
    if (!m_szPassword.empty()) {
        // The value 9 marks the entry encrypted with a descriptor. The compressed size starts at
        // the encryption header's size, since those bytes count as entry data.
        h.m_uFlag |= 9;
        h.m_uComprSize = CZipEntryHeader::kEncryptionHeaderSize;
    }
    h.m_pExtraField.clear();
    if (h.m_szFileName.size() > 0xFFFF || h.m_szComment.size() > 0xFFFF) ThrowError(CZipException::tooLongFileName);

    m_pBuffer.resize(m_info.bufferSize);
    m_uBufferUsed = 0;

    bool single = m_storage.IsSpanned() == 0;
    if (single) {
        if (m_centralDir.m_info.onDisk) {
            // New entries overwrite the old directory, which is written again on closing.
            m_storage.Flush();
            m_storage.GetFile()->SetLength(m_centralDir.m_info.bytesBefore + m_centralDir.m_info.offset);
            m_centralDir.m_info.onDisk = false;
        }
        // With nothing buffered, the file position moves to the end before the header's offset is
        // taken.
        if (m_storage.BytesInWriteBuffer() == 0) m_storage.GetFile()->SeekToEnd();
    }
    m_centralDir.m_info.onDisk = false;
    // AssureFree may switch volumes, so the start volume and offset are read after it.
    m_storage.AssureFree(h.GetLocalSize());
    h.m_uDiskStart = static_cast<WORD>(m_storage.GetCurrentVolume());
    h.m_uOffset = m_storage.GetPosition() - (single ? m_centralDir.m_info.bytesBefore : 0);
    m_centralDir.m_headers.push_back(std::move(header));
    CZipEntryHeader& added = *m_centralDir.m_headers.back();
    added.WriteLocal(m_storage);

    // The encryption header is ten random bytes, with a zero replaced by rand's low byte, then the
    // low and high byte of the modification time. It is encrypted with freshly initialised keys;
    // rand is seeded once per process.
    if (!m_szPassword.empty()) {
        static bool seeded = false;
        if (!seeded) {
            std::srand(static_cast<unsigned>(time(nullptr)));
            seeded = true;
        }
        BYTE head[CZipEntryHeader::kEncryptionHeaderSize];
        for (int i = 0; i < 10; ++i) {
            int r = std::rand();
            head[i] = static_cast<BYTE>((r >> 6) & 0xFF);
            if (!head[i]) head[i] = static_cast<BYTE>(r);
        }
        head[10] = static_cast<BYTE>(added.m_uModTime & 0xFF);
        head[11] = static_cast<BYTE>(added.m_uModTime >> 8);
        CryptInitKeys();
        CryptEncodeBuffer(head, sizeof(head));
        m_storage.Write(head, sizeof(head), false);
    }

    m_info.crc32 = 0;
    if (added.m_uMethod == 8) {
        // If deflate cannot be set up, the header just appended is dropped so it never reaches the
        // directory.
        try {
            PrepareDeflate(level);
        } catch (...) {
            m_centralDir.m_headers.pop_back();
            throw;
        }
        m_deflate.next_out = m_pBuffer.data();
        m_deflate.avail_out = static_cast<uInt>(m_pBuffer.size());
    }
    m_iFileOpened = 1;
    return true;
}

// Encrypts the buffered output in place for an encrypted entry, writes it and adds its length to
// the compressed size. It then points deflate's output back at the buffer start.
void CZipContainer::FlushCompressed() {
    if (!m_uBufferUsed) return;
    CZipEntryHeader& h = *m_centralDir.m_headers.back();
    if (h.IsEncrypted()) CryptEncodeBuffer(m_pBuffer.data(), m_uBufferUsed);
    m_storage.Write(m_pBuffer.data(), m_uBufferUsed, false);
    h.m_uComprSize += m_uBufferUsed;
    m_uBufferUsed = 0;
    m_deflate.next_out = m_pBuffer.data();
    m_deflate.avail_out = static_cast<uInt>(m_pBuffer.size());
}

bool CZipContainer::WriteNewEntry(const void* data, DWORD count) {
    if (m_iFileOpened != 1) return false;
    if (!count) return true;
    CZipEntryHeader& h = *m_centralDir.m_headers.back();
    const BYTE* p = static_cast<const BYTE*>(data);
    // CRC and uncompressed size are taken over the raw input, before compression.
    m_info.crc32 = ZipCrc32(m_info.crc32, p, count);
    h.m_uUncomprSize += count;
    if (h.m_uMethod == 8) {
        m_deflate.next_in = const_cast<Bytef*>(p);
        m_deflate.avail_in = count;
        // Input is fed until deflate has taken all of it; the buffer is flushed whenever full, and
        // output is counted as the drop in avail_out.
        while (m_deflate.avail_in > 0) {
            if (m_deflate.avail_out == 0) FlushCompressed();
            uInt before = m_deflate.avail_out;
            int err = deflate(&m_deflate, Z_NO_FLUSH);
            CheckZlib(err);
            m_uBufferUsed += before - m_deflate.avail_out;
        }
    } else {
        // Stored data passes through the same buffer. Example: a 4096-byte buffer holding 2000 and
        // a 3000-byte write copies 2096, flushes, then copies 904.
        while (count) {
            DWORD room = static_cast<DWORD>(m_pBuffer.size()) - m_uBufferUsed;
            DWORD n = count < room ? count : room;
            std::memcpy(m_pBuffer.data() + m_uBufferUsed, p, n);
            m_uBufferUsed += n;
            p += n;
            count -= n;
            if (m_uBufferUsed == m_pBuffer.size()) FlushCompressed();
        }
    }
    return true;
}

bool CZipContainer::CloseNewEntry(bool afterException) {
    if (m_iFileOpened != 1) return false;
    CZipEntryHeader& h = *m_centralDir.m_headers.back();
    if (afterException) {
        // The half-written entry is forgotten: it must not appear in a directory written later.
        if (h.m_uMethod == 8) EndDeflate();
        m_centralDir.m_headers.pop_back();
        EmptyPointers();
        return true;
    }
    if (h.m_uMethod == 8) {
        m_deflate.avail_in = 0;
        // Z_FINISH is repeated, flushing full buffers between calls, until Z_STREAM_END. Output is
        // counted before the error check, so the final bytes are kept.
        for (;;) {
            if (m_deflate.avail_out == 0) FlushCompressed();
            uInt before = m_deflate.avail_out;
            int err = deflate(&m_deflate, Z_FINISH);
            m_uBufferUsed += before - m_deflate.avail_out;
            if (err == Z_STREAM_END) break;
            CheckZlib(err);
        }
    }
    FlushCompressed();  // the stream stays for the next entry
    h.m_uCrc32 = m_info.crc32;
    bool single = m_storage.IsSpanned() == 0;
    // values holds the CRC, compressed size and uncompressed size in their stored order.
    BYTE values[12];
    h.PutCrcAndSizes(values);
    if (h.IsDataDescr()) {
        BYTE descriptor[16];
        Put32(descriptor, CZipEntryHeader::kDescriptorSignature);
        std::memcpy(descriptor + 4, values, 12);
        m_storage.Write(descriptor, sizeof(descriptor), true);
    }
    // The local header is patched at byte 14 when there is no descriptor, and in a single file
    // even when there is one.
    if (!h.IsDataDescr() || single)
        m_storage.PatchAt(m_centralDir.m_info.bytesBefore + h.m_uOffset + 14, values, sizeof(values));
    EmptyPointers();
    if (m_bAutoFlush) Flush();
    return true;
}

void CZipContainer::RemoveLastEntry() { m_centralDir.RemoveLastFile(); }

// ---------------------------------------------------------------------------------------------
// The add routine

bool CZipContainer::AddEntry(const std::string& externalPath, const std::string& nameInZip, int level, int smartness,
                             DWORD bufferSize) {
    ZipAddInfo info;
    info.externalPath = externalPath;
    info.nameInZip = nameInZip;
    info.level = level;
    info.smartness = smartness;
    info.bufferSize = bufferSize;
    return AddNewFile(info);
}

bool CZipContainer::AddEntryFromFile(CZipFileBase& source, const std::string& nameInZip, int level, int smartness,
                                     DWORD bufferSize) {
    ZipAddInfo info;
    info.sourceFile = &source;
    info.nameInZip = nameInZip;
    info.level = level;
    info.smartness = smartness;
    info.bufferSize = bufferSize;
    return AddNewFile(info);
}

bool CZipContainer::AddNewFile(ZipAddInfo& info) {
    if (IsClosed() || m_iFileOpened || m_info.bufferSize == 0 || info.bufferSize == 0) return false;
    if (m_storage.IsSpanned() == -1) return false;
    info.externalPath = TrimPath(info.externalPath);
    const std::string& path = info.externalPath;
    // With no name given, fullPath uses the path without its drive. A path under m_szRootPath
    // (case-insensitive, followed by a separator) uses the rest of the path; anything else uses
    // the file name. Example: root "C:\data" and "C:\Data\a\b.txt" give "a\b.txt".
    if (!path.empty() && info.nameInZip.empty()) {
        CZipPathParts parts(path);
        if (info.fullPath) {
            info.nameInZip = parts.GetNoDrive();
        } else if (!m_szRootPath.empty() && path.size() > m_szRootPath.size() &&
                   (path[m_szRootPath.size()] == '\\' || path[m_szRootPath.size()] == '/') &&
                   _strnicmp(path.c_str(), m_szRootPath.c_str(), m_szRootPath.size()) == 0) {
            info.nameInZip = path.substr(m_szRootPath.size() + 1);
        } else {
            info.nameInZip = parts.GetFileName();
        }
    }
    if (path.empty() && !info.sourceFile) return false;

    if (info.replaceIndex != -1) {
        // Only the last entry can be replaced: it is dropped and the new one appended.
        if (info.replaceIndex != GetCount() - 1 || m_storage.IsSpanned() != 0) return false;
        RemoveLastEntry();
        info.replaceIndex = -1;
    }

    DWORD attr = 0;
    time_t t = 0;
    bool isDirectory = false;
    // A given source has no attributes or time of its own, so default file attributes and the
    // current time are used.
    if (info.sourceFile) {
        attr = ZipCompatibility::kDefaultFileAttributes;
        t = time(nullptr);
    } else {
        if (!ZipPlatform::GetFileAttr(path, attr)) return false;
        if (!ZipPlatform::GetFileModTime(path, t)) t = time(nullptr);
        isDirectory = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    // AddDirect can undo a poor compression only in a single file, since RemoveLastEntry is used
    // only there. On volumes, a file checked for efficiency goes through a temporary archive.
    if (!isDirectory && (info.smartness & zipsmCheckForEff) && m_storage.IsSpanned() == 1)
        return AddThroughTemporary(info, attr, t);
    return AddDirect(info, attr, t, isDirectory);
}

bool CZipContainer::AddDirect(ZipAddInfo& info, DWORD attr, time_t t, bool isDirectory) {
    // zipsmInternal01 marks the stored retry: it reports under cbAddStore and starts the callback
    // only after the entry is open.
    bool secondPass = (info.smartness & zipsmInternal01) == zipsmInternal01;
    CZipProgressCallback* cb = GetCallback(secondPass ? cbAddStore : cbAdd);
    CZipEntryHeader tmpl;
    tmpl.m_szFileName = info.nameInZip;
    tmpl.SetTime(t);
    tmpl.SetSystemCompatibility(m_iArchiveSystCompatib);
    tmpl.SetSystemAttr(attr);
    if (cb && !secondPass) cb->Start(info.nameInZip, info.externalPath);

    if (isDirectory) {
        if (cb) cb->SetTotal(0);
        // Directories are stored with no data. With zipsmCPassDir they get no password, and the
        // password returns when hold ends.
        PasswordHold hold(m_szPassword, (info.smartness & zipsmCPassDir) != 0);
        if (!OpenNewEntry(tmpl, 0, -1)) return false;
        CloseNewEntry();
        if (cb) cb->Finish();
        return true;
    }

    CZipFile own;
    CZipFileBase* source = info.sourceFile;
    if (!source) {
        if (!own.Open(info.externalPath.c_str(), CFile::modeRead | CFile::shareDenyWrite, false)) return false;
        source = &own;
    }
    // Only bytes from the current position on are added; size is 0 when the position is at or past
    // the end.
    DWORD start = source->GetPosition();
    DWORD length = source->GetLength();
    DWORD size = length > start ? length - start : 0;
    int level = info.level;
    if ((info.smartness & zipsmNotCompSmall) && size < 5) level = 0;

    {
        // Only OpenNewEntry sees the cleared password. It fixes the entry's encryption flag, and
        // the writes afterwards go by that flag.
        PasswordHold hold(m_szPassword, (info.smartness & zipsmCPFile0) && size == 0);
        if (!OpenNewEntry(tmpl, level, -1)) return false;
    }
    if (cb) {
        if (secondPass) cb->Start(info.nameInZip, info.externalPath);
        cb->SetTotal(size);
    }
    m_pReadBuffer.resize(info.bufferSize);
    BYTE* buf = m_pReadBuffer.data();
    int code = 0;
    // The loop ends on a read shorter than the buffer, so data that is a whole number of buffers
    // long takes one more, empty read.
    for (;;) {
        UINT n = source->Read(buf, info.bufferSize);
        if (n) WriteNewEntry(buf, n);
        // On a stop with nothing left, the entry is closed normally. In a single file a partial
        // entry is dropped and the file cut at its local header; on volumes the written data
        // stays, giving abortedAction.
        if (cb && n && !cb->Advance(static_cast<int>(n))) {
            bool more = n == info.bufferSize && source->GetPosition() < source->GetLength();
            if (!more) {
                CloseNewEntry();
                code = CZipException::abortedSafely;
            } else if (m_storage.IsSpanned() == 0) {
                // Nothing of the entry stays: the file is cut back to its local header.
                DWORD cut = m_centralDir.m_info.bytesBefore + m_centralDir.m_headers.back()->m_uOffset;
                CloseNewEntry(true);
                m_storage.Flush();
                m_storage.GetFile()->SetLength(cut);
                code = CZipException::abortedSafely;
            } else {
                code = CZipException::abortedAction;
            }
            break;
        }
        if (n < info.bufferSize) {
            CloseNewEntry();
            break;
        }
    }
    if (cb) cb->Finish();
    // The error is thrown only after Finish, so the callback always sees the end.
    if (code) ThrowError(code);

    // Deflated data larger than its input (encryption header excluded) is removed in a single
    // file. It is then added again stored from the rewound source, so 100 bytes that deflate to
    // 110 become a stored entry.
    if (info.smartness & zipsmCheckForEff) {
        const CZipEntryHeader& h = *m_centralDir.m_headers.back();
        DWORD compressed = h.m_uComprSize - (h.IsEncrypted() ? CZipEntryHeader::kEncryptionHeaderSize : 0);
        if (h.m_uMethod == 8 && h.m_uUncomprSize < compressed && m_storage.IsSpanned() == 0) {
            RemoveLastEntry();
            source->Seek(static_cast<LONG>(start), CZipFileBase::begin);
            ZipAddInfo again = info;
            again.level = 0;
            again.smartness = zipsmInternal01;
            return AddDirect(again, attr, t, false);
        }
    }
    return true;
}

// Compresses the file into a separate container, in memory with zipsmMemoryFlag or else in a
// temporary file. Its only entry's raw bytes are then copied here, or the file is added stored
// when deflate made it larger. Without a temporary name, the file is added directly.
bool CZipContainer::AddThroughTemporary(ZipAddInfo& info, DWORD attr, time_t t) {
    DWORD size = 0;
    if (info.sourceFile)
        size = info.sourceFile->GetLength() - info.sourceFile->GetPosition();
    else if (!ZipPlatform::GetFileSize(info.externalPath, size))
        return false;
    bool inMemory = (info.smartness & zipsmMemoryFlag) != 0;
    std::string tempName;
    if (!inMemory) {
        tempName = ZipPlatform::GetTmpFileName(m_szTempPath, size);
        if (tempName.empty()) return AddDirect(info, attr, t, false);
    }
    CZipMemoryFile memory(1024);
    CZipContainer temp;
    // Password and system are copied so the temporary entry is encrypted and attributed as an
    // entry of this archive would be; the add callback is shared.
    temp.m_szPassword = m_szPassword;
    temp.m_iArchiveSystCompatib = m_iArchiveSystCompatib;
    if (CZipProgressCallback* cb = GetCallback(cbAdd)) temp.SetCallback(cb, cbAdd);
    DWORD start = info.sourceFile ? info.sourceFile->GetPosition() : 0;
    bool copied = false;
    bool result = false;
    try {
        if (inMemory)
            temp.OpenOnFile(memory, zipCreate);
        else
            temp.Open(tempName, zipCreate);
        temp.m_szRootPath = m_szRootPath;
        ZipAddInfo inner = info;
        // The inner add runs without smartness flags, so it neither comes back here nor retries.
        inner.smartness = 0;
        inner.replaceIndex = -1;
        if (temp.AddNewFile(inner)) {
            // Flush writes the temporary directory and sets its offset, which GetFromArchive uses
            // as the end of the last entry's data.
            temp.Flush();
            const CZipEntryHeader& h = *temp.m_centralDir[0];
            DWORD compressed = h.m_uComprSize - (h.IsEncrypted() ? CZipEntryHeader::kEncryptionHeaderSize : 0);
            if ((info.smartness & zipsmCheckForEff) && h.m_uMethod == 8 && h.m_uUncomprSize < compressed) {
                if (info.sourceFile) info.sourceFile->Seek(static_cast<LONG>(start), CZipFileBase::begin);
                ZipAddInfo again = info;
                again.level = 0;
                again.smartness = zipsmInternal01;
                result = AddDirect(again, attr, t, false);
            } else {
                result = GetFromArchive(temp, 0, info.replaceIndex, cbAddTmp);
            }
        }
        copied = true;
        temp.Close();
    } catch (...) {
        // Until the copy is done, closeAfterException makes Close write no directory. The
        // temporary file is removed on both paths.
        temp.Close(copied ? closeNormal : closeAfterException);
        if (!inMemory) ZipPlatform::RemoveFile(tempName, false);
        throw;
    }
    if (!inMemory) ZipPlatform::RemoveFile(tempName, false);
    return result;
}

// Copies one entry from a single-file source: its header and its raw bytes, still compressed and
// encrypted, descriptor included. The data runs from after the local header to the next entry's
// offset, or to the directory offset for the last entry. Example: data starting at 46 before a
// next entry at 1046 copies 1000 bytes.
bool CZipContainer::GetFromArchive(CZipContainer& source, WORD index, int replaceIndex, int callbackKey) {
    if (IsClosed() || source.IsClosed() || m_iFileOpened || source.m_iFileOpened) return false;
    if (source.m_storage.IsSpanned() != 0 || m_storage.IsSpanned() == -1 || GetCount() >= kMaxEntries) return false;
    if (!source.IsValidIndex(index) || replaceIndex != -1) return false;

    CZipEntryHeader h = *source.m_centralDir[index];
    const CZipCentralDirectory& sdir = source.m_centralDir;
    source.m_centralDir.OpenFile(index);
    // With m_pOpenedFile cleared, the source never looks for this entry's descriptor.
    source.m_centralDir.m_pOpenedFile = nullptr;
    DWORD dataStart = source.m_storage.GetPosition();
    DWORD dataEnd = sdir.m_info.bytesBefore +
                    (index + 1 < sdir.GetCount() ? sdir[index + 1]->m_uOffset : sdir.m_info.offset);
    if (dataEnd < dataStart) CZipException::Throw(CZipException::badZipFile, source.GetArchivePath());
    DWORD left = dataEnd - dataStart;

    bool addDescriptor = false;
    // Copies into volumes always have a descriptor; one is appended after the data when the source
    // entry has none.
    if (m_storage.IsSpanned() == 1 && !h.IsDataDescr()) {
        h.m_uFlag |= 8;
        addDescriptor = true;
    }
    h.m_pExtraField.clear();
    h.m_uInternalAttr = 0;

    bool single = m_storage.IsSpanned() == 0;
    if (single) {
        // As in OpenNewEntry, a single file is cut where its directory began, so the copy
        // overwrites it.
        if (m_centralDir.m_info.onDisk) {
            m_storage.Flush();
            m_storage.GetFile()->SetLength(m_centralDir.m_info.bytesBefore + m_centralDir.m_info.offset);
        }
        if (m_storage.BytesInWriteBuffer() == 0) m_storage.GetFile()->SeekToEnd();
    }
    m_centralDir.m_info.onDisk = false;
    m_storage.AssureFree(h.GetLocalSize());
    h.m_uDiskStart = static_cast<WORD>(m_storage.GetCurrentVolume());
    h.m_uOffset = m_storage.GetPosition() - (single ? m_centralDir.m_info.bytesBefore : 0);
    m_centralDir.m_headers.push_back(std::unique_ptr<CZipEntryHeader>(new CZipEntryHeader(h)));
    m_centralDir.m_headers.back()->WriteLocal(m_storage);

    CZipProgressCallback* cb = GetCallback(callbackKey);
    if (cb) {
        cb->Start(h.m_szFileName, source.GetArchivePath());
        cb->SetTotal(left);
    }
    std::vector<BYTE> buf(m_info.bufferSize);
    source.m_storage.Seek(dataStart);
    int code = 0;
    while (left) {
        DWORD n = left < buf.size() ? left : static_cast<DWORD>(buf.size());
        DWORD got = source.m_storage.Read(buf.data(), n, false);
        // A read of zero bytes before the count is done means the source ends early.
        if (got == 0) CZipException::Throw(CZipException::badZipFile, source.GetArchivePath());
        m_storage.Write(buf.data(), got, false);
        left -= got;
        // A stop with nothing left gives abortedSafely. In a single file the entry is removed and
        // the file cut back; on volumes the copied bytes stay and abortedAction follows.
        if (cb && !cb->Advance(static_cast<int>(got))) {
            if (left == 0) {
                code = CZipException::abortedSafely;
            } else if (single) {
                RemoveLastEntry();
                code = CZipException::abortedSafely;
            } else {
                code = CZipException::abortedAction;
            }
            break;
        }
    }
    // The descriptor is written only when all data was copied.
    if (addDescriptor && left == 0) {
        BYTE descriptor[16];
        Put32(descriptor, CZipEntryHeader::kDescriptorSignature);
        h.PutCrcAndSizes(descriptor + 4);
        m_storage.Write(descriptor, sizeof(descriptor), true);
    }
    if (cb) cb->Finish();
    if (code) ThrowError(code);
    if (m_bAutoFlush) Flush();
    return true;
}
