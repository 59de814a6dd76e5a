// The records on disk: dates, attributes, finding the end record, data in front of the
// archive, and what a damaged archive does to the reader.
#include "TestUtil.h"
#include "ZipBytes.h"
#include "ZipCompatibility.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace ZipBytes;

namespace {

// Hand-made archives with stored entries, so that tests can bend any field.
struct RawEntry {
    std::string name;
    std::string data;
    // The high byte is the host system and the low byte the version, so 20 means version 2.0 from
    // system 0; the UTF-8 test passes 0x0314 for a Unix writer.
    WORD madeBy = 20;
    DWORD externalAttr = 0;
    // MakeZip writes the data as it is and puts its length in both size fields, so only method 0
    // describes the bytes truthfully; the tests set other methods only to damage an archive.
    WORD method = 0;
    int descriptor = 0;  // 0 none; 1 a data descriptor with its signature; 2 one without
    WORD flag = 0;       // further general-purpose bits
};

// Returns Put16's two bytes as a string, so a record can be built by concatenating fields.
std::string U16(WORD v) {
    char b[2];
    Put16(reinterpret_cast<BYTE*>(b), v);
    return std::string(b, 2);
}
std::string U32(DWORD v) {
    char b[4];
    Put32(reinterpret_cast<BYTE*>(b), v);
    return std::string(b, 4);
}

// Writes the local headers and data first, then the central directory, then the end record;
// offsets in the directory and the end record are counted from the end of head, not from the start
// of the file, so a non-empty head is data the reader has to discover. The reverseCentral and
// comment options let tests reorder the directory and lengthen the end record.
std::string MakeZip(const std::vector<RawEntry>& entries, const std::string& head = std::string(),
                    bool reverseCentral = false, const std::string& comment = std::string()) {
    std::string out = head;
    std::vector<std::string> central;
    for (const RawEntry& e : entries) {
        // zlib's crc32 started from 0 gives the CRC of the data alone; for empty data it stays 0.
        DWORD crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
        // The offset of this local header as the directory records it, with the head left out.
        DWORD offset = static_cast<DWORD>(out.size() - head.size());
        // CRC, compressed size and uncompressed size, in that order; the two sizes are equal
        // because the data is stored.
        std::string values = U32(crc) + U32(static_cast<DWORD>(e.data.size())) + U32(static_cast<DWORD>(e.data.size()));
        // Bit 3 announces a data descriptor; the two constants are a fixed modification time and
        // date, so the same entries always give the same bytes.
        std::string flags = U16(static_cast<WORD>((e.descriptor ? 8 : 0) | e.flag)) + U16(e.method) + U16(0x6000) +
                            U16(0x3021);
        // Name length and a zero extra-field length; both headers share this pair.
        std::string names = U16(static_cast<WORD>(e.name.size())) + U16(0);
        // With a descriptor the local header carries zeros, the values follow the data.
        out += U32(0x04034B50) + U16(20) + flags + (e.descriptor ? std::string(12, '\0') : values) + names +
               e.name + e.data;
        // Kind 1 writes the 0x08074B50 signature before the 12 value bytes; kind 2 writes only the
        // 12 bytes.
        if (e.descriptor) out += (e.descriptor == 1 ? U32(0x08074B50) : std::string()) + values;
        // Central record layout as the damage tests rely on it: flag at +8, method at +10, CRC at
        // +16, compressed size at +20, name length at +28, external attributes at +38 and the
        // local header offset at +42.
        central.push_back(U32(0x02014B50) + U16(e.madeBy) + U16(20) + flags + values + names + U16(0) + U16(0) +
                          U16(0) + U32(e.externalAttr) + U32(offset) + e.name);
    }
    // Only the directory order changes; every record still holds the offset of its own local
    // header.
    if (reverseCentral) std::reverse(central.begin(), central.end());
    DWORD cdOffset = static_cast<DWORD>(out.size() - head.size());
    std::string cd;
    for (const auto& c : central) cd += c;
    out += cd;
    // End record layout: both entry counts at +8 and +10, directory size at +12, directory offset
    // at +16, comment length at +20. Counts and comment length are cut to 16 bits.
    out += U32(0x06054B50) + U16(0) + U16(0) + U16(static_cast<WORD>(entries.size())) +
           U16(static_cast<WORD>(entries.size())) + U32(static_cast<DWORD>(cd.size())) + U32(cdOffset) +
           U16(static_cast<WORD>(comment.size())) + comment;
    return out;
}

// Opens bytes as an archive from a memory file, and closes it again.
void OpenOnly(const std::string& bytes) {
    CZipMemoryFile mem;
    // An empty input leaves the memory file at length zero without calling Write.
    if (!bytes.empty()) mem.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    CZipContainer zip;
    // Any exception from opening leaves this function before Close; callers catch it through
    // ZipErrorOf.
    zip.OpenOnFile(mem, CZipContainer::zipOpenReadOnly);
    zip.Close();
}

// Opens bytes as an archive from a memory file and reads every entry; false when an entry
// ended before its size was reached.
bool OpenAndReadAll(const std::string& bytes) {
    bool whole = true;
    CZipMemoryFile mem;
    if (!bytes.empty()) mem.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    CZipContainer zip;
    try {
        zip.OpenOnFile(mem, CZipContainer::zipOpenReadOnly);
        for (WORD i = 0; i < zip.GetCount(); ++i) {
            // An entry that OpenEntry refuses is skipped and does not make the result false.
            if (!zip.OpenEntry(i)) continue;
            char buf[4096];
            while (zip.ReadEntry(buf, sizeof(buf)) > 0) {
            }
            // CloseFile returns 1 only for an entry read to its full size; any other value marks
            // the archive as not whole.
            if (zip.CloseFile() != 1) whole = false;
        }
        zip.Close();
    } catch (...) {
        // Closes in the after-exception mode before passing the same exception on, so the caller
        // sees the original error.
        zip.Close(CZipContainer::closeAfterException);
        throw;
    }
    return whole;
}

}  // namespace

