// The engine as the browser sees it: registered with regsvr32, created by ProgID, and driven
// through IQuillmarshProtocolHandler both through the vtable and late-bound by member name,
// as a script would. Run by registration_test.sh between registration and unregistration.
#include <windows.h>
#include <objbase.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"

namespace {

// Each test of this fixture runs with COM initialized as apartment-threaded for the whole test
// body.
class ComTest : public ::testing::Test {
protected:
    ScopedCoInit com{COINIT_APARTMENTTHREADED};
};

// Goes through the registry as a page's creator would: ProgID to CLSID, an IUnknown from
// CoCreateInstance, then the handler interface through QueryInterface. Failures are recorded
// rather than fatal and leave the returned pointer empty, which each caller asserts on.
ComPtr<IQuillmarshProtocolHandler> CreateHandler() {
    CLSID clsid;
    EXPECT_EQ(S_OK, ::CLSIDFromProgID(L"Fennoway2.ASPProtocol", &clsid));
    ComPtr<IUnknown> unk;
    EXPECT_EQ(S_OK, ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.put_void()));
    ComPtr<IQuillmarshProtocolHandler> handler;
    if (unk) {
        EXPECT_EQ(S_OK, unk.query(handler.put()));
    }
    return handler;
}

std::string ReadKey(const std::string& path, const char* value = nullptr) {
    char buf[1024] = {};
    LONG size = sizeof buf;
    DWORD dsize = sizeof buf;
    if (value) {
        HKEY key;
        if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
        // dsize is in bytes and the buffer holds 1024, so a longer value fails and counts as
        // missing.
        const LONG err = ::RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &dsize);
        ::RegCloseKey(key);
        return err == ERROR_SUCCESS ? buf : "<none>";
    }
    return ::RegQueryValueA(HKEY_CLASSES_ROOT, path.c_str(), buf, &size) == ERROR_SUCCESS ? buf : "<none>";
}

