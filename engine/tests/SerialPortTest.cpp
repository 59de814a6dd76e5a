// The SerialPort script object, called late-bound by member name as a page's script calls it:
// first its own copies of the line settings and time-outs (no port needed), then against a real
// serial line whose other end the test holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "PortTestSupport.h"
#include "ScopedWin.h"
#include "TestSupport.h"

using porttest::AnsiBytes;
using porttest::LateBound;
using porttest::Long;
using porttest::NullText;
using porttest::Short;
using porttest::Text;

namespace {

const wchar_t* const kStateNames[] = {
    L"BaudRate",   L"fBinary",     L"fParity",    L"fOutxCtsFlow",    L"fOutxDsrFlow",      L"fDtrControl",
    L"fDsrSensitivity", L"fTXContinueOnXoff", L"fOutX", L"fInX",      L"fErrorChar",        L"fNull",
    L"fRtsControl", L"fAbortOnError", L"fDummy2", L"XonLim",          L"XoffLim",           L"ByteSize",
    L"Parity",     L"StopBits",    L"XonChar",    L"XoffChar",        L"ErrorChar",         L"EofChar",
    L"EvtChar"};
const wchar_t* const kTimeoutNames[] = {L"ReadIntervalTimeout", L"ReadTotalTimeoutMultiplier",
                                        L"ReadTotalTimeoutConstant", L"WriteTotalTimeoutMultiplier",
                                        L"WriteTotalTimeoutConstant"};

// The members in slot order with their DISPIDs, as scripts and early-bound callers see them.
TEST(SerialPortInterface, MembersInSlotOrder) {
    ScopedCoInit com;
    const porttest::Member members[] = {
        {L"Open", 1, INVOKE_PROPERTYGET, {VT_BSTR, VT_PTR}},
        {L"Close", 2, INVOKE_FUNC, {}},
        {L"getportstate", 3, INVOKE_FUNC, {}},
        {L"PortStateParam", 4, INVOKE_PROPERTYGET, {VT_BSTR, VT_PTR}},
        {L"PortStateParam", 4, INVOKE_PROPERTYPUT, {VT_BSTR, VT_I4}},
        {L"setportstate", 5, INVOKE_PROPERTYGET, {VT_PTR}},
        {L"GetPortTimeouts", 6, INVOKE_FUNC, {}},
        {L"SetPortTimeouts", 7, INVOKE_PROPERTYGET, {VT_PTR}},
        {L"PortTimeoutsParam", 8, INVOKE_PROPERTYGET, {VT_BSTR, VT_PTR}},
        {L"PortTimeoutsParam", 8, INVOKE_PROPERTYPUT, {VT_BSTR, VT_I4}},
        {L"Write", 9, INVOKE_PROPERTYGET, {VT_BSTR, VT_PTR}},
        {L"read", 10, INVOKE_PROPERTYGET, {VT_I4, VT_PTR}},
        {L"put", 11, INVOKE_PROPERTYGET, {VT_I2, VT_PTR}},
    };
    ComPtr<IDispatch> port = porttest::CreateEngineObject(CLSID_SerialPort);
    ASSERT_TRUE(port);
    porttest::ExpectMembers(port.get(), IID_IQuillmarshSerialPort, members, sizeof members / sizeof members[0]);
}

class SerialPortObject : public ::testing::Test {
protected:
    void SetUp() override {
        port = porttest::CreateEngineObject(CLSID_SerialPort);
        ASSERT_TRUE(port);
    }

    long State(const std::wstring& name) const { return lb().GetLong(L"PortStateParam", {Text(name)}); }
    void SetState(const std::wstring& name, long v) const { lb().Put(L"PortStateParam", {Text(name), Long(v)}); }
    long Timeout(const std::wstring& name) const { return lb().GetLong(L"PortTimeoutsParam", {Text(name)}); }
    void SetTimeout(const std::wstring& name, long v) const {
        lb().Put(L"PortTimeoutsParam", {Text(name), Long(v)});
    }
    std::vector<long> AllFields() const {
        std::vector<long> values;
        for (const wchar_t* n : kStateNames) values.push_back(State(n));
        for (const wchar_t* n : kTimeoutNames) values.push_back(Timeout(n));
        return values;
    }
    LateBound lb() const { return LateBound(port.get()); }