TEST(ZipDosTime, EncodesAndDecodes) {
    struct tm t = {};
    t.tm_year = 2003 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 17;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 59;
    // -1 lets mktime decide on daylight saving, so localtime gives back the same wall-clock hour.
    t.tm_isdst = -1;
    WORD date, time;
    ZipDosTime::FromTime(mktime(&t), date, time);
    // 13 * 2048 + 45 * 32 + 29 = 28093: DOS time keeps seconds in two-second units, so 59 becomes
    // 29 and reads back as 58.
    EXPECT_EQ(28093, time);  // seconds stored as 29
    // tm_mon counts from 0, so 4 is May and is stored as 5; the date is 23 * 512 + 160 + 17 =
    // 11953.
    EXPECT_EQ((2003 - 1980) * 512 + 5 * 32 + 17, date);
    time_t back = ZipDosTime::ToTime(date, time);
    struct tm* lt = localtime(&back);
    EXPECT_EQ(58, lt->tm_sec);
    EXPECT_EQ(45, lt->tm_min);
    EXPECT_EQ(13, lt->tm_hour);

    // A year before 1980 cannot be stored; the year field becomes 0 while month and day are kept.
    t.tm_year = 1979 - 1900;
    ZipDosTime::FromTime(mktime(&t), date, time);
    EXPECT_EQ(0, date >> 9);  // stored as 1980
    EXPECT_EQ(5, (date >> 5) & 0xF);
    EXPECT_EQ(17, date & 0x1F);
}

