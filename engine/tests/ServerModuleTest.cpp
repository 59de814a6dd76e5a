#include "ServerModule.h"

#include "ASPProtocol.h"
#include "DebugLog.h"

#include <gtest/gtest.h>
#include <io.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include "PageCache.h"
#include "ScopedWin.h"
#include "TestSupport.h"

using engine::HostSwitches;
using engine::ReadHostSwitches;
using enginetest::FileExists;
using enginetest::FolderExists;
using enginetest::TempFolder;

namespace {

struct SwitchCase {
    std::vector<std::string> args;
    bool loggingOn;
    int delay;
};

TEST(HostSwitches, ReadFromArguments) {
    const SwitchCase cases[] = {
        {{"host.exe"}, false, 0},
        {{"host.exe", "/DEBUG"}, true, 0},
        {{"host.exe", "/Log"}, true, 0},
        {{"host.exe", "/delay", "250", "/log"}, true, 250},
        {{"host.exe", "/delay"}, false, 0},
        {{"host.exe", "/delay", "/log"}, false, 0},  // "/log" is the delay's text here
        {{"host.exe", "/delay", "10", "/DELAY", "20"}, false, 20},
        {{"host.exe", "-debug", "debug", "/debugx"}, false, 0},
        {{"/debug"}, true, 0},  // argument 0 is examined too
    };
    for (const SwitchCase& c : cases) {
        const HostSwitches s = ReadHostSwitches(c.args);
        EXPECT_EQ(c.loggingOn, s.loggingOn) << c.args.back();
        EXPECT_EQ(c.delay, s.logDelayMs) << c.args.back();
    }
}

TEST(HostSwitches, CommandLineSplitLikeTheRuntime) {
    using V = std::vector<std::string>;
    EXPECT_EQ((V{"a.exe", "/debug"}), engine::SplitCommandLine("a.exe /debug"));
    EXPECT_EQ((V{"C:\\Program Files\\a.exe", "x y", "z"}),
              engine::SplitCommandLine("\"C:\\Program Files\\a.exe\"  \"x y\"\tz"));
    EXPECT_EQ((V{"a\\\\b", "say \"hi\""}), engine::SplitCommandLine("a\\\\b \"say \\\"hi\\\"\""));
    EXPECT_EQ(V{}, engine::SplitCommandLine(""));
}

// The working folders ("ASP*.tmp" folders) below a base folder.
std::set<std::string> WorkingFolders(const std::string& base) {
    std::set<std::string> names;
    _finddata_t f;
    const intptr_t h = _findfirst((base + "ASP*.tmp").c_str(), &f);
    if (h == -1) return names;
    do {
        if (f.attrib & _A_SUBDIR) names.insert(f.name);
    } while (_findnext(h, &f) == 0);
    _findclose(h);
    return names;
}

void SetAspTemp(const std::string& value) {
    _putenv(("ASPTEMP=" + value).c_str());
}

// Loads and unloads the engine library for one scope.
class LoadedEngine {
public:
    LoadedEngine() : module_(::LoadLibraryA(enginetest::EngineDllPath().c_str())) {}
    ~LoadedEngine() { if (module_) ::FreeLibrary(module_); }
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// Starts this test program again, running only `test`, with extra environment settings.
PROCESS_INFORMATION StartChild(const std::string& test, const std::string& base, const std::string& event) {
    char exe[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    ::SetEnvironmentVariableA("QM_CHILD_BASE", base.c_str());
    ::SetEnvironmentVariableA("QM_CHILD_EVENT", event.c_str());
    std::string cmd = std::string("\"") + exe + "\" --gtest_filter=" + test;
    STARTUPINFOA si = {sizeof si};
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(::CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ::SetEnvironmentVariableA("QM_CHILD_BASE", nullptr);
    ::SetEnvironmentVariableA("QM_CHILD_EVENT", nullptr);
    return pi;
}

// Run as a child of the tests below: loads the engine with ASPTEMP set to the parent's folder,
// says so through "<event>.ready" and holds the engine until the parent sets the event.
TEST(EngineModuleChild, HoldEngine) {
    char base[MAX_PATH] = {}, event[MAX_PATH] = {};
    if (!::GetEnvironmentVariableA("QM_CHILD_BASE", base, MAX_PATH) ||
        !::GetEnvironmentVariableA("QM_CHILD_EVENT", event, MAX_PATH))
        GTEST_SKIP() << "only run as a child of the module tests";
    SetAspTemp(base);
    ScopedHandle release(::CreateEventA(nullptr, TRUE, FALSE, event));
    ScopedHandle ready(::CreateEventA(nullptr, TRUE, FALSE, (std::string(event) + ".ready").c_str()));
    LoadedEngine engine;
    ASSERT_TRUE(engine.get());
    ::SetEvent(ready.get());
    ::WaitForSingleObject(release.get(), 30000);
}

TEST(RedirectCount, OneNavigationsChainNeverReachesTheNextRequestOnTheSameBinding) {
    engine::ServerModule module;
    int binding = 0;  // only its address counts
    // Twenty redirects in a row, each target starting on the binding, are one navigation's.
    for (int i = 0; i < engine::ServerModule::kMaxRedirects; ++i) {
        module.NoteRequestStart(&binding);
        EXPECT_TRUE(module.CountRedirect(&binding)) << i;
    }
    module.NoteRequestStart(&binding);
    EXPECT_FALSE(module.CountRedirect(&binding));
    // The chain ended (with a file, say); the next request on the same address starts anew.
    module.NoteRequestStart(&binding);
    module.NoteRequestStart(&binding);
    EXPECT_TRUE(module.CountRedirect(&binding));
    // Another binding has a chain of its own.
    int other = 0;
    module.NoteRequestStart(&other);
    EXPECT_TRUE(module.CountRedirect(&other));
}

class EngineModule : public ::testing::Test {
protected:
    void SetUp() override { SetAspTemp(temp.path()); }
    void TearDown() override { SetAspTemp(""); }

    // Starts a child that holds the engine; returns once its working folder exists.
    PROCESS_INFORMATION StartHolder(const std::string& eventName) {
        ScopedHandle ready(::CreateEventA(nullptr, TRUE, FALSE, (eventName + ".ready").c_str()));
        PROCESS_INFORMATION pi = StartChild("EngineModuleChild.HoldEngine", temp.path(), eventName);
        HANDLE waits[] = {ready.get(), pi.hProcess};
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 30000));
        return pi;
    }

    TempFolder temp;
};

TEST_F(EngineModule, WorkingFolderUnderAspTempIsRemovedAtUnload) {
    {
        LoadedEngine engine;
        ASSERT_TRUE(engine.get());
        EXPECT_EQ(1u, WorkingFolders(temp.path()).size());
    }
    EXPECT_TRUE(WorkingFolders(temp.path()).empty());
}

TEST_F(EngineModule, AspTempWithoutParentFallsBackToSystemTemp) {
    SetAspTemp(temp.path() + "missing\\deeper");
    LoadedEngine engine;
    ASSERT_TRUE(engine.get());
    EXPECT_FALSE(FolderExists(temp.path() + "missing"));
    EXPECT_TRUE(WorkingFolders(temp.path()).empty());
}

TEST_F(EngineModule, StaleFolderIsEmptiedAndRemovedButPlainFilesStay) {
    const std::string stale = temp.path() + "ASP1A2B.tmp";
    ASSERT_TRUE(::CreateDirectoryA(stale.c_str(), nullptr));
    enginetest::WriteFileBytes(stale + "\\out1.htm", "old output");
    enginetest::WriteFileBytes(temp.path() + "ASP9C0D.tmp", "not a folder");
    LoadedEngine engine;
    ASSERT_TRUE(engine.get());
    EXPECT_FALSE(FolderExists(stale));
    EXPECT_TRUE(FileExists(temp.path() + "ASP9C0D.tmp"));
}

TEST_F(EngineModule, LiveInstanceKeepsItsFolderAndKilledOnesAreCleanedUp) {
    PROCESS_INFORMATION live = StartHolder("qm-module-live-holder");
    const std::set<std::string> liveFolders = WorkingFolders(temp.path());
    ASSERT_EQ(1u, liveFolders.size());

    PROCESS_INFORMATION killed = StartHolder("qm-module-killed-holder");
    ASSERT_EQ(2u, WorkingFolders(temp.path()).size());
    ::TerminateProcess(killed.hProcess, 1);
    ::WaitForSingleObject(killed.hProcess, 30000);
    ::CloseHandle(killed.hProcess);
    ::CloseHandle(killed.hThread);
    ASSERT_EQ(2u, WorkingFolders(temp.path()).size());  // a killed process leaves its folder

    {
        LoadedEngine engine;
        ASSERT_TRUE(engine.get());
        std::set<std::string> now = WorkingFolders(temp.path());
        EXPECT_EQ(2u, now.size());  // the live child's and our own
        EXPECT_EQ(1u, now.count(*liveFolders.begin()));
    }

    ScopedHandle release(::OpenEventA(EVENT_MODIFY_STATE, FALSE, "qm-module-live-holder"));
    ::SetEvent(release.get());
    ::WaitForSingleObject(live.hProcess, 30000);
    ::CloseHandle(live.hProcess);
    ::CloseHandle(live.hThread);
    EXPECT_TRUE(WorkingFolders(temp.path()).empty());
}

// A class factory that counts the references others hold on it.
class CountedFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        *ppv = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory) ? this : nullptr;
        if (!*ppv) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--refs); }
    STDMETHODIMP CreateInstance(IUnknown*, REFIID, void** ppv) override {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    LONG refs = 0;
};

