// What the port object tests share: the engine's port objects made through the built library's
// class factories, late-bound calls by member name as a script makes them, and the serial line
// that the test run provides (a pseudo-terminal pair: one end is a COM port of the prefix, the
// other end is read and written by the tests).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "ScopedWin.h"

namespace porttest {

// An object of the engine class `clsid`, made by the factory of the built engine library.
ComPtr<IDispatch> CreateEngineObject(REFCLSID clsid);

// One member of a dual interface as its type information describes it.
struct Member {
    const wchar_t* name;
    DISPID id;
    INVOKEKIND kind;
    std::vector<VARTYPE> params;  // the vtable's parameters, the result (a pointer) included
};
// Checks that the object's type information lists exactly these members of `iid`, in this
// vtable slot order, and that each name leads to its DISPID.
void ExpectMembers(IDispatch* object, REFIID iid, const Member* members, size_t count);

// Arguments of a late-bound call; each owns its value.
VARIANT Text(const std::wstring& text);
VARIANT Long(long value);
VARIANT Short(short value);
VARIANT NullText();  // a BSTR argument that is null

// Calls one member by its name through IDispatch, with the arguments in written order (a
// property put takes the new value last), as a script engine does.
class LateBound {
public:
    explicit LateBound(IDispatch* d) : d_(d) {}
    DISPID Id(const wchar_t* name) const;
    HRESULT Call(const wchar_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                 EXCEPINFO* excep = nullptr) const;

    // Property gets and methods whose results the tests check; a failed call fails the test.
    long GetLong(const wchar_t* name, std::vector<VARIANT> args = {}) const;
    std::wstring GetText(const wchar_t* name, std::vector<VARIANT> args = {}) const;
    void Put(const wchar_t* name, std::vector<VARIANT> args) const;
    void Method(const wchar_t* name) const;

private:
    IDispatch* d_;
};

// The bytes the engine writes for a text: the text in the ANSI code page.
std::string AnsiBytes(const std::wstring& text);

// The serial line of the test run, set up by serial_line.sh before the tests.
class SerialLine {
public:
    // Reads the line's description; false with the reason when there is none.
    bool Find(std::string* why);
    // The port's name as a page gives it, "\\.\COM37".
    const std::string& PortName() const { return port_; }
    // Puts the line into a known state (9600 8N1, no flow control) and empties both
    // directions.
    void Reset();
    // Opens the other end of the line.
    bool OpenPeer();
    // What arrives at the other end within `ms` milliseconds, up to `count` bytes.
    std::string PeerRead(size_t count, DWORD ms = 2000);
    // Sends bytes from the other end to the port.
    bool PeerSend(const std::string& bytes);

private:
    void Drain();

    std::string port_;
    std::string peerPath_;
    ScopedHandle peer_;
};

}  // namespace porttest