    ScopedCoInit com{COINIT_APARTMENTTHREADED};
    ComPtr<IDispatch> port;
};

TEST_F(SerialPortObject, CopiesStartAllZero) {
    for (long v : AllFields()) EXPECT_EQ(0, v);
}

struct FieldCase {
    const wchar_t* name;
    long put;
    long got;
};

// Each field keeps only its own width; signed characters come back sign-extended.
TEST_F(SerialPortObject, EachFieldKeepsItsWidth) {
    const FieldCase cases[] = {
        {L"BaudRate", 9600, 9600},
        {L"BaudRate", 0x12345678, 0x12345678},
        {L"BaudRate", -1, -1},
        {L"fBinary", 3, 1},
        {L"fParity", 2, 0},
        {L"fOutxCtsFlow", 1, 1},
        {L"fOutxDsrFlow", 5, 1},
        {L"fDtrControl", 6, 2},
        {L"fDtrControl", 7, 3},
        {L"fDsrSensitivity", 1, 1},
        {L"fTXContinueOnXoff", 1, 1},
        {L"fOutX", 1, 1},
        {L"fInX", 1, 1},
        {L"fErrorChar", 1, 1},
        {L"fNull", 1, 1},
        {L"fRtsControl", 6, 2},
        {L"fAbortOnError", 1, 1},
        {L"fDummy2", 0x7FFFFFFF, 0x1FFFF},
        {L"fDummy2", 0x20001, 1},
        {L"XonLim", 0x12345, 0x2345},
        {L"XoffLim", -1, 0xFFFF},
        {L"ByteSize", 0x108, 8},
        {L"Parity", 2, 2},
        {L"StopBits", 0x1FF, 0xFF},
        {L"XonChar", 0x91, -111},
        {L"XoffChar", 0x13, 0x13},
        {L"ErrorChar", 0xFF, -1},
        {L"EofChar", 0x7F, 0x7F},
        {L"EvtChar", 0x180, -128},
    };
    for (const FieldCase& c : cases) {
        SetState(c.name, c.put);
        EXPECT_EQ(c.got, State(c.name)) << c.name << " set to " << c.put;
    }
}

// The flags share one word: setting one leaves its neighbours alone.
TEST_F(SerialPortObject, FlagsDoNotDisturbTheirNeighbours) {
    for (int i = 1; i <= 13; ++i) SetState(kStateNames[i], -1);
    SetState(L"fDummy2", -1);
    SetState(L"XonLim", -1);
    SetState(L"BaudRate", 0);
    SetState(L"fDtrControl", 0);
    SetState(L"fNull", 0);
    for (int i = 1; i <= 13; ++i) {
        const std::wstring n = kStateNames[i];
        const long expected = n == L"fDtrControl" || n == L"fNull" ? 0 : (n == L"fRtsControl" ? 3 : 1);
        EXPECT_EQ(expected, State(kStateNames[i])) << kStateNames[i];
    }
    EXPECT_EQ(0x1FFFF, State(L"fDummy2"));
    EXPECT_EQ(0, State(L"BaudRate"));
    EXPECT_EQ(0xFFFF, State(L"XonLim"));
    EXPECT_EQ(0, State(L"XoffLim"));
    SetState(L"fDummy2", 0);
    EXPECT_EQ(1, State(L"fAbortOnError"));
    EXPECT_EQ(3, State(L"fRtsControl"));
}

TEST_F(SerialPortObject, TimeoutsAreFull32BitValues) {
    const long values[] = {1, 0x7FFFFFFF, -1, 250, 0};
    for (size_t i = 0; i < 5; ++i) SetTimeout(kTimeoutNames[i], values[i]);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(values[i], Timeout(kTimeoutNames[i])) << kTimeoutNames[i];
}

// Names are matched exactly, with case, each in its own group; anything else reads -1 and
// stores nothing.
TEST_F(SerialPortObject, UnknownNamesGiveMinusOneAndChangeNothing) {
    for (const wchar_t* n : kStateNames) SetState(n, 0x55);
    for (const wchar_t* n : kTimeoutNames) SetTimeout(n, 0x55);
    const std::vector<long> before = AllFields();

    const std::wstring unknown[] = {L"baudrate",  L"BAUDRATE",  L"BaudRate ", L" BaudRate", L"", L"DCBlength",
                                    L"wReserved", L"Baud",      std::wstring(300, L'B'),
                                    std::wstring(L"BaudRate\0x", 10), L"Baud\x4E2DRate"};
    for (const std::wstring& n : unknown) {
        EXPECT_EQ(-1, State(n)) << n.c_str();
        EXPECT_EQ(-1, Timeout(n)) << n.c_str();
        SetState(n, 7);
        SetTimeout(n, 7);
    }
    for (const wchar_t* n : kTimeoutNames) {
        EXPECT_EQ(-1, State(n)) << n;
        SetState(n, 7);
    }
    for (const wchar_t* n : kStateNames) {
        EXPECT_EQ(-1, Timeout(n)) << n;
        SetTimeout(n, 7);
    }
    ScopedVariant r;
    ASSERT_EQ(S_OK, lb().Call(L"PortStateParam", DISPATCH_PROPERTYGET, {NullText()}, r.put()));
    EXPECT_EQ(-1, r.lVal);
    ASSERT_EQ(S_OK, lb().Call(L"PortTimeoutsParam", DISPATCH_PROPERTYPUT, {NullText(), Long(7)}, nullptr));
    EXPECT_EQ(before, AllFields());
}

// Every member on an object that never opened a port, or whose port does not exist: results
// say nothing happened, nothing is raised.
TEST_F(SerialPortObject, MembersWithoutAPort) {
    const std::wstring names[] = {L"", L"\\\\.\\COM254", L"C:\\no such folder\\port", std::wstring(300, L'C'),
                                  L"\\\\.\\COM\x4E2D"};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(testing::Message() << "port name " << name.c_str());
        if (!name.empty()) {
            EXPECT_EQ(0, lb().GetLong(L"Open", {Text(name)}));
        }
        SetState(L"BaudRate", 1234);
        SetTimeout(L"ReadTotalTimeoutConstant", 77);
        lb().Method(L"getportstate");
        lb().Method(L"GetPortTimeouts");
        EXPECT_EQ(1234, State(L"BaudRate"));  // the copies keep what they had
        EXPECT_EQ(77, Timeout(L"ReadTotalTimeoutConstant"));
        EXPECT_EQ(0, lb().GetLong(L"setportstate"));
        EXPECT_EQ(0, lb().GetLong(L"SetPortTimeouts"));
        EXPECT_EQ(0, lb().GetLong(L"Write", {Text(L"hello")}));
        EXPECT_EQ(0, lb().GetLong(L"put", {Short(65)}));
        EXPECT_EQ(L"", lb().GetText(L"read", {Long(5)}));
        EXPECT_EQ(L"", lb().GetText(L"read", {Long(1000000)}));
        lb().Method(L"Close");
        lb().Method(L"Close");
    }
    ScopedVariant r;
    EXPECT_EQ(S_OK, lb().Call(L"Open", DISPATCH_PROPERTYGET, {NullText()}, r.put()));
    EXPECT_EQ(0, r.lVal);
}

