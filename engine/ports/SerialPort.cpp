/*
 * Implements the SerialPort script object over one exclusively opened port handle and two
 * in-memory records, a DCB and a COMMTIMEOUTS. Scripts reach single fields of those records by
 * name: FindField looks the name up in a table of Field entries, and ReadField or WriteField move
 * the field's bits through a 32-bit little-endian window, with no other bits touched. The records
 * reach the port only through getportstate, get_setportstate, GetPortTimeouts and
 * get_SetPortTimeouts. Every member checks for a stopped page first and then holds lock_ for the
 * rest of its work.
 */
#include "SerialPort.h"
#include "PageStop.h"

#include <stddef.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "AnsiText.h"
#include "HResult.h"

namespace engine {

namespace {

// One named field of the DCB or of COMMTIMEOUTS: `width` bits starting at bit `shift` of the
// little-endian bytes at `offset`. Signed fields are sign-extended when read.
struct Field {
    const wchar_t* name;
    unsigned char offset;
    unsigned char shift;
    // From 1 to 32 bits. ByteCount turns shift and width into the bytes the field spans; for
    // fDummy2, (15 + 17 + 7) / 8 gives 4.
    unsigned char width;
    bool isSigned;
};

// The DCB's flag bits are bit-fields of the 32-bit word that follows BaudRate.
static_assert(sizeof(DCB) == 28, "DCB layout");
static_assert(offsetof(DCB, wReserved) == 12, "DCB flags word");
// BaudRate lies at 4, after DCBlength, so kFlags is 8. The assert that wReserved lies at 12
// confirms that the flags word fills bytes 8 to 11.
constexpr unsigned char kFlags = offsetof(DCB, BaudRate) + sizeof(DWORD);

// DCBlength, wReserved and wReserved1 have no entry, so scripts cannot change them. The five
// character fields are signed, so a byte 0xF0 reads back as -16.
const Field kStateFields[] = {
    {L"BaudRate", offsetof(DCB, BaudRate), 0, 32, false},
    {L"fBinary", kFlags, 0, 1, false},
    {L"fParity", kFlags, 1, 1, false},
    {L"fOutxCtsFlow", kFlags, 2, 1, false},
    {L"fOutxDsrFlow", kFlags, 3, 1, false},
    {L"fDtrControl", kFlags, 4, 2, false},
    {L"fDsrSensitivity", kFlags, 6, 1, false},
    {L"fTXContinueOnXoff", kFlags, 7, 1, false},
    {L"fOutX", kFlags, 8, 1, false},
    {L"fInX", kFlags, 9, 1, false},
    {L"fErrorChar", kFlags, 10, 1, false},
    {L"fNull", kFlags, 11, 1, false},
    {L"fRtsControl", kFlags, 12, 2, false},
    {L"fAbortOnError", kFlags, 14, 1, false},
    {L"fDummy2", kFlags, 15, 17, false},
    {L"XonLim", offsetof(DCB, XonLim), 0, 16, false},
    {L"XoffLim", offsetof(DCB, XoffLim), 0, 16, false},
    {L"ByteSize", offsetof(DCB, ByteSize), 0, 8, false},
    {L"Parity", offsetof(DCB, Parity), 0, 8, false},
    {L"StopBits", offsetof(DCB, StopBits), 0, 8, false},
    {L"XonChar", offsetof(DCB, XonChar), 0, 8, true},
    {L"XoffChar", offsetof(DCB, XoffChar), 0, 8, true},
    {L"ErrorChar", offsetof(DCB, ErrorChar), 0, 8, true},
    {L"EofChar", offsetof(DCB, EofChar), 0, 8, true},
    {L"EvtChar", offsetof(DCB, EvtChar), 0, 8, true},
};

// All five are full unsigned words: a value above 0x7FFFFFFF reads back as a negative long, and
// MAXDWORD reads back as -1.
const Field kTimeoutFields[] = {
    {L"ReadIntervalTimeout", offsetof(COMMTIMEOUTS, ReadIntervalTimeout), 0, 32, false},
    {L"ReadTotalTimeoutMultiplier", offsetof(COMMTIMEOUTS, ReadTotalTimeoutMultiplier), 0, 32, false},
    {L"ReadTotalTimeoutConstant", offsetof(COMMTIMEOUTS, ReadTotalTimeoutConstant), 0, 32, false},
    {L"WriteTotalTimeoutMultiplier", offsetof(COMMTIMEOUTS, WriteTotalTimeoutMultiplier), 0, 32, false},
    {L"WriteTotalTimeoutConstant", offsetof(COMMTIMEOUTS, WriteTotalTimeoutConstant), 0, 32, false},
};

// The names are ASCII and matched exactly, with case; a name of the other group is unknown.
template <size_t N>
const Field* FindField(const Field (&fields)[N], BSTR name) {
    // A null name matches nothing. An empty name matches nothing either, because every table name
    // has characters.
    if (!name) return nullptr;
    const UINT length = ::SysStringLen(name);
    for (const Field& f : fields)
        if (wcslen(f.name) == length && wmemcmp(f.name, name, length) == 0) return &f;
    return nullptr;
}

// The case of 32 is separate because shifting 1u by 32 is undefined behaviour.
DWORD Mask(unsigned width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }
size_t ByteCount(const Field& f) { return (f.shift + f.width + 7u) / 8u; }

long ReadField(const void* record, const Field& f) {
    DWORD raw = 0;  // the records are little-endian, as is the machine
    // Only the field's own bytes are copied. EvtChar lies at 25 in a 28-byte DCB, so a 4-byte copy
    // would read past the wanted bytes into the reserved word that follows.
    memcpy(&raw, static_cast<const BYTE*>(record) + f.offset, ByteCount(f));
    DWORD v = (raw >> f.shift) & Mask(f.width);
    // Sign extension: for width 8, the value 0xF0 becomes 0xFFFFFFF0, which is -16.
    if (f.isSigned && (v & (1u << (f.width - 1)))) v |= ~Mask(f.width);
    return static_cast<long>(v);
}

void WriteField(void* record, const Field& f, long value) {
    BYTE* at = static_cast<BYTE*>(record) + f.offset;
    DWORD raw = 0;
    memcpy(&raw, at, ByteCount(f));
    const DWORD mask = Mask(f.width) << f.shift;
    // Bits of the value beyond the width are dropped, and neighbouring fields keep their bits.
    // Writing 5 to fDtrControl (width 2) stores 1.
    raw = (raw & ~mask) | ((static_cast<DWORD>(value) << f.shift) & mask);
    memcpy(at, &raw, ByteCount(f));
}

// A failing member leaves no stale error information for the caller to pick up.
HRESULT Fail(HRESULT hr) {
    ::SetErrorInfo(0, nullptr);
    return hr;
}

// Each received byte becomes one character, so the text has as many characters as bytes
// arrived, whatever the code page makes of a byte on its own.
BSTR BytesToText(const char* bytes, size_t count) {
    // The table is built anew on each read. A byte the ANSI code page cannot convert on its own,
    // such as a lead byte, becomes '?' so that the count of characters stays equal to the count of
    // bytes.
    wchar_t table[256];
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        if (::MultiByteToWideChar(CP_ACP, 0, &c, 1, &table[b], 1) != 1) table[b] = L'?';
    }
    // For a count of 0 this gives an empty text, not a null one, so a read of nothing still
    // succeeds.
    BSTR text = ::SysAllocStringLen(nullptr, static_cast<UINT>(count));
    if (!text) return nullptr;
    for (size_t i = 0; i < count; ++i) text[i] = table[static_cast<unsigned char>(bytes[i])];
    return text;
}

}  // namespace

