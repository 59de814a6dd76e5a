// The CRC list handed to the engine, against a handler that records what it is given and can
// refuse a line.
#include "CrcFiles.h"
#include "QuillmarshApp.h"
#include "RunFileSupport.h"
#include "StubEngine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using browser::RegisterCrcList;

namespace {

// Records each name and CRC that AddCrcFile is given, in call order; the one name equal to refuse
// gets E_OUTOFMEMORY and is not recorded, so the expected lists show exactly which lines got
// through.
class RecordingHandler : public StubEngine {
public:
    std::vector<std::pair<std::wstring, unsigned long>> added;
    std::wstring refuse;  // a name AddCrcFile fails for

    STDMETHODIMP AddCrcFile(BSTR name, unsigned long crc) override {
        if (refuse == name) return E_OUTOFMEMORY;
        added.emplace_back(name, crc);
        return S_OK;
    }
};

// Gives the Windows folder when windows is true and the system folder otherwise; the expected
// paths append a backslash and a file name to it.
std::wstring SystemFolder(bool windows) {
    wchar_t buf[MAX_PATH] = {};
    if (windows) {
        ::GetWindowsDirectoryW(buf, MAX_PATH);
    } else {
        ::GetSystemDirectoryW(buf, MAX_PATH);
    }
    return buf;
}

TEST(CrcList, EveryLineReachesTheEngineEvenAfterARefusedOne) {
    runfile::TempFolder folder("crc");
    // Signed decimal CRCs come back as unsigned 32-bit values: -123 is 2^32 - 123 = 0xFFFFFF85 and
    // -1 is 0xFFFFFFFF. The line without a tab is skipped and never reaches the handler.
    runfile::WriteFile(folder / "crc",
                       "<PROGRAM DIR>\\index.asp\t-123\r\n"
                       "no tab on this line\r\n"
                       "<PROGRAM DIR>\\refused.htm\t5\r\n"
                       "<PROGRAM DIR>\\img\\a.gif\t2147483647\r\n"
                       "<SYSTEM DIR>\\x.dll\t-1\r\n"
                       "<WINDOWS DIR>\\y.ini\t0\r\n");
    RecordingHandler handler;
    handler.refuse = L"C:\\Site\\refused.htm";
    int refused = 0;
    // One refused line makes the whole call return E_FAIL and sets the count to 1, yet the lines
    // after it are still handed over.
    EXPECT_EQ(RegisterCrcList(&handler, folder / "crc", "C:\\Site", &refused), E_FAIL);
    EXPECT_EQ(refused, 1);
    const std::vector<std::pair<std::wstring, unsigned long>> expected = {
        {L"C:\\Site\\index.asp", 0xFFFFFF85ul},
        {L"C:\\Site\\img\\a.gif", 0x7FFFFFFFul},
        {SystemFolder(false) + L"\\x.dll", 0xFFFFFFFFul},
        {SystemFolder(true) + L"\\y.ini", 0ul},
    };
    EXPECT_EQ(handler.added, expected);

    RecordingHandler all;
    // A home folder that already ends in a backslash gives no doubled separator. Five of the six
    // lines are added, since only the tab-less one is dropped.
    EXPECT_EQ(RegisterCrcList(&all, folder / "crc", "C:\\Site\\"), S_OK);
    EXPECT_EQ(all.added.size(), 5u);
    EXPECT_EQ(all.added[1].first, L"C:\\Site\\refused.htm") << "a home folder with its backslash";

    RecordingHandler none;
    EXPECT_EQ(RegisterCrcList(&none, folder / "missing", "C:\\Site"), S_OK) << "no list is no error";
    EXPECT_TRUE(none.added.empty());
}

// A major version of 4 or more passes; empty, null and non-numeric text fail.
TEST(BrowserVersion, FourOrNewerPasses) {
    const std::pair<const char*, bool> cases[] = {{"5.00.3700.1000", true}, {"9.11.9600.18376", true}, {"4.0", true},
                                                  {"3.2", false}, {"", false}, {nullptr, false}, {"x", false}};
    for (const auto& c : cases) EXPECT_EQ(browser::BrowserVersionTextOk(c.first), c.second) << (c.first ? c.first : "null");
}

}  // namespace
