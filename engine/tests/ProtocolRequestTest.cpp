// Requests for local urls through the system's own url handling, as the browser makes them:
// the engine's protocol class is registered as the handler of "http", configured through
// IQuillmarshProtocolHandler, and urls are bound with urlmon's monikers.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "ASPProtocol.h"
#include "CrcRegistry.h"
#include "EngineGlobals.h"
#include "EngineModuleEnvironment.h"
#include "Fennoway2Lib.h"
#include "PageCache.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

// The engine's module state lives in this executable: set up once for the process, for the
// recording sink's tests as well.
enginetest::EngineModuleEnvironment* const g_environment = enginetest::AddEngineModuleEnvironment();

// Makes the engine's protocol objects for urlmon and keeps each one alive (by its own
// reference) after urlmon lets it go, so that a test can look at what the request recorded.
class RecordingFactory : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override { return ::InterlockedDecrement(&refs_); }  // lives on the stack
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        // CASPProtocol::Create does the construction, with any outer unknown passed through; a
        // failure, or a factory not told to keep objects, returns its result untouched.
        const HRESULT hr = engine::CASPProtocol::Create(outer, riid, ppv);
        if (FAILED(hr) || !keep_) return hr;
        // Whatever urlmon asked for, the object's own protocol face leads to the object.
        IInternetProtocol* protocol = nullptr;
        // Whatever interface urlmon asked for, the object is reached again through
        // IInternetProtocol. If that query fails, the object is not recorded, but the creation
        // still succeeds.
        if (SUCCEEDED(static_cast<IUnknown*>(*ppv)->QueryInterface(IID_IInternetProtocol,
                                                                    reinterpret_cast<void**>(&protocol)))) {
            // The static_cast from IInternetProtocol to CASPProtocol requires CASPProtocol to
            // derive from IInternetProtocol.
            engine::CASPProtocol* object = static_cast<engine::CASPProtocol*>(protocol);
            // This reference, on the inner unknown, is the one that ReleaseKept gives back. The
            // temporary reference from the query is dropped on the next line, so the object ends
            // up holding exactly one extra reference.
            object->InnerUnknown()->AddRef();
            protocol->Release();
            // kept_ is shared by CreateInstance, Last and ReleaseKept, and urlmon may create
            // objects on the pumping threads of the concurrent test, so every access takes lock_.
            ScopedLock lock(lock_);
            kept_.push_back(object);
        }
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    // keep_ is read without the lock, so it is set before the requests it should affect.
    void KeepObjects(bool keep) { keep_ = keep; }
    // Returns the most recently created kept object, or null when none is kept. The pointer stays
    // usable only until ReleaseKept.
    engine::CASPProtocol* Last() {
        ScopedLock lock(lock_);
        return kept_.empty() ? nullptr : kept_.back();
    }
    // Empties the list after releasing each reference, so calling it again, from TearDown and then
    // the destructor, does nothing.
    void ReleaseKept() {
        ScopedLock lock(lock_);
        for (engine::CASPProtocol* p : kept_) p->InnerUnknown()->Release();
        kept_.clear();
    }
    ~RecordingFactory() { ReleaseKept(); }

private:
    volatile LONG refs_ = 1;
    bool keep_ = false;
    CriticalSection lock_;
    std::vector<engine::CASPProtocol*> kept_;
};

// The HRESULT of Create is not checked, so a failed creation returns an empty pointer. The tests
// rely on settings put through this object outlasting it, because SetUp releases it at once.
ComPtr<IQuillmarshProtocolHandler> Handler() {
    ComPtr<IQuillmarshProtocolHandler> handler;
    engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
    return handler;
}

