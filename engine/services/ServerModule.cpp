#include "ServerModule.h"

#include <io.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <exception>
#include <new>

#include "AnsiText.h"
#include "CrcRegistry.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "PageCache.h"
#include "ComBase.h"

namespace engine {

namespace {

ServerModule g_serverModule;

// A binding's redirect count is forgotten after this long without a redirect.
const DWORD kRedirectChainMs = 10000;

std::string FoldedTitle(const std::string& title) {
    std::string key = title;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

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

ServerModule& Module() { return g_serverModule; }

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

    // A file the cache lets go of may still be open in a reader's hands.
    cache_ = new PageCache([this](const char* path) { DeleteTempFile(path); });

    char exe[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {};
    _splitpath(exe, drive, dir, nullptr, nullptr);
    Settings& s = EngineSettings();
    _snprintf(s.homeDir, sizeof s.homeDir - 1, "%s%s", drive, dir);
    s.homeDir[sizeof s.homeDir - 1] = '\0';
    s.language[0] = '\0';
    s.moduleLcid = ::GetThreadLocale();
    s.sessionLcid = LOCALE_SYSTEM_DEFAULT;
    s.sessionLcidChanged = 0;
}

void ServerModule::AddTempFile(const char* name) {
    if (!name) return;
    ScopedLock lock(tempFilesLock_);
    tempFiles_.insert(name);
}

namespace {
// False while someone holds the file open; a file that is not there counts as deleted.
bool DeleteIfNotHeld(const std::string& name) {
    if (::DeleteFileA(name.c_str())) return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}
}  // namespace

void ServerModule::DeleteTempFile(const char* name) {
    if (!name || !*name) return;
    const bool deleted = DeleteIfNotHeld(name);
    ScopedLock lock(tempFilesLock_);
    if (deleted) {
        tempFiles_.erase(name);
    } else if (std::find(heldFiles_.begin(), heldFiles_.end(), name) == heldFiles_.end()) {
        tempFiles_.insert(name);
        heldFiles_.emplace_back(name);
    }
}

void ServerModule::RetryHeldFiles() {
    std::vector<std::string> tried;
    {
        ScopedLock lock(tempFilesLock_);
        if (heldFiles_.empty() || ++requestsSinceRetry_ < heldFiles_.size()) return;
        requestsSinceRetry_ = 0;
        tried.swap(heldFiles_);
    }
    // Deleted outside the lock: other requests go on meanwhile.
    std::vector<std::string> deleted, stillHeld;
    for (std::string& name : tried) (DeleteIfNotHeld(name) ? deleted : stillHeld).push_back(std::move(name));
    ScopedLock lock(tempFilesLock_);
    for (const std::string& name : deleted) tempFiles_.erase(name);
    for (std::string& name : stillHeld)
        if (std::find(heldFiles_.begin(), heldFiles_.end(), name) == heldFiles_.end())
            heldFiles_.push_back(std::move(name));
}

size_t ServerModule::HeldFileCount() {
    ScopedLock lock(tempFilesLock_);
    return heldFiles_.size();
}

size_t ServerModule::TempFileCount() {
    ScopedLock lock(tempFilesLock_);
    return tempFiles_.size();
}

void ServerModule::AtUnload(void (*cleanUp)()) {
    ScopedLock lock(atUnloadLock_);
    for (auto registered : atUnload_)
        if (registered == cleanUp) return;
    atUnload_.push_back(cleanUp);
}

void ServerModule::SetDefaultPageCount(LONG count) {
    ScopedLock lock(defaultPagesLock_);
    defaultPages_.clear();
    defaultPages_.shrink_to_fit();
    if (count <= 0) return;
    try {
        defaultPages_.resize(static_cast<size_t>(count));
    } catch (const std::exception&) {
        // A list that cannot be had stays empty.
        defaultPages_.clear();
        defaultPages_.shrink_to_fit();
    }
}

LONG ServerModule::DefaultPageCount() {
    ScopedLock lock(defaultPagesLock_);
    return static_cast<LONG>(defaultPages_.size());
}

HRESULT ServerModule::GetDefaultPage(LONG index, BSTR* name) {
    ScopedLock lock(defaultPagesLock_);
    if (index < 0 || index >= static_cast<LONG>(defaultPages_.size())) return E_INVALIDARG;
    const std::wstring& page = defaultPages_[index];
    *name = ::SysAllocStringLen(page.data(), static_cast<UINT>(page.size()));
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT ServerModule::SetDefaultPage(LONG index, BSTR name) {
    ScopedLock lock(defaultPagesLock_);
    if (index < 0 || index >= static_cast<LONG>(defaultPages_.size())) return E_INVALIDARG;
    try {
        defaultPages_[index].assign(name ? name : L"", name ? ::SysStringLen(name) : 0);
    } catch (const std::exception&) {
        defaultPages_[index].clear();
    }
    return S_OK;
}

std::vector<std::string> ServerModule::DefaultPageNames() {
    ScopedLock lock(defaultPagesLock_);
    std::vector<std::string> names;
    for (const std::wstring& page : defaultPages_) names.push_back(ToAnsi(page.c_str()));
    return names;
}

void ServerModule::FreeDefaultPages() {
    ScopedLock lock(defaultPagesLock_);
    defaultPages_.clear();
    defaultPages_.shrink_to_fit();
}

bool ServerModule::OutputNameGiven(const std::string& fileName) {
    const std::string folded = FoldedTitle(fileName);
    auto plain = outputCounters_.find(folded);
    if (plain != outputCounters_.end() && plain->second > 0) return true;
    // "stem[k].ext" may have been given as the k-th name of "stem.ext".
    const size_t dot = folded.rfind('.');
    const std::string stem = folded.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : folded.substr(dot);
    if (stem.empty() || stem.back() != ']') return false;
    const size_t open = stem.rfind('[');
    if (open == std::string::npos || open + 3 > stem.size()) return false;
    const std::string digits = stem.substr(open + 1, stem.size() - open - 2);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    auto counted = outputCounters_.find(stem.substr(0, open) + extension);
    return counted != outputCounters_.end() && counted->second > atoi(digits.c_str());
}

std::string ServerModule::ClaimOutputName(const std::string& stem, const std::string& extension) {
    const std::string folder = workingFolder_;
    ScopedLock lock(outputCountersLock_);
    int& next = outputCounters_[FoldedTitle(stem + extension)];
    for (int n = next;; ++n) {
        const std::string fileName = n == 0 ? stem + extension : stem + "[" + std::to_string(n) + "]" + extension;
        const std::string path = folder + fileName;
        if (path.size() >= MAX_PATH) return std::string();  // a counter only makes it longer
        if (OutputNameGiven(fileName) || ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            continue;
        next = n + 1;
        return path;
    }
}

void ServerModule::KeepNamedFile(const std::string& path, const std::string& cacheKey) {
    std::vector<NamedFile> older;
    {
        ScopedLock lock(namedFilesLock_);
        namedFiles_.push_back(NamedFile{path, cacheKey});
        while (namedFiles_.size() > kNamedFilesKept) {
            older.push_back(std::move(namedFiles_.front()));
            namedFiles_.pop_front();
        }
    }
    for (const NamedFile& file : older) LetGo(file);
}

void ServerModule::LetGo(const NamedFile& file) {
    if (file.cacheKey.empty()) {
        DeleteTempFile(file.path.c_str());
    } else if (cache_) {
        cache_->Unlock(file.cacheKey.c_str(), file.path.c_str());
    }
}

size_t ServerModule::NamedFileCount() {
    ScopedLock lock(namedFilesLock_);
    return namedFiles_.size();
}

bool ServerModule::FindEngineClass(const char* language, CLSID* clsid) {
    ScopedLock lock(engineClassesLock_);
    for (const auto& known : engineClasses_) {
        if (_stricmp(known.first.c_str(), language) == 0) {
            *clsid = known.second;
            return true;
        }
    }
    return false;
}

void ServerModule::RememberEngineClass(const char* language, const CLSID& clsid) {
    ScopedLock lock(engineClassesLock_);
    engineClasses_.emplace_back(language, clsid);
}

ComPtr<IClassFactory> ServerModule::EngineFactory(const CLSID& clsid) {
    ScopedLock lock(engineClassesLock_);
    for (const auto& known : engineFactories_)
        if (IsEqualCLSID(known.first, clsid)) return known.second;
    return ComPtr<IClassFactory>();
}

void ServerModule::RememberEngineFactory(const CLSID& clsid, IClassFactory* factory) {
    if (!factory) return;
    ScopedLock lock(engineClassesLock_);
    for (const auto& known : engineFactories_)
        if (IsEqualCLSID(known.first, clsid)) return;  // another page's thread was first
    ComPtr<IClassFactory> kept(factory);
    engineFactories_.emplace_back(clsid, std::move(kept));
}

bool ServerModule::CountRedirect(const void* binding) {
    ScopedLock lock(redirectsLock_);
    const DWORD now = ::GetTickCount();
    RedirectChain* chain = nullptr;
    for (size_t i = 0; i < redirects_.size();) {
        if (now - redirects_[i].last > kRedirectChainMs) {
            redirects_.erase(redirects_.begin() + i);
            continue;
        }
        if (redirects_[i].binding == binding) chain = &redirects_[i];
        ++i;
    }
    if (!chain) {
        redirects_.push_back(RedirectChain{binding, 0, now, false});
        chain = &redirects_.back();
    }
    chain->last = now;
    chain->followed = false;
    return ++chain->count <= kMaxRedirects;
}

void ServerModule::NoteRequestStart(const void* binding) {
    ScopedLock lock(redirectsLock_);
    for (size_t i = 0; i < redirects_.size(); ++i) {
        if (redirects_[i].binding != binding) continue;
        // The first request after a redirect is its target; any later one is a new navigation.
        if (redirects_[i].followed)
            redirects_.erase(redirects_.begin() + i);
        else
            redirects_[i].followed = true;
        return;
    }
}

void ServerModule::ForgetRedirects(const void* binding) {
    ScopedLock lock(redirectsLock_);
    for (size_t i = 0; i < redirects_.size(); ++i) {
        if (redirects_[i].binding == binding) {
            redirects_.erase(redirects_.begin() + i);
            return;
        }
    }
}

CrcRegistry* ServerModule::CrcRegistryForAdding() {
    ScopedLock lock(crcRegistryLock_);
    if (!crcRegistry_) crcRegistry_ = new (std::nothrow) CrcRegistry();
    return crcRegistry_;
}

CrcRegistry* ServerModule::CurrentCrcRegistry() {
    ScopedLock lock(crcRegistryLock_);
    return crcRegistry_;
}

bool ServerModule::FindRegisteredCrc(const char* name, DWORD* crc) {
    // The registry lives until unload; the lock only keeps its creation and destruction
    // apart from this look-up.
    ScopedLock lock(crcRegistryLock_);
    return crcRegistry_ && crcRegistry_->Find(name, crc);
}

void ServerModule::DestroyCrcRegistry() {
    ScopedLock lock(crcRegistryLock_);
    delete crcRegistry_;
    crcRegistry_ = nullptr;
}

void ServerModule::Term(bool processExiting) {
    if (processExiting) {
        // Other libraries may already be gone: objects that a page put into the Session
        // cannot be released safely any more.
        // No lock here: a thread the exit ended may have held it.
        session_.detach();
        parallelPort_.detach();
        serialPort_.detach();
        for (auto& kept : engineFactories_) kept.second.detach();
        engineFactories_.clear();
    } else {
        // Taken out under the lock, let go of outside it: a release runs the object's code.
        ComPtr<IQuillmarshSession> session;
        ComPtr<IQuillmarshParallelPort> parallelPort;
        ComPtr<IQuillmarshSerialPort> serialPort;
        {
            ScopedLock lock(sharedObjectsLock_);
            session = std::move(session_);
            parallelPort = std::move(parallelPort_);
            serialPort = std::move(serialPort_);
        }
        // References leaked by pages must not keep an object (and an open port) alive.
        ReleaseUntilZero(session);
        ReleaseUntilZero(parallelPort);
        ReleaseUntilZero(serialPort);
        std::vector<std::pair<CLSID, ComPtr<IClassFactory>>> factories;
        {
            ScopedLock lock(engineClassesLock_);
            factories.swap(engineFactories_);
        }
        factories.clear();
    }
    FreeDefaultPages();
    std::vector<void (*)()> cleanUps;
    {
        ScopedLock lock(atUnloadLock_);
        cleanUps = atUnload_;
    }
    for (auto cleanUp : cleanUps) cleanUp();

    {
        // The cache and the unload list below take every file kept for a client.
        ScopedLock lock(namedFilesLock_);
        namedFiles_.clear();
    }
    delete cache_;
    cache_ = nullptr;
    DestroyCrcRegistry();

    {
        ScopedLock lock(tempFilesLock_);
        for (const std::string& name : tempFiles_) ::DeleteFileA(name.c_str());
        tempFiles_.clear();
        heldFiles_.clear();
        heldFiles_.shrink_to_fit();
    }

    DebugLogTerm();
    const bool ownFolder = static_cast<bool>(workingFolderMutex_);
    workingFolderMutex_.reset();
    if (ownFolder) ::RemoveDirectoryA(workingFolder_);
    if (!processExiting) ReleaseEngineTypeInfo();
}

}  // namespace engine
