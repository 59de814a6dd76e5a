#include "ServerModule.h"

#include <io.h>
#include <stdlib.h>
#include <string.h>

#include "CrcRegistry.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "PageCache.h"
#include "ComBase.h"

namespace engine {

namespace {

ServerModule g_module;

bool EqualsNoCase(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

void EnsureTrailingBackslash(std::string& path) {
    if (path.empty() || path.back() != '\\') path += '\\';
}

std::string SystemTempPath() {
    char path[MAX_PATH] = {};
    const DWORD n = ::GetTempPathA(MAX_PATH, path);
    std::string result = (n > 0 && n < MAX_PATH) ? path : "C:\\";
    EnsureTrailingBackslash(result);
    return result;
}

// The base below which the module makes its working folder: %ASPTEMP% when it names a
// folder that exists or can be made and leaves room for the folder's own name, else the
// system temporary folder.
std::string WorkingFolderBase() {
    const char* env = ::getenv("ASPTEMP");
    if (!env || !*env) return SystemTempPath();
    std::string base = env;
    EnsureTrailingBackslash(base);
    // "ASPxxxx.tmp\" and the terminator must still fit in MAX_PATH.
    if (base.size() + 13 > MAX_PATH) return SystemTempPath();
    if (!::CreateDirectoryA(base.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return SystemTempPath();
    return base;
}

}  // namespace

// Blanks separate arguments, double quotes group, backslashes escape quotes only when they
// precede one.
std::vector<std::string> SplitCommandLine(const char* line) {
    std::vector<std::string> args;
    const char* p = line ? line : "";
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            size_t slashes = 0;
            while (*p == '\\') {
                ++slashes;
                ++p;
            }
            if (*p == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                } else if (quoted && p[1] == '"') {
                    arg += '"';
                    ++p;
                } else {
                    quoted = !quoted;
                }
                ++p;
            } else {
                arg.append(slashes, '\\');
                if (*p && (quoted || (*p != ' ' && *p != '\t'))) arg += *p++;
            }
        }
        args.push_back(arg);
    }
    return args;
}

ServerModule& Module() { return g_module; }

std::vector<std::string> HostArguments() { return SplitCommandLine(::GetCommandLineA()); }

HostSwitches ReadHostSwitches(const std::vector<std::string>& args) {
    HostSwitches s;
    for (size_t i = 0; i < args.size(); ++i) {
        if (EqualsNoCase(args[i], "/debug") || EqualsNoCase(args[i], "/log")) {
            s.loggingOn = true;
        } else if (EqualsNoCase(args[i], "/delay") && i + 1 < args.size()) {
            s.logDelayMs = ::atoi(args[++i].c_str());
        }
    }
    return s;
}

void RemoveStaleWorkingFolders(const std::string& base) {
    _finddata_t found;
    const intptr_t search = _findfirst((base + "ASP*.tmp").c_str(), &found);
    if (search == -1) return;
    do {
        if (!(found.attrib & _A_SUBDIR)) continue;
        // A live instance holds a mutex named after its folder.
        ScopedHandle owner(::OpenMutexA(MUTEX_ALL_ACCESS, TRUE, found.name));
        if (owner) continue;
        const std::string folder = base + found.name;
        _finddata_t entry;
        const intptr_t inner = _findfirst((folder + "\\*.*").c_str(), &entry);
        if (inner != -1) {
            do {
                if (!(entry.attrib & _A_SUBDIR)) ::DeleteFileA((folder + "\\" + entry.name).c_str());
            } while (_findnext(inner, &entry) == 0);
            _findclose(inner);
        }
        ::RemoveDirectoryA(folder.c_str());
    } while (_findnext(search, &found) == 0);
    _findclose(search);
}

void ServerModule::SetUpWorkingFolder() {
    const std::string base = WorkingFolderBase();
    RemoveStaleWorkingFolders(base);

    strncpy(workingFolder_, base.c_str(), sizeof workingFolder_ - 1);
    // Between the removal of the placeholder file and the creation of the folder another
    // instance may be given the same name: a name whose mutex or folder turns out to be
    // someone else's is given up for the next one.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char unique[MAX_PATH] = {};
        if (!::GetTempFileNameA(base.c_str(), "ASP", 0, unique)) return;
        const char* bare = strrchr(unique, '\\');
        bare = bare ? bare + 1 : unique;
        // The mutex exists before the folder does, so that another instance's clean-up can
        // never take the new, still empty folder for a stale one.
        ScopedHandle mutex(::CreateMutexA(nullptr, TRUE, bare));
        const bool nameTaken = mutex && ::GetLastError() == ERROR_ALREADY_EXISTS;
        ::DeleteFileA(unique);
        if (nameTaken || !::CreateDirectoryA(unique, nullptr)) continue;
        const size_t n = strlen(unique);
        if (n + 2 > sizeof workingFolder_) {
            ::RemoveDirectoryA(unique);
            return;
        }
        memcpy(workingFolder_, unique, n);
        workingFolder_[n] = '\\';
        workingFolder_[n + 1] = '\0';
        workingFolderMutex_ = std::move(mutex);
        return;
    }
}