bool KeyExists(const std::string& path) {
    HKEY key;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

// The handler's CLSID key path, which the removal check at the end reuses.
const char kClsid[] = "CLSID\\{C3EFB029-725A-4035-8EB0-05021A0D4391}";

// Checks the handler's own keys against the class table, including the named ThreadingModel value
// and the server path, which the loop-based check below also covers for every class.
TEST(Registration, KeysAsTheClassTableSays) {
    EXPECT_EQ("ASPProtocol Class", ReadKey("Fennoway2.ASPProtocol.1"));
    EXPECT_EQ("{C3EFB029-725A-4035-8EB0-05021A0D4391}", ReadKey("Fennoway2.ASPProtocol.1\\CLSID"));
    EXPECT_EQ("{C3EFB029-725A-4035-8EB0-05021A0D4391}", ReadKey("Fennoway2.ASPProtocol\\CLSID"));
    EXPECT_EQ("Fennoway2.ASPProtocol.1", ReadKey("Fennoway2.ASPProtocol\\CurVer"));
    const std::string c = kClsid;
    EXPECT_EQ("ASPProtocol Class", ReadKey(c));
    EXPECT_EQ("Fennoway2.ASPProtocol.1", ReadKey(c + "\\ProgID"));
    EXPECT_EQ("Fennoway2.ASPProtocol", ReadKey(c + "\\VersionIndependentProgID"));
    EXPECT_TRUE(KeyExists(c + "\\Programmable"));
    EXPECT_EQ("Both", ReadKey(c + "\\InprocServer32", "ThreadingModel"));
    const std::string server = ReadKey(c + "\\InprocServer32");
    // Only the file name is matched, so the check holds wherever the library was registered from.
    EXPECT_NE(std::string::npos, server.find("Fennoway2.dll")) << server;
    EXPECT_EQ("{C3EFB01A-725A-4035-8EB0-05021A0D4391}", ReadKey(c + "\\TypeLib"));
}

// Every class the library registers: name, CLSID, ProgID, version-independent ProgID and
// whether that one names its current version.
struct RegisteredClass {
    const char* name;
    const char* clsid;
    const char* progId;
    const char* viProgId;
    // When false, the version-independent ProgID must have no CurVer subkey at all.
    bool curVer;
};
// Response and Request are the entries without CurVer, and RequestDictionary's versioned ProgID
// ends in ".2", not ".1".
const RegisteredClass kClasses[] = {
    {"Response", "{C3EFB020-725A-4035-8EB0-05021A0D4391}", "Fennoway2.Response.1", "Fennoway2.Response", false},
    {"Request", "{C3EFB021-725A-4035-8EB0-05021A0D4391}", "Fennoway2.Request.1", "Fennoway2.Request", false},
    {"Server", "{C3EFB022-725A-4035-8EB0-05021A0D4391}", "Fennoway2.Server.1", "Fennoway2.Server", true},
    {"RequestDictionary", "{C3EFB023-725A-4035-8EB0-05021A0D4391}", "Fennoway2.RequestDictionary.2",
     "Fennoway2.RequestDictionary", true},
    {"VariantDictionary", "{C3EFB02A-725A-4035-8EB0-05021A0D4391}", "Fennoway2.VariantDictionary.1",
     "Fennoway2.VariantDictionary", true},
    {"Session", "{C3EFB025-725A-4035-8EB0-05021A0D4391}", "Fennoway2.Session.1", "Fennoway2.Session", true},
    {"ParallelPort", "{C3EFB027-725A-4035-8EB0-05021A0D4391}", "Fennoway2.ParallelPort.1", "Fennoway2.ParallelPort",
     true},
    {"SerialPort", "{C3EFB028-725A-4035-8EB0-05021A0D4391}", "Fennoway2.SerialPort.1", "Fennoway2.SerialPort", true},
    {"ASPProtocol", "{C3EFB029-725A-4035-8EB0-05021A0D4391}", "Fennoway2.ASPProtocol.1", "Fennoway2.ASPProtocol",
     true},
    {"QuillmarshScriptSite", "{F837E441-4ADA-4AA1-A6AE-5B4F9BDB0FD9}", "Fennoway2.QuillmarshScriptSite.1",
     "Fennoway2.QuillmarshScriptSite", true},
};
// The string list is described by the type library but never registered.
const char kStringListClsid[] = "{C3EFB024-725A-4035-8EB0-05021A0D4391}";
// The dual interfaces of the type library, whose keys come and go with it.
const IID* const kInterfaces[] = {
    &IID_IQuillmarshProtocolHandler, &IID_IQuillmarshProtocolSink, &IID_IQuillmarshScriptSite,
    &IID_IQuillmarshResponse,        &IID_IQuillmarshRequest,      &IID_IQuillmarshServer,
    &IID_IQuillmarshRequestDictionary, &IID_IQuillmarshStringList, &IID_IQuillmarshSession,
    &IID_IQuillmarshVariantDictionary, &IID_IQuillmarshSerialPort, &IID_IQuillmarshParallelPort,
};

// StringFromGUID2 writes the braced 38-character form plus a terminator, well within 64, and the
// ANSI copy keeps the same characters.
std::string InterfaceKey(const IID& iid) {
    wchar_t wide[64] = {};
    ::StringFromGUID2(iid, wide, 64);
    char text[64] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    return std::string("Interface\\") + text;
}

TEST(Registration, EveryClassOfTheTable) {
    for (const RegisteredClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        const std::string description = std::string(c.name) + " Class";
        const std::string key = std::string("CLSID\\") + c.clsid;
        EXPECT_EQ(description, ReadKey(c.progId));
        EXPECT_EQ(c.clsid, ReadKey(std::string(c.progId) + "\\CLSID"));
        EXPECT_EQ(description, ReadKey(c.viProgId));
        EXPECT_EQ(c.clsid, ReadKey(std::string(c.viProgId) + "\\CLSID"));
        EXPECT_EQ(c.curVer ? c.progId : "<none>", ReadKey(std::string(c.viProgId) + "\\CurVer"));
        EXPECT_EQ(description, ReadKey(key));
        EXPECT_EQ(c.progId, ReadKey(key + "\\ProgID"));
        EXPECT_EQ(c.viProgId, ReadKey(key + "\\VersionIndependentProgID"));
        EXPECT_TRUE(KeyExists(key + "\\Programmable"));
        EXPECT_EQ("Both", ReadKey(key + "\\InprocServer32", "ThreadingModel"));
        EXPECT_NE(std::string::npos, ReadKey(key + "\\InprocServer32").find("Fennoway2.dll"));
        EXPECT_EQ("{C3EFB01A-725A-4035-8EB0-05021A0D4391}", ReadKey(key + "\\TypeLib"));
    }
    // The string list's CLSID and ProgID must be absent, even though its interface key is required
    // below.
    EXPECT_FALSE(KeyExists(std::string("CLSID\\") + kStringListClsid));
    EXPECT_FALSE(KeyExists("Fennoway2.StringList"));
    // Each dual interface needs its Interface key while the type library is registered.
    for (const IID* iid : kInterfaces) EXPECT_TRUE(KeyExists(InterfaceKey(*iid))) << InterfaceKey(*iid);
}

TEST_F(ComTest, RegisteredTypeLibraryDescribesTheHandler) {
    ComPtr<ITypeLib> lib;
    // Loads the library by its LIBID from the registration, version 1.0, language neutral.
    ASSERT_EQ(S_OK, ::LoadRegTypeLib(LIBID_Fennoway2Lib, 1, 0, 0, lib.put()));
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(IID_IQuillmarshProtocolHandler, info.put()));
    ScopedBstr name, doc;
    // MEMBERID_NIL asks for the interface's own name and help string rather than a member's.
    ASSERT_EQ(S_OK, info->GetDocumentation(MEMBERID_NIL, name.put(), doc.put(), nullptr, nullptr));
    EXPECT_STREQ(L"IQuillmarshProtocolHandler", name.get());
    EXPECT_STREQ(L"Local ASP handler", doc.get());
    ScopedBstr libName, libDoc;
    // Index -1 names the library itself.
    ASSERT_EQ(S_OK, lib->GetDocumentation(-1, libName.put(), libDoc.put(), nullptr, nullptr));
    EXPECT_STREQ(L"Fennoway2Lib", libName.get());
    EXPECT_STREQ(L"Fennoway2 1.0 Library", libDoc.get());
}

