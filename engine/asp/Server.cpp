/*
 * Implements the Server object and the two encoders behind it. MapPath resolves a script path
 * against the page folder set by _Init and returns the mapped file name. CreateObject goes from
 * ProgID to class to IDispatch. URLEncode works on the ANSI bytes of the text, while HTMLEncode
 * works on its wide characters through a sorted entity table. The time-out, Transfer and Execute
 * are passed to the sink that _Init binds; without a sink, Transfer and Execute do nothing and
 * succeed.
 */
#include "Server.h"

#include <algorithm>

#include "AnsiText.h"
#include "EngineStrings.h"
#include "PageStop.h"
#include "UrlMap.h"
#include "HResult.h"

namespace engine {

namespace {
const wchar_t kSource[] = L"Fennoway2.Server.1";

struct Entity {
    wchar_t code;
    const wchar_t* name;
};

// The characters HTMLEncode replaces, in ascending order of their codes.
const Entity kEntities[] = {
    {0x22, L"&quot;"},    {0x26, L"&amp;"},     {0x3C, L"&lt;"},      {0x3E, L"&gt;"},
    {0x152, L"&OElig;"},  {0x153, L"&oelig;"},  {0x160, L"&Scaron;"}, {0x161, L"&scaron;"},
    {0x178, L"&Yuml;"},   {0x2C6, L"&circ;"},   {0x2DC, L"&tilde;"},  {0x2002, L"&ensp;"},
    {0x2003, L"&emsp;"},  {0x2009, L"&thinsp;"}, {0x200C, L"&zwnj;"},  {0x200D, L"&zwj;"},
    {0x200E, L"&lrm;"},   {0x200F, L"&rlm;"},   {0x2013, L"&ndash;"}, {0x2014, L"&mdash;"},
    {0x2018, L"&lsquo;"}, {0x2019, L"&rsquo;"}, {0x201A, L"&sbquo;"}, {0x201C, L"&ldquo;"},
    {0x201D, L"&rdquo;"}, {0x201E, L"&bdquo;"}, {0x2020, L"&dagger;"}, {0x2021, L"&Dagger;"},
    {0x2030, L"&permil;"}, {0x2039, L"&lsaquo;"}, {0x203A, L"&rsaquo;"},
};

// Every table code is at least the first entry's, so smaller characters skip the search.
const wchar_t* EntityOf(wchar_t c) {
    if (c < 0x22) return nullptr;
    const Entity* end = kEntities + sizeof kEntities / sizeof kEntities[0];
    // The binary search relies on the ascending order; lower_bound gives the first entry not below
    // c, which is a match only if its code equals c.
    const Entity* e = std::lower_bound(kEntities, end, c, [](const Entity& a, wchar_t b) { return a.code < b; });
    return e != end && e->code == c ? e->name : nullptr;
}

HRESULT ReturnText(const wchar_t* text, size_t length, BSTR* out) {
    *out = ::SysAllocStringLen(text, static_cast<UINT>(length));
    return *out ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

std::string UrlEncodeBytes(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each byte becomes at most three characters, so this is the most the output can need.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        // Example: '/' (0x2F) is none of these, so it becomes "%" plus kHex[0x2F >> 4] = '2' and
        // kHex[0x2F & 15] = 'F', giving "%2F".
        if (b == ' ') {
            out += '+';
        } else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
            out += static_cast<char>(b);
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::wstring HtmlEncodeText(const wchar_t* text, size_t length) {
    std::wstring out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Example: "a&b" becomes "a&amp;b"; characters outside the table are copied unchanged.
        if (const wchar_t* entity = EntityOf(text[i]))
            out += entity;
        else
            out += text[i];
    }
    return out;
}

HRESULT CServer::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshServer, static_cast<IQuillmarshServer*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshServer*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

HRESULT CServer::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CServer>(outer, riid, ppv);
}

HRESULT CServer::Raise(HRESULT hr, UINT textId) {
    return RaiseError(hr, IID_IQuillmarshServer, kSource, LoadEngineString(textId));
}

STDMETHODIMP CServer::MapPath(BSTR path, BSTR* res) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!res) return E_POINTER;
    *res = nullptr;
    const std::string relative = ToAnsi(path);
    if (relative.empty()) return Raise(E_FAIL, IDS_MAPPATH_PATH_MISSING);

    // Relative paths are taken from the page's folder, paths beginning with "/" from the site.
    std::string combined, file, query;
    // A failed join and a url the site cannot map report the same invalid-path error.
    if (!CombineUrl(relative.c_str(), pageFolder_.c_str(), &combined) ||
        FAILED(MapUrlToPath(combined.c_str(), nullptr, &file, &query)))
        return Raise(E_FAIL, IDS_MAPPATH_PATH_INVALID);
    // A query string is refused only after mapping succeeds, with its own error text; the query
    // part MapUrlToPath returns is not used.
    if (combined.find('?') != std::string::npos) return Raise(E_FAIL, IDS_MAPPATH_PATH_BAD_CHARACTER);

