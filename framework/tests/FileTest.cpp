/*
 * Tests the file wrapper, its exception type and the path helpers against the real file system in
 * the temp folder. Each test makes its own file, named with the process id, works through the
 * wrapper and deletes the file at the end. Failures are checked in two ways: as a cause, system
 * code and file name filled into a CFileException passed to Open, and as a heap-allocated
 * exception pointer thrown by the constructor or by an operation. The path tests cover reserved
 * device names, single path parts and SamePlace, which must treat every spelling of one place
 * alike, short names included.
 */
#include "File.h"
#include "FileName.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Adds the name and the process id to the temp folder, so test processes that run side by side
// never share a file. For example, "cfile" with process 4242 becomes "cfile4242" directly inside
// that folder.
std::string TempPath(const char* name) {
    char dir[MAX_PATH];
    ::GetTempPathA(MAX_PATH, dir);
    // GetTempPathA gives a folder ending in a backslash, so the name is appended without a
    // separator.
    return std::string(dir) + name + std::to_string(::GetCurrentProcessId());
}

}  // namespace

TEST(CFile, WritesReadsSeeksAndCuts) {
    std::string path = TempPath("cfile");
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeReadWrite);
        f.Write("hello world", 11);
        EXPECT_EQ(11u, f.GetLength());
        // Seek returns the new position counted from the start: offset 6 lands on the 'w' of
        // "hello world".
        EXPECT_EQ(6u, f.Seek(6, CFile::begin));
        char buf[16] = {};
        // Only 5 of the 11 bytes lie past position 6, so Read returns the count it got rather than
        // the 16 asked for. buf was zeroed, so it ends as a C string.
        EXPECT_EQ(5u, f.Read(buf, sizeof(buf)));
        EXPECT_STREQ("world", buf);
        EXPECT_EQ(0u, f.Read(buf, sizeof(buf)));  // at the end
        // Counted from the end: 11 - 3 = 8.
        EXPECT_EQ(8u, f.Seek(-3, CFile::end));
        // The cut falls below the current position 8, and the test expects the position to be
        // pulled back to the new end, 5.
        f.SetLength(5);
        EXPECT_EQ(5u, f.GetPosition());
        EXPECT_EQ(5u, f.GetLength());
        EXPECT_EQ(path, f.GetFilePath());
        f.Close();
        // Close resets the handle to hFileNull, so the destructor at the end of the block has
        // nothing left to close.
        EXPECT_EQ(CFile::hFileNull, f.m_hFile);
    }
    // modeNoTruncate keeps what is there.
    CFile g;
    // Open reports failure by returning false instead of throwing. Because of modeNoTruncate,
    // modeCreate opens the existing file without emptying it, so the 5 bytes left by SetLength are
    // still there.
    ASSERT_TRUE(g.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead));
    EXPECT_EQ(5u, g.GetLength());
    g.Close();
    ::DeleteFileA(path.c_str());
}

TEST(CFile, ShareDenyWriteKeepsOtherWritersOut) {
    std::string path = TempPath("cfileshare");
    // a holds write access and refuses other writers for as long as it stays open.
    CFile a(path.c_str(), CFile::modeCreate | CFile::modeReadWrite | CFile::shareDenyWrite);
    CFile b;
    CFileException error;
    // Asking for write access conflicts with a's shareDenyWrite. Because an exception object is
    // passed, Open fills it in and returns false instead of throwing.
    EXPECT_FALSE(b.Open(path.c_str(), CFile::modeWrite, &error));
    EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
    // b must itself allow writing, because a already writes. shareDenyNone does allow it, so this
    // read-only open succeeds.
    EXPECT_TRUE(b.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
    b.Close();
    a.Close();
    ::DeleteFileA(path.c_str());
}

TEST(CFileException, OpenFailureReportsCauseAndFileAndThrowsByPointer) {
    // The file sits under a folder that does not exist, so the system reports a missing path, not
    // a missing file.
    std::string missing = TempPath("no-such-dir\\x");
    CFile f;
    CFileException error;
    EXPECT_FALSE(f.Open(missing.c_str(), CFile::modeRead, &error));
    EXPECT_EQ(CFileException::badPath, error.m_cause);
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, error.m_lOsError);
    EXPECT_EQ(missing, error.m_strFileName);
    char text[512];
    // The message is expected to name the file, so the path has to fit in these 512 bytes.
    ASSERT_TRUE(error.GetErrorMessage(text, sizeof(text)));
    EXPECT_NE(std::string::npos, std::string(text).find(missing));

    try {
        CFile thrown(missing.c_str(), CFile::modeRead);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(CFileException::badPath, e->m_cause);
        // The thrown object was allocated for the catcher, which frees it with Delete rather than
        // with delete.
        e->Delete();
    }
}