CSerialPort::CSerialPort() {
    // Zeroed so that a field read before getportstate or GetPortTimeouts gives 0.
    memset(&state_, 0, sizeof state_);
    memset(&timeouts_, 0, sizeof timeouts_);
}

HRESULT CSerialPort::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CSerialPort>(outer, riid, ppv);
}

HRESULT CSerialPort::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshSerialPort, static_cast<IQuillmarshSerialPort*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshSerialPort*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

STDMETHODIMP CSerialPort::get_Open(BSTR portName, long* pVal) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = 0;
    const std::string name = ToAnsi(portName, ::SysStringLen(portName));
    // A null or empty name gives 0 and leaves the open port, if any, as it was.
    if (name.empty()) return S_OK;
    // Ports are opened without sharing: a handle held on would keep this very port from
    // being opened again for the rest of the process, so the old one is closed first.
    port_.reset();
    port_.reset(::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    *pVal = port_.valid() ? 1 : 0;
    return S_OK;
} QM_COM_CATCH_AS(Fail(E_OUTOFMEMORY), Fail(E_FAIL))

STDMETHODIMP CSerialPort::Close() {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    port_.reset();
    return S_OK;
}

STDMETHODIMP CSerialPort::getportstate() {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    // Set even when no port is open, because no table entry can set DCBlength and get_setportstate
    // passes state_ as it stands.
    state_.DCBlength = sizeof(DCB);
    if (!port_.valid()) return S_OK;
    // Read into a scratch record so that a failure leaves the copy as it was.
    DCB current;
    memset(&current, 0, sizeof current);
    current.DCBlength = sizeof(DCB);
    if (::GetCommState(port_.get(), &current)) state_ = current;
    return S_OK;
}