TEST_F(ComTest, HandlerAnswersItsInterfacesAndErrorInfoOnlyForTheHandler) {
    ComPtr<IQuillmarshProtocolHandler> h = CreateHandler();
    ASSERT_TRUE(h);
    ComPtr<IInternetProtocol> protocol;
    // The same object also serves the browser's IInternetProtocol.
    EXPECT_EQ(S_OK, h.query(protocol.put()));
    ComPtr<IMarshal> marshal;
    EXPECT_EQ(S_OK, h.query(marshal.put()));  // the free-threaded marshaler
    ComPtr<ISupportErrorInfo> sei;
    ASSERT_EQ(S_OK, h.query(sei.put()));
    EXPECT_EQ(S_OK, sei->InterfaceSupportsErrorInfo(IID_IQuillmarshProtocolHandler));
    EXPECT_EQ(S_FALSE, sei->InterfaceSupportsErrorInfo(IID_IInternetProtocol));
}

// An outer object that aggregates the handler and answers IUnknown itself.
class Outer : public IUnknown {
public:
    // Only IUnknown is answered by the outer object; every other request goes to the inner
    // object's own IUnknown, which is how the handler's interfaces are reached.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Only counts: the object lives on the test's stack and is never deleted, so `refs` can still
    // be read after all releases.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Starts at 1 for the stack owner, so a balanced test ends with 1.
    ULONG refs = 1;
    IUnknown* inner = nullptr;
};

TEST_F(ComTest, HandlerCanBeAggregated) {
    Outer outer;
    // An aggregated object may be created only for IID_IUnknown; asking for any other interface
    // together with an outer object must fail with CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              ::CoCreateInstance(CLSID_ASPProtocol, &outer, CLSCTX_INPROC_SERVER, IID_IQuillmarshProtocolHandler,
                                 reinterpret_cast<void**>(&outer.inner)));
    // outer.inner now holds the handler's inner IUnknown, the one reference that keeps it alive.
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ASPProtocol, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                       reinterpret_cast<void**>(&outer.inner)));
    IQuillmarshProtocolHandler* h = nullptr;
    // The request passes through Outer::QueryInterface to the inner object.
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IQuillmarshProtocolHandler, reinterpret_cast<void**>(&h)));
    // The handler's IUnknown is the outer object's.
    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, h->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
    identity->Release();
    // The interface obtained through the outer object still reaches the handler.
    EXPECT_EQ(S_OK, h->put_Timeout(42));
    h->Release();
    // The references on h and identity were taken and given back on the outer object, which ends
    // where it started.
    EXPECT_EQ(1u, outer.refs);
    // Releasing the inner IUnknown lets go of the handler; `outer` itself needs nothing more, as
    // it lives on the stack.
    outer.inner->Release();
}

