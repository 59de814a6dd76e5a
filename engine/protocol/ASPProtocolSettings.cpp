// The protocol handler's settings face: every value is module-wide, so what one instance
// sets, every later request and page of the process sees.
#include <string.h>

#include "ASPProtocol.h"
#include "AnsiText.h"
#include "CrcRegistry.h"
#include "EngineGlobals.h"
#include "HResult.h"
#include "PageCache.h"
#include "ServerModule.h"

namespace engine {

namespace {

// A caller that leaves an optional argument out passes VT_ERROR with DISP_E_PARAMNOTFOUND.
// DefaultPage uses this to tell "the count" from "one page".
bool IsOmitted(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// Copies an ANSI text into a fixed buffer, cut to fit and always terminated.
void CopyCut(char* buffer, size_t size, const std::string& text) {
    // Example: with size 4 and "abcdef", n is 3 and the buffer holds "abc" and its terminator.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

STDMETHODIMP CASPProtocol::get_Timeout(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = EngineSettings().timeoutSeconds;
    return S_OK;
}

STDMETHODIMP CASPProtocol::put_Timeout(long newVal) {
    EngineSettings().timeoutSeconds = newVal;
    return S_OK;
}

STDMETHODIMP CASPProtocol::get_AllowUI(long* pVal) {
    if (!pVal) return E_POINTER;
    *pVal = EngineSettings().allowUI;
    return S_OK;
}

STDMETHODIMP CASPProtocol::put_AllowUI(long newVal) {
    EngineSettings().allowUI = newVal;
    return S_OK;
}

STDMETHODIMP CASPProtocol::get_DefaultPage(VARIANT Index, VARIANT* pVal) {
    if (!pVal) return E_POINTER;
    ::VariantInit(pVal);
    // When no index is given, the number of default pages comes back as VT_I4.
    if (IsOmitted(Index)) {
        pVal->vt = VT_I4;
        pVal->lVal = Module().DefaultPageCount();
        return S_OK;
    }
    // Only a VT_I4 index is accepted. On any failure pVal stays VT_EMPTY, because vt is set to
    // VT_BSTR only after a successful read.
    if (Index.vt != VT_I4) return DISP_E_TYPEMISMATCH;
    const HRESULT hr = Module().GetDefaultPage(Index.lVal, &pVal->bstrVal);
    if (SUCCEEDED(hr)) pVal->vt = VT_BSTR;
    return hr;
}

STDMETHODIMP CASPProtocol::put_DefaultPage(VARIANT Index, VARIANT newVal) {
    // An omitted index with an integer sets the count, and an integer index with a string sets one
    // page; every other combination is a type mismatch.
    if (IsOmitted(Index) && newVal.vt == VT_I4) {
        Module().SetDefaultPageCount(newVal.lVal);
        return S_OK;
    }
    if (Index.vt == VT_I4 && newVal.vt == VT_BSTR) return Module().SetDefaultPage(Index.lVal, newVal.bstrVal);
    return DISP_E_TYPEMISMATCH;
}

STDMETHODIMP CASPProtocol::SessionAbandon() {
    ComPtr<IQuillmarshSession> session = Module().Session();
    // With no session there is nothing to abandon, and the call still succeeds.
    return session ? session->Abandon() : S_OK;
}

STDMETHODIMP CASPProtocol::AddCrcFile(BSTR bstrFileName, ULONG dwCrc) QM_COM_TRY {
    CrcRegistry* registry = Module().CrcRegistryForAdding();
    // A null file name still succeeds and adds nothing.
    if (!registry) return E_OUTOFMEMORY;
    if (bstrFileName) registry->AddFile(ToAnsi(bstrFileName, ::SysStringLen(bstrFileName)).c_str(), dwCrc);
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CASPProtocol::get_Cache(long* pVal) {
    if (!pVal) return E_POINTER;
    PageCache* cache = Module().Cache();
    if (!cache) return E_FAIL;
    *pVal = cache->Enabled() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CASPProtocol::put_Cache(long newVal) {
    PageCache* cache = Module().Cache();
    if (!cache) return E_FAIL;
    cache->SetEnabled(newVal != 0);
    // Switching the cache on, even when it is already on, also empties it. Switching it off keeps
    // its entries.
    if (newVal != 0) cache->Clear();
    return S_OK;
}

STDMETHODIMP CASPProtocol::get_HomeDir(BSTR* pVal) {
    // The home folder is write-only for callers.
    if (pVal) *pVal = nullptr;
    // Always fails; the out value is nulled whenever a pointer is given.
    return E_FAIL;
}

STDMETHODIMP CASPProtocol::put_HomeDir(BSTR newVal) QM_COM_TRY {
    // A value longer than the buffer is cut silently by CopyCut.
    CopyCut(EngineSettings().homeDir, sizeof EngineSettings().homeDir, ToAnsi(newVal, ::SysStringLen(newVal)));
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CASPProtocol::put_Language(BSTR newVal) QM_COM_TRY {
    CopyCut(EngineSettings().language, sizeof EngineSettings().language, ToAnsi(newVal, ::SysStringLen(newVal)));
    return S_OK;
} QM_COM_CATCH

STDMETHODIMP CASPProtocol::put_LCID(long newVal) {
    // One value sets both the module's and the session's locale.
    EngineSettings().moduleLcid = static_cast<LCID>(newVal);
    EngineSettings().sessionLcid = static_cast<LCID>(newVal);
    return S_OK;
}

STDMETHODIMP CASPProtocol::get_CacheMaxFiles(long* pVal) {
    if (!pVal) return E_POINTER;
    PageCache* cache = Module().Cache();
    if (!cache) return E_FAIL;
    *pVal = static_cast<long>(cache->MaxFiles());
    return S_OK;
}

STDMETHODIMP CASPProtocol::put_CacheMaxFiles(long newVal) {
    PageCache* cache = Module().Cache();
    if (!cache) return E_FAIL;
    cache->SetMaxFiles(static_cast<DWORD>(newVal));
    // Applies the new limit at once to what is already cached.
    cache->EnforceLimits();
    return S_OK;
}

STDMETHODIMP CASPProtocol::get_CacheMaxKbytes(long* pVal) {
    if (!pVal) return E_POINTER;
    PageCache* cache = Module().Cache();
    if (!cache) return E_FAIL;
    *pVal = static_cast<long>(cache->MaxBytes() / 1024);
    return S_OK;
}

STDMETHODIMP CASPProtocol::put_CacheMaxKbytes(long newVal) {
    PageCache* cache = Module().Cache();
    if (!cache) return E_FAIL;
    // The cache counts bytes in 32 bits: a limit beyond that stands for "as much as fits".
    const DWORD kbytes = static_cast<DWORD>(newVal);
    // 0xFFFFFFFF / 1024 is 4194303. So 100 gives 102400 bytes, while 4194304, or -1 (which casts
    // to 0xFFFFFFFF), gives 0xFFFFFFFF.
    cache->SetMaxBytes(kbytes > 0xFFFFFFFFu / 1024u ? 0xFFFFFFFFu : kbytes * 1024u);
    cache->EnforceLimits();
    return S_OK;
}

}  // namespace engine