// The first call passes an omitted index (VT_ERROR with DISP_E_PARAMNOTFOUND) together with the
// count. Then each name goes to its index, 0 to n-1. An empty list sets the count to 0. An ASSERT
// failure returns from this helper only, not from the test.
void SetDefaultPages(const std::vector<const wchar_t*>& names) {
    ComPtr<IQuillmarshProtocolHandler> handler = Handler();
    VARIANT omitted, count;
    omitted.vt = VT_ERROR;
    omitted.scode = DISP_E_PARAMNOTFOUND;
    count.vt = VT_I4;
    count.lVal = static_cast<LONG>(names.size());
    ASSERT_EQ(S_OK, handler->put_DefaultPage(omitted, count));
    for (size_t i = 0; i < names.size(); ++i) {
        VARIANT index, name;
        index.vt = VT_I4;
        index.lVal = static_cast<LONG>(i);
        name.vt = VT_BSTR;
        name.bstrVal = ::SysAllocString(names[i]);
        ASSERT_EQ(S_OK, handler->put_DefaultPage(index, name));
        ::SysFreeString(name.bstrVal);
    }
}

// Bytes that differ from file to file and from place to place.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    // The seed is spread by multiplication so that neighbouring seeds start far apart. Seed 0
    // starts at x = 1.
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        // Each byte is bits 16 to 23 of the state after one more step; the char cast keeps the low
        // 8 bits of x >> 16. A size of 0 gives an empty string.
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}

// Members are built in declaration order: COM first, then the site folder, the factory, and the
// registration of the factory as the handler of "http". They are destroyed in reverse order, so
// the registration goes before the factory and COM ends last.
class Requests : public ::testing::Test {
protected:
    void SetUp() override {
        // The registration happens in ns's constructor, so its result can only be checked here.
        ASSERT_EQ(S_OK, ns.result());
        ComPtr<IQuillmarshProtocolHandler> handler = Handler();
        // The path is widened char by char, which is exact only for ASCII paths.
        ScopedBstr home(std::wstring(site.path().begin(), site.path().end()).c_str());
        ASSERT_EQ(S_OK, handler->put_HomeDir(home.get()));
        // Default pages persist across tests, so each test starts with an empty list.
        SetDefaultPages({});
    }
    void TearDown() override {
        // Objects kept by the factory would otherwise count as live protocols.
        factory.ReleaseKept();
        EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000))
            << engine::LiveProtocolCount() << " protocol objects still alive";
    }

    // Returns the path with backslashes, the form that the CACHEFILENAMEAVAILABLE announcements
    // are compared against.
    std::string Put(const std::string& relative, const std::string& bytes) {
        std::string path = site.path() + relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        WriteFileBytes(path, bytes);
        return path;
    }

    ScopedCoInit com{COINIT_APARTMENTTHREADED};
    TempFolder site;
    RecordingFactory factory;
    enginetest::ScopedHttpNamespace ns{&factory, CLSID_ASPProtocol};
};

TEST_F(Requests, StaticFilesArriveByteIdentical) {
    struct Case {
        const char* name;
        size_t size;
    };
    // The sizes cover empty, one byte, both sides of 1024, and 20u << 20 = 20971520 bytes.
    const Case cases[] = {{"empty.txt", 0},     {"one.txt", 1},          {"k.js", 1024},        {"k1.js", 1025},
                          {"style.css", 3000},  {"picture.png", 102400}, {"big.bin", 20u << 20}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const std::string bytes = Pattern(c.size, seed++);
        Put(c.name, bytes);
        const FetchResult r = Fetch(std::string("http://home/") + c.name);
        EXPECT_TRUE(r.stopped) << c.name;
        EXPECT_EQ(S_OK, r.stopResult) << c.name;
        EXPECT_EQ(c.size, r.data.size()) << c.name;
        // The strings are compared with == inside EXPECT_TRUE, so a 20 MiB mismatch is not
        // printed.
        EXPECT_TRUE(r.data == bytes) << c.name;
    }
}

