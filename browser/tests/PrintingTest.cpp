// Printing without header and footer, against a recording stand-in for the control's print
// call: what the page setup holds while it prints, and that the user's values come back
// exactly (data, type, and values that did not exist are gone again) whatever happened.
#include "BrowserContext.h"
#include "Printing.h"
#include "QuillmarshDlg.h"
#include "ToolbarPanel.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <cstring>
#include <map>
#include <stdexcept>

using namespace browser;

namespace {

// A value as the registry holds it (its raw bytes, read and written wide so that nothing is
// converted or added); absent when it does not exist.
struct Value {
    // present false stands for a value that does not exist; then type and bytes are not used.
    bool present = false;
    DWORD type = 0;
    std::string bytes;
    bool operator==(const Value& o) const { return present == o.present && type == o.type && bytes == o.bytes; }
};

std::ostream& operator<<(std::ostream& out, const Value& v) {
    if (!v.present) return out << "(absent)";
    out << "type " << v.type << " [";
    // Bytes outside printable ASCII print as dots, so wide strings stay readable in failure
    // messages.
    for (unsigned char c : v.bytes) out << (c >= 32 && c < 127 ? static_cast<char>(c) : '.');
    return out << "]";
}

// The bytes of a text as a wide string, without its terminating NUL.
std::string WideBytes(const std::string& text) {
    // Widens each char one to one, which gives the right bytes only for ASCII text such as these
    // tests use.
    std::wstring w(text.begin(), text.end());
    return std::string(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
}
// Includes the terminating NUL as a REG_SZ is normally stored, so Sz("") is a single wide NUL.
Value Sz(const std::string& text) { return Value{true, REG_SZ, WideBytes(text + '\0')}; }
Value Typed(DWORD type, const std::string& bytes) { return Value{true, type, bytes}; }
const Value kAbsent{};

class PageSetup : public ::testing::Test {
protected:
    // Removes the per-process test key under both roots; the first test also calls it at the start
    // of each round to begin with no key.
    void TearDown() override {
        ::SHDeleteKeyA(HKEY_CURRENT_USER, base_.c_str());
        ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, base_.c_str());
    }
    std::string KeyPath() const { return base_ + "\\PageSetup"; }

    // Values marked absent are skipped, so they do not exist in the key at all.
    void Make(HKEY root, const std::map<std::string, Value>& values) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(root, KeyPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        for (const auto& v : values) {
            if (!v.second.present) continue;
            // A string given without its NUL gets one added when the memory after it happens to
            // hold a zero character: a guard that is not zero keeps the bytes exactly as given.
            std::string bytes = v.second.bytes + std::string("\xFF\xFF", 2);
            ::RegSetValueExW(key, std::wstring(v.first.begin(), v.first.end()).c_str(), 0, v.second.type,
                             reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(v.second.bytes.size()));
        }
        ::RegCloseKey(key);
    }
    // A first query gets the size and a second the data; a missing key or value gives an absent
    // Value.
    Value Read(HKEY root, const char* name) const {
        HKEY key = nullptr;
        Value v;
        if (::RegOpenKeyExA(root, KeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
        DWORD size = 0;
        std::wstring wide(name, name + std::strlen(name));
        if (::RegQueryValueExW(key, wide.c_str(), nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
            v.bytes.assign(size, '\0');
            ::RegQueryValueExW(key, wide.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(&v.bytes[0]), &size);
            // Trims to the size the second query actually returned.
            v.bytes.resize(size);
            v.present = true;
        }
        ::RegCloseKey(key);
        return v;
    }
    bool KeyExists(HKEY root) const {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(root, base_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        ::RegCloseKey(key);
        return true;
    }

    // The process id in the name keeps test runs that happen at the same time apart.
    std::string base_ = "Software\\QmPrintTest " + std::to_string(::GetCurrentProcessId());
};

// The stand-in for the control: records each call and what the page setup held meanwhile.
struct Recorder {
    struct Call {
        OLECMDID command;
        OLECMDEXECOPT option;
        Value header, footer;
    };
    std::vector<Call> calls;
};

// While printing, each existing value holds an empty value of its own type. An absent one is
// written as an empty REG_SZ and deleted afterwards. An expandable header becomes a REG_EXPAND_SZ
// holding one wide NUL, and a REG_DWORD header becomes a REG_DWORD holding the bytes of one wide
// NUL.
TEST_F(PageSetup, HeaderAndFooterAreBlankWhileItPrintsAndComeBackExactly) {
    struct Case {
        const char* what;
        Value header, footer;
        Value headerWhile, footerWhile;
    };
    const std::vector<Case> cases = {
        {"both set", Sz("&w&bPage &p of &P"), Sz("&u&b&d"), Sz(""), Sz("")},
        {"empty already", Sz(""), Sz(""), Sz(""), Sz("")},
        {"an expandable header keeps its type", Typed(REG_EXPAND_SZ, WideBytes(std::string("%USERNAME% &p") + '\0')),
         Sz("&d"), Typed(REG_EXPAND_SZ, WideBytes(std::string(1, '\0'))), Sz("")},
        {"a footer stored without its NUL comes back so", Sz("&p"), Typed(REG_SZ, WideBytes("&b&d")), Sz(""), Sz("")},
        // The change stops half way (the header is missing): the footer must come back all
        // the same, and the header that was written for the print must go again.
        {"no header", kAbsent, Sz("&u"), Sz(""), Sz("")},
        {"no footer", Sz("&w"), kAbsent, Sz(""), Sz("")},
        {"a header of another type", Typed(REG_DWORD, std::string("\x07\0\0\0", 4)), Sz("&u"),
         Typed(REG_DWORD, WideBytes(std::string(1, '\0'))), Sz("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the key left by the previous round, so each case starts from only the values Make
        // writes.
        TearDown();
        Make(HKEY_CURRENT_USER, {{"header", c.header}, {"footer", c.footer}, {"margin_top", Sz("0.75")}});
        Recorder rec;
        HRESULT hr = PrintWithoutHeaderAndFooter(
            [&](OLECMDID command, OLECMDEXECOPT option) {
                rec.calls.push_back(
                    {command, option, Read(HKEY_CURRENT_USER, "header"), Read(HKEY_CURRENT_USER, "footer")});
                return S_OK;
            },
            KeyPath());
        EXPECT_EQ(hr, S_OK);
        ASSERT_EQ(rec.calls.size(), 1u);
        EXPECT_EQ(rec.calls[0].command, OLECMDID_PRINT);
        EXPECT_EQ(rec.calls[0].option, OLECMDEXECOPT_DODEFAULT);
        EXPECT_EQ(rec.calls[0].header, c.headerWhile);
        EXPECT_EQ(rec.calls[0].footer, c.footerWhile);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "header"), c.header);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "footer"), c.footer);
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "margin_top"), Sz("0.75")) << "other values are not touched";
    }
}

// A failing print result is passed back unchanged, and an exception from the print call comes back
// as E_FAIL. In each case the header was blank during the call and both values are restored.
TEST_F(PageSetup, WhateverThePrintGivesBackOrThrowsTheValuesComeBack) {
    struct Case {
        HRESULT result;
        bool throws;
    };
    for (const Case& c : {Case{E_UNEXPECTED, false}, Case{E_FAIL, false}, Case{S_OK, true}}) {
        SCOPED_TRACE(std::to_string(c.result) + (c.throws ? " throwing" : ""));
        Make(HKEY_CURRENT_USER, {{"header", Sz("H")}, {"footer", Sz("F")}});
        Value during;
        HRESULT hr = PrintWithoutHeaderAndFooter(
            [&](OLECMDID, OLECMDEXECOPT) -> HRESULT {
                during = Read(HKEY_CURRENT_USER, "header");
                if (c.throws) throw std::runtime_error("control gone");
                return c.result;
            },
            KeyPath());
        EXPECT_EQ(hr, c.throws ? E_FAIL : c.result);
        EXPECT_EQ(during, Sz(""));
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "header"), Sz("H"));
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "footer"), Sz("F"));
    }
}