    // One trailing separator is dropped, so a folder maps to a name without a final backslash.
    if (!file.empty() && (file.back() == '\\' || file.back() == '/')) file.pop_back();
    *res = AnsiToBstr(file.c_str());
    return *res ? S_OK : E_OUTOFMEMORY;
} QM_COM_CATCH

STDMETHODIMP CServer::CreateObject(BSTR pszProgId, IDispatch** ppdisp) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!ppdisp) return E_POINTER;
    *ppdisp = nullptr;
    CLSID clsid;
    HRESULT hr = ::CLSIDFromProgID(pszProgId ? pszProgId : L"", &clsid);
    if (FAILED(hr)) return Raise(hr, IDS_CREATEOBJECT_FAILED);
    ComPtr<IUnknown> object;
    // The class may be in-process, local or remote. IDispatch is asked for separately, so an
    // object without it counts as a creation failure.
    hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                            IID_IUnknown, object.put_void());
    if (FAILED(hr)) return Raise(hr, IDS_CREATEOBJECT_FAILED);
    hr = object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(ppdisp));
    if (FAILED(hr)) {
        *ppdisp = nullptr;
        return Raise(hr, IDS_CREATEOBJECT_FAILED);
    }
    return S_OK;
}

STDMETHODIMP CServer::URLEncode(BSTR bstrIn, BSTR* pbstrOut) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pbstrOut) return E_POINTER;
    // The encoding yields only ASCII, so widening it back changes no character.
    const std::wstring encoded = ToWide(UrlEncodeBytes(ToAnsi(bstrIn)).c_str());
    return ReturnText(encoded.c_str(), encoded.size(), pbstrOut);
} QM_COM_CATCH

STDMETHODIMP CServer::HTMLEncode(BSTR bstrIn, BSTR* pbstrOut) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pbstrOut) return E_POINTER;
    const std::wstring encoded = HtmlEncodeText(bstrIn, ::SysStringLen(bstrIn));
    return ReturnText(encoded.c_str(), encoded.size(), pbstrOut);
} QM_COM_CATCH

STDMETHODIMP CServer::get_ScriptTimeOut(long* pVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!pVal) return E_POINTER;
    *pVal = scriptTimeOut_;
    return S_OK;
}

STDMETHODIMP CServer::put_ScriptTimeOut(long newVal) {
    QM_RETURN_IF_PAGE_STOPPED();
    // Kept even when no sink is bound or the sink fails; get_ScriptTimeOut reports it.
    scriptTimeOut_ = newVal;
    return sink_ ? sink_->OnServerScriptTimeOut(newVal) : S_OK;
}

// Called by the page run, not by scripts: binding works also for a page that must stop.
STDMETHODIMP CServer::_Init(BSTR bPath, IDispatch* pHandlerSink) QM_COM_TRY {
    // The folder is stored before binding, so MapPath uses it even if the sink query fails.
    pageFolder_ = ToAnsi(bPath);
    sink_.reset();
    if (pHandlerSink) QM_RETURN_IF_FAILED(pHandlerSink->QueryInterface(IID_IQuillmarshProtocolSink, sink_.put_void()));
    // A null path still binds the sink but returns E_FAIL.
    return bPath ? S_OK : E_FAIL;
} QM_COM_CATCH

STDMETHODIMP CServer::Transfer(BSTR bstrLogicalPath) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!sink_) return S_OK;
    // The site runs the target once this page's script has stopped, which failing the call
    // makes the script engine do. A target that goes nowhere is the page's script error,
    // with the site's error information: the page's error report names it and why.
    const HRESULT hr = sink_->OnServerTransfer(bstrLogicalPath);
    // These four answers carry the site's error information and reach the script unchanged as its
    // error.
    if (hr == kPageNestingTooDeep || hr == kTransferNoPage || hr == kTransferToFolder || hr == kTransferWithQuery)
        return hr;
    // Success returns E_ABORT so the script engine stops this page's script; any other failure
    // lets the script carry on.
    return SUCCEEDED(hr) ? E_ABORT : S_OK;
}

STDMETHODIMP CServer::Execute(BSTR bstrLogicalPath) {
    QM_RETURN_IF_PAGE_STOPPED();
    if (!sink_) return S_OK;
    const HRESULT hr = sink_->OnServerExecute(bstrLogicalPath);
    // S_FALSE counts as success; every other result, failures included, reaches the script as it
    // is.
    return hr == S_FALSE ? S_OK : hr;
}

}  // namespace engine
