// The one module object of the engine library: what every page of the process shares and
// what must be cleaned up when the library unloads.
#pragma once

#include <windows.h>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Fennoway2Lib.h"
#include "ScopedWin.h"

namespace engine {

class CrcRegistry;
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

// The module's state has this one owner: each part below is guarded by a lock of its own,
// reached only through the methods beside it.
class ServerModule {
public:
    // Start-up: switches, log semaphore, working folder, page cache, home folder.
    void Init();
    // Unload. `processExiting` is set when the whole process ends: then objects that may
    // hold references into libraries already gone are not released.
    void Term(bool processExiting);

    // Registers a file to be deleted when the module unloads; a null name is ignored.
    void AddTempFile(const char* name);
    // Deletes a file of the module as soon as no reader needs it any more. A file that
    // someone still holds open cannot go yet: it is kept among the held files and tried again
    // by RetryHeldFiles, and at the latest at unload. Once gone it leaves the unload list.
    void DeleteTempFile(const char* name);
    // Tries the held files again; called at the start of each request. A pass over them comes
    // after as many requests as there are held files, so that files a reader never lets go
    // cost about one attempt per request however many there are.
    void RetryHeldFiles();
    // Files waiting for their reader to let go, and files registered for unload.
    size_t HeldFileCount();
    size_t TempFileCount();
    // The module's own working folder, ending in a backslash.
    const char* WorkingFolder() const { return workingFolder_; }

    PageCache* Cache() const { return cache_; }

    // Clean-up of a layer above the module (the protocol's report of its objects still
    // alive), run by Term after the script objects are let go and before the page cache
    // goes. A function registered again still runs once.
    void AtUnload(void (*cleanUp)());

    // The process-wide script objects, made by the first page that needs them (pages start
    // on several threads at once) and kept until unload. A getter gives null before the
    // object is made; Ensure... makes it with `make` unless it exists.
    ComPtr<IQuillmarshSession> Session() { return SharedObject(session_); }
    ComPtr<IQuillmarshParallelPort> ParallelPort() { return SharedObject(parallelPort_); }
    ComPtr<IQuillmarshSerialPort> SerialPort() { return SharedObject(serialPort_); }
    HRESULT EnsureSession(HRESULT (*make)(IQuillmarshSession**)) { return EnsureSharedObject(session_, make); }
    HRESULT EnsureParallelPort(HRESULT (*make)(IQuillmarshParallelPort**)) {
        return EnsureSharedObject(parallelPort_, make);
    }
    HRESULT EnsureSerialPort(HRESULT (*make)(IQuillmarshSerialPort**)) {
        return EnsureSharedObject(serialPort_, make);
    }

    // The default pages in search order, set from the browser's thread while requests read
    // them from theirs. Resizing empties every entry; a negative count makes an empty list.
    void SetDefaultPageCount(LONG count);
    LONG DefaultPageCount();
    // Entry `index` (an unset entry is the empty text); E_INVALIDARG for an index outside.
    HRESULT GetDefaultPage(LONG index, BSTR* name);
    // Sets entry `index` (null unsets it); E_INVALIDARG for an index outside.
    HRESULT SetDefaultPage(LONG index, BSTR name);
    // As ANSI names, unset ones empty.
    std::vector<std::string> DefaultPageNames();

    // A fresh name for an output file in the working folder: the folder, `stem`, "[n]" with n
    // from 1 when the plain name is not free, and `extension` (".asp" for a page, a
    // Content-Disposition name's own). A name is never given twice while the module lives,
    // even after its file is gone, so that a client told of a file never finds another
    // output under its name; nor is the name of a file that exists. Names are compared
    // without regard to ASCII case. Empty when the name would not fit MAX_PATH.
    std::string ClaimOutputName(const std::string& stem, const std::string& extension);

    // A file named to a client that asked for one (BINDF_NEEDFILE), or an output the page
    // moved to a name of its own, stays after its request ends: the client opens it after its
    // binding is over, a download after its Save As dialog. The newest kNamedFilesKept such
    // files are kept; an older one is let go: with a `cacheKey` its locked cache entry is
    // unlocked (it then stays only as an ordinary entry under the cache's limits), without
    // one the file is deleted as soon as no reader holds it. Under wine every binding but an
    // asynchronous pulled one asks for a file, so keeping them all would fill the folder of a
    // kiosk that runs all day.
    void KeepNamedFile(const std::string& path, const std::string& cacheKey);
    static const size_t kNamedFilesKept = 64;
    size_t NamedFileCount();