TEST_F(PageSetup, ApplyReportsAHalfDoneChangeAndRestoreStillUndoesIt) {
    Make(HKEY_CURRENT_USER, {{"footer", Sz("&u&b&d")}});
    {
        CPageSetupOverride override(KeyPath());
        // The key exists only under the user's root, so that is the one the override works on.
        EXPECT_EQ(override.Root(), HKEY_CURRENT_USER);
        ASSERT_TRUE(override.Add("footer", ""));
        ASSERT_TRUE(override.Add("header", ""));
        // Apply writes the footer, then fails on the missing header, and reports false with the
        // footer already changed.
        EXPECT_FALSE(override.Apply()) << "the header was missing";
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "footer"), Sz(""));
        // Restore puts the footer back and deletes the header it created. A second Restore still
        // returns true.
        EXPECT_TRUE(override.Restore());
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "footer"), Sz("&u&b&d"));
        EXPECT_EQ(Read(HKEY_CURRENT_USER, "header"), kAbsent);
        EXPECT_TRUE(override.Restore()) << "nothing left to undo";
    }
    {
        // Never restored by its caller: the object puts the values back when it goes.
        CPageSetupOverride override(KeyPath());
        override.Add("footer", "");
        override.Apply();
    }
    EXPECT_EQ(Read(HKEY_CURRENT_USER, "footer"), Sz("&u&b&d"));
}

