/*
 * Tests how CZipException turns a cause code into text. Zip and zlib codes get fixed strings, and
 * remove and rename failures get system text. Generic codes fall back from the thread's last error
 * to errno. MessageOf sets both error sources before it constructs the exception, because the text
 * is fixed at construction rather than when it is read. SystemText builds the expected wording
 * with FormatMessageA, so the expectations match whatever this system returns. Further cases cover
 * copying into a short buffer, mapping zlib results to codes, and throwing by pointer.
 */
#include "ZipException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

// Both sources are set explicitly, so a value left by earlier code cannot leak into the message;
// the zero defaults mean no error.
std::string MessageOf(int code, DWORD lastError = 0, int err = 0) {
    ::SetLastError(lastError);
    errno = err;
    CZipException e(code, "a.zip");
    return e.GetErrorDescription();
}

// FormatMessageA allocates the buffer itself, so the address of the pointer is passed cast to
// char*, and the buffer is released with LocalFree. Trailing CR, LF and spaces are stripped so the
// text compares equal to the exception's wording.
std::string SystemText(DWORD error) {
    char* text = nullptr;
    ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
                     nullptr);
    std::string s = text ? text : "";
    if (text) ::LocalFree(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

}  // namespace

TEST(CZipException, FixedMessages) {
    struct {
        int code;
        const char* text;
    } cases[] = {
        {2, "No such file or directory"},
        {28, "No space left on device"},
        {101, "Damaged or not a zip file"},
        {102, "Crc mismatched"},
        {103, "No disk-spanning callback functor set"},
        {104, "Disk change aborted"},
        {105, "Action aborted"},
        {106, "Action aborted safely"},
        {107, "The device selected for the disk spanning archive is non removable"},
        {108, "Limit of the maximum volumes reached (999)"},
        {109, "The filename of the file being added to the archive is too long"},
        {110, "Incorrect password set for the file being decrypted"},
        {111, "During testing found the directory with the size greater than 0"},
        {112, "Internal error"},
        {115, "Cannot create the file for the specified platform"},
        {116, "The central directory was not found in the archive (or you were trying to open not the last disk of "
              "a multi-disk archive)"},
        {500, "Zlib Library error (end of stream)"},
        {503, "Zlib library error (stream error)"},
        {504, "Zlib library error (data error)"},
        {505, "Not enough memory"},
        {506, "Zlib library error (buffer error)"},
        {507, "Zlib library error (version error)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, MessageOf(c.code)) << c.code;
}

TEST(CZipException, RemoveAndRenameCarryTheSystemText) {
    std::string denied = SystemText(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(denied.empty());
    // Codes 113 and 114 put the last-error text in parentheses after a fixed prefix.
    EXPECT_EQ("Error while removing a file (" + denied + ")", MessageOf(113, ERROR_ACCESS_DENIED));
    EXPECT_EQ("Error while renaming a file (" + denied + ")", MessageOf(114, ERROR_ACCESS_DENIED));
}

TEST(CZipException, GenericCodesFallBackFromLastErrorToErrno) {
    // Code 100 uses the last error when it is nonzero. With both sources zero it gives Unknown
    // error, and with only errno set it gives the errno text.
    EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND), MessageOf(100, ERROR_FILE_NOT_FOUND));
    EXPECT_EQ("Unknown error", MessageOf(100, 0, 0));
    EXPECT_EQ("Permission denied", MessageOf(100, 0, EACCES));
    EXPECT_EQ("Unknown error", MessageOf(501, 0, 0));
    EXPECT_EQ("Unknown error", MessageOf(777, 0, 0));
    // 502 is "errno": the message of the current errno value.
    EXPECT_EQ("No such file or directory", MessageOf(502, 0, ENOENT));
    // An errno value with no known meaning also yields Unknown error.
    EXPECT_EQ("Unknown error", MessageOf(502, 0, 502));
}

TEST(CZipException, MessageIsTakenWhenThrownNotWhenRead) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    CZipException e(113, "x");
    ::SetLastError(0);
    // The last error is cleared before reading, so finding the access-denied text proves it was
    // captured in the constructor.
    EXPECT_NE(std::string::npos, e.GetErrorDescription().find(SystemText(ERROR_ACCESS_DENIED)));
}

TEST(CZipException, GetErrorMessageCutsAndRefuses) {
    CZipException e(102, "a.zip");
    char buf[5];
    // A 5-byte buffer holds 4 characters plus the terminator, so "Crc mismatched" is cut to "Crc
    // ".
    ASSERT_TRUE(e.GetErrorMessage(buf, 5));
    EXPECT_STREQ("Crc ", buf);
    char untouched[4] = {'a', 'b', 'c', 0};
    // A zero size or a null buffer returns false, and the zero-size call leaves the buffer as it
    // was.
    EXPECT_FALSE(e.GetErrorMessage(untouched, 0));
    EXPECT_STREQ("abc", untouched);
    EXPECT_FALSE(e.GetErrorMessage(nullptr, 10));
}

TEST(CZipException, ZlibResultsMapToCodes) {
    // Zlib results 1 and 2 map to 500 and 501, results -1 to -6 map to 502 to 507, and anything
    // else falls back to 100.
    EXPECT_EQ(500, CZipException::ZlibErrToZip(1));
    EXPECT_EQ(501, CZipException::ZlibErrToZip(2));
    EXPECT_EQ(502, CZipException::ZlibErrToZip(-1));
    EXPECT_EQ(503, CZipException::ZlibErrToZip(-2));
    EXPECT_EQ(504, CZipException::ZlibErrToZip(-3));
    EXPECT_EQ(505, CZipException::ZlibErrToZip(-4));
    EXPECT_EQ(506, CZipException::ZlibErrToZip(-5));
    EXPECT_EQ(507, CZipException::ZlibErrToZip(-6));
    EXPECT_EQ(100, CZipException::ZlibErrToZip(42));
}

TEST(CZipException, ThrownByPointerAndCaughtAsFrameworkException) {
    try {
        // Throw throws a pointer, so the catch takes CException* and calls Delete to free the
        // object.
        CZipException::Throw(101, "b.zip");
    } catch (CException* e) {
        CZipException* z = dynamic_cast<CZipException*>(e);
        ASSERT_NE(nullptr, z);
        EXPECT_EQ(101, z->m_iCause);
        EXPECT_EQ("b.zip", z->m_szFileName);
        e->Delete();
    }
}
