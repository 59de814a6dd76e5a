/*
 * Holds the helpers the port tests share. Engine objects come straight from the built library's
 * DllGetClassObject, without the registry. ExpectMembers checks a dual interface's members against
 * its type information, and LateBound calls members by name. Text, Long, Short and NullText make
 * argument VARIANTs that own their values; they are handed by value to LateBound::Call, which
 * clears each one after the call, so a test never frees them. SerialLine needs Find first: it
 * fills the port and peer paths that Reset, OpenPeer, PeerRead and PeerSend use, and the peer
 * handle opened then stays open for later reads and sends.
 */
#include "PortTestSupport.h"

#include <gtest/gtest.h>
#include <oleauto.h>

#include <algorithm>

#include "TestSupport.h"

namespace porttest {

namespace {

// The host's root is drive Z: under wine.
std::string HostToWindows(const std::string& hostPath) {
    // A host path "/tmp/line" becomes "Z:\tmp\line".
    std::string path = "Z:" + hostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Strips only trailing newlines, carriage returns and spaces, so a file holding "COM37\n" gives
// "COM37".
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

ComPtr<IDispatch> CreateEngineObject(REFCLSID clsid) {
    // Loaded once and kept: the engine's module lives as long as the test process.
    static HMODULE engine = ::LoadLibraryA(enginetest::EngineDllPath().c_str());
    ComPtr<IDispatch> object;
    if (!engine) {
        ADD_FAILURE() << "cannot load " << enginetest::EngineDllPath();
        return object;
    }
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    // The library's own export is called directly, so these objects need no registration and come
    // from the built file at EngineDllPath.
    auto get = reinterpret_cast<GetClassObject>(::GetProcAddress(engine, "DllGetClassObject"));
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(S_OK, get(clsid, IID_IClassFactory, factory.put_void()));
    // When the factory fails, the empty pointer is returned with the failure already recorded, so
    // callers must check it before use.
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IDispatch, object.put_void()));
    }
    return object;
}

void ExpectMembers(IDispatch* object, REFIID iid, const Member* members, size_t count) {
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
    // The dispatch description of a dual interface refers to its vtable description.
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    const TYPEKIND kind = attr->typekind;
    EXPECT_TRUE(IsEqualIID(iid, attr->guid));
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FDUAL);
    info->ReleaseTypeAttr(attr);
    // A dual interface's first type info may be its dispatch view; the implemented type at index
    // -1 is then the matching vtable interface, whose functions carry the slot offsets checked
    // below.
    if (kind == TKIND_DISPATCH) {
        HREFTYPE ref = 0;
        ASSERT_EQ(S_OK, info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref));
        ComPtr<ITypeInfo> vtable;
        ASSERT_EQ(S_OK, info->GetRefTypeInfo(ref, vtable.put()));
        info = vtable;
    }
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    // cFuncs counts only the members this interface declares, not the inherited IUnknown and
    // IDispatch ones, so it must equal `count` exactly.
    const UINT funcs = attr->cFuncs;
    info->ReleaseTypeAttr(attr);
    ASSERT_EQ(count, funcs);
    LateBound lb(object);
    for (UINT i = 0; i < funcs; ++i) {
        FUNCDESC* f = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &f));
        BSTR name = nullptr;
        UINT got = 0;
        info->GetNames(f->memid, &name, 1, &got);
        const Member& m = members[i];
        EXPECT_STREQ(m.name, name) << "slot " << i;
        EXPECT_EQ(m.id, f->memid) << m.name;
        EXPECT_EQ(m.kind, f->invkind) << m.name;
        std::vector<VARTYPE> params;
        // Every declared parameter is listed, the retval pointer included, so a get of one long
        // reads as one pointer entry.
        for (SHORT p = 0; p < f->cParams; ++p) params.push_back(f->lprgelemdescParam[p].tdesc.vt);
        EXPECT_EQ(m.params, params) << m.name;
        EXPECT_EQ(VT_HRESULT, f->elemdescFunc.tdesc.vt) << m.name;
        // IDispatch's seven methods come first.
        EXPECT_EQ(static_cast<int>((7 + i) * sizeof(void*)), f->oVft) << m.name;
        // The name must also resolve through IDispatch, as a script's call would, to the same
        // DISPID the type info gives.
        EXPECT_EQ(m.id, lb.Id(m.name)) << m.name;
        ::SysFreeString(name);
        info->ReleaseFuncDesc(f);
    }
}