// Each script engine class's factory is kept once, whichever page's thread asks first; the
// unload lets it go, and a process exit leaves it alone (its library may be gone by then).
TEST_F(EngineModule, EngineFactoriesAreKeptOnceAndLetGoAtUnload) {
    const CLSID kOne = {0x1b7e2c10, 0x5a44, 0x4d1e, {0x8f, 0x02, 0x6c, 0x31, 0x9a, 0x47, 0x20, 0x11}};
    const CLSID kOther = {0x1b7e2c10, 0x5a44, 0x4d1e, {0x8f, 0x02, 0x6c, 0x31, 0x9a, 0x47, 0x20, 0x12}};
    for (const bool exiting : {false, true}) {
        CountedFactory first, second;
        engine::ServerModule module;
        module.Init();
        EXPECT_FALSE(module.EngineFactory(kOne));
        module.RememberEngineFactory(kOne, &first);
        module.RememberEngineFactory(kOne, &second);
        EXPECT_EQ(1, first.refs);
        EXPECT_EQ(0, second.refs);
        EXPECT_EQ(&first, module.EngineFactory(kOne).get());
        EXPECT_EQ(1, first.refs);
        EXPECT_FALSE(module.EngineFactory(kOther));
        module.Term(exiting);
        EXPECT_EQ(exiting ? 1 : 0, first.refs) << (exiting ? "process exit" : "unload");
    }
}