void ServerModule::Init() {
    const HostSwitches switches = ReadHostSwitches(HostArguments());
    DebugLogInit(switches.loggingOn, switches.logDelayMs);
    SetUpWorkingFolder();

    cache_ = new PageCache();

    char exe[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {};
    _splitpath(exe, drive, dir, nullptr, nullptr);
    Settings& s = settings();
    _snprintf(s.homeDir, sizeof s.homeDir - 1, "%s%s", drive, dir);
    s.homeDir[sizeof s.homeDir - 1] = '\0';
    s.language[0] = '\0';
    s.moduleLcid = ::GetThreadLocale();
    s.sessionLcid = 2048;
    s.sessionLcidChanged = 0;
}

void ServerModule::AddTempFile(const char* name) {
    if (!name) return;
    ScopedLock lock(tempFilesLock_);
    tempFiles_.emplace_back(name);
}

void ServerModule::AtUnload(void (*cleanUp)()) {
    ScopedLock lock(atUnloadLock_);
    for (auto registered : atUnload_)
        if (registered == cleanUp) return;
    atUnload_.push_back(cleanUp);
}

namespace {
template <class T>
void ReleaseCompletely(ComPtr<T>& slot) {
    T* p = slot.detach();
    if (!p) return;
    // References leaked by pages must not keep the object (and an open port) alive.
    while (p->Release() != 0) {
    }
}
}  // namespace

void ServerModule::Term(bool processExiting) {
    if (processExiting) {
        // Other libraries may already be gone: objects that a page put into the Session
        // cannot be released safely any more.
        Session.detach();
        ParallelPort.detach();
        SerialPort.detach();
    } else {
        ReleaseCompletely(Session);
        ReleaseCompletely(ParallelPort);
        ReleaseCompletely(SerialPort);
    }
    std::vector<void (*)()> cleanUps;
    {
        ScopedLock lock(atUnloadLock_);
        cleanUps = atUnload_;
    }
    for (auto cleanUp : cleanUps) cleanUp();

    delete cache_;
    cache_ = nullptr;
    DestroyCrcRegistry();

    {
        ScopedLock lock(tempFilesLock_);
        for (const std::string& name : tempFiles_) ::DeleteFileA(name.c_str());
        tempFiles_.clear();
        tempFiles_.shrink_to_fit();
    }

    DebugLogTerm();
    const bool ownFolder = static_cast<bool>(workingFolderMutex_);
    workingFolderMutex_.reset();
    if (ownFolder) ::RemoveDirectoryA(workingFolder_);
    if (!processExiting) ReleaseEngineTypeInfo();
}

}  // namespace engine
