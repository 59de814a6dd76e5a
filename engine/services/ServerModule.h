// The one module object of the engine library: what every page of the process shares and
// what must be cleaned up when the library unloads.
#pragma once

#include <windows.h>
#include <string>
#include <vector>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"

namespace engine {

class PageCache;

// The debug switches found on the host program's command line.
struct HostSwitches {
    bool loggingOn = false;
    int logDelayMs = 0;
};
HostSwitches ReadHostSwitches(const std::vector<std::string>& args);
// A command line split as the C runtime splits it into arguments.
std::vector<std::string> SplitCommandLine(const char* line);
// The host program's arguments, argument 0 included.
std::vector<std::string> HostArguments();

class ServerModule {
public:
    // Start-up: switches, log semaphore, working folder, page cache, home folder.
    void Init();
    // Unload. `processExiting` is set when the whole process ends: then objects that may
    // hold references into libraries already gone are not released.
    void Term(bool processExiting);

    // Registers a file to be deleted when the module unloads; a null name is ignored.
    void AddTempFile(const char* name);
    // The module's own working folder, ending in a backslash.
    const char* WorkingFolder() const { return workingFolder_; }

    PageCache* Cache() const { return cache_; }

    // Clean-up of a layer above the module (the protocol's default pages and its report of
    // objects still alive), run by Term after the script objects are let go and before the
    // page cache goes. A function registered again still runs once.
    void AtUnload(void (*cleanUp)());

    // The process-wide script objects, made on first need by a page and kept until unload.
    ComPtr<IQuillmarshSession> Session;
    ComPtr<IQuillmarshParallelPort> ParallelPort;
    ComPtr<IQuillmarshSerialPort> SerialPort;

private:
    void SetUpWorkingFolder();

    PageCache* cache_ = nullptr;
    CriticalSection atUnloadLock_;
    std::vector<void (*)()> atUnload_;
    CriticalSection tempFilesLock_;
    std::vector<std::string> tempFiles_;
    char workingFolder_[MAX_PATH] = {};
    ScopedHandle workingFolderMutex_;
};

ServerModule& Module();

// Deletes the stale working folders below `base` (those whose owner's mutex is gone).
void RemoveStaleWorkingFolders(const std::string& base);

}  // namespace engine