TEST_F(EngineModule, TemporaryFilesAreDeletedAtUnload) {
    engine::ServerModule module;
    module.Init();
    const std::string folder = module.WorkingFolder();
    ASSERT_EQ(0u, folder.find(temp.path()));
    ASSERT_EQ('\\', folder.back());
    const std::string a = folder + "page1.htm", b = folder + "script1.vbs";
    enginetest::WriteFileBytes(a, "x");
    enginetest::WriteFileBytes(b, "y");
    module.AddTempFile(a.c_str());
    module.AddTempFile(b.c_str());
    module.AddTempFile(a.c_str());  // the same name twice is harmless
    module.AddTempFile(nullptr);
    module.Term(false);
    EXPECT_FALSE(FileExists(a));
    EXPECT_FALSE(FileExists(b));
    EXPECT_FALSE(FolderExists(folder));
}

// An output whose reader still holds it open cannot be deleted at once: it goes at a later
// request once the reader lets go, and meanwhile stays on the unload list.
TEST_F(EngineModule, AFileStillHeldIsDeletedOnceItsReaderLetsGo) {
    engine::ServerModule module;
    module.Init();
    const std::string folder = module.WorkingFolder();
    const std::string held = folder + "held.asp", free = folder + "free.asp";
    enginetest::WriteFileBytes(held, "x");
    enginetest::WriteFileBytes(free, "y");
    module.AddTempFile(held.c_str());
    module.AddTempFile(free.c_str());
    EXPECT_EQ(2u, module.TempFileCount());
    {
        // A reader that does not share deletion, as the platform's url handling reads.
        ScopedHandle reader(::CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader);
        module.DeleteTempFile(held.c_str());
        module.DeleteTempFile(free.c_str());
        EXPECT_FALSE(FileExists(free));
        EXPECT_TRUE(FileExists(held));
        EXPECT_EQ(1u, module.HeldFileCount());
        EXPECT_EQ(1u, module.TempFileCount());
        module.RetryHeldFiles();
        EXPECT_TRUE(FileExists(held));
    }
    module.RetryHeldFiles();
    EXPECT_FALSE(FileExists(held));
    EXPECT_EQ(0u, module.HeldFileCount());
    EXPECT_EQ(0u, module.TempFileCount()) << "nothing is left for the unload list";
    module.Term(false);
    EXPECT_FALSE(FolderExists(folder));
}