STDMETHODIMP CSerialPort::get_PortStateParam(BSTR nameParam, long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    const Field* f = FindField(kStateFields, nameParam);
    *pVal = f ? ReadField(&state_, *f) : -1;
    return S_OK;
}

STDMETHODIMP CSerialPort::put_PortStateParam(BSTR nameParam, long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    // A name that is not a DCB field is ignored without error.
    if (const Field* f = FindField(kStateFields, nameParam)) WriteField(&state_, *f, newVal);
    return S_OK;
}

STDMETHODIMP CSerialPort::get_setportstate(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = port_.valid() ? static_cast<long>(::SetCommState(port_.get(), &state_)) : 0;
    return S_OK;
}

STDMETHODIMP CSerialPort::GetPortTimeouts() {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!port_.valid()) return S_OK;
    COMMTIMEOUTS current;
    // On failure, timeouts_ keeps the values it had.
    if (::GetCommTimeouts(port_.get(), &current)) timeouts_ = current;
    return S_OK;
}

STDMETHODIMP CSerialPort::get_SetPortTimeouts(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = port_.valid() ? static_cast<long>(::SetCommTimeouts(port_.get(), &timeouts_)) : 0;
    return S_OK;
}

STDMETHODIMP CSerialPort::get_PortTimeoutsParam(BSTR nameParam, long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    const Field* f = FindField(kTimeoutFields, nameParam);
    *pVal = f ? ReadField(&timeouts_, *f) : -1;
    return S_OK;
}

STDMETHODIMP CSerialPort::put_PortTimeoutsParam(BSTR nameParam, long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (const Field* f = FindField(kTimeoutFields, nameParam)) WriteField(&timeouts_, *f, newVal);
    return S_OK;
}

STDMETHODIMP CSerialPort::get_Write(BSTR dane, long* pVal) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = 0;
    // Converted to the ANSI code page first, so the count written is a count of bytes, not of
    // characters.
    const std::string bytes = ToAnsi(dane, ::SysStringLen(dane));
    if (!port_.valid() || bytes.empty()) return S_OK;
    DWORD written = 0;
    // No OVERLAPPED is passed, so the call returns only as the port's write time-outs allow, and
    // lock_ stays held meanwhile. The count may be less than the bytes given.
    if (::WriteFile(port_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        *pVal = static_cast<long>(written);
    return S_OK;
} QM_COM_CATCH_AS(Fail(E_OUTOFMEMORY), Fail(E_FAIL))

STDMETHODIMP CSerialPort::get_read(long nByte, BSTR* pVal) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = nullptr;
    std::vector<char> buffer;
    DWORD got = 0;
    // A count of 0 or less, or no open port, gives an empty text.
    if (nByte > 0 && port_.valid()) {
        buffer.resize(static_cast<size_t>(nByte));
        // If ReadFile fails, the text is empty even when some bytes arrived.
        if (!::ReadFile(port_.get(), buffer.data(), static_cast<DWORD>(nByte), &got, nullptr)) got = 0;
    }
    *pVal = BytesToText(buffer.data(), got);
    return *pVal ? S_OK : Fail(E_OUTOFMEMORY);
} QM_COM_CATCH_AS(Fail(E_OUTOFMEMORY), Fail(E_FAIL))

STDMETHODIMP CSerialPort::get_put(short dane, long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = 0;
    if (!port_.valid()) return S_OK;
    // Only the low byte goes out: 0x141 sends 0x41.
    const BYTE byte = static_cast<BYTE>(dane & 0xFF);
    DWORD written = 0;
    if (::WriteFile(port_.get(), &byte, 1, &written, nullptr)) *pVal = static_cast<long>(written);
    return S_OK;
}

}  // namespace engine