TEST(ZipCompatibility, AttributesFromOtherSystems) {
    struct {
        WORD system;
        DWORD external;
        const char* name;
        DWORD host;
    } cases[] = {
        {3, 0100755u << 16, "f", 0x00},
        {3, 0100444u << 16, "f", 0x21},
        {3, 0040755u << 16, "d/", 0x10},
        {3, 0100000u << 16, "f", 0x23},         // no permissions at all: hidden, read-only
        {0, 0x81B40020, "f", 0x81B40020},       // our own: unchanged
        {0, 0, "d/", ZipCompatibility::kDefaultDirAttributes},
        {0, 0, "f", 0},
        {7, 0xFF, "f", 0x11},                   // Macintosh keeps read-only and directory
        {1, 0x1234, "f", ZipCompatibility::kDefaultFileAttributes},
        {1, 0x1234, "d\\", ZipCompatibility::kDefaultDirAttributes},
        {11, 0x20, "f", ZipCompatibility::kDefaultFileAttributes},
    };
    for (const auto& c : cases) {
        CZipEntryHeader h;
        // The writing system goes into the high byte of version-made-by, beside version 20.
        h.m_uVersionMadeBy = static_cast<WORD>(20 | (c.system << 8));
        h.m_uExternalAttr = c.external;
        h.m_szFileName = c.name;
        EXPECT_EQ(c.host, h.GetSystemAttr()) << c.system << " " << std::hex << c.external;
    }
    // Two of the system pairs raise error 115; a pair with the same system on both sides, and the
    // pair ending in 12, return 0x20 as it was.
    EXPECT_EQ(115, ZipErrorOf([] { ZipCompatibility::ConvertToSystem(0x20, 0, 4); }));
    EXPECT_EQ(115, ZipErrorOf([] { ZipCompatibility::ConvertToSystem(0x20, 2, 3); }));
    EXPECT_EQ(0x20u, ZipCompatibility::ConvertToSystem(0x20, 4, 4));
    EXPECT_EQ(0x20u, ZipCompatibility::ConvertToSystem(0x20, 0, 12));
}

