// The ParallelPort script object, called late-bound by member name as a page's script calls it:
// writing to files and to devices through a text-mode stream.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Fennoway2Lib.h"
#include "PortTestSupport.h"
#include "ScopedWin.h"
#include "TestSupport.h"

using enginetest::ReadFileBytes;
using enginetest::TempFolder;
using porttest::AnsiBytes;
using porttest::LateBound;
using porttest::NullText;
using porttest::Text;

namespace {

TEST(ParallelPortInterface, MembersInSlotOrder) {
    ScopedCoInit com;
    const porttest::Member members[] = {
        {L"Open", 1, INVOKE_PROPERTYGET, {VT_BSTR, VT_PTR}},
        {L"Close", 2, INVOKE_FUNC, {}},
        {L"Write", 3, INVOKE_PROPERTYGET, {VT_BSTR, VT_PTR}},
    };
    ComPtr<IDispatch> port = porttest::CreateEngineObject(CLSID_ParallelPort);
    ASSERT_TRUE(port);
    porttest::ExpectMembers(port.get(), IID_IQuillmarshParallelPort, members, sizeof members / sizeof members[0]);
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class ParallelPortObject : public ::testing::Test {
protected:
    void SetUp() override {
        port = porttest::CreateEngineObject(CLSID_ParallelPort);
        ASSERT_TRUE(port);
    }
    LateBound lb() const { return LateBound(port.get()); }
    long Open(const std::wstring& name) const { return lb().GetLong(L"Open", {Text(name)}); }
    long Write(const std::wstring& text) const { return lb().GetLong(L"Write", {Text(text)}); }

    // An Open that fails is an error the script sees, E_FAIL.
    void ExpectOpenFails(VARIANT name) const {
        ScopedVariant r;
        EXCEPINFO excep = {};
        EXPECT_EQ(DISP_E_EXCEPTION, lb().Call(L"Open", DISPATCH_PROPERTYGET, {name}, r.put(), &excep));
        EXPECT_EQ(E_FAIL, excep.scode);
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
    }

    // The folder goes last, after the port has closed the file it holds open there.
    TempFolder temp;
    ScopedCoInit com{COINIT_APARTMENTTHREADED};
    ComPtr<IDispatch> port;
};

TEST_F(ParallelPortObject, WritesReachTheFileAtOnceWithLineEnds) {
    const std::string file = temp.file("out.txt");
    enginetest::WriteFileBytes(file, "old contents that Open empties");
    ASSERT_EQ(1, Open(Wide(file)));
    EXPECT_EQ("", ReadFileBytes(file));
    // Each line feed goes out as carriage return and line feed; only the text's own bytes count.
    EXPECT_EQ(6, Write(L"hello\n"));
    EXPECT_EQ("hello\r\n", ReadFileBytes(file));  // flushed by every Write
    EXPECT_EQ(5, Write(L"a\n\nb\r"));
    EXPECT_EQ("hello\r\na\r\n\r\nb\r", ReadFileBytes(file));
    EXPECT_EQ(0, Write(L""));
    EXPECT_EQ(0, lb().GetLong(L"Write", {NullText()}));
    // Text goes out in the ANSI code page, embedded NULs included.
    const std::wstring text(L"caf\x00E9 \x4E2D\0!", 8);
    EXPECT_EQ(static_cast<long>(AnsiBytes(text).size()), Write(text));
    EXPECT_EQ("hello\r\na\r\n\r\nb\r" + AnsiBytes(text), ReadFileBytes(file));
    lb().Method(L"Close");
    lb().Method(L"Close");
    EXPECT_EQ(0, Write(L"after close"));

    // Open again empties the file.
    ASSERT_EQ(1, Open(Wide(file)));
    EXPECT_EQ(3, Write(L"new"));
    EXPECT_EQ("new", ReadFileBytes(file));
}

TEST_F(ParallelPortObject, WriteBeforeOpenGivesZero) {
    EXPECT_EQ(0, Write(L"nothing"));
    lb().Method(L"Close");
}

TEST_F(ParallelPortObject, AnotherOpenClosesTheFirstStream) {
    const std::string first = temp.file("first.txt"), second = temp.file("second.txt");
    ASSERT_EQ(1, Open(Wide(first)));
    EXPECT_EQ(2, Write(L"1\n"));
    ASSERT_EQ(1, Open(Wide(second)));
    EXPECT_EQ(2, Write(L"2\n"));
    EXPECT_EQ("1\r\n", ReadFileBytes(first));
    EXPECT_EQ("2\r\n", ReadFileBytes(second));
    EXPECT_TRUE(::DeleteFileA(first.c_str())) << "the first stream is still open";
}

// A name that cannot be opened raises E_FAIL and leaves no stream, also when one was open.
TEST_F(ParallelPortObject, FailedOpenRaisesAndLeavesNoStream) {
    const std::string file = temp.file("kept.txt");
    ASSERT_EQ(1, Open(Wide(file)));
    EXPECT_EQ(4, Write(L"kept"));
    const std::wstring bad[] = {Wide(temp.file("no such folder\\x.txt")), L"", std::wstring(300, L'P'),
                                L"C:\\bad\x4E2D?name.txt", Wide(temp.path())};
    for (const std::wstring& name : bad) {
        SCOPED_TRACE(testing::Message() << "name " << name.c_str());
        ExpectOpenFails(Text(name));
        EXPECT_EQ(0, Write(L"lost"));
    }
    ExpectOpenFails(NullText());
    EXPECT_EQ("kept", ReadFileBytes(file));
    EXPECT_TRUE(::DeleteFileA(file.c_str())) << "the stream is still open";
}

TEST_F(ParallelPortObject, ReleasingTheObjectClosesTheStream) {
    const std::string file = temp.file("released.txt");
    ASSERT_EQ(1, Open(Wide(file)));
    EXPECT_EQ(4, Write(L"last"));
    port.reset();
    EXPECT_EQ("last", ReadFileBytes(file));
    EXPECT_TRUE(::DeleteFileA(file.c_str())) << "the stream is still open";
}

TEST_F(ParallelPortObject, DeviceNames) {
    ASSERT_EQ(1, Open(L"NUL"));
    EXPECT_EQ(6, Write(L"hello\n"));
    lb().Method(L"Close");

    // A device that fails every write: what the stream took never arrived, so nothing counts
    // as written.
    ASSERT_EQ(1, Open(L"Z:\\dev\\full"));
    EXPECT_EQ(0, Write(L"hello\n"));
    EXPECT_EQ(0, Write(L"again"));
    lb().Method(L"Close");
}

// The printer port's part played by the test run's serial line: what a page writes arrives
// at the other end with carriage return and line feed.
TEST_F(ParallelPortObject, WritesReachADevice) {
    porttest::SerialLine line;
    std::string why;
    if (!line.Find(&why)) {
        if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
        FAIL() << why;
    }
    line.Reset();
    ASSERT_TRUE(line.OpenPeer());
    ASSERT_EQ(1, Open(Wide(line.PortName())));
    EXPECT_EQ(6, Write(L"HELLO\n"));
    EXPECT_EQ("HELLO\r\n", line.PeerRead(7));
    EXPECT_EQ(2, Write(L"\nx"));
    EXPECT_EQ("\r\nx", line.PeerRead(3));
    lb().Method(L"Close");
}

}  // namespace