VARIANT Text(const std::wstring& text) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    // The length is given explicitly, so text with embedded null characters keeps them.
    v.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

VARIANT Long(long value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

VARIANT Short(short value) {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

VARIANT NullText() {
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = nullptr;
    return v;
}

DISPID LateBound::Id(const wchar_t* name) const {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT hr = d_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    // Any failure, an unknown name included, is folded into DISPID_UNKNOWN, which Call turns into
    // DISP_E_UNKNOWNNAME.
    return SUCCEEDED(hr) ? id : DISPID_UNKNOWN;
}

HRESULT LateBound::Call(const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                        EXCEPINFO* excep) const {
    // DISPPARAMS holds the arguments last first.
    std::reverse(args.begin(), args.end());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // A property put's new value must be the one argument named DISPID_PROPERTYPUT; after the
    // reversal the last written argument sits at rgvarg[0], which that name covers. Only
    // DISPATCH_PROPERTYPUT gets it here.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO local = {};
    UINT argErr = 0;
    // An unknown name never reaches Invoke, but the arguments are still cleared below.
    const DISPID id = Id(name);
    const HRESULT hr = id == DISPID_UNKNOWN
                           ? DISP_E_UNKNOWNNAME
                           : d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result,
                                        excep ? excep : &local, &argErr);
    // Call owns its arguments: every VARIANT is cleared whatever the outcome, freeing the BSTRs
    // that Text made.
    for (VARIANT& v : args) ::VariantClear(&v);
    // A caller that passed no EXCEPINFO never sees one, so any strings a failing member filled
    // into `local` are freed here.
    if (!excep) {
        ::SysFreeString(local.bstrSource);
        ::SysFreeString(local.bstrDescription);
        ::SysFreeString(local.bstrHelpFile);
    }
    return hr;
}

long LateBound::GetLong(const wchar_t* name, std::vector<VARIANT> args) const {
    ScopedVariant r;
    // Both flags are passed, so the same name works whether the member is a property get or a
    // method.
    const WORD flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
    EXPECT_EQ(S_OK, Call(name, flags, std::move(args), r.put())) << name;
    EXPECT_EQ(VT_I4, r.vt);
    // When the result is not VT_I4, -12345 comes back after the failure has been recorded.
    return r.vt == VT_I4 ? r.lVal : -12345;
}

std::wstring LateBound::GetText(const wchar_t* name, std::vector<VARIANT> args) const {
    ScopedVariant r;
    EXPECT_EQ(S_OK, Call(name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, std::move(args), r.put()));
    EXPECT_EQ(VT_BSTR, r.vt);
    // A null BSTR, or a result that is not text, reads as an empty string; SysStringLen keeps
    // embedded nulls.
    return r.vt == VT_BSTR && r.bstrVal ? std::wstring(r.bstrVal, ::SysStringLen(r.bstrVal)) : std::wstring();
}

void LateBound::Put(const wchar_t* name, std::vector<VARIANT> args) const {
    EXPECT_EQ(S_OK, Call(name, DISPATCH_PROPERTYPUT, std::move(args), nullptr));
}

void LateBound::Method(const wchar_t* name) const {
    ScopedVariant r;
    // A result variant is supplied for members that return one, but its value is not looked at.
    EXPECT_EQ(S_OK, Call(name, DISPATCH_METHOD, {}, r.put()));
}

std::string AnsiBytes(const std::wstring& text) {
    if (text.empty()) return std::string();
    // The first call measures and the second fills: for L"abc", n is 3 and `out` gets exactly
    // those three bytes, with no terminator added.
    const int n = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

bool SerialLine::Find(std::string* why) {
    // QM_SERIAL_LINE is a host directory, reached from here through the Z: mapping.
    const std::string dir = HostToWindows(QM_SERIAL_LINE) + "\\";
    // A file named "unavailable" in that directory takes precedence, and its trimmed text is the
    // reason given.
    if (enginetest::FileExists(dir + "unavailable")) {
        *why = Trimmed(enginetest::ReadFileBytes(dir + "unavailable"));
        return false;
    }
    const std::string name = Trimmed(enginetest::ReadFileBytes(dir + "portname"));
    if (name.empty()) {
        *why = "no serial line at " + dir + " (the CTest fixture engine_serial_line_start makes it)";
        return false;
    }
    // A portname of "COM37" gives "\\.\COM37"; the device prefix lets CreateFileA open ports
    // numbered above 9 too.
    port_ = "\\\\.\\" + name;
    peerPath_ = dir + "peer";
    return true;
}

void SerialLine::Reset() {
    // Share mode 0 opens the port exclusively, so this fails while any other handle to it is open.
    ScopedHandle port(::CreateFileA(port_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(port.valid()) << port_ << " error " << ::GetLastError();
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(::GetCommState(port.get(), &dcb));
    dcb.BaudRate = CBR_9600;
    dcb.fBinary = 1;
    dcb.fParity = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 17;
    dcb.XoffChar = 19;
    ASSERT_TRUE(::SetCommState(port.get(), &dcb));
    // Whatever an earlier test left in the line goes.
    COMMTIMEOUTS quick = {MAXDWORD, 0, 0, 0, 0};  // return at once with what is there
    ::SetCommTimeouts(port.get(), &quick);
    char scrap[4096];
    DWORD got = 0;
    // With those timeouts each ReadFile returns at once, so the loop ends at the first read that
    // finds nothing buffered.
    while (::ReadFile(port.get(), scrap, sizeof scrap, &got, nullptr) && got > 0) {
    }
    // The peer end is opened on first use and emptied too; if it cannot be opened, OpenPeer has
    // recorded the failure.
    if (OpenPeer()) Drain();
}

bool SerialLine::OpenPeer() {
    // Opened once and kept in `peer_` for the reads and sends that follow.
    if (peer_.valid()) return true;
    peer_.reset(::CreateFileA(peerPath_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(peer_.valid()) << peerPath_ << " error " << ::GetLastError();
    return peer_.valid();
}

void SerialLine::Drain() {
    // Reads with a 50 ms window until one comes back empty, so bytes still arriving within that
    // window are taken too.
    while (!PeerRead(4096, 50).empty()) {
    }
}

std::string SerialLine::PeerRead(size_t count, DWORD ms) {
    std::string out;
    if (!peer_.valid()) return out;
    // The subtraction is unsigned, so `spent` stays right across a wrap of the tick counter.
    const DWORD start = ::GetTickCount();
    while (out.size() < count) {
        const DWORD spent = ::GetTickCount() - start;
        if (spent >= ms) break;
        // Return as soon as something came, or when the rest of the time is up.
        COMMTIMEOUTS t = {20, 0, ms - spent, 0, 0};
        ::SetCommTimeouts(peer_.get(), &t);
        char buf[4096];
        DWORD got = 0;
        // At most the bytes still wanted, capped by the buffer: count 6000 with 4096 already read
        // asks for 1904.
        const DWORD want = static_cast<DWORD>(std::min(count - out.size(), sizeof buf));
        if (!::ReadFile(peer_.get(), buf, want, &got, nullptr)) break;
        out.append(buf, got);
        // A read that times out empty gives got 0 and ends the loop. Otherwise the loop goes on
        // until `count` bytes or `ms` milliseconds are reached: with count 4 and 2 bytes after 100
        // ms, the next read waits at most the remaining 1900 ms.
        if (got == 0) break;
    }
    return out;
}

bool SerialLine::PeerSend(const std::string& bytes) {
    if (!peer_.valid()) return false;
    DWORD written = 0;
    // True only when every byte went out in a single write.
    return ::WriteFile(peer_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

}  // namespace porttest