// VT_ERROR with DISP_E_PARAMNOTFOUND is the standard way to pass an optional argument that was
// left out.
VARIANT Omitted() {
    VARIANT v;
    v.vt = VT_ERROR;
    v.scode = DISP_E_PARAMNOTFOUND;
    return v;
}

// Holds no resource, so it is never cleared.
VARIANT I4(long n) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

TEST_F(ComTest, ValuesThroughTheVtable) {
    ComPtr<IQuillmarshProtocolHandler> h = CreateHandler();
    ASSERT_TRUE(h);
    long v = 0;
    ASSERT_EQ(S_OK, h->get_Timeout(&v));
    EXPECT_EQ(300, v);
    // A negative timeout is accepted and read back unchanged below.
    EXPECT_EQ(S_OK, h->put_Timeout(-5));
    // Settings are module-wide: a second instance sees them.
    ComPtr<IQuillmarshProtocolHandler> other = CreateHandler();
    ASSERT_EQ(S_OK, other->get_Timeout(&v));
    EXPECT_EQ(-5, v);
    EXPECT_EQ(S_OK, h->put_AllowUI(7));
    ASSERT_EQ(S_OK, other->get_AllowUI(&v));
    EXPECT_EQ(7, v);

    ScopedBstr home(L"C:\\site\\");
    EXPECT_EQ(S_OK, h->put_HomeDir(home.get()));
    BSTR back = nullptr;
    // HomeDir can be set but not read back: the get fails with E_FAIL and leaves the out pointer
    // null.
    EXPECT_EQ(E_FAIL, h->get_HomeDir(&back));
    EXPECT_EQ(nullptr, back);
    // A null BSTR is accepted for the home directory.
    EXPECT_EQ(S_OK, h->put_HomeDir(nullptr));

    ASSERT_EQ(S_OK, h->get_Cache(&v));
    EXPECT_EQ(1, v);
    EXPECT_EQ(S_OK, h->put_CacheMaxKbytes(100));
    ASSERT_EQ(S_OK, h->get_CacheMaxKbytes(&v));
    EXPECT_EQ(100, v);
    // A limit too large for the byte counter does not wrap round to a small one.
    EXPECT_EQ(S_OK, h->put_CacheMaxKbytes(5000000));
    ASSERT_EQ(S_OK, h->get_CacheMaxKbytes(&v));
    // 4194303 × 1024 is 4294966272, the largest whole number of kilobytes below 2^32 bytes;
    // 5000000 × 1024 is 5120000000, above it.
    EXPECT_EQ(4194303, v);
    EXPECT_EQ(S_OK, h->put_CacheMaxFiles(3));
    ASSERT_EQ(S_OK, h->get_CacheMaxFiles(&v));
    EXPECT_EQ(3, v);
    EXPECT_EQ(S_OK, h->put_Cache(0));
    ASSERT_EQ(S_OK, h->get_Cache(&v));
    EXPECT_EQ(0, v);

    EXPECT_EQ(S_OK, h->SessionAbandon());  // no Session object yet
    ScopedBstr name(L"C:\\site\\index.asp");
    EXPECT_EQ(S_OK, h->AddCrcFile(name.get(), 0x12345678));
    // A null name with a zero CRC is accepted as well.
    EXPECT_EQ(S_OK, h->AddCrcFile(nullptr, 0));
    ScopedBstr lang(L"POLSKI");
    EXPECT_EQ(S_OK, h->put_Language(lang.get()));
    EXPECT_EQ(S_OK, h->put_LCID(1045));
}