TEST(ZipCompatibility, OwnAttributesFillBothHalves) {
    CZipEntryHeader h;
    h.SetSystemAttr(FILE_ATTRIBUTE_ARCHIVE);
    // Both halves are filled: 0x81B4 is 0100664 as a regular file mode in the high 16 bits, and
    // the host attributes stay in the low 16.
    EXPECT_EQ(0x81B40020u, h.m_uExternalAttr);
    h.SetSystemAttr(ZipCompatibility::kDefaultFileAttributes);  // a memory file's source
    EXPECT_EQ(0x81B40020u, h.m_uExternalAttr);
    // Read-only drops the write bits of the mode to 0100444.
    h.SetSystemAttr(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(((0100444u) << 16) | 0x21, h.m_uExternalAttr);
    h.SetSystemCompatibility(3);
    // With compatibility set to 3 a directory gets mode 0040664 and the low half still holds the
    // directory bit.
    h.SetSystemAttr(FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(((0040664u) << 16) | 0x10, h.m_uExternalAttr);
}

TEST(ZipFormat, EndRecordIsFoundAcrossTheChunkBorderAndBehindComments) {
    std::vector<RawEntry> one = {{"a.txt", "hello"}};
    std::string base = MakeZip(one);
    // Comment lengths that put the signature exactly on and around the 32768-byte chunk border.
    for (size_t commentLen : {0u, 32744u, 32745u, 32746u, 32747u, 32748u, 65535u}) {
        std::string zip = MakeZip(one, std::string(), false, std::string(commentLen, 'c'));
        CZipMemoryFile mem;
        mem.Write(zip.data(), static_cast<UINT>(zip.size()));
        CZipContainer c;
        c.OpenOnFile(mem, CZipContainer::zipOpenReadOnly);
        EXPECT_EQ(1, c.GetCount()) << commentLen;
        EXPECT_EQ(std::string(commentLen, 'c'), c.GetCentralDirectory().m_szComment);
        // Reading the entry shows that the offsets were still resolved correctly once the end
        // record was found.
        EXPECT_EQ("hello", ReadWholeEntry(c, 0));
        c.Close();
    }
}

TEST(ZipFormat, DataInFrontOfTheArchiveIsAccountedFor) {
    std::string head(1000, 'M');
    std::string zip = MakeZip({{"a.txt", "first"}, {"b.txt", "second"}}, head);
    CZipMemoryFile mem;
    mem.Write(zip.data(), static_cast<UINT>(zip.size()));
    CZipContainer c;
    c.OpenOnFile(mem, CZipContainer::zipOpenReadOnly);
    // MakeZip's offsets leave out the 1000-byte head, so the second entry reads back only if the
    // reader adds those bytes to every stored offset.
    EXPECT_EQ(1000u, c.GetBytesBefore());
    EXPECT_EQ("second", ReadWholeEntry(c, 1));
    c.Close();
}

TEST(ZipFormat, EmptyArchiveAndOutOfOrderRecords) {
    // An archive that is only a 22-byte end record must open and read without throwing.
    OpenAndReadAll(MakeZip({}));
    // The directory lists third, second, first.
    std::string zip = MakeZip({{"first", "1"}, {"second", "22"}, {"third", "333"}}, "", true);
    CZipMemoryFile mem;
    mem.Write(zip.data(), static_cast<UINT>(zip.size()));
    CZipContainer c;
    c.OpenOnFile(mem, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(3, c.GetCount());
    CZipEntryHeader h;
    c.GetFileInfo(h, 0);
    // Index 0 is "first" although its record comes last in the directory, so the index order
    // follows the local-header offsets.
    EXPECT_EQ("first", h.m_szFileName);
    c.GetFileInfo(h, 2);
    EXPECT_EQ("third", h.m_szFileName);
    EXPECT_EQ("333", ReadWholeEntry(c, 2));
    c.Close();
}

// Every damaged archive ends in a CZipException: no crash, no hang, no huge allocation.
TEST(ZipFormat, DamagedArchivesThrow) {
    std::string good = MakeZip({{"a.txt", TextData(3000)}, {"dir/b.bin", RandomData(500)}}, "", false, "note");
    // rfind takes the last end-record signature, the one just before the "note" comment.
    size_t eocd = good.rfind(std::string("PK\x05\x06", 4));
    size_t cd = good.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(std::string::npos, eocd);
    ASSERT_NE(std::string::npos, cd);

    struct Case {
        std::string what;
        std::string bytes;
        int code;             // 0: any CZipException
        bool atOpen = false;  // the directory alone must be refused, before any entry is read
    };
    std::vector<Case> cases;
    // Overwrites with.size() bytes at the given offset and keeps the length of the archive.
    auto patched = [&](size_t at, const std::string& with) {
        std::string s = good;
        s.replace(at, with.size(), with);
        return s;
    };
    cases.push_back({"empty file", "", 116});
    cases.push_back({"no end record", std::string(70000, 'x'), 116});
    // Keeps only 10 bytes from the end signature on, fewer than the record's 22 fixed bytes.
    cases.push_back({"end signature too near the end", good.substr(0, eocd + 10), 101});
    cases.push_back({"bad central signature", patched(cd, "PK\x01\x09"), 101});
    cases.push_back({"bad local signature", patched(0, "PK\x03\x09"), 101});
    // Overwrites both entry counts at once; with atOpen the count must be rejected while the
    // directory is read, before anything is allocated for 60000 entries.
    cases.push_back({"count that lies", patched(eocd + 8, U16(60000) + U16(60000)), 101, true});
    cases.push_back({"count zero with a size", patched(eocd + 8, U16(0) + U16(0)), 101, true});
    // Three are claimed and two are there; this may be caught only while entries are read.
    cases.push_back({"count one too high", patched(eocd + 8, U16(3) + U16(3)), 101});
    // A count below the records there would hide the entries past it.
    cases.push_back({"count one too low", patched(eocd + 8, U16(1) + U16(1)), 101, true});
    cases.push_back({"size zero with entries", patched(eocd + 12, U32(0)), 101, true});
    cases.push_back({"directory past the end", patched(eocd + 16, U32(0x7FFFFFF0)), 101, true});
    cases.push_back({"directory size past the end", patched(eocd + 12, U32(0xFFFFFF00)), 101});
    // The comment is four bytes long but claims 5000.
    cases.push_back({"comment length past the end", patched(eocd + 20, U16(5000)), 101});
    // +42 is the first record's local header offset, moved far past the end of the data.
    cases.push_back({"local header past the end", patched(cd + 42, U32(0x00FFFFFF)), 101});
    // Code 0 accepts any CZipException, whichever check finds it first.
    cases.push_back({"compressed size past the end", patched(cd + 20, U32(0x7FFFFFFF)), 0});
    cases.push_back({"name length past the directory", patched(cd + 28, U16(0xFFFF)), 101});
    // +10 is the method field; 12 is a method the reader does not accept.
    cases.push_back({"method 12", patched(cd + 10, U16(12)), 101});
    // Byte 14 is the first byte of the local header's CRC; flipping its lowest bit makes it differ
    // from the directory.
    cases.push_back({"local CRC differs", patched(14, std::string(1, static_cast<char>(good[14] ^ 1))), 101});
    // Offset 22 is the local uncompressed size, one less than the 3000 in the directory.
    cases.push_back({"local size differs", patched(22, U32(2999)), 101});
    // The second record's local header offset is set to 0, so both records point at a.txt's
    // header.
    cases.push_back({"two records at one offset", patched(good.find(std::string("PK\x01\x02", 4), cd + 4) + 42,
                                                          U32(0)), 101});
    {
        // Records that differ only in their names, so that only the offset check can tell.
        std::string twins = MakeZip({{"a.txt", "same"}, {"b.txt", "same"}});
        // The second central record is found by searching again from just past the first.
        size_t second = twins.find(std::string("PK\x01\x02", 4), twins.find(std::string("PK\x01\x02", 4)) + 4);
        twins.replace(second + 42, 4, U32(0));
        cases.push_back({"twin records at one offset", twins, 101, true});
    }
    for (int kind : {1, 2}) {
        // A descriptor whose CRC or size differs from the directory's.
        RawEntry e{"d.txt", "described", 20, 0, 0, kind};
        std::string described = MakeZip({e});
        // The intact archive must read back whole, so each failure below comes from the flipped
        // bit alone.
        EXPECT_TRUE(OpenAndReadAll(described)) << kind;
        // 30 header bytes, the 5-byte name and the 9 data bytes put the descriptor's values at 44,
        // or at 48 when a 4-byte signature comes first.
        size_t values = 30 + 5 + e.data.size() + (kind == 1 ? 4 : 0);
        // 0 is the CRC, 4 the compressed size and 8 the uncompressed size.
        for (size_t field : {0, 4, 8}) {
            std::string s = described;
            s[values + field] ^= 1;
            cases.push_back({"descriptor that differs at " + std::to_string(field) + ", kind " + std::to_string(kind),
                             s, 101});
        }
    }
    std::string badCrc = good;
    // 30 + 5 skips a.txt's header and name; byte 10 of its data changes without its CRC, which
    // must give code 102.
    badCrc[30 + 5 + 10] ^= 1;  // a byte of a.txt's data
    cases.push_back({"altered data", badCrc, 102});
    // Truncated at many offsets.
    for (size_t cut = 0; cut < good.size(); cut += good.size() / 40 + 1)
        cases.push_back({"truncated at " + std::to_string(cut), good.substr(0, cut), 0});
    // Every cut from the end signature on leaves a partial end record or comment.
    for (size_t cut = eocd; cut < good.size(); ++cut)
        cases.push_back({"truncated at " + std::to_string(cut), good.substr(0, cut), 0});

    for (const Case& c : cases) {
        int code = ZipErrorOf([&] {
            // OpenOnly reads no entry, so an atOpen case passes only if opening itself throws.
            if (c.atOpen)
                OpenOnly(c.bytes);
            else
                OpenAndReadAll(c.bytes);
        });
        if (c.code)
            EXPECT_EQ(c.code, code) << c.what;
        else
            EXPECT_NE(0, code) << c.what;
    }
}

TEST(ZipFormat, DeflatedDamageIsADataErrorNotAHang) {
    CZipMemoryFile mem;
    {
        CZipContainer c;
        c.OpenOnFile(mem, CZipContainer::zipCreate);
        CZipMemoryFile src;
        std::string text = TextData(200000);
        src.Write(text.data(), static_cast<UINT>(text.size()));
        src.SeekToBegin();
        // Level 6 compresses the 200000 bytes of text.
        ASSERT_TRUE(c.AddEntryFromFile(src, "t.txt", 6));
        c.Close();
    }
    std::string bytes(reinterpret_cast<const char*>(mem.Data()), mem.GetLength());
    // Garbage in the middle of the deflate stream: an error, or an entry that ends too soon.
    for (size_t at : {40u, 200u, 1000u, 3000u}) {
        std::string s = bytes;
        // Writes 64 bytes counting down from 0xFF over the compressed stream.
        for (size_t i = 0; i < 64; ++i) s[at + i] = static_cast<char>(0xFF - i);
        bool whole = true;
        int code = ZipErrorOf([&] { whole = OpenAndReadAll(s); });
        // Passes when reading throws or an entry ends short; a reader that loops forever never
        // gets here.
        EXPECT_TRUE(code != 0 || !whole) << at;
    }
}

// The directory may close with a digital signature record inside its stated size.
TEST(ZipFormat, ADigitalSignatureRecordMayCloseTheDirectory) {
    std::string zip = MakeZip({{"a.txt", "one"}, {"b.txt", "two"}});
    const size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    // The directory size as the end record states it.
    const DWORD size = Get32(reinterpret_cast<const BYTE*>(zip.data()) + eocd + 12);
    // Puts an 8-byte record, signature, 16-bit length 2 and two bytes, directly after the last
    // central record.
    zip.insert(eocd, U32(0x05054B50) + U16(2) + "sg");
    // The end record moved 8 bytes, so its size field is now at eocd + 20; the size grows by 8 to
    // include the new record, and the directory offset stays right.
    zip.replace(eocd + 8 + 12, 4, U32(size + 8));
    CZipMemoryFile mem;
    mem.Write(zip.data(), static_cast<UINT>(zip.size()));
    CZipContainer c;
    c.OpenOnFile(mem, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(2, c.GetCount());
    EXPECT_EQ("two", ReadWholeEntry(c, 1));
    c.Close();
}

// Names flagged UTF-8 reach the host in its ANSI code page, whatever system wrote them; a
// character the code page lacks becomes "_"; the archive keeps the names as they were.
TEST(ZipFormat, Utf8NamesAreDecodedAndKeptAsWritten) {
    // The expected names use byte 0xE9 for é, which both of these code pages have.
    if (::GetACP() != 1252 && ::GetACP() != 1250) GTEST_SKIP() << "code page " << ::GetACP();
    ScratchDir dir;
    const std::string path = dir / "utf8.zip";
    RawEntry cafe{"caf\xc3\xa9.txt", "coffee"};
    // Bit 11 flags the name as UTF-8.
    cafe.flag = 0x800;
    RawEntry han{"dir/\xe4\xb8\xad.txt", "middle"};
    han.flag = 0x800;
    han.madeBy = 0x0314;  // Unix
    // Unflagged, so its 0xE9 byte is taken as it stands even though a Unix system wrote it.
    RawEntry plain{"plain\xe9.txt", "ansi", 0x0314};
    WriteFileBytes(path, MakeZip({cafe, han, plain}));

    CZipContainer zip;
    zip.Open(path, CZipContainer::zipOpen);
    ASSERT_EQ(3, zip.GetCount());
    // The flagged UTF-8 é becomes the single byte 0xE9, the character the code page lacks becomes
    // "_" with "/" turned into "\\", and the unflagged name is unchanged.
    const char* const hostNames[] = {"caf\xe9.txt", "dir\\_.txt", "plain\xe9.txt"};
    for (WORD i = 0; i < 3; ++i) {
        CZipEntryHeader h;
        zip.GetFileInfo(h, i);
        EXPECT_EQ(hostNames[i], h.m_szFileName) << i;
    }
    const std::string out = dir / "out";
    for (WORD i = 0; i < 3; ++i) ASSERT_TRUE(zip.ExtractEntry(i, out, true)) << i;
    // Looks the extracted file up by its wide name ending in é.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((std::wstring(out.begin(), out.end()) + L"\\caf\u00e9.txt").c_str()));
    EXPECT_EQ("middle", ReadFileBytes(out + "\\dir\\_.txt"));

    // Adding an entry rewrites the directory: the flagged names stay UTF-8 and whole.
    CZipMemoryFile src;
    src.Write("new", 3);
    src.SeekToBegin();
    // Arguments -1 and 0 are the level and smartness, as in the other calls.
    ASSERT_TRUE(zip.AddEntryFromFile(src, "added.txt", -1, 0));
    zip.Close();
    const std::string bytes = ReadFileBytes(path);
    // Searching from the first central record keeps the local headers' copies of the names from
    // satisfying the checks.
    size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(std::string::npos, central);
    EXPECT_NE(std::string::npos, bytes.find("caf\xc3\xa9.txt", central));
    EXPECT_NE(std::string::npos, bytes.find("dir/\xe4\xb8\xad.txt", central));
    CZipContainer again;
    again.Open(path, CZipContainer::zipOpenReadOnly);
    ASSERT_EQ(4, again.GetCount());
    // Reading each of the four entries shows that rewriting the directory kept every offset valid.
    for (WORD i = 0; i < 4; ++i) EXPECT_FALSE(ReadWholeEntry(again, i).empty()) << i;
    again.Close();
}