TEST_F(Requests, SimpleClientCallsDeliverTheFile) {
    const std::string bytes = Pattern(5000, 7);
    Put("doc.html", bytes);

    ComPtr<IStream> stream;
    // URLOpenBlockingStreamA binds synchronously. The read loop ends on a failed Read or on a Read
    // of 0 bytes.
    ASSERT_EQ(S_OK, ::URLOpenBlockingStreamA(nullptr, "http://home/doc.html", stream.put(), 0, nullptr));
    std::string got;
    char buffer[4096];
    ULONG n = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &n)) && n > 0) got.append(buffer, n);
    EXPECT_TRUE(got == bytes);
    // The stream is released before the second binding of the same url.
    stream.reset();

    TempFolder out;
    ASSERT_EQ(S_OK, ::URLDownloadToFileA(nullptr, "http://home/doc.html", out.file("copy.html").c_str(), 0, nullptr));
    EXPECT_TRUE(enginetest::ReadFileBytes(out.file("copy.html")) == bytes);
}

TEST_F(Requests, SvgAndPdfAreAnnouncedWithTheirFileNames) {
    const std::string svgPath = Put("drawing.SVG", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    const std::string pdfPath = Put("manual.pdf", "%PDF-1.4\n" + Pattern(2000, 3));

    FetchResult svg = Fetch("http://home/drawing.SVG");
    EXPECT_EQ(S_OK, svg.stopResult);
    // The upper-case extension must still give the SVG type. For the PDF, only the file name is
    // checked.
    EXPECT_EQ("image/svg+xml", svg.StatusText(BINDSTATUS_MIMETYPEAVAILABLE));
    // The name announced is the source file itself, not a copy.
    EXPECT_EQ(svgPath, svg.StatusText(BINDSTATUS_CACHEFILENAMEAVAILABLE));

    FetchResult pdf = Fetch("http://home/manual.pdf");
    EXPECT_EQ(S_OK, pdf.stopResult);
    EXPECT_EQ(pdfPath, pdf.StatusText(BINDSTATUS_CACHEFILENAMEAVAILABLE));
    // 2009 is the 9 bytes of "%PDF-1.4\n" plus the 2000 of the pattern.
    EXPECT_EQ(2009u, pdf.data.size());
}

TEST_F(Requests, BindingsThatNeedAFileGetTheSourceFile) {
    const std::string bytes = Pattern(3000, 11);
    const std::string path = Put("sheet.css", bytes);
    FetchOptions needFile;
    needFile.bindFlags = BINDF_NEEDFILE;
    const FetchResult r = Fetch("http://home/sheet.css", needFile);
    EXPECT_EQ(S_OK, r.stopResult);
    EXPECT_EQ(path, r.StatusText(BINDSTATUS_CACHEFILENAMEAVAILABLE));
    EXPECT_TRUE(r.data == bytes);
}

TEST_F(Requests, FolderUrlsRedirectToTheFirstDefaultPageThatExists) {
    // index.asp does not exist and the empty name is passed over, so default.htm wins over the
    // later home.htm.
    SetDefaultPages({L"index.asp", L"", L"default.htm", L"home.htm"});
    ::CreateDirectoryA((site.path() + "dir").c_str(), nullptr);
    Put("dir/default.htm", "the default page");
    Put("dir/home.htm", "the second default page");

    for (const char* url : {"http://home/dir", "http://home/dir/"}) {
        const FetchResult r = Fetch(url);
        EXPECT_EQ("http://home/dir/default.htm", r.StatusText(BINDSTATUS_REDIRECTING)) << url;
        EXPECT_EQ(S_OK, r.stopResult) << url;
        EXPECT_EQ("the default page", r.data) << url;
    }
}

TEST_F(Requests, MissingFilesAndFoldersWithoutDefaultPageAreInvalidUrls) {
    SetDefaultPages({L"default.htm"});
    ::CreateDirectoryA((site.path() + "empty").c_str(), nullptr);
    for (const char* url : {"http://home/empty", "http://home/empty/", "http://home/nothing.htm",
                            "http://home/nothing/", "http://local-q/no/such/drive.txt"}) {
        const FetchResult r = Fetch(url);
        EXPECT_TRUE(r.stopped) << url;
        EXPECT_EQ(INET_E_INVALID_URL, r.stopResult) << url;
        EXPECT_FALSE(r.HasStatus(BINDSTATUS_REDIRECTING)) << url;
    }
}

TEST_F(Requests, PagesGoToTheScriptSite) {
    Put("page.asp", "<% Response.Write \"hi\" %>");
    const FetchResult r = Fetch("http://home/page.asp");
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(S_OK, r.stopResult);
    EXPECT_EQ("hi", r.data);
}

TEST_F(Requests, AFileWhoseCrcChangedIsRefusedAfterTheSecurityMessage) {
    const std::string listed = Put("listed.htm", "123456789");
    const std::string changed = Put("changed.htm", "123456789");
    ComPtr<IQuillmarshProtocolHandler> handler = Handler();
    const std::wstring listedW(listed.begin(), listed.end()), changedW(changed.begin(), changed.end());
    ASSERT_EQ(S_OK, handler->AddCrcFile(ScopedBstr(listedW.c_str()).get(), 0xCBF43926));
    ASSERT_EQ(S_OK, handler->AddCrcFile(ScopedBstr(changedW.c_str()).get(), 0xCBF43926));
    ASSERT_EQ(S_OK, handler->put_AllowUI(0));  // the message shows whatever AllowUI says
    WriteFileBytes(changed, "123456780");

    // The closer is set up before either fetch. The good fetch must leave it with no texts, and
    // the bad one with exactly one.
    enginetest::MessageBoxCloser closer("Quillmarsh");
    const FetchResult good = Fetch("http://home/listed.htm");
    EXPECT_EQ(S_OK, good.stopResult);
    EXPECT_EQ("123456789", good.data);
    EXPECT_TRUE(closer.Texts().empty());

    const FetchResult bad = Fetch("http://home/changed.htm");
    EXPECT_EQ(INET_E_INVALID_URL, bad.stopResult);
    EXPECT_TRUE(bad.data.empty());
    const std::vector<std::string> texts = closer.Texts();
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ("Security error. Source file content has been changed.", texts[0]);
}

TEST_F(Requests, AbortDuringALargeDownloadEndsCleanly) {
    Put("large.png", Pattern(20u << 20, 5));
    FetchOptions abort;
    // The binding is aborted after 64 KiB of a 20 MiB file. The result must be E_ABORT, with fewer
    // bytes than the whole.
    abort.abortAfterBytes = 64 * 1024;
    const FetchResult r = Fetch("http://home/large.png", abort);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(E_ABORT, r.stopResult) << std::hex << r.stopResult;
    EXPECT_LT(r.data.size(), 20u << 20);
}

TEST_F(Requests, PostBodiesAndAcceptLanguageAreRecorded) {
    Put("form.htm", "posted");
    // Keeping objects lets Last reach the protocol after Fetch has returned, so that what it
    // recorded can be read.
    factory.KeepObjects(true);
    // The 32-byte body stays percent-encoded: the post data must hold these exact bytes,
    // undecoded.
    const std::string body = "name=J%C3%B3zef&city=Krak%C3%B3w";
    // The body goes once as an HGLOBAL and once as a stream; both must end as the same SAFEARRAY.
    for (bool asStream : {false, true}) {
        FetchOptions post;
        post.verb = BINDVERB_POST;
        post.postBody = body;
        post.postAsStream = asStream;
        post.extraHeaders = "Accept-Language: pl-PL,en;q=0.5\r\n";
        const FetchResult r = Fetch("http://home/form.htm?x=1", post);
        EXPECT_EQ(S_OK, r.stopResult);
        EXPECT_EQ("posted", r.data);
        engine::CASPProtocol* p = factory.Last();
        ASSERT_TRUE(p);
        EXPECT_EQ(BINDVERB_POST, p->BindVerb());
        // The query is recorded without its leading '?'.
        EXPECT_EQ("x=1", p->Query());
        ASSERT_EQ(VT_ARRAY, p->PostData().vt) << asStream;
        SAFEARRAY* array = p->PostData().parray;
        EXPECT_EQ(body.size(), array->rgsabound[0].cElements);
        EXPECT_EQ(body, std::string(static_cast<const char*>(array->pvData), array->rgsabound[0].cElements));
        EXPECT_EQ(body.size(), p->PostSize());
        EXPECT_STREQ(L"application/x-www-form-urlencoded", p->PostContentType());
        ASSERT_TRUE(p->AcceptLanguage());
        EXPECT_STREQ(L"pl-PL,en;q=0.5", p->AcceptLanguage());
        // Each pass releases its object, so the next pass's Last is a fresh object.
        factory.ReleaseKept();
    }

    // A GET carries no body, whatever the client puts into the bind information.
    FetchOptions get;
    get.postBody = "ignored";
    factory.KeepObjects(true);
    EXPECT_EQ(S_OK, Fetch("http://home/form.htm", get).stopResult);
    ASSERT_TRUE(factory.Last());
    // Without a POST verb there is no post data or content type, and without extra headers there
    // is no Accept-Language.
    EXPECT_EQ(VT_EMPTY, factory.Last()->PostData().vt);
    EXPECT_EQ(nullptr, factory.Last()->PostContentType());
    EXPECT_EQ(nullptr, factory.Last()->AcceptLanguage());
}

TEST_F(Requests, ThePageCacheAnswersOnlyBindingsThatAllowIt) {
    Put("news.htm", "fresh from the site");
    TempFolder store;
    const std::string cached = store.file("news-output.htm");
    WriteFileBytes(cached, "kept in the cache");
    engine::PageCache* cache = engine::Module().Cache();
    ASSERT_TRUE(cache);
    // 17 is the length of "kept in the cache", the bytes of the cached file.
    ASSERT_TRUE(cache->Add("http://home/news.htm", cached.c_str(), "text/html", 17, nullptr, true, true));

    struct Case {
        DWORD flags;
        bool fromCache;
    };
    const Case cases[] = {
        {BINDF_FWD_BACK, true},
        {BINDF_OFFLINEOPERATION, true},
        {BINDF_DIRECT_READ, true},
        {BINDF_FWD_BACK | BINDF_GETNEWESTVERSION, false},
        {BINDF_FWD_BACK | BINDF_PRAGMA_NO_CACHE, false},
        {0, false},
    };
    for (const Case& c : cases) {
        FetchOptions options;
        options.bindFlags = c.flags;
        const FetchResult r = Fetch("http://home/news.htm", options);
        EXPECT_EQ(S_OK, r.stopResult) << std::hex << c.flags;
        EXPECT_EQ(c.fromCache ? "kept in the cache" : "fresh from the site", r.data) << std::hex << c.flags;
        if (c.fromCache) {
            EXPECT_EQ("text/html", r.StatusText(BINDSTATUS_MIMETYPEAVAILABLE));
        }
    }
    // The page cache belongs to the module and outlives the test, so its entry is removed.
    cache->Remove("http://home/news.htm");
}

TEST_F(Requests, ACachedFileThatIsGoneLeavesTheRequestToTheSite) {
    Put("report.htm", "from the site");
    TempFolder store;
    // The entry names a file in store that is never written, so the cached answer has nothing to
    // read.
    ASSERT_TRUE(engine::Module().Cache()->Add("http://home/report.htm", store.file("vanished.htm").c_str(),
                                              "text/html", 10, nullptr, true, false));
    FetchOptions back;
    back.bindFlags = BINDF_FWD_BACK;
    const FetchResult r = Fetch("http://home/report.htm", back);
    EXPECT_EQ(S_OK, r.stopResult) << std::hex << r.stopResult;
    EXPECT_EQ("from the site", r.data);
    engine::Module().Cache()->Remove("http://home/report.htm");
}

TEST_F(Requests, AFolderUrlWithAQueryRedirectsOnce) {
    SetDefaultPages({L"default.htm"});
    ::CreateDirectoryA((site.path() + "dir").c_str(), nullptr);
    Put("dir/default.htm", "the default page");
    for (const char* url : {"http://home/dir?x=1", "http://home/dir/?x=1"}) {
        const FetchResult r = Fetch(url);
        // The query is carried over onto the default page's url, once, whether or not the folder
        // url ends in a slash.
        EXPECT_EQ("http://home/dir/default.htm?x=1", r.StatusText(BINDSTATUS_REDIRECTING)) << url;
        EXPECT_EQ(S_OK, r.stopResult) << url << std::hex << r.stopResult;
        EXPECT_EQ("the default page", r.data) << url;
    }
}

struct PageFetch {
    std::string url;
    FetchResult result;
};

DWORD WINAPI FetchOnOwnThread(void* param) {
    // Each thread enters its own apartment before binding.
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    PageFetch* fetch = static_cast<PageFetch*>(param);
    fetch->result = Fetch(fetch->url);
    return 0;
}

TEST_F(Requests, APageWhoseOutputNameDoesNotFitIsRefused) {
    // A site in a short folder can hold a page whose name no longer fits a path in the
    // engine's longer working folder.
    char shortFolder[64];
    _snprintf(shortFolder, sizeof shortFolder, "C:\\qm%lu\\", ::GetCurrentProcessId());
    ASSERT_TRUE(::CreateDirectoryA(shortFolder, nullptr));
    ASSERT_GT(strlen(engine::Module().WorkingFolder()), strlen(shortFolder));
    // The title length makes folder + title + ".asp" exactly MAX_PATH - 1 characters. For example,
    // "C:\qm1234\" (10 chars) gives a 245-char title and a 259-char path, which no longer fits
    // under the longer working folder.
    const std::string title(MAX_PATH - 1 - strlen(shortFolder) - 4, 'p');
    const std::string page = std::string(shortFolder) + title + ".asp";
    WriteFileBytes(page, "<%= 1 %>");
    ComPtr<IQuillmarshProtocolHandler> handler = Handler();
    ScopedBstr home(std::wstring(shortFolder, shortFolder + strlen(shortFolder)).c_str());
    ASSERT_EQ(S_OK, handler->put_HomeDir(home.get()));

    // The request runs twice: a refusal must not keep the same request from ending the next time.
    for (int i = 0; i < 2; ++i) {
        PageFetch fetch;
        fetch.url = "http://home/" + title + ".asp";
        // The request gets its own thread so that a request that never ends costs at most the
        // 20-second wait.
        HANDLE thread = ::CreateThread(nullptr, 0, FetchOnOwnThread, &fetch, 0, nullptr);
        const bool ended = ::WaitForSingleObject(thread, 20000) == WAIT_OBJECT_0;
        ::CloseHandle(thread);
        ASSERT_TRUE(ended) << "request " << i << " does not end";
        EXPECT_TRUE(fetch.result.stopped) << i;
        EXPECT_EQ(INET_E_INVALID_URL, fetch.result.stopResult) << i;
    }
    ::DeleteFileA(page.c_str());
    ::RemoveDirectoryA(shortFolder);
}

TEST_F(Requests, ManySequentialRequestsLeaveNoProtocolAlive) {
    const std::string bytes = Pattern(2048, 9);
    Put("small.gif", bytes);
    // ASSERT stops the loop at the first failing request.
    for (int i = 0; i < 1000; ++i) {
        const FetchResult r = Fetch("http://home/small.gif");
        ASSERT_EQ(S_OK, r.stopResult) << i;
        ASSERT_TRUE(r.data == bytes) << i;
    }
    EXPECT_TRUE(enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000));
}