TEST_F(ComTest, DefaultPageList) {
    ComPtr<IQuillmarshProtocolHandler> h = CreateHandler();
    ASSERT_TRUE(h);
    ScopedVariant v;
    // An omitted index reads the count, a VT_I4, which is 0 here.
    ASSERT_EQ(S_OK, h->get_DefaultPage(Omitted(), v.put()));
    EXPECT_EQ(VT_I4, v.vt);
    EXPECT_EQ(0, v.lVal);
    // With no pages, index 0 is already out of range.
    EXPECT_EQ(E_INVALIDARG, h->get_DefaultPage(I4(0), v.put()));

    // A put without an index sets the count, and the three new names start as empty text.
    ASSERT_EQ(S_OK, h->put_DefaultPage(Omitted(), I4(3)));
    // Valid indexes run from 0 to count − 1: with a count of 3, index 2 is the last slot, while 3
    // and -1 are rejected below.
    ASSERT_EQ(S_OK, h->get_DefaultPage(I4(2), v.put()));
    EXPECT_EQ(VT_BSTR, v.vt);
    EXPECT_EQ(0u, ::SysStringLen(v.bstrVal));

    VARIANT name;
    name.vt = VT_BSTR;
    name.bstrVal = ::SysAllocString(L"index.asp");
    EXPECT_EQ(S_OK, h->put_DefaultPage(I4(2), name));
    EXPECT_EQ(E_INVALIDARG, h->put_DefaultPage(I4(3), name));
    EXPECT_EQ(E_INVALIDARG, h->put_DefaultPage(I4(-1), name));
    // Without an index the put sets the count and so needs a number; text is a type mismatch.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, h->put_DefaultPage(Omitted(), name));
    ::SysFreeString(name.bstrVal);
    ASSERT_EQ(S_OK, h->get_DefaultPage(I4(2), v.put()));
    EXPECT_STREQ(L"index.asp", v.bstrVal);

    // With an index the value must be text, so a number is refused.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, h->put_DefaultPage(I4(1), I4(5)));
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = nullptr;
    // The index must be numeric; a text index, even a null one, is refused.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, h->get_DefaultPage(text, v.put()));
    EXPECT_EQ(E_INVALIDARG, h->get_DefaultPage(I4(3), v.put()));

    // A new count drops the old names.
    ASSERT_EQ(S_OK, h->put_DefaultPage(Omitted(), I4(1)));
    ASSERT_EQ(S_OK, h->get_DefaultPage(I4(0), v.put()));
    EXPECT_EQ(0u, ::SysStringLen(v.bstrVal));
    // A negative count reads back as 0 pages.
    ASSERT_EQ(S_OK, h->put_DefaultPage(Omitted(), I4(-2)));
    ASSERT_EQ(S_OK, h->get_DefaultPage(Omitted(), v.put()));
    EXPECT_EQ(0, v.lVal);
}

// Late-bound calls by member name, the way a script engine makes them.
class LateBound {
public:
    explicit LateBound(IDispatch* d) : disp_(d) {}

    DISPID Id(const wchar_t* name) {
        DISPID id = DISPID_UNKNOWN;
        LPOLESTR n = const_cast<LPOLESTR>(name);
        // An unknown name is recorded as a failure, and the DISPID_UNKNOWN it leaves is still
        // passed on to Invoke.
        EXPECT_EQ(S_OK, disp_->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id)) << name;
        return id;
    }
    // Arguments in the order a script writes them. A member's failure comes back as an
    // exception whose code is what the script sees; that code is returned.
    HRESULT Call(const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
        // The caller's vector is copied and nothing is cleared afterwards; the arguments here are
        // either numbers or BSTRs kept alive by Text.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        DISPID put = DISPID_PROPERTYPUT;
        // Both kinds of put need the new value named DISPID_PROPERTYPUT; after the reversal it is
        // rgvarg[0], the last argument written.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        EXCEPINFO excep = {};
        UINT argErr = 0;
        HRESULT hr = disp_->Invoke(Id(name), IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &argErr);
        if (hr == DISP_E_EXCEPTION) hr = excep.scode;
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
        return hr;
    }

private:
    IDispatch* disp_;
};

// A text argument; the BSTRs live until the end of the test program.
VARIANT Text(const wchar_t* s) {
    // A function-local static, so each BSTR outlives every call made with it and is freed only at
    // program exit; callers never free these VARIANTs.
    static std::vector<ScopedBstr> keep;
    keep.emplace_back(s);
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = keep.back().get();
    return v;
}

