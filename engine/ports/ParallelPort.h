// The script object "ParallelPort": sends text to a printer port, or to any device or file
// that can be opened by name for writing, through a C runtime stream in text mode (so every
// line feed goes out as carriage return and line feed).
#pragma once

#include <windows.h>
#include <stdio.h>

#include "Fennoway2Lib.h"
#include "ComBase.h"

namespace engine {

class CParallelPort : public ComBase,
                      public DispatchImpl<IQuillmarshParallelPort>,
                      public SupportErrorInfoImpl<IQuillmarshParallelPort> {
public:
    CParallelPort() = default;
    ~CParallelPort() override;

    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP get_Open(BSTR namePort, long* pVal) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP get_Write(BSTR data, long* pVal) override;

private:
    // The object is shared by every page of the process, and pages run on threads of their
    // own: one page must not close the port while another writes to it.
    CriticalSection lock_;
    void CloseStream();

    // Kept across pages until a page closes it, another Open replaces it or the object goes.
    FILE* stream_ = nullptr;
};

}  // namespace engine