TEST_F(PageSetup, AddTakesElevenValuesAndNoMore) {
    CPageSetupOverride override(KeyPath());
    // kSlots Adds succeed; the next one is refused.
    for (int i = 0; i < CPageSetupOverride::kSlots; ++i) EXPECT_TRUE(override.Add("v" + std::to_string(i), "")) << i;
    EXPECT_FALSE(override.Add("one too many", ""));
}

// With the key missing under both roots, the print still runs once and no key is created. Root()
// is nullptr and Apply reports false without writing anything.
TEST_F(PageSetup, WithoutTheKeyThePagePrintsAndNothingIsWritten) {
    int calls = 0;
    EXPECT_EQ(PrintWithoutHeaderAndFooter(
                  [&](OLECMDID, OLECMDEXECOPT) {
                      ++calls;
                      return S_OK;
                  },
                  KeyPath()),
              S_OK);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE));
    CPageSetupOverride override(KeyPath());
    EXPECT_EQ(override.Root(), nullptr);
    override.Add("header", "");
    EXPECT_FALSE(override.Apply());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE));
}

// With no user key, the machine's key is the one blanked and restored, and no user key is made.
TEST_F(PageSetup, TheMachinesKeyServesWhenTheUserHasNone) {
    Make(HKEY_LOCAL_MACHINE, {{"header", Sz("machine")}, {"footer", Sz("wide")}});
    Value during;
    PrintWithoutHeaderAndFooter(
        [&](OLECMDID, OLECMDEXECOPT) {
            during = Read(HKEY_LOCAL_MACHINE, "header");
            return S_OK;
        },
        KeyPath());
    EXPECT_EQ(during, Sz(""));
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "header"), Sz("machine"));
    EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, "footer"), Sz("wide"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER)) << "nothing is made for the user";
}

// The window's PRINT command on the real control (which cannot print here) leaves the user's
// page setup exactly as it was. The one test that touches the real key.
TEST(PrintCommand, TheWindowsPrintCommandLeavesTheUsersPageSetupAsItWas) {
    ScopedCoInit coinit;
    const char* parent = "Software\\Microsoft\\Internet Explorer";
    HKEY ie = nullptr;
    // Remembers whether the real key existed, so the cleanup deletes it only when this test
    // created it.
    bool existed = ::RegOpenKeyExA(HKEY_CURRENT_USER, kPageSetupKey, 0, KEY_READ, &ie) == ERROR_SUCCESS;
    if (ie) ::RegCloseKey(ie);
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegCreateKeyExA(HKEY_CURRENT_USER, kPageSetupKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    std::string before[2];
    const char* names[2] = {"header", "footer"};
    for (int i = 0; i < 2; ++i) {
        char buf[512] = {};
        DWORD size = sizeof buf, type = 0;
        // A missing value is created as "&w&b" with its NUL (5 bytes), so there is a REG_SZ to
        // compare after the print.
        if (::RegQueryValueExA(key, names[i], nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) {
            ::RegSetValueExA(key, names[i], 0, REG_SZ, reinterpret_cast<const BYTE*>("&w&b"), 5);
            std::strcpy(buf, "&w&b");
        }
        before[i] = buf;
    }

    // Settings are reset for the window; the global context is put back to its default at the end.
    Context().settings = CSettingsReader(std::string(), true);
    auto* w = new CQuillmarshDlg(nullptr, false);
    ASSERT_TRUE(w->CreateModeless(10, 10, 300, 200, WS_CAPTION | WS_THICKFRAME, 0, false));
    ASSERT_TRUE(w->Browser());
    ::SendMessageA(w->hwnd(), WM_COMMAND, MAKEWPARAM(kFirstBuiltinCommand + kPrint, BN_CLICKED), 0);
    for (int i = 0; i < 2; ++i) {
        char buf[512] = {};
        DWORD size = sizeof buf, type = 0;
        EXPECT_EQ(::RegQueryValueExA(key, names[i], nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(std::string(buf), before[i]) << names[i];
    }
    ::RegCloseKey(key);
    ::SendMessageA(w->hwnd(), WM_CLOSE, 0, 0);
    MSG msg;
    // Handles every message left after the close before the context is reset.
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    Context() = BrowserContext();
    if (!existed) ::SHDeleteKeyA(HKEY_CURRENT_USER, (std::string(parent) + "\\PageSetup").c_str());
}

}  // namespace
