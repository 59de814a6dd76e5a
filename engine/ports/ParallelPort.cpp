#include "ParallelPort.h"
#include "PageStop.h"

#include <new>
#include <string>

#include "AnsiText.h"
#include "HResult.h"

namespace engine {

namespace {
// A failing member leaves no stale error information for the caller to pick up.
HRESULT Fail(HRESULT hr) {
    ::SetErrorInfo(0, nullptr);
    return hr;
}
}  // namespace

CParallelPort::~CParallelPort() { CloseStream(); }

HRESULT CParallelPort::Create(IUnknown* outer, REFIID riid, void** ppv) {
    return CreateComObject<CParallelPort>(outer, riid, ppv);
}

HRESULT CParallelPort::QueryInterfaceImpl(REFIID riid, void** ppv) {
    return QueryInterfaceTable(riid, ppv,
                               {{&IID_IQuillmarshParallelPort, static_cast<IQuillmarshParallelPort*>(this)},
                                {&IID_IDispatch, static_cast<IQuillmarshParallelPort*>(this)},
                                {&IID_ISupportErrorInfo, static_cast<ISupportErrorInfo*>(this)}});
}

void CParallelPort::CloseStream() {
    if (stream_) {
        fclose(stream_);
        stream_ = nullptr;
    }
}

STDMETHODIMP CParallelPort::get_Open(BSTR namePort, long* pVal) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = 0;
    CloseStream();
    if (!namePort) return Fail(E_FAIL);
    const std::string name = ToAnsi(namePort, ::SysStringLen(namePort));
    stream_ = fopen(name.c_str(), "wt");
    if (!stream_) return Fail(E_FAIL);
    *pVal = 1;
    return S_OK;
} QM_COM_CATCH_AS(Fail(E_OUTOFMEMORY), Fail(E_FAIL))

STDMETHODIMP CParallelPort::Close() {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    CloseStream();
    return S_OK;
}

STDMETHODIMP CParallelPort::get_Write(BSTR data, long* pVal) QM_COM_TRY {
    QM_RETURN_IF_PAGE_STOPPED();
    ScopedLock lock(lock_);
    if (!pVal) return Fail(E_POINTER);
    *pVal = 0;
    if (!stream_) return S_OK;
    const std::string bytes = ToAnsi(data, ::SysStringLen(data));
    const size_t written = bytes.empty() ? 0 : fwrite(bytes.data(), 1, bytes.size(), stream_);
    // The stream buffers what fwrite takes: only the flush shows whether it reached the
    // device, and a failed one must not be reported as bytes written.
    if (fflush(stream_) != 0) {
        clearerr(stream_);
        return S_OK;
    }
    *pVal = static_cast<long>(written);
    return S_OK;
} QM_COM_CATCH_AS(Fail(E_OUTOFMEMORY), Fail(E_FAIL))

}  // namespace engine
