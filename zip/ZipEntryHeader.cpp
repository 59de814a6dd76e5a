/*
 * Reads, checks and writes an entry's central and local records through a CZipVolumeStore, and
 * converts names, attributes and DOS timestamps between the zip form and the host form.
 * ReadCentral fills the record. CheckLocal later validates the matching local header against it
 * and leaves the store at the start of the entry's data. The writers build each record in a single
 * buffer from the in-memory fields, and GetZipName supplies the stored name to every size and
 * write. A mismatch in a signature, a field, or the volume a record sits on throws badZipFile.
 */
#include "ZipEntryHeader.h"

#include "ZipBytes.h"
#include "ZipCompatibility.h"
#include "ZipException.h"
#include "ZipPlatform.h"
#include "ZipVolumeStore.h"

#include <cstring>

using namespace ZipBytes;

namespace {

// Both separators are accepted, because m_szFileName is in host form but may also have been set
// directly by callers.
bool EndsWithSeparator(const std::string& name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

[[noreturn]] void ThrowDamaged(const CZipVolumeStore& store) {
    CZipException::Throw(CZipException::badZipFile, store.GetCurrentPath());
}

}  // namespace

// The OEM conversion runs before separators are changed, which mirrors HostToZip, where it runs
// after them. Names from systems other than DOS FAT only have '/' turned into '\'.
std::string CZipEntryHeader::ZipToHost(const std::string& zipName, int system) {
    std::string name = zipName;
    if (system == ZipCompatibility::zcDosFat) ZipPlatform::AnsiOem(name, false);
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

std::string CZipEntryHeader::HostToZip(const std::string& hostName, int system) {
    std::string name = hostName;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (system == ZipCompatibility::zcDosFat) ZipPlatform::AnsiOem(name, true);
    return name;
}

// A UTF-8-flagged entry whose stored bytes are empty, for example when the flag is set on a new
// header, falls back to converting the host name.
std::string CZipEntryHeader::GetZipName() const {
    if (IsUtf8Name() && !m_szUtf8Name.empty()) return m_szUtf8Name;
    return HostToZip(m_szFileName, GetSystemCompatibility());
}

// The volume is noted after the fixed part has been read. This requires the name, extra field and
// comment to lie on that same volume, and a record split across volumes throws.
DWORD CZipEntryHeader::ReadCentral(CZipVolumeStore& store) {
    BYTE buf[kCentralFixedSize];
    store.Read(buf, kCentralFixedSize, true);
    int volume = store.GetCurrentVolume();
    m_uSignature = Get32(buf);
    if (m_uSignature != kCentralSignature) ThrowDamaged(store);
    m_uVersionMadeBy = Get16(buf + 4);
    m_uVersionNeeded = Get16(buf + 6);
    m_uFlag = Get16(buf + 8);
    m_uMethod = Get16(buf + 10);
    m_uModTime = Get16(buf + 12);
    m_uModDate = Get16(buf + 14);
    m_uCrc32 = Get32(buf + 16);
    m_uComprSize = Get32(buf + 20);
    m_uUncomprSize = Get32(buf + 24);
    WORD nameLen = Get16(buf + 28);
    WORD extraLen = Get16(buf + 30);
    WORD commentLen = Get16(buf + 32);
    m_uDiskStart = Get16(buf + 34);
    m_uInternalAttr = Get16(buf + 36);
    m_uExternalAttr = Get32(buf + 38);
    m_uOffset = Get32(buf + 42);

    // The three 16-bit lengths are summed in a DWORD so the total, up to 196605, cannot wrap.
    DWORD variable = static_cast<DWORD>(nameLen) + extraLen + commentLen;
    std::vector<BYTE> rest(variable);
    if (variable) {
        store.Read(rest.data(), variable, true);
        if (store.GetCurrentVolume() != volume) ThrowDamaged(store);
    }
    std::string name(rest.begin(), rest.begin() + nameLen);
    if (IsUtf8Name()) {
        // UTF-8 whatever system made it; the OEM conversion is for unflagged names only.
        m_szUtf8Name = name;
        // Converting with zcUnix skips the OEM step, so only the separators are changed after the
        // ANSI conversion.
        m_szFileName = ZipToHost(ZipPlatform::Utf8ToAnsi(name), ZipCompatibility::zcUnix);
    } else {
        m_szUtf8Name.clear();
        m_szFileName = ZipToHost(name, GetSystemCompatibility());
    }
    m_pExtraField.assign(rest.begin() + nameLen, rest.begin() + nameLen + extraLen);
    m_szComment.assign(rest.begin() + nameLen + extraLen, rest.end());
    // For example, a record with an 8-byte name and no extra field or comment returns 54.
    return kCentralFixedSize + variable;
}

DWORD CZipEntryHeader::GetLocalSize() const { return kLocalFixedSize + static_cast<DWORD>(GetZipName().size()); }

DWORD CZipEntryHeader::GetCentralSize() const {
    return kCentralFixedSize + static_cast<DWORD>(GetZipName().size() + m_pExtraField.size() + m_szComment.size());
}

void CZipEntryHeader::PutCrcAndSizes(BYTE* dest) const {
    Put32(dest, m_uCrc32);
    Put32(dest + 4, m_uComprSize);
    Put32(dest + 8, m_uUncomprSize);
}

DWORD CZipEntryHeader::WriteCentral(CZipVolumeStore& store) const {
    // The buffer is sized by GetCentralSize, which measures the same GetZipName result. The name,
    // extra field and comment therefore fill it exactly after the 46 fixed bytes.
    std::string name = GetZipName();
    DWORD size = GetCentralSize();
    std::vector<BYTE> buf(size);
    BYTE* p = buf.data();
    Put32(p, kCentralSignature);
    Put16(p + 4, m_uVersionMadeBy);
    Put16(p + 6, m_uVersionNeeded);
    Put16(p + 8, m_uFlag);
    Put16(p + 10, m_uMethod);
    Put16(p + 12, m_uModTime);
    Put16(p + 14, m_uModDate);
    PutCrcAndSizes(p + 16);
    Put16(p + 28, static_cast<WORD>(name.size()));
    Put16(p + 30, static_cast<WORD>(m_pExtraField.size()));
    Put16(p + 32, static_cast<WORD>(m_szComment.size()));
    Put16(p + 34, m_uDiskStart);
    Put16(p + 36, m_uInternalAttr);
    Put32(p + 38, m_uExternalAttr);
    Put32(p + 42, m_uOffset);
    p += kCentralFixedSize;
    if (!name.empty()) std::memcpy(p, name.data(), name.size());
    p += name.size();
    if (!m_pExtraField.empty()) std::memcpy(p, m_pExtraField.data(), m_pExtraField.size());
    p += m_pExtraField.size();
    if (!m_szComment.empty()) std::memcpy(p, m_szComment.data(), m_szComment.size());
    store.Write(buf.data(), size, true);
    return size;
}

// The local extra-field length is written as 0 and no extra bytes follow, which matches
// GetLocalSize.
void CZipEntryHeader::WriteLocal(CZipVolumeStore& store) const {
    std::string name = GetZipName();
    std::vector<BYTE> buf(kLocalFixedSize + name.size());
    BYTE* p = buf.data();
    Put32(p, kLocalSignature);
    Put16(p + 4, m_uVersionNeeded);
    Put16(p + 6, m_uFlag);
    Put16(p + 8, m_uMethod);
    Put16(p + 10, m_uModTime);
    Put16(p + 12, m_uModDate);
    PutCrcAndSizes(p + 14);
    Put16(p + 26, static_cast<WORD>(name.size()));
    Put16(p + 28, 0);
    if (!name.empty()) std::memcpy(p + kLocalFixedSize, name.data(), name.size());
    store.Write(buf.data(), static_cast<DWORD>(buf.size()), true);
}

// Only the low four flag bits, the method and the name length are compared, and only methods 0
// (stored) and 8 (deflated) are accepted. The length is compared with the name's size in zip form.
void CZipEntryHeader::CheckLocal(CZipVolumeStore& store) const {
    BYTE buf[kLocalFixedSize];
    store.Read(buf, kLocalFixedSize, true);
    int volume = store.GetCurrentVolume();
    WORD flag = Get16(buf + 6);
    WORD method = Get16(buf + 8);
    WORD nameLen = Get16(buf + 26);
    WORD extraLen = Get16(buf + 28);
    if (Get32(buf) != kLocalSignature || (flag & 0xF) != (m_uFlag & 0xF) || method != m_uMethod ||
        (method != 0 && method != 8) || nameLen != GetZipName().size())
        ThrowDamaged(store);
    // When the data-descriptor bit is set, the CRC and sizes are not compared with the local
    // header's values.
    if (!IsDataDescr() &&
        (Get32(buf + 14) != m_uCrc32 || Get32(buf + 18) != m_uComprSize || Get32(buf + 22) != m_uUncomprSize))
        ThrowDamaged(store);
    // The name and extra field are read and discarded only to move the position to the entry's
    // data.
    DWORD variable = static_cast<DWORD>(nameLen) + extraLen;
    if (variable) {
        std::vector<BYTE> rest(variable);
        store.Read(rest.data(), variable, true);
        if (store.GetCurrentVolume() != volume) ThrowDamaged(store);
    }
}

bool CZipEntryHeader::IsDirectory() const { return (GetSystemAttr() & ZipCompatibility::attrDirectory) != 0; }

// If the made-by system is unsupported, the defaults depend only on a trailing separator. An
// external value of 0 also gives directory defaults for such a name, or 0 otherwise. Any other
// value is converted from the made-by system to DOS form.
DWORD CZipEntryHeader::GetSystemAttr() const {
    int system = GetSystemCompatibility();
    bool dirName = EndsWithSeparator(m_szFileName);
    if (!ZipCompatibility::IsPlatformSupported(system))
        return dirName ? ZipCompatibility::kDefaultDirAttributes : ZipCompatibility::kDefaultFileAttributes;
    if (m_uExternalAttr == 0) return dirName ? ZipCompatibility::kDefaultDirAttributes : 0;
    return ZipCompatibility::ConvertToSystem(m_uExternalAttr, system, ZipCompatibility::zcDosFat);
}

// The attributes are converted from DOS form into the made-by system's form.
void CZipEntryHeader::SetSystemAttr(DWORD attr) {
    int system = GetSystemCompatibility();
    DWORD value = ZipCompatibility::ConvertToSystem(attr, ZipCompatibility::zcDosFat, system);
    // Systems that keep Windows attributes as they are also get the Unix half filled in, so
    // that tools on either kind of system see sensible attributes.
    if (system == ZipCompatibility::zcDosFat || system == ZipCompatibility::zcOs2Hpfs ||
        system == ZipCompatibility::zcNtfs)
        value |= ZipCompatibility::WindowsToUnix(attr);
    m_uExternalAttr = value;
}

time_t CZipEntryHeader::GetTime() const { return ZipDosTime::ToTime(m_uModDate, m_uModTime); }

void CZipEntryHeader::SetTime(time_t t) { ZipDosTime::FromTime(t, m_uModDate, m_uModTime); }

namespace ZipDosTime {

// If localtime rejects t, the current time is used instead. If that also fails, the date becomes
// 33 (year field 0, month 1, day 1) and the time becomes 0.
void FromTime(time_t t, WORD& date, WORD& time) {
    struct tm* lt = localtime(&t);
    if (!lt) {
        time_t now = ::time(nullptr);
        lt = localtime(&now);
    }
    if (!lt) {
        date = static_cast<WORD>(1 << 5 | 1);
        time = 0;
        return;
    }
    int year = lt->tm_year + 1900;
    // The 7-bit year field counts from 1980, so earlier years become 0 and later ones are capped
    // at 127. For example, year field 10, month 6 and day 9 give 10*512 + 6*32 + 9 = 5321.
    int yearField = year < 1981 ? 0 : year - 1980;
    if (yearField > 127) yearField = 127;
    date = static_cast<WORD>(yearField * 512 + (lt->tm_mon + 1) * 32 + lt->tm_mday);
    // Seconds are stored halved, so 59 seconds becomes 29 and reads back as 58.
    time = static_cast<WORD>(lt->tm_hour * 2048 + lt->tm_min * 32 + lt->tm_sec / 2);
}

time_t ToTime(WORD date, WORD time) {
    struct tm t = {};
    t.tm_sec = 2 * (time & 0x1F);
    t.tm_min = (time >> 5) & 0x3F;
    t.tm_hour = time >> 11;
    t.tm_mday = date & 0x1F;
    t.tm_mon = ((date >> 5) & 0x0F) - 1;
    t.tm_year = 1980 + (date >> 9) - 1900;
    // A value of -1 lets mktime decide whether daylight saving applies to the local time.
    t.tm_isdst = -1;
    return mktime(&t);
}

}  // namespace ZipDosTime