TEST_F(ComTest, ValuesLateBoundByName) {
    ComPtr<IQuillmarshProtocolHandler> h = CreateHandler();
    ASSERT_TRUE(h);
    ComPtr<IDispatch> d;
    ASSERT_EQ(S_OK, h.query(d.put()));
    LateBound lb(d.get());
    EXPECT_EQ(1, lb.Id(L"Timeout"));
    EXPECT_EQ(11, lb.Id(L"CacheMaxKbytes"));

    ScopedVariant r;
    ASSERT_EQ(S_OK, lb.Call(L"Timeout", DISPATCH_PROPERTYPUT, {I4(60)}, nullptr));
    ASSERT_EQ(S_OK, lb.Call(L"Timeout", DISPATCH_PROPERTYGET, {}, r.put()));
    EXPECT_EQ(VT_I4, r.vt);
    EXPECT_EQ(60, r.lVal);
    long v = 0;
    ASSERT_EQ(S_OK, h->get_Timeout(&v));  // the same member as the vtable's
    EXPECT_EQ(60, v);

    // Arguments are coerced as for any late-bound call: a text "25" sets 25 minutes.
    ASSERT_EQ(S_OK, lb.Call(L"CacheMaxKbytes", DISPATCH_PROPERTYPUT, {Text(L"25")}, nullptr));
    ASSERT_EQ(S_OK, lb.Call(L"CacheMaxKbytes", DISPATCH_PROPERTYGET, {}, r.put()));
    EXPECT_EQ(25, r.lVal);

    // The optional index: omitted gives the count.
    ASSERT_EQ(S_OK, lb.Call(L"DefaultPage", DISPATCH_PROPERTYPUT, {I4(2)}, nullptr));
    ASSERT_EQ(S_OK, lb.Call(L"DefaultPage", DISPATCH_PROPERTYGET, {}, r.put()));
    EXPECT_EQ(VT_I4, r.vt);
    EXPECT_EQ(2, r.lVal);
    // Index first and value last, as a script writes DefaultPage(1) = "default.asp".
    ASSERT_EQ(S_OK, lb.Call(L"DefaultPage", DISPATCH_PROPERTYPUT, {I4(1), Text(L"default.asp")}, nullptr));
    ASSERT_EQ(S_OK, lb.Call(L"DefaultPage", DISPATCH_PROPERTYGET, {I4(1)}, r.put()));
    EXPECT_EQ(VT_BSTR, r.vt);
    EXPECT_STREQ(L"default.asp", r.bstrVal);
    // Index 5 is past the count of 2; the member's failure arrives as an exception, and Call
    // returns its code, E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, lb.Call(L"DefaultPage", DISPATCH_PROPERTYGET, {I4(5)}, r.put()));

    ASSERT_EQ(S_OK, lb.Call(L"AddCrcFile", DISPATCH_METHOD, {Text(L"C:\\a.asp"), I4(7)}, nullptr));
    ASSERT_EQ(S_OK, lb.Call(L"SessionAbandon", DISPATCH_METHOD, {}, nullptr));
    ASSERT_EQ(S_OK, lb.Call(L"Language", DISPATCH_PROPERTYPUT, {Text(L"english")}, nullptr));
    // Late bound, the HomeDir get fails with the same E_FAIL as through the vtable.
    EXPECT_EQ(E_FAIL, lb.Call(L"HomeDir", DISPATCH_PROPERTYGET, {}, r.put()));
}