    // The class of each script language's engine, looked up once (the registry lookup costs
    // as much as a good part of a small page's run); only languages that were found are
    // remembered, so an engine registered later is still found.
    bool FindEngineClass(const char* language, CLSID* clsid);
    void RememberEngineClass(const char* language, const CLSID& clsid);
    // The class factory of each script engine class, asked once: making an engine through the
    // system looks its class up in the registry every time, which costs as much again. Null
    // while none is kept; the factories are let go at unload (left alone at process exit).
    ComPtr<IClassFactory> EngineFactory(const CLSID& clsid);
    void RememberEngineFactory(const CLSID& clsid, IClassFactory* factory);

    // Counts one more of the redirects that follow one another in one navigation (what follows
    // one client request on its binding); false when it is one too many (a page that redirects
    // to itself, or a circle of pages). NoteRequestStart tells of every request that starts on
    // a binding: one that follows a redirect reported on it goes on with its chain, any other
    // begins anew, so that a binding of a later request at the same address starts from 0. A
    // chain is also forgotten when it ends with a page, or after a while without a redirect.
    bool CountRedirect(const void* binding);
    void NoteRequestStart(const void* binding);
    void ForgetRedirects(const void* binding);
    static const int kMaxRedirects = 20;

    // The site file CRC registry: none until the first registration, destroyed at unload.
    // Created on first use; null when it cannot be allocated (nothing is registered then).
    CrcRegistry* CrcRegistryForAdding();
    // The registry if one exists, else null.
    CrcRegistry* CurrentCrcRegistry();
    // The CRC-32 registered for `name`; false when it is not listed (or nothing is).
    bool FindRegisteredCrc(const char* name, DWORD* crc);
    void DestroyCrcRegistry();

private:
    void SetUpWorkingFolder();
    void FreeDefaultPages();

    template <class Itf>
    ComPtr<Itf> SharedObject(const ComPtr<Itf>& slot) {
        ScopedLock lock(sharedObjectsLock_);
        return slot;
    }
    template <class Itf>
    HRESULT EnsureSharedObject(ComPtr<Itf>& slot, HRESULT (*make)(Itf**)) {
        ScopedLock lock(sharedObjectsLock_);
        if (slot) return S_OK;
        return make(slot.put());
    }

    PageCache* cache_ = nullptr;
    CriticalSection atUnloadLock_;
    std::vector<void (*)()> atUnload_;
    CriticalSection tempFilesLock_;
    std::set<std::string> tempFiles_;
    std::vector<std::string> heldFiles_;  // registered files whose deletion failed
    size_t requestsSinceRetry_ = 0;
    char workingFolder_[MAX_PATH] = {};
    ScopedHandle workingFolderMutex_;

    CriticalSection sharedObjectsLock_;
    ComPtr<IQuillmarshSession> session_;
    ComPtr<IQuillmarshParallelPort> parallelPort_;
    ComPtr<IQuillmarshSerialPort> serialPort_;

    CriticalSection defaultPagesLock_;
    std::vector<std::wstring> defaultPages_;

    // Per output name without its "[n]": the n its next claim starts from (0: never given).
    bool OutputNameGiven(const std::string& fileName);
    CriticalSection outputCountersLock_;
    std::map<std::string, int> outputCounters_;

    struct NamedFile {
        std::string path;
        std::string cacheKey;  // empty: a plain file
    };
    void LetGo(const NamedFile& file);
    CriticalSection namedFilesLock_;
    std::deque<NamedFile> namedFiles_;  // oldest first

    CriticalSection engineClassesLock_;
    std::vector<std::pair<std::string, CLSID>> engineClasses_;
    std::vector<std::pair<CLSID, ComPtr<IClassFactory>>> engineFactories_;

    struct RedirectChain {
        const void* binding;
        int count;
        DWORD last;
        bool followed;  // the request that follows the last redirect has started
    };
    CriticalSection redirectsLock_;
    std::vector<RedirectChain> redirects_;

    CriticalSection crcRegistryLock_;
    CrcRegistry* crcRegistry_ = nullptr;
};

ServerModule& Module();

// Deletes the stale working folders below `base` (those whose owner's mutex is gone).
void RemoveStaleWorkingFolders(const std::string& base);

}  // namespace engine