// A client told of an output's name must never find another output under it: not while the
// file is there, nor after it is gone, nor through a name that another stem's counter gives.
TEST_F(EngineModule, OutputNamesAreNeverGivenTwice) {
    engine::ServerModule module;
    module.Init();
    const std::string folder = module.WorkingFolder();
    const struct {
        const char* stem;
        const char* extension;
        const char* given;
    } claims[] = {
        {"news", ".asp", "news.asp"},
        {"news", ".asp", "news[1].asp"},
        {"NEWS", ".ASP", "NEWS[2].ASP"},           // names differ only in case on this system
        {"news[1]", ".asp", "news[1][1].asp"},     // given as the counter's name already
        {"news[7]", ".asp", "news[7].asp"},
        {"news", ".asp", "news[3].asp"},
        {"report", ".txt", "report.txt"},
        {"report", "", "report"},
        {"report.txt", "", "report.txt[1]"},
    };
    for (const auto& c : claims) {
        const std::string name = module.ClaimOutputName(c.stem, c.extension);
        EXPECT_EQ(folder + c.given, name) << c.stem << c.extension;
    }
    // A file that is there, whoever made it, is skipped; a name given earlier stays given
    // after its file is gone.
    enginetest::WriteFileBytes(folder + "news[4].asp", "someone's");
    EXPECT_EQ(folder + "news[5].asp", module.ClaimOutputName("news", ".asp"));
    ::DeleteFileA((folder + "news[4].asp").c_str());
    EXPECT_EQ(folder + "news[6].asp", module.ClaimOutputName("news", ".asp"));
    EXPECT_EQ(folder + "news[8].asp", module.ClaimOutputName("news", ".asp")) << "news[7].asp was given";
    EXPECT_EQ("", module.ClaimOutputName(std::string(MAX_PATH, 'x'), ".asp"));
    module.Term(false);
}

