/*
 * Every protocol object enters a process-wide list, guarded by a lock, when it is made and leaves
 * it when it is destroyed, so that the unload report can name the objects still alive and close
 * their request files. The first constructor makes the list, and the report frees it. The request
 * methods give fixed answers: Start sends the url back to the default handler, Read returns no
 * bytes, Seek fails, and Suspend and Resume are not implemented.
 */
#include "ASPProtocol.h"

#include <stdio.h>
#include <algorithm>

#include "DebugLog.h"

namespace engine {

namespace {
// Protocol objects alive, in order of creation; requests start and end on several threads.
CriticalSection g_liveLock;
// Kept on the heap so that ReportUndestroyedProtocols can delete it and set it to null; the next
// constructor then makes a new list, and destructors that run after the report skip the removal.
std::vector<CASPProtocol*>* g_live = nullptr;
}  // namespace

CASPProtocol::CASPProtocol() {
    {
        ScopedLock lock(g_liveLock);
        if (!g_live) g_live = new std::vector<CASPProtocol*>();
        g_live->push_back(this);
    }
    MyFile("0x%X: Protocol created\r\n", reinterpret_cast<UINT_PTR>(this));
}

CASPProtocol::~CASPProtocol() {
    // The file is closed before the object leaves the list, so the report never sees an entry
    // whose handle is already gone.
    CloseRequestFile();
    MyFile("0x%X: Protocol destroyed.\r\n", reinterpret_cast<UINT_PTR>(this));
    ScopedLock lock(g_liveLock);
    // Erase-remove takes out every entry for this pointer; if the report has already freed the
    // list, there is nothing left to remove.
    if (g_live) g_live->erase(std::remove(g_live->begin(), g_live->end(), this), g_live->end());
}

// This is the create function the class table holds for ASPProtocol.
HRESULT CASPProtocol::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CASPProtocol>(outer, riid, ppv);
}

HRESULT CASPProtocol::QueryInterfaceImpl(REFIID riid, void** ppv) {
    // IDispatch resolves to the handler interface, whose DispatchImpl base supplies it, and
    // IInternetProtocolRoot resolves to IInternetProtocol, which derives from it.
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshProtocolHandler, static_cast<IQuillmarshProtocolHandler*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshProtocolHandler*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)},
                                {&IID_IInternetProtocol, static_cast<IInternetProtocol*>(this)},
                                {&IID_IInternetProtocolRoot, static_cast<IInternetProtocol*>(this)}});
}

void CASPProtocol::CloseRequestFile() {
    if (file_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
}

LONG LiveProtocolCount() {
    ScopedLock lock(g_liveLock);
    return g_live ? static_cast<LONG>(g_live->size()) : 0;
}

void ReportUndestroyedProtocols() {
    ScopedLock lock(g_liveLock);
    if (!g_live) return;
    const int count = static_cast<int>(g_live->size());
    if (count > 0) {
        char text[1024];
        int used = _snprintf(text, sizeof text, "Undestroyed protocols (%d): ", count);
        // A negative result from _snprintf is treated as nothing written, so later copies start at
        // the beginning of the buffer.
        if (used < 0) used = 0;
        for (CASPProtocol* p : *g_live) {
            char item[64];
            const int n = _snprintf(item, sizeof item, " 0x%X (ref=%d)", reinterpret_cast<UINT_PTR>(p),
                                    static_cast<int>(p->RefCount()));
            // Entries that no longer fit (with the line end) are left out of the text.
            if (n > 0 && used + n + 3 <= static_cast<int>(sizeof text)) {
                memcpy(text + used, item, n);
                used += n;
            }
            // Each object still alive loses its file handle here, although the object itself stays
            // alive.
            p->CloseRequestFile();
        }
        memcpy(text + used, "\r\n", 3);
        MyFile("%s", text);
        MyFile("Some of protocols has not been destroyed (%d)\r\n", count);
    }
    // The list is freed even when it was empty.
    delete g_live;
    g_live = nullptr;
}

// The request face is completed by the request path; until then nothing local is served.
STDMETHODIMP CASPProtocol::Start(LPCWSTR, IInternetProtocolSink*, IInternetBindInfo*, DWORD, HANDLE_PTR) {
    // This result tells urlmon to handle the url with its default protocol handler.
    return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
}
STDMETHODIMP CASPProtocol::Continue(PROTOCOLDATA*) { return S_OK; }
STDMETHODIMP CASPProtocol::Abort(HRESULT, DWORD) { return S_OK; }
STDMETHODIMP CASPProtocol::Terminate(DWORD) { return S_OK; }
STDMETHODIMP CASPProtocol::Suspend() { return E_NOTIMPL; }
STDMETHODIMP CASPProtocol::Resume() { return E_NOTIMPL; }
STDMETHODIMP CASPProtocol::Read(void*, ULONG, ULONG* pcbRead) {
    if (pcbRead) *pcbRead = 0;
    // S_FALSE with zero bytes read means there is no more data.
    return S_FALSE;
}
STDMETHODIMP CASPProtocol::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return E_FAIL; }
STDMETHODIMP CASPProtocol::LockRequest(DWORD) { return S_OK; }
STDMETHODIMP CASPProtocol::UnlockRequest() { return S_OK; }

}  // namespace engine