TEST(CFileException, MessageIsCutToTheBuffer) {
    CFileException e(CFileException::diskFull);
    char text[5] = {'x', 'x', 'x', 'x', 'x'};
    // A 5-byte buffer that holds no terminator takes at most 4 characters plus a terminating zero.
    // The longer message is cut, and GetErrorMessage still reports success.
    ASSERT_TRUE(e.GetErrorMessage(text, sizeof(text)));
    EXPECT_EQ(4u, std::strlen(text));
    // A null buffer or a zero size gives false, and nothing is written.
    EXPECT_FALSE(e.GetErrorMessage(nullptr, 10));
    EXPECT_FALSE(e.GetErrorMessage(text, 0));
    EXPECT_EQ(CFileException::fileNotFound, CFileException::OsErrorToException(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CFileException::accessDenied, CFileException::OsErrorToException(ERROR_ACCESS_DENIED));
    // An error code with no mapping of its own falls back to genericException.
    EXPECT_EQ(CFileException::genericException, CFileException::OsErrorToException(12345));
}

TEST(CFile, OperationsOnAClosedFileThrow) {
    CFile f;
    char c;
    // EXPECT_THROW cannot look into a thrown pointer. The inner catch checks the cause and frees
    // the object, then throws an int so the macro still sees an exception.
    EXPECT_THROW(
        {
            try {
                f.Read(&c, 1);
            } catch (CFileException* e) {
                EXPECT_EQ(CFileException::invalidFile, e->m_cause);
                e->Delete();
                throw 1;
            }
        },
        int);
}

TEST(IsDeviceName, ReservedNamesWhateverTheCaseExtensionAndTrailingBlanks) {
    // A reserved word counts whatever its case and whatever follows its first dot, and blanks
    // before the dot or at the end are ignored. com and lpt count only with a single digit 1 to 9.
    for (const char* name : {"nul", "NUL", "con", "Prn", "aux", "com1", "COM9", "lpt1", "com1.asp", "nul.txt.gz",
                             "lpt3 .log", "aux ", "conin$", "CONOUT$", "clock$"})
        EXPECT_TRUE(IsDeviceName(name)) << name;
    // None of these is a reserved word standing alone: a longer or shorter word, a digit out of
    // range, or the word used as an extension.
    for (const char* name : {"", "null", "com", "com0", "com10", "comx", "lpt", "x.nul", "nul_", "console",
                             "a.com1", "au x", "page.asp"})
        EXPECT_FALSE(IsDeviceName(name)) << name;
}

TEST(IsUsablePathPart, NamesWindowsKeepsAsWritten) {
    // Bytes above 0x7F and DEL are allowed, and so is "com10", because it is not a device name.
    for (const char* name : {"a", "Shop", "my app", ".hidden", "a.b", "x\x7F", "\xE9t\xE9", "com10"})
        EXPECT_TRUE(IsUsablePathPart(name)) << name;
    // Refused: the empty and dot names, a trailing dot or blank, separators, a drive colon,
    // wildcards, quotes, angle brackets, a pipe, control characters such as tab, and device names,
    // with or without an extension.
    for (const char* name : {"", ".", "..", "a.", "a ", "a\\b", "a/b", "c:", "a*", "a?", "\"a\"", "<a>", "a|b",
                             "a\tb", "nul", "com1.txt"})
        EXPECT_FALSE(IsUsablePathPart(name)) << name;
}

// Every spelling of one place is the same place; a neighbour is not. A folder with a long name
// (so that the system gives it a short one), a file in it, and a path that does not exist.
TEST(SamePlace, SpellingsOfOnePlace) {
    char temp[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetTempPathA(MAX_PATH, temp));
    const std::string base = std::string(temp) + "Same Place Long Folder " + std::to_string(::GetCurrentProcessId());
    // A folder left behind by an interrupted run with the same process id makes this fail, so the
    // test stops before it compares anything.
    ASSERT_TRUE(::CreateDirectoryA(base.c_str(), nullptr));
    const std::string file = base + "\\Page File.asp";
    // CREATE_NEW with no sharing; the handle is closed at once, because only the file's existence
    // matters.
    HANDLE h = ::CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    ::CloseHandle(h);
    char shortName[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetShortPathNameA(base.c_str(), shortName, MAX_PATH));
    const std::string shortFolder = shortName;
    // Stops the test on a volume that gives no short names, where the short-name cases would prove
    // nothing.
    ASSERT_NE(shortFolder, base) << "the folder has a short name of its own";
    std::string upper = base;
    // Passing toupper an unsigned char keeps bytes above 0x7F out of negative values.
    for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    std::string slashes = base;
    for (char& c : slashes)
        if (c == '\\') c = '/';
    const std::string missing = base + "\\not here\\page.asp";
    // The folder's own name, so "base\..\leaf" goes up one level and comes back to the same
    // folder.
    const std::string leaf = base.substr(base.find_last_of('\\') + 1);

    // The last case expects two empty paths to be different places: an empty path names nothing,
    // not even itself.
    struct Case {
        std::string a, b;
        bool same;
    } cases[] = {
        {base, base, true},
        {base, upper, true},
        {base, slashes, true},
        {base, base + "\\", true},
        {base, base + "\\\\", true},
        {base, base + "\\.", true},
        {base, base + "\\not here\\..", true},
        {base, base + "\\..\\" + leaf, true},
        {base, shortFolder, true},
        {file, shortFolder + "\\Page File.asp", true},
        {file, slashes + "/page file.ASP", true},
        {file, base + "\\.\\Page File.asp", true},
        // Where neither exists, the full long paths decide: a short name of the folder above
        // still counts, case and separators do not.
        {missing, shortFolder + "/NOT HERE/./page.asp", true},
        {missing, base + "\\not here\\page.asp\\", true},
        {missing, base + "\\not here\\other.asp", false},
        {file, base + "\\Page File2.asp", false},
        {file, base, false},
        {base, base + " 2", false},
        {missing, file, false},
        {"", "", false},
    };
    // Each pair is checked in both orders, so SamePlace must give the same answer whichever path
    // comes first.
    for (const Case& c : cases) {
        EXPECT_EQ(c.same, SamePlace(c.a, c.b)) << "'" << c.a << "' and '" << c.b << "'";
        EXPECT_EQ(c.same, SamePlace(c.b, c.a)) << "'" << c.b << "' and '" << c.a << "'";
    }
    // LongFullPath expands the short folder name and drops the trailing backslash.
    EXPECT_EQ(base, LongFullPath(shortFolder + "\\"));

    ::DeleteFileA(file.c_str());
    ::RemoveDirectoryA(base.c_str());
}
