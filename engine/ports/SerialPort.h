// The script object "SerialPort": a thin layer over the Windows communications functions that
// lets pages open a COM port, read and change its line settings and time-outs one field at a
// time, write text or single bytes and read bytes.
//
// The object keeps its own copies of the port's DCB and COMMTIMEOUTS; they are exchanged with
// the port only by getportstate/setportstate and GetPortTimeouts/SetPortTimeouts, so a page
// can change several fields and apply them at once. Failures of the Windows calls are results
// (0, an empty text), never script errors.
#pragma once

#include <windows.h>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"
#include "ComBase.h"

namespace engine {

class CSerialPort : public ComBase,
                    public DispatchImpl<IQuillmarshSerialPort>,
                    public SupportErrorInfoImpl<IQuillmarshSerialPort> {
public:
    CSerialPort();

    QM_DELEGATING_IUNKNOWN
    HRESULT QueryInterfaceImpl(REFIID riid, void** ppv) override;
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    STDMETHODIMP get_Open(BSTR portName, long* pVal) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP getportstate() override;
    STDMETHODIMP get_PortStateParam(BSTR nameParam, long* pVal) override;
    STDMETHODIMP put_PortStateParam(BSTR nameParam, long newVal) override;
    STDMETHODIMP get_setportstate(long* pVal) override;
    STDMETHODIMP GetPortTimeouts() override;
    STDMETHODIMP get_SetPortTimeouts(long* pVal) override;
    STDMETHODIMP get_PortTimeoutsParam(BSTR nameParam, long* pVal) override;
    STDMETHODIMP put_PortTimeoutsParam(BSTR nameParam, long newVal) override;
    STDMETHODIMP get_Write(BSTR dane, long* pVal) override;
    STDMETHODIMP get_read(long nByte, BSTR* pVal) override;
    STDMETHODIMP get_put(short dane, long* pVal) override;

private:
    // The object is shared by every page of the process, and pages run on threads of their
    // own: one page must not close the port while another writes to it.
    CriticalSection lock_;
    // The port stays open across pages until a page closes it, another Open replaces it or
    // the object goes away.
    ScopedHandle port_;
    DCB state_;
    COMMTIMEOUTS timeouts_;
};

}  // namespace engine