// A device that takes the handle but fails every write: the failure is a result, not an error.
TEST_F(SerialPortObject, FailedWritesGiveZero) {
    ASSERT_EQ(1, lb().GetLong(L"Open", {Text(L"Z:\\dev\\full")}));
    EXPECT_EQ(0, lb().GetLong(L"Write", {Text(L"hello")}));
    EXPECT_EQ(0, lb().GetLong(L"put", {Short(65)}));
    SetState(L"BaudRate", 4321);
    lb().Method(L"getportstate");  // not a communications device: the copy stays
    EXPECT_EQ(4321, State(L"BaudRate"));
    EXPECT_EQ(0, lb().GetLong(L"setportstate"));
    lb().Method(L"Close");
}

// Another Open, or the end of the object, gives the port up: it was opened without sharing,
// so a handle held on to would keep it from being opened again while the process lives.
TEST_F(SerialPortObject, OpenAgainAndReleaseGiveThePortUp) {
    enginetest::TempFolder temp;
    const std::string file = temp.file("line.bin");
    enginetest::WriteFileBytes(file, "");
    const std::wstring name(file.begin(), file.end());
    EXPECT_EQ(1, lb().GetLong(L"Open", {Text(name)}));
    EXPECT_EQ(1, lb().GetLong(L"Open", {Text(name)}));
    EXPECT_EQ(3, lb().GetLong(L"Write", {Text(L"abc")}));
    lb().Method(L"Close");
    ScopedHandle probe(::CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(probe.valid()) << "the port is still held after Close";
    probe.reset();
    EXPECT_EQ("abc", enginetest::ReadFileBytes(file));

    EXPECT_EQ(1, lb().GetLong(L"Open", {Text(name)}));
    port.reset();
    probe.reset(::CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(probe.valid()) << "the port is still held after the object went";
}

// Against the serial line of the test run.
class SerialLineTest : public SerialPortObject {
protected:
    void SetUp() override {
        SerialPortObject::SetUp();
        std::string why;
        if (!line.Find(&why)) {
            if (why.find("not installed") != std::string::npos) GTEST_SKIP() << why;
            FAIL() << why;
        }
        line.Reset();
        ASSERT_TRUE(line.OpenPeer());
        name = std::wstring(line.PortName().begin(), line.PortName().end());
        ASSERT_EQ(1, lb().GetLong(L"Open", {Text(name)})) << line.PortName();
    }
    void TearDown() override {
        if (port) lb().Method(L"Close");
    }

    porttest::SerialLine line;
    std::wstring name;
};

TEST_F(SerialLineTest, GetPortStateReadsTheLine) {
    lb().Method(L"getportstate");
    EXPECT_EQ(9600, State(L"BaudRate"));
    EXPECT_EQ(1, State(L"fBinary"));
    EXPECT_EQ(0, State(L"fOutX"));
    EXPECT_EQ(0, State(L"fInX"));
    EXPECT_EQ(8, State(L"ByteSize"));
    EXPECT_EQ(NOPARITY, State(L"Parity"));
    EXPECT_EQ(ONESTOPBIT, State(L"StopBits"));
    EXPECT_EQ(17, State(L"XonChar"));
    EXPECT_EQ(19, State(L"XoffChar"));
    // The copy changes only through getportstate.
    SetState(L"BaudRate", 1);
    EXPECT_EQ(1, State(L"BaudRate"));
    lb().Method(L"getportstate");
    EXPECT_EQ(9600, State(L"BaudRate"));
}

TEST_F(SerialLineTest, SetPortStateChangesTheLine) {
    lb().Method(L"getportstate");
    SetState(L"BaudRate", 19200);
    SetState(L"StopBits", TWOSTOPBITS);
    SetState(L"XonChar", 0x91);
    SetState(L"XoffChar", 0x93);
    EXPECT_NE(0, lb().GetLong(L"setportstate"));

    // (A pseudo-terminal always reports 8 bits without parity, so those two are not read back.)
    for (const wchar_t* n : {L"BaudRate", L"StopBits", L"XonChar", L"XoffChar"}) SetState(n, 0);
    lb().Method(L"getportstate");
    EXPECT_EQ(19200, State(L"BaudRate"));
    EXPECT_EQ(TWOSTOPBITS, State(L"StopBits"));
    EXPECT_EQ(-111, State(L"XonChar"));  // the line reports 0x91
    EXPECT_EQ(-109, State(L"XoffChar"));

    // The typical page: 9600 baud, 8 bits, then a text.
    SetState(L"BaudRate", 9600);
    SetState(L"ByteSize", 8);
    SetState(L"StopBits", ONESTOPBIT);
    EXPECT_NE(0, lb().GetLong(L"setportstate"));
    EXPECT_EQ(5, lb().GetLong(L"Write", {Text(L"Hello")}));
    EXPECT_EQ("Hello", line.PeerRead(5));
}

// Settings the line refuses: setportstate gives 0 and the port stays usable.
TEST_F(SerialLineTest, RefusedSettingsGiveZero) {
    const FieldCase refused[] = {{L"ByteSize", 3, 0}, {L"StopBits", 7, 0}, {L"Parity", 9, 0}};
    for (const FieldCase& c : refused) {
        lb().Method(L"getportstate");
        SetState(c.name, c.put);
        EXPECT_EQ(0, lb().GetLong(L"setportstate")) << c.name << " = " << c.put;
    }
    lb().Method(L"getportstate");
    EXPECT_EQ(8, State(L"ByteSize"));
    EXPECT_EQ(2, lb().GetLong(L"Write", {Text(L"ok")}));
    EXPECT_EQ("ok", line.PeerRead(2));
}

TEST_F(SerialLineTest, TimeoutsRoundTrip) {
    lb().Method(L"GetPortTimeouts");
    const long values[] = {-1, 0, 150, 7, 3000};  // MAXDWORD interval: read returns at once
    for (size_t i = 0; i < 5; ++i) SetTimeout(kTimeoutNames[i], values[i]);
    EXPECT_NE(0, lb().GetLong(L"SetPortTimeouts"));
    for (const wchar_t* n : kTimeoutNames) SetTimeout(n, 9);
    lb().Method(L"GetPortTimeouts");
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(values[i], Timeout(kTimeoutNames[i])) << kTimeoutNames[i];
}

TEST_F(SerialLineTest, WriteAndPutReachTheOtherEnd) {
    EXPECT_EQ(6, lb().GetLong(L"Write", {Text(L"Hello\n")}));
    EXPECT_EQ(1, lb().GetLong(L"put", {Short(321)}));  // 321 AND 0xFF is 'A'
    EXPECT_EQ(1, lb().GetLong(L"put", {Short(-1)}));
    EXPECT_EQ(1, lb().GetLong(L"put", {Short(0)}));
    EXPECT_EQ(std::string("Hello\nA\xFF\0", 9), line.PeerRead(9));

    // Text goes out in the ANSI code page, embedded NULs included; a character the code page
    // lacks goes out as the code page's stand-in, one byte per character here.
    const std::wstring text(L"caf\x00E9 \x4E2D\0!", 8);
    const std::string bytes = AnsiBytes(text);
    EXPECT_EQ(static_cast<long>(bytes.size()), lb().GetLong(L"Write", {Text(text)}));
    EXPECT_EQ(bytes, line.PeerRead(bytes.size()));
    EXPECT_EQ(0, lb().GetLong(L"Write", {Text(L"")}));
    EXPECT_EQ(0, lb().GetLong(L"Write", {NullText()}));
    EXPECT_EQ("", line.PeerRead(1, 100));
}

class SerialReadTest : public SerialLineTest {
protected:
    void SetUp() override {
        SerialLineTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Return 50 ms after the last byte, or after half a second when nothing comes.
        SetTimeout(L"ReadIntervalTimeout", 50);
        SetTimeout(L"ReadTotalTimeoutMultiplier", 0);
        SetTimeout(L"ReadTotalTimeoutConstant", 500);
        ASSERT_NE(0, lb().GetLong(L"SetPortTimeouts"));
    }
};

TEST_F(SerialReadTest, ReadGivesWhatArrived) {
    ASSERT_TRUE(line.PeerSend("abc"));
    EXPECT_EQ(L"abc", lb().GetText(L"read", {Long(5)}));

    // One character per byte, each byte read in the ANSI code page, NUL included.
    const std::string bytes("x\0\xE9\x91y", 5);
    ASSERT_TRUE(line.PeerSend(bytes));
    const std::wstring text = lb().GetText(L"read", {Long(5)});
    ASSERT_EQ(5u, text.size());
    EXPECT_EQ(L'x', text[0]);
    EXPECT_EQ(L'\0', text[1]);
    wchar_t expected[2] = {};
    ::MultiByteToWideChar(CP_ACP, 0, "\xE9\x91", 2, expected, 2);
    EXPECT_EQ(expected[0], text[2]);
    EXPECT_EQ(expected[1], text[3]);
    EXPECT_EQ(L'y', text[4]);

    // A large count reads what is there.
    ASSERT_TRUE(line.PeerSend("xyz"));
    EXPECT_EQ(L"xyz", lb().GetText(L"read", {Long(1000000)}));

    // A count no buffer can hold is refused as out of memory; what arrived stays in the line.
    ASSERT_TRUE(line.PeerSend("kept"));
    ScopedVariant r;
    EXCEPINFO excep = {};
    EXPECT_EQ(DISP_E_EXCEPTION, lb().Call(L"read", DISPATCH_PROPERTYGET, {Long(0x7FFFFFFF)}, r.put(), &excep));
    EXPECT_EQ(E_OUTOFMEMORY, excep.scode);
    ::SysFreeString(excep.bstrSource);
    ::SysFreeString(excep.bstrDescription);
    ::SysFreeString(excep.bstrHelpFile);
    EXPECT_EQ(L"kept", lb().GetText(L"read", {Long(10)}));
}

TEST_F(SerialReadTest, ReadTimesOutWhenNothingComes) {
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(L"", lb().GetText(L"read", {Long(10)}));
    const DWORD spent = ::GetTickCount() - start;
    EXPECT_GE(spent, 400u);
    EXPECT_LT(spent, 20000u);  // it ends by its time-out, not never; a loaded machine may be slow
}

TEST_F(SerialReadTest, CountsBelowOneReadNothingAndDoNotWait) {
    // With a long time-out a read that waited would take ten seconds: the margin below is wide
    // enough for a loaded machine and still tells a waiting read.
    SetTimeout(L"ReadTotalTimeoutConstant", 10000);
    ASSERT_NE(0, lb().GetLong(L"SetPortTimeouts"));
    ASSERT_TRUE(line.PeerSend("q"));
    ::Sleep(50);
    const DWORD start = ::GetTickCount();
    EXPECT_EQ(L"", lb().GetText(L"read", {Long(0)}));
    EXPECT_EQ(L"", lb().GetText(L"read", {Long(-5)}));
    EXPECT_LT(::GetTickCount() - start, 5000u);
    EXPECT_EQ(L"q", lb().GetText(L"read", {Long(1)}));  // the byte is still there
}

TEST_F(SerialLineTest, CloseEndsThePortAndOpenWorksAgain) {
    lb().Method(L"Close");
    lb().Method(L"Close");
    EXPECT_EQ(0, lb().GetLong(L"Write", {Text(L"lost")}));
    EXPECT_EQ(0, lb().GetLong(L"put", {Short(65)}));
    EXPECT_EQ(0, lb().GetLong(L"setportstate"));
    EXPECT_EQ(0, lb().GetLong(L"SetPortTimeouts"));
    EXPECT_EQ(L"", lb().GetText(L"read", {Long(3)}));
    EXPECT_EQ("", line.PeerRead(4, 100));

    ASSERT_EQ(1, lb().GetLong(L"Open", {Text(name)}));
    EXPECT_EQ(4, lb().GetLong(L"Write", {Text(L"back")}));
    EXPECT_EQ("back", line.PeerRead(4));

    // A port that cannot be opened replaces the open one: nothing is open afterwards.
    EXPECT_EQ(0, lb().GetLong(L"Open", {Text(L"\\\\.\\COM254")}));
    EXPECT_EQ(0, lb().GetLong(L"Write", {Text(L"lost")}));
    EXPECT_EQ("", line.PeerRead(4, 100));
}

}  // namespace