// The browser's way in: the class factory from the registry, bound as the handler of the
// site's urls, and a page whose script creates the engine's own classes and a platform class
// by ProgID, which needs the registered classes.
TEST_F(ComTest, RegisteredEngineServesAPageThatCreatesObjectsByProgId) {
    // GetTempFileNameA creates a unique empty file, which is deleted so that its name can serve as
    // a fresh site directory.
    char base[MAX_PATH] = {}, site[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, base);
    ::GetTempFileNameA(base, "qms", 0, site);
    ::DeleteFileA(site);
    ASSERT_TRUE(::CreateDirectoryA(site, nullptr));
    const std::string page = std::string(site) + "\\objects.asp";
    const char text[] =
        "<html><%\r\n"
        "Set d = Server.CreateObject(\"Fennoway2.VariantDictionary\")\r\n"
        "d(\"a\") = 5\r\n"
        "Set s = Server.CreateObject(\"Scripting.Dictionary\")\r\n"
        "s.Add \"k\", \"v\"\r\n"
        "Response.Write d.Count & \":\" & d(\"a\") & \":\" & s.Item(\"k\")\r\n"
        "%></html>";
    {
        ScopedHandle f(::CreateFileA(page.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(f);
        DWORD written = 0;
        // sizeof text − 1 leaves out the terminating null.
        ASSERT_TRUE(::WriteFile(f.get(), text, sizeof text - 1, &written, nullptr));
    }

    ComPtr<IClassFactory> factory;
    // Comes from the registry's InprocServer32 entry, so this step needs the registered library.
    ASSERT_EQ(S_OK, ::CoGetClassObject(CLSID_ASPProtocol, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                       factory.put_void()));
    ComPtr<IInternetSession> session;
    ASSERT_EQ(S_OK, ::CoInternetGetSession(0, session.put(), 0));
    LPCWSTR patterns[] = {L"disk-*", L"network-*", L"home"};
    // Registers the factory as this process's handler for http urls with these patterns; the page
    // below is asked for under the host "home".
    ASSERT_EQ(S_OK, session->RegisterNameSpace(factory.get(), CLSID_ASPProtocol, L"http", 3, patterns, 0));
    {
        ComPtr<IUnknown> unk;
        // An instance is made only to set HomeDir and Timeout; since settings are module-wide, the
        // instance that serves the request sees them.
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, unk.put_void()));
        ComPtr<IQuillmarshProtocolHandler> handler;
        ASSERT_EQ(S_OK, unk.query(handler.put()));
        std::wstring home(site, site + strlen(site));
        ScopedBstr homeDir(home.c_str());
        ASSERT_EQ(S_OK, handler->put_HomeDir(homeDir.get()));
        ASSERT_EQ(S_OK, handler->put_Timeout(30));
    }

    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, ::URLOpenBlockingStreamA(nullptr, "http://home/objects.asp", stream.put(), 0, nullptr));
    std::string body;
    char buf[4096];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(buf, sizeof buf, &got)) && got > 0) body.append(buf, got);
    // d.Count is 1, d("a") is 5 and s.Item("k") is "v", joined by colons inside the page's html.
    EXPECT_EQ("<html>1:5:v</html>", body);

    // The stream is released before the namespace is unregistered and the files are removed.
    stream.reset();
    session->UnregisterNameSpace(factory.get(), L"http");
    ::DeleteFileA(page.c_str());
    ::RemoveDirectoryA(site);
}

TEST(Unregistered, NoKeyIsLeftBehind) {
    char flag[8] = {};
    if (!::GetEnvironmentVariableA("QM_EXPECT_UNREGISTERED", flag, sizeof flag))
        GTEST_SKIP() << "run after unregistration only";
    EXPECT_FALSE(KeyExists("Fennoway2.ASPProtocol"));
    EXPECT_FALSE(KeyExists("Fennoway2.ASPProtocol.1"));
    EXPECT_FALSE(KeyExists(kClsid));
    // The type library's own key must be gone as well.
    EXPECT_FALSE(KeyExists("TypeLib\\{C3EFB01A-725A-4035-8EB0-05021A0D4391}"));
    EXPECT_FALSE(KeyExists("Interface\\{C3EFB019-725A-4035-8EB0-05021A0D4391}"));
    for (const RegisteredClass& c : kClasses) {
        EXPECT_FALSE(KeyExists(c.progId)) << c.progId;
        EXPECT_FALSE(KeyExists(c.viProgId)) << c.viProgId;
        EXPECT_FALSE(KeyExists(std::string("CLSID\\") + c.clsid)) << c.clsid;
    }
    for (const IID* iid : kInterfaces) EXPECT_FALSE(KeyExists(InterfaceKey(*iid))) << InterfaceKey(*iid);
    CLSID clsid;
    // With the keys gone, looking up the ProgID fails, as a script's CreateObject would.
    EXPECT_NE(S_OK, ::CLSIDFromProgID(L"Fennoway2.ASPProtocol", &clsid));
}

}  // namespace