struct ThreadWork {
    std::string url;
    std::string expected;
    int failures = 0;
};

// Four bindings at once on one thread, all pumped by it.
DWORD WINAPI FetchFour(void* param) {
    ThreadWork* work = static_cast<ThreadWork*>(param);
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    std::vector<std::unique_ptr<enginetest::PendingFetch>> fetches;
    // All four bindings are created before any pumping, so they are in flight together.
    for (int i = 0; i < 4; ++i) fetches.emplace_back(new enginetest::PendingFetch(work->url, FetchOptions()));
    enginetest::PumpUntil(
        [&] {
            for (const auto& f : fetches)
                if (!f->done()) return false;
            return true;
        },
        30000);
    for (const auto& f : fetches)
        if (f->result().stopResult != S_OK || f->result().data != work->expected) ++work->failures;
    return 0;
}

TEST_F(Requests, ConcurrentRequestsOnEightPumpingThreads) {
    std::vector<ThreadWork> work(8);
    std::vector<HANDLE> threads;
    for (int t = 0; t < 8; ++t) {
        // Thread t gets its own file of 20000 + 1000t bytes from seed 20 + t.
        work[t].expected = Pattern(20000 + t * 1000, 20 + t);
        work[t].url = "http://home/file" + std::to_string(t) + ".jpg";
        Put("file" + std::to_string(t) + ".jpg", work[t].expected);
    }
    for (int t = 0; t < 8; ++t) threads.push_back(::CreateThread(nullptr, 0, FetchFour, &work[t], 0, nullptr));
    // bWaitAll is TRUE, so this waits up to 60 s for all eight threads. Each failures count is
    // read only after its thread has ended.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(8, threads.data(), TRUE, 60000));
    for (HANDLE h : threads) ::CloseHandle(h);
    for (const ThreadWork& w : work) EXPECT_EQ(0, w.failures) << w.url;
}

}  // namespace