// Files named to clients are kept after their requests, the newest ones only: an older one goes
// once no reader holds it, and a locked cache entry is unlocked instead (it then stays only as
// long as the cache's limits let it).
TEST_F(EngineModule, OnlyTheNewestFilesNamedToClientsAreKept) {
    engine::ServerModule module;
    module.Init();
    const std::string folder = module.WorkingFolder();
    engine::PageCache* cache = module.Cache();
    cache->SetMaxFiles(1);
    const size_t kept = engine::ServerModule::kNamedFilesKept;
    // First a valid and a retired locked entry, then plain files, the first of them held open.
    const std::string valid = folder + "valid.asp", retired = folder + "retired.asp";
    enginetest::WriteFileBytes(valid, "v");
    enginetest::WriteFileBytes(retired, "r");
    ASSERT_TRUE(cache->Add("valid", valid.c_str(), "text/html", 1, nullptr, true, true));
    ASSERT_TRUE(cache->Add("retired", retired.c_str(), "text/html", 1, nullptr, false, true));
    module.KeepNamedFile(valid, "valid");
    module.KeepNamedFile(retired, "retired");
    std::vector<std::string> plain;
    for (size_t i = 0; i < kept; ++i) {
        plain.push_back(folder + "plain[" + std::to_string(i) + "].asp");
        enginetest::WriteFileBytes(plain.back(), "p");
        module.AddTempFile(plain.back().c_str());
    }
    ScopedHandle reader(::CreateFileA(plain[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    for (size_t i = 0; i < kept; ++i) {
        module.KeepNamedFile(plain[i], "");
        if (i == kept - 3) {
            // Nothing was let go yet: the locked entries outlive a cache over its limit.
            EXPECT_TRUE(FileExists(valid));
            EXPECT_TRUE(FileExists(retired));
        }
    }
    EXPECT_EQ(kept, module.NamedFileCount());
    EXPECT_FALSE(FileExists(retired)) << "a retired entry goes once unlocked";
    std::string file, type;
    DWORD size = 0;
    EXPECT_TRUE(cache->Lookup("valid", &file, &type, &size)) << "a valid one stays an ordinary entry";
    EXPECT_TRUE(FileExists(valid));
    for (const std::string& p : plain) EXPECT_TRUE(FileExists(p)) << p;

    module.KeepNamedFile(folder + "newest.asp", "");
    EXPECT_TRUE(FileExists(plain[0])) << "its reader still holds it";
    reader.reset();
    module.RetryHeldFiles();
    EXPECT_FALSE(FileExists(plain[0]));
    EXPECT_TRUE(FileExists(plain[1]));
    module.Term(false);
    EXPECT_FALSE(FolderExists(folder));
}

}  // namespace

namespace {

TEST(EngineModuleUnload, ReportsProtocolsStillAliveAndClosesTheirFiles) {
    TempFolder temp;
    const std::string log = temp.file("log.txt");
    engine::DebugLogSetFilePathForTest(log.c_str());
    engine::DebugLogSetSemaphoreNameForTest("qm-module-unload-report-test");
    engine::DebugLogInit(true, 0);

    engine::CASPProtocol* a = nullptr;
    engine::CASPProtocol* b = nullptr;
    ASSERT_EQ(S_OK, engine::CreateComObject(&a));
    ASSERT_EQ(S_OK, engine::CreateComObject(&b));
    b->InnerUnknown()->AddRef();
    EXPECT_EQ(2, engine::LiveProtocolCount());
    engine::ReportUndestroyedProtocols();
    engine::DebugLogTerm();

    char expected[256];
    _snprintf(expected, sizeof expected, "Undestroyed protocols (2):  0x%X (ref=1) 0x%X (ref=2)\r\n",
              reinterpret_cast<UINT_PTR>(a), reinterpret_cast<UINT_PTR>(b));
    const std::string text = enginetest::ReadFileBytes(log);
    EXPECT_NE(std::string::npos, text.find(expected)) << text;
    EXPECT_NE(std::string::npos, text.find("Some of protocols has not been destroyed (2)\r\n")) << text;
    engine::DebugLogSetFilePathForTest(nullptr);
    engine::DebugLogSetSemaphoreNameForTest(nullptr);
}

TEST(EngineModuleUnload, ReportTextNeverOutgrowsItsBuffer) {
    TempFolder temp;
    const std::string log = temp.file("log.txt");
    engine::DebugLogSetFilePathForTest(log.c_str());
    engine::DebugLogSetSemaphoreNameForTest("qm-module-unload-long-report-test");
    engine::DebugLogInit(true, 0);
    std::vector<engine::CASPProtocol*> objects(200);
    for (auto& p : objects) ASSERT_EQ(S_OK, engine::CreateComObject(&p));
    engine::ReportUndestroyedProtocols();
    engine::DebugLogTerm();
    const std::string text = enginetest::ReadFileBytes(log);
    const size_t end = text.find("\r\n");
    ASSERT_NE(std::string::npos, end);
    EXPECT_LE(end + 2, 511u + 8u);  // one log line: the prefix and at most 511 bytes of text
    EXPECT_NE(std::string::npos, text.find("Some of protocols has not been destroyed (200)"));
    engine::DebugLogSetFilePathForTest(nullptr);
    engine::DebugLogSetSemaphoreNameForTest(nullptr);
}

}  // namespace

namespace {

// The library's exports as COM uses them: it may be unloaded only when no object, class
// factory or server lock of it is left, whichever way they came and went.
TEST(EngineExports, UnloadableOnlyWithoutObjectsFactoriesOrLocks) {
    ScopedCoInit com{COINIT_MULTITHREADED};
    LoadedEngine engine;
    ASSERT_TRUE(engine.get());
    using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    using CanUnloadFn = HRESULT(WINAPI*)();
    const auto getClassObject =
        reinterpret_cast<GetClassObjectFn>(::GetProcAddress(engine.get(), "DllGetClassObject"));
    const auto canUnload = reinterpret_cast<CanUnloadFn>(::GetProcAddress(engine.get(), "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnload);
    EXPECT_EQ(S_OK, canUnload());

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(S_OK, getClassObject(CLSID_VariantDictionary, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_FALSE, canUnload());

    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()));
    // Failed creations leave nothing behind.
    IUnknown* outer = object.get();
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(outer, IID_IDispatch, &refused));
    EXPECT_EQ(nullptr, refused);
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &refused));
    EXPECT_EQ(nullptr, refused);

    ASSERT_EQ(S_OK, factory->LockServer(TRUE));
    factory.reset();
    object.reset();
    EXPECT_EQ(S_FALSE, canUnload());  // the server lock alone holds it
    ASSERT_EQ(S_OK, getClassObject(CLSID_VariantDictionary, IID_IClassFactory, factory.put_void()));
    ASSERT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, canUnload());  // the factory still does
    factory.reset();
    EXPECT_EQ(S_OK, canUnload());

    // Classes the library does not make: no factory, nothing held.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(CLSID_StringList, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, getClassObject(IID_IDispatch, IID_IClassFactory, factory.put_void()));
    EXPECT_EQ(S_OK, canUnload());
}

}  // namespace
