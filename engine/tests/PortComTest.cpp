// The port classes as pages meet them through COM: registered with regsvr32 under their
// ProgIDs, created by ProgID and called by member name. Run by registration_test.sh between
// registration and unregistration, beside the handler's tests.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>
#include <string>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"

namespace {

std::string KeyText(const std::string& path) {
    char buf[1024] = {};
    LONG size = sizeof buf;
    return ::RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), buf, &size) == ERROR_SUCCESS ? buf : "<none>";
}

// True only when the key itself opens for reading; its values are not looked at, which is all the
// Programmable marker and the removal checks need.
bool KeyThere(const std::string& path) {
    HKEY key;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

struct PortClass {
    const char* name;
    const char* clsid;
    const wchar_t* progId;
    const wchar_t* member;  // a property get with one text argument and a long result
    const wchar_t* argument;
    // The VT_I4 value that the property get of `member` with `argument` must return.
    long result;
};

const PortClass kPorts[] = {
    {"ParallelPort", "{C3EFB027-725A-4035-8EB0-05021A0D4391}", L"Fennoway2.ParallelPort", L"Open", L"NUL", 1},
    {"SerialPort", "{C3EFB028-725A-4035-8EB0-05021A0D4391}", L"Fennoway2.SerialPort", L"PortStateParam",
     L"baudrate", -1},
};

// For each class in kPorts, the full set of ProgID, version-independent ProgID and CLSID keys is
// checked, and then the class is used the way a script would use it.
TEST(PortRegistration, KeysAndCreationByProgId) {
    ScopedCoInit com;
    for (const PortClass& p : kPorts) {
        SCOPED_TRACE(p.name);
        // The ProgID keys are built from `name`, while creation below uses `progId`, so the two
        // must spell the same class.
        const std::string prog = std::string("Fennoway2.") + p.name;
        const std::string description = std::string(p.name) + " Class";
        EXPECT_EQ(description, KeyText(prog + ".1"));
        EXPECT_EQ(p.clsid, KeyText(prog + ".1\\CLSID"));
        EXPECT_EQ(description, KeyText(prog));
        EXPECT_EQ(p.clsid, KeyText(prog + "\\CLSID"));
        EXPECT_EQ(prog + ".1", KeyText(prog + "\\CurVer"));
        const std::string c = std::string("CLSID\\") + p.clsid;
        EXPECT_EQ(description, KeyText(c));
        EXPECT_EQ(prog + ".1", KeyText(c + "\\ProgID"));
        EXPECT_EQ(prog, KeyText(c + "\\VersionIndependentProgID"));
        EXPECT_TRUE(KeyThere(c + "\\Programmable"));
        EXPECT_EQ("{C3EFB01A-725A-4035-8EB0-05021A0D4391}", KeyText(c + "\\TypeLib"));

        // As a script's CreateObject does it: by ProgID, then a member by its name.
        CLSID clsid;
        ASSERT_EQ(S_OK, ::CLSIDFromProgID(p.progId, &clsid));
        ComPtr<IDispatch> object;
        ASSERT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.put_void()));
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR names[] = {const_cast<LPOLESTR>(p.member)};
        ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id));
        ScopedBstr arg(p.argument);
        VARIANT v;
        v.vt = VT_BSTR;
        v.bstrVal = arg.get();
        // One positional argument and no named ones; `v` only borrows the BSTR that `arg` owns, so
        // it is not cleared here.
        DISPPARAMS params = {&v, nullptr, 1, 0};
        ScopedVariant r;
        ASSERT_EQ(S_OK, object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, r.put(),
                                       nullptr, nullptr));
        EXPECT_EQ(VT_I4, r.vt);
        EXPECT_EQ(p.result, r.lVal);
    }
}

TEST(Unregistered, NoPortKeyIsLeftBehind) {
    char flag[8] = {};
    // GetEnvironmentVariableA returns zero when the variable is unset or empty, so only a run that
    // sets it to some text checks removal.
    if (!::GetEnvironmentVariableA("QM_EXPECT_UNREGISTERED", flag, sizeof flag))
        GTEST_SKIP() << "run after unregistration only";
    for (const PortClass& p : kPorts) {
        const std::string prog = std::string("Fennoway2.") + p.name;
        // A missing key means its subkeys are gone too, so these three paths cover the whole set
        // checked above.
        EXPECT_FALSE(KeyThere(prog)) << prog;
        EXPECT_FALSE(KeyThere(prog + ".1")) << prog;
        EXPECT_FALSE(KeyThere(std::string("CLSID\\") + p.clsid)) << p.clsid;
    }
}

}  // namespace