namespace {

// The library as the browser loads it: its own class factory registered for "http", some
// requests, and then the library unloaded.
TEST(EngineLibrary, RequestsLeaveNothingBehindAfterUnload) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    TempFolder aspTemp, site;
    // ASPTEMP is set only while the library loads. The check after FreeLibrary relies on the
    // library placing its working folder there.
    _putenv(("ASPTEMP=" + aspTemp.path()).c_str());
    HMODULE library = ::LoadLibraryA(enginetest::EngineDllPath().c_str());
    _putenv("ASPTEMP=");
    ASSERT_TRUE(library);
    {
        using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
        auto getClassObject = reinterpret_cast<GetClassObjectFn>(::GetProcAddress(library, "DllGetClassObject"));
        ASSERT_TRUE(getClassObject);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(S_OK, getClassObject(CLSID_ASPProtocol, IID_IClassFactory, factory.put_void()));
        ComPtr<IQuillmarshProtocolHandler> handler;
        ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void()));
        const std::wstring home(site.path().begin(), site.path().end());
        ASSERT_EQ(S_OK, handler->put_HomeDir(ScopedBstr(home.c_str()).get()));
        // The handler is released before the requests; the home folder must outlive it.
        handler.reset();

        WriteFileBytes(site.file("a.css"), Pattern(5000, 1));
        WriteFileBytes(site.file("b.asp"), "<% = 1 %>");
        // The library's own factory is registered here. Leaving the block unregisters it and
        // releases the factory before FreeLibrary.
        enginetest::ScopedHttpNamespace ns(factory.get(), CLSID_ASPProtocol);
        ASSERT_EQ(S_OK, ns.result());
        for (int i = 0; i < 20; ++i) EXPECT_EQ(S_OK, Fetch("http://home/a.css").stopResult);
        const FetchResult page = Fetch("http://home/b.asp");
        EXPECT_EQ(S_OK, page.stopResult);
        EXPECT_EQ("1", page.data);
        EXPECT_EQ(INET_E_INVALID_URL, Fetch("http://home/none.htm").stopResult);
        FetchOptions abort;
        abort.abortAfterBytes = 1;
        // The aborted fetch's result is not checked: it is there only for what it must leave
        // behind.
        Fetch("http://home/a.css", abort);
    }
    // urlmon lets go of the requests; the Session the page made stays with the library until
    // it unloads, so the library does not offer to unload itself.
    enginetest::PumpUntil([] { return false; }, 200);
    ASSERT_TRUE(::FreeLibrary(library));
    // The working folder went with the library.
    WIN32_FIND_DATAA found;
    // The path is expected to end in a separator, so "*" lists the folder's contents.
    HANDLE search = ::FindFirstFileA((aspTemp.path() + "*").c_str(), &found);
    std::vector<std::string> left;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, "..")) left.push_back(found.cFileName);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    // gtest evaluates the streamed message only on failure, so front() is reached only when left
    // is not empty.
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
