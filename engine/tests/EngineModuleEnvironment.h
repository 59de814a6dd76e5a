// The engine's module state in a test program that links the engine's code: set up once for
// the process, as the library's entry point sets it up for a host.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "EngineGlobals.h"
#include "ServerModule.h"
#include "TestSupport.h"

namespace enginetest {

// With a folder name, the module's working folder goes below a folder of the program's own
// (%TEMP%\<name>-<process id>\, removed at the end) so that a test can see what is left in it.
class EngineModuleEnvironment : public ::testing::Environment {
public:
    explicit EngineModuleEnvironment(const char* workBaseName = nullptr) : workBaseName_(workBaseName) {}

    void SetUp() override {
        if (workBaseName_) {
            char temp[MAX_PATH];
            ::GetTempPathA(MAX_PATH, temp);
            char name[MAX_PATH];
            _snprintf(name, sizeof name, "%s%s-%lu\\", temp, workBaseName_, ::GetCurrentProcessId());
            workBase_ = name;
            ::CreateDirectoryA(workBase_.c_str(), nullptr);
            _putenv(("ASPTEMP=" + workBase_).c_str());
        }
        engine::SetEngineModule(::GetModuleHandleA(nullptr));
        engine::Module().Init();
    }
    void TearDown() override {
        engine::Module().Term(false);
        if (!workBase_.empty()) RemoveTree(workBase_);
    }

    // The folder the working folder goes below ("" without one of the program's own).
    const std::string& WorkBase() const { return workBase_; }

private:
    const char* workBaseName_;
    std::string workBase_;
};

// Registers the environment with googletest, which owns it from then on.
inline EngineModuleEnvironment* AddEngineModuleEnvironment(const char* workBaseName = nullptr) {
    auto* environment = new EngineModuleEnvironment(workBaseName);
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}

}  // namespace enginetest
