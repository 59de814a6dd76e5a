// A class factory of the engine's protocol, living on the caller's stack, for tests and
// benchmarks that register the protocol in their own process.
#pragma once

#include "ASPProtocol.h"
#include "StackObjects.h"

namespace enginetest {

class ProtocolFactory : public engine::StackClassFactory {
public:
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return engine::CASPProtocol::Create(outer, riid, ppv);
    }
};

}  // namespace enginetest
