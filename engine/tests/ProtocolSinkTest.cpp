// The protocol object's exact notifications, which urlmon does not pass on to its clients:
// a recording sink and bind information stand in for urlmon, and the test plays urlmon's
// part of Switch and Continue.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ASPProtocol.h"
#include "AllocationFailure.h"
#include "EngineGlobals.h"
#include "PageCache.h"
#include "ScopedWin.h"
#include "ScriptSite.h"
#include "ServerModule.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::TempFolder;
using enginetest::WriteFileBytes;

namespace {

struct Note {
    enum Kind { Progress, Data, Result, Switch } kind;
    ULONG code = 0;          // status of a progress note
    std::wstring text;       // its text
    DWORD flags = 0;         // BSCF flags of a data note
    ULONG progress = 0, max = 0;
    HRESULT hr = S_OK;       // result
};

// Plays urlmon: hands out bind information and records what the protocol reports.
class RecordingSink : public IInternetProtocolSink, public IInternetBindInfo {
public:
    RecordingSink() : switched_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetProtocolSink))
            *ppv = static_cast<IInternetProtocolSink*>(this);
        else if (IsEqualIID(riid, IID_IInternetBindInfo))
            *ppv = static_cast<IInternetBindInfo*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP Switch(PROTOCOLDATA* data) override {
        Record({Note::Switch});
        switchData_ = *data;
        ::SetEvent(switched_.get());
        return S_OK;
    }
    STDMETHODIMP ReportProgress(ULONG code, LPCWSTR text) override {
        Note n{Note::Progress};
        n.code = code;
        n.text = text ? text : L"";
        Record(n);
        return S_OK;
    }
    STDMETHODIMP ReportData(DWORD flags, ULONG progress, ULONG max) override {
        Note n{Note::Data};
        n.flags = flags;
        n.progress = progress;
        n.max = max;
        Record(n);
        if (onData) onData(flags);
        return S_OK;
    }
    STDMETHODIMP ReportResult(HRESULT hr, DWORD, LPCWSTR) override {
        Note n{Note::Result};
        n.hr = hr;
        Record(n);
        return S_OK;
    }

    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        *flags = bindFlags;
        const DWORD size = info->cbSize;
        memset(info, 0, size);
        info->cbSize = size;
        info->dwBindVerb = verb;
        if (!postBody.empty()) {
            HGLOBAL memory = ::GlobalAlloc(GMEM_FIXED, postBody.size());
            memcpy(memory, postBody.data(), postBody.size());
            info->stgmedData.tymed = TYMED_HGLOBAL;
            info->stgmedData.hGlobal = memory;
            info->cbstgmedData = static_cast<DWORD>(postBody.size());
        }
        return S_OK;
    }
    STDMETHODIMP GetBindString(ULONG type, LPOLESTR* strings, ULONG count, ULONG* fetched) override {
        *fetched = 0;
        auto it = bindStrings.find(type);
        if (it == bindStrings.end() || count < 1) return INET_E_USE_DEFAULT_SETTING;
        const size_t bytes = (it->second.size() + 1) * sizeof(wchar_t);
        strings[0] = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
        memcpy(strings[0], it->second.c_str(), bytes);
        *fetched = 1;
        return S_OK;
    }

    // Back to a fresh GET with no notes.
    void Reset() {
        ScopedLock lock(lock_);
        notes_.clear();
        ::ResetEvent(switched_.get());
        bindFlags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE;
        verb = BINDVERB_GET;
        postBody.clear();
        bindStrings.clear();
        onData = nullptr;
    }

    std::vector<Note> Notes() {
        ScopedLock lock(lock_);
        return notes_;
    }
    // Room for `count` notes: recording a note without text then allocates nothing.
    void ReserveNotes(size_t count) {
        ScopedLock lock(lock_);
        notes_.reserve(count);
    }
    // Whether the result was reported (a request that ended inside Start).
    bool HasResult() {
        ScopedLock lock(lock_);
        for (const Note& n : notes_)
            if (n.kind == Note::Result) return true;
        return false;
    }
    bool WaitForSwitch(DWORD ms = 10000) { return ::WaitForSingleObject(switched_.get(), ms) == WAIT_OBJECT_0; }
    PROTOCOLDATA* SwitchData() { return &switchData_; }

    DWORD bindFlags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE;
    DWORD verb = BINDVERB_GET;
    std::string postBody;
    std::map<ULONG, std::wstring> bindStrings;
    // Called after each data report is recorded, on the reporting thread, with its flags.
    std::function<void(DWORD)> onData;

private:
    void Record(const Note& n) {
        ScopedLock lock(lock_);
        notes_.push_back(n);
    }
    CriticalSection lock_;
    std::vector<Note> notes_;
    ScopedHandle switched_;
    PROTOCOLDATA switchData_ = {};
};

// One protocol object, released at the end of the scope.
class Protocol {
public:
    Protocol() { EXPECT_EQ(S_OK, engine::CreateComObject<engine::CASPProtocol>(&object_)); }
    ~Protocol() {
        if (object_) object_->InnerUnknown()->Release();
    }
    engine::CASPProtocol* operator->() const { return object_; }
    engine::CASPProtocol* get() const { return object_; }

private:
    engine::CASPProtocol* object_ = nullptr;
};

class ProtocolNotifications : public ::testing::Test {
protected:
    void SetUp() override {
        strcpy(engine::EngineSettings().homeDir, site.path().c_str());
    }

    // Starts the request, answers the download thread's Switch as urlmon would (a small file
    // has its result reported inside Start) and reads the whole file in reads of `chunk` bytes.
    std::string Run(Protocol& p, const char* url, ULONG chunk = 65536, std::vector<HRESULT>* reads = nullptr) {
        EXPECT_EQ(S_OK, p->Start(std::wstring(url, url + strlen(url)).c_str(), &sink, &sink, 0, 0));
        if (!sink.HasResult()) {
            EXPECT_TRUE(sink.WaitForSwitch());
            EXPECT_EQ(S_OK, p->Continue(sink.SwitchData()));
        }
        std::string data;
        std::vector<char> buffer(chunk);
        for (int i = 0; i < 100000; ++i) {
            ULONG n = 0;
            const HRESULT hr = p->Read(buffer.data(), chunk, &n);
            data.append(buffer.data(), n);
            if (reads) reads->push_back(hr);
            if (hr != S_OK) break;
        }
        EXPECT_EQ(S_OK, p->Terminate(0));
        return data;
    }

    std::vector<Note> DataNotes() {
        std::vector<Note> data;
        for (const Note& n : sink.Notes())
            if (n.kind == Note::Data) data.push_back(n);
        return data;
    }

    TempFolder site;
    RecordingSink sink;
};

TEST_F(ProtocolNotifications, StaticFilesAreAnnouncedWholeOrScriptsInSteps) {
    struct Step {
        DWORD flags;
        ULONG progress;
    };
    struct Case {
        const char* name;
        DWORD size;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"empty.txt", 0, {{13, 0}}},
        {"exact.js", 1024, {{13, 1024}}},
        {"over.js", 1025, {{1, 1024}, {4, 1025}}},
        {"style.CSS", 3000, {{1, 1024}, {2, 2048}, {4, 3000}}},
        {"picture.png", 102400, {{13, 102400}}},
        {"data.bin", 5000, {{13, 5000}}},
    };
    for (const Case& c : cases) {
        WriteFileBytes(site.file(c.name), std::string(c.size, 'x'));
        Protocol p;
        sink.Reset();
        const std::string data = Run(p, (std::string("http://home/") + c.name).c_str());
        EXPECT_EQ(c.size, data.size()) << c.name;
        const std::vector<Note> notes = DataNotes();
        ASSERT_EQ(c.steps.size(), notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(c.steps[i].flags, notes[i].flags) << c.name << " step " << i;
            EXPECT_EQ(c.steps[i].progress, notes[i].progress) << c.name << " step " << i;
            EXPECT_EQ(c.size, notes[i].max) << c.name << " step " << i;
        }
        // The result comes last, on the caller's thread: a small file's at once after its data,
        // a larger one's through Switch and Continue from the thread that announced it.
        const std::vector<Note> all = sink.Notes();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(Note::Result, all.back().kind) << c.name;
        EXPECT_EQ(S_OK, all.back().hr) << c.name;
        EXPECT_EQ(c.size > 64 * 1024 ? Note::Switch : Note::Data, all[all.size() - 2].kind) << c.name;
    }
}

TEST_F(ProtocolNotifications, FileNameAndTypeAnnouncements) {
    struct Case {
        const char* name;
        DWORD bindFlags;
        bool fileName;
        const wchar_t* mime;
    };
    const Case cases[] = {
        {"a.svg", 0, true, L"image/svg+xml"},
        {"b.SVG", 0, true, L"image/svg+xml"},
        {"c.pdf", 0, true, nullptr},
        {"d.htm", 0, false, nullptr},
        {"e.htm", BINDF_NEEDFILE, true, nullptr},
        {"f.gif", BINDF_PULLDATA, true, nullptr},
    };
    for (const Case& c : cases) {
        const std::string path = site.file(c.name);
        WriteFileBytes(path, "content");
        sink.Reset();
        sink.bindFlags |= c.bindFlags;
        Protocol p;
        Run(p, (std::string("http://home/") + c.name).c_str());
        std::vector<Note> progress;
        for (const Note& n : sink.Notes()) {
            if (n.kind == Note::Data) break;  // announcements come before the data
            if (n.kind == Note::Progress) progress.push_back(n);
        }
        std::vector<Note> expected;
        if (c.fileName) expected.push_back({Note::Progress, BINDSTATUS_CACHEFILENAMEAVAILABLE,
                                            std::wstring(path.begin(), path.end())});
        if (c.mime) expected.push_back({Note::Progress, BINDSTATUS_MIMETYPEAVAILABLE, c.mime});
        ASSERT_EQ(expected.size(), progress.size()) << c.name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].code, progress[i].code) << c.name;
            EXPECT_EQ(expected[i].text, progress[i].text) << c.name;
        }
    }
}

TEST_F(ProtocolNotifications, ReadDeliversInPiecesAndEndsWithFalse) {
    WriteFileBytes(site.file("five.dat"), std::string(5000, 'z'));
    Protocol p;
    std::vector<HRESULT> reads;
    const std::string data = Run(p, "http://home/five.dat", 4096, &reads);
    EXPECT_EQ(5000u, data.size());
    EXPECT_EQ((std::vector<HRESULT>{S_OK, S_FALSE}), reads);
    // Reading on after the end gives nothing.
    char buffer[16];
    ULONG n = 99;
    EXPECT_EQ(S_FALSE, p->Read(buffer, sizeof buffer, &n));
    EXPECT_EQ(0u, n);
}

TEST_F(ProtocolNotifications, ForeignUrlsAreHandedBackWithNothingReported) {
    for (const wchar_t* url : {L"http://www.example.com/index.html", L"http://local-", L"ftp://home/x.txt",
                               L"https://home/x.txt"}) {
        Protocol p;
        EXPECT_EQ(INET_E_USE_DEFAULT_PROTOCOLHANDLER, p->Start(url, &sink, &sink, 0, 0));
        EXPECT_TRUE(sink.Notes().empty());
    }
}

TEST_F(ProtocolNotifications, PostCookiesMakeDifferentCacheKeys) {
    WriteFileBytes(site.file("order.htm"), "from the site");
    TempFolder store;
    WriteFileBytes(store.file("one.htm"), "cached for cookie 1");
    engine::PageCache* cache = engine::Module().Cache();
    ASSERT_TRUE(cache->Add("http://home/order.htm#1", store.file("one.htm").c_str(), "text/html", 19, nullptr, true,
                           true));
    struct Case {
        const wchar_t* cookie;
        const char* key;
        const char* data;
    };
    const Case cases[] = {
        {L"1", "http://home/order.htm#1", "cached for cookie 1"},
        {L"2", "http://home/order.htm#2", "from the site"},
        // Without a cookie the body tells POSTs apart: its length and hash.
        {nullptr, "http://home/order.htm#post:3:e650e41904922b36", "from the site"},
        // A cookie longer than any fixed buffer is kept whole.
        {L"0123456789012345678901234567890123456789",
         "http://home/order.htm#0123456789012345678901234567890123456789", "from the site"},
    };
    for (const Case& c : cases) {
        sink.Reset();
        sink.bindFlags |= BINDF_FWD_BACK;
        sink.verb = BINDVERB_POST;
        sink.postBody = "a=1";
        if (c.cookie) sink.bindStrings[BINDSTRING_POST_COOKIE] = c.cookie;
        Protocol p;
        const std::wstring url = L"http://home/order.htm";
        ASSERT_EQ(S_OK, p->Start(url.c_str(), &sink, &sink, 0, 0));
        EXPECT_EQ(c.key, p->CacheKey());
        if (!sink.HasResult()) {
            EXPECT_TRUE(sink.WaitForSwitch());
            p->Continue(sink.SwitchData());
        }
        std::string data;
        char buffer[256];
        ULONG n = 0;
        while (p->Read(buffer, sizeof buffer, &n) == S_OK || n) {
            data.append(buffer, n);
            if (!n) break;
        }
        EXPECT_EQ(c.data, data) << c.key;
        p->Terminate(0);
    }
    cache->Remove("http://home/order.htm#1");
}

TEST_F(ProtocolNotifications, PostTypeComesFromTheBindingWhenItHasOne) {
    WriteFileBytes(site.file("upload.htm"), "ok");
    sink.verb = BINDVERB_POST;
    sink.postBody = std::string("\0\1\2binary", 9);
    sink.bindStrings[BINDSTRING_POST_DATA_MIME] = L"multipart/form-data; boundary=xyz";
    Protocol p;
    Run(p, "http://home/upload.htm");
    EXPECT_STREQ(L"multipart/form-data; boundary=xyz", p->PostContentType());
    ASSERT_EQ(VT_ARRAY, p->PostData().vt);
    EXPECT_EQ(9u, p->PostSize());
    EXPECT_EQ(0, memcmp(p->PostData().parray->pvData, "\0\1\2binary", 9));
}

}  // namespace

namespace {

// A page run as urlmon would drive it, with the recording sink: Start, the script thread's
// Switch answered through Continue, the whole output read, Terminate and the release.
std::string RunPage(RecordingSink& sink, const wchar_t* url, bool* fromCache = nullptr) {
    Protocol p;
    EXPECT_EQ(S_OK, p->Start(url, &sink, &sink, 0, 0));
    if (fromCache) *fromCache = p->FromCache();
    if (!sink.HasResult()) {
        EXPECT_TRUE(sink.WaitForSwitch());
        EXPECT_EQ(S_OK, p->Continue(sink.SwitchData()));
    }
    std::string data;
    char buffer[4096];
    for (int i = 0; i < 1000; ++i) {
        ULONG n = 0;
        const HRESULT hr = p->Read(buffer, sizeof buffer, &n);
        data.append(buffer, n);
        if (hr != S_OK && hr != E_PENDING) break;
        if (hr == E_PENDING) ::Sleep(5);
    }
    EXPECT_EQ(S_OK, p->Terminate(0));
    return data;
}

// A class's terminator that runs on at the close of an ended page is ended about a second into
// the close whatever the client does meanwhile: it terminates the request and holds on to it, it
// aborts it first, or it lets it go.
TEST_F(ProtocolNotifications, ARunningOnCloseIsEndedWithinItsBoundOnEveryRoad) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    WriteFileBytes(site.path() + "spin_close.asp", "<% Class C : Sub Class_Terminate : Do : Loop : End Sub : End Class\r\n"
                                                   "Set o = New C : Response.Write \"a\" : Response.End %>");
    WriteFileBytes(site.path() + "plain.asp", "<% Server.ScriptTimeout = 30 %>plain");
    {
        RecordingSink warm;
        EXPECT_EQ("plain", RunPage(warm, L"http://home/plain.asp"));  // the module's own threads are up
    }
    ::Sleep(200);
    const int before = enginetest::ThreadCount();
    enum Road { kTerminate, kAbortThenTerminate, kTerminateAndRelease };
    for (Road road : {kTerminate, kAbortThenTerminate, kTerminateAndRelease}) {
        RecordingSink sink;
        std::unique_ptr<Protocol> p(new Protocol);
        ASSERT_EQ(S_OK, (*p)->Start(L"http://home/spin_close.asp", &sink, &sink, 0, 0));
        if (!sink.HasResult()) {
            ASSERT_TRUE(sink.WaitForSwitch());
            EXPECT_EQ(S_OK, (*p)->Continue(sink.SwitchData()));
        }
        char buffer[256];
        ULONG n = 0;
        EXPECT_EQ(S_FALSE, (*p)->Read(buffer, sizeof buffer, &n)) << road;
        EXPECT_EQ("a", std::string(buffer, n)) << road;
        const DWORD answered = ::GetTickCount();
        // The client's calls come once the close has begun (it begins right after the answer).
        ::Sleep(300);
        if (road == kAbortThenTerminate) (*p)->Abort(E_ABORT, 0);
        EXPECT_EQ(S_OK, (*p)->Terminate(0));
        if (road == kTerminateAndRelease) p.reset();
        // The script thread is gone while the client still holds the request.
        EXPECT_TRUE(enginetest::PumpUntil([&] { return enginetest::ThreadCount() <= before; }, 4000))
            << road << ": " << enginetest::ThreadCount() << " threads, " << before << " before, "
            << ::GetTickCount() - answered << " ms after the answer";
        p.reset();
    }
}

TEST_F(ProtocolNotifications, ACachedPageIsDeliveredWhole) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    WriteFileBytes(site.file("counted.asp"), "<% For i = 1 To 300 : Response.Write i & \",\" : Next %>done");
    std::string expected;
    for (int i = 1; i <= 300; ++i) expected += std::to_string(i) + ",";
    expected += "done";

    sink.Reset();
    EXPECT_EQ(expected, RunPage(sink, L"http://home/counted.asp"));
    engine::PageCache* cache = engine::Module().Cache();
    std::string file, type;
    DWORD size = 0;
    ASSERT_TRUE(cache->Lookup("http://home/counted.asp", &file, &type, &size));
    EXPECT_EQ(expected.size(), size);

    // A binding that may be answered from the cache, without asking for a file.
    sink.Reset();
    sink.bindFlags |= BINDF_FWD_BACK;
    bool cached = false;
    EXPECT_EQ(expected, RunPage(sink, L"http://home/counted.asp", &cached));
    EXPECT_TRUE(cached);
    cache->Remove("http://home/counted.asp");
}

// Calls `method` with `argument` on the object that a page kept in the Session under `key`.
HRESULT CallKeptObject(const wchar_t* key, const wchar_t* method, const wchar_t* argument) {
    ComPtr<IQuillmarshSession> session = engine::Module().Session();
    if (!session) return E_POINTER;
    ScopedVariant contents;
    HRESULT hr = session->get_Contents(&contents);
    if (FAILED(hr) || contents.vt != VT_DISPATCH || !contents.pdispVal) return FAILED(hr) ? hr : E_POINTER;
    ScopedVariant keyArg;
    keyArg.vt = VT_BSTR;
    keyArg.bstrVal = ::SysAllocString(key);
    DISPPARAMS itemParams = {&keyArg, nullptr, 1, 0};
    ScopedVariant kept;
    hr = contents.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0, DISPATCH_PROPERTYGET, &itemParams, &kept, nullptr,
                                   nullptr);
    if (FAILED(hr) || kept.vt != VT_DISPATCH || !kept.pdispVal) return FAILED(hr) ? hr : E_POINTER;
    LPOLESTR name = const_cast<LPOLESTR>(method);
    DISPID id = 0;
    hr = kept.pdispVal->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
    if (FAILED(hr)) return hr;
    ScopedVariant arg;
    arg.vt = VT_BSTR;
    arg.bstrVal = ::SysAllocString(argument);
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    return kept.pdispVal->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

// A client may learn of a page's end, and run the next page, as soon as the page reports its
// last data (urlmon ends the binding there): a Response or Server that the page kept in the
// Session and that the next page calls then must no longer reach the page, whose output has
// become what the cache answers with.
TEST_F(ProtocolNotifications, ObjectsKeptBeyondTheirPageNeverReachItsCachedOutput) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    engine::PageCache* cache = engine::Module().Cache();
    WriteFileBytes(site.file("keep.asp"),
                   "<% Set c = Session.Contents : Set c(\"r\") = Response : Set c(\"s\") = Server %>kept");
    WriteFileBytes(site.file("inner.asp"), "inner");
    sink.Reset();
    bool called = false;
    sink.onData = [&called](DWORD flags) {
        if (!(flags & BSCF_LASTDATANOTIFICATION) || called) return;
        called = true;
        CallKeptObject(L"r", L"Write", L"old");
        CallKeptObject(L"s", L"Execute", L"inner.asp");
    };
    EXPECT_EQ("kept", RunPage(sink, L"http://home/keep.asp"));
    EXPECT_TRUE(called);
    std::string file, type;
    DWORD size = 0;
    ASSERT_TRUE(cache->Lookup("http://home/keep.asp", &file, &type, &size));
    EXPECT_EQ(4u, size);
    EXPECT_EQ("kept", enginetest::ReadFileBytes(file));

    sink.Reset();
    sink.bindFlags |= BINDF_FWD_BACK;
    bool cached = false;
    EXPECT_EQ("kept", RunPage(sink, L"http://home/keep.asp", &cached));
    EXPECT_TRUE(cached);
    cache->Remove("http://home/keep.asp");
    Protocol p;
    EXPECT_EQ(S_OK, p->SessionAbandon());
}

}  // namespace

namespace {

// What a page leaves in the cache when it does not end normally.
TEST_F(ProtocolNotifications, FailedOrAbortedPagesLeaveNoCacheEntry) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    engine::PageCache* cache = engine::Module().Cache();

    // A page the translator refuses: its report is delivered, but never kept.
    WriteFileBytes(site.file("broken.asp"), "<!-- #include file=\"nothere.inc\" -->");
    sink.Reset();
    EXPECT_NE(std::string::npos, RunPage(sink, L"http://home/broken.asp").find("nothere.inc"));
    EXPECT_FALSE(cache->Lookup("http://home/broken.asp", nullptr, nullptr, nullptr));

    // A page aborted while it runs: what it wrote so far is not the page.
    WriteFileBytes(site.file("endless.asp"), "<% Do : Response.Write \"x\" : Loop %>");
    sink.Reset();
    {
        Protocol p;
        ASSERT_EQ(S_OK, p->Start(L"http://home/endless.asp", &sink, &sink, 0, 0));
        ::Sleep(300);
        EXPECT_EQ(S_OK, p->Abort(E_ABORT, 0));
        EXPECT_EQ(S_OK, p->Terminate(0));
    }
    EXPECT_FALSE(cache->Lookup("http://home/endless.asp", nullptr, nullptr, nullptr));
}

}  // namespace

namespace {

TEST_F(ProtocolNotifications, NothingIsReportedAfterTerminate) {
    // An Abort can leave the download thread's Switch queued until after Terminate.
    WriteFileBytes(site.file("late.txt"), std::string(100000, 'l'));  // announced from a thread
    sink.Reset();
    Protocol p;
    ASSERT_EQ(S_OK, p->Start(L"http://home/late.txt", &sink, &sink, 0, 0));
    ASSERT_TRUE(sink.WaitForSwitch());
    EXPECT_EQ(S_OK, p->Abort(E_ABORT, 0));
    EXPECT_EQ(S_OK, p->Terminate(0));
    const size_t before = sink.Notes().size();
    p->Continue(sink.SwitchData());
    char buffer[64];
    ULONG n = 0;
    p->Read(buffer, sizeof buffer, &n);
    EXPECT_EQ(before, sink.Notes().size());
}

}  // namespace

namespace {

// urlmon may read before the page has reported its data; until the page is complete, having
// nothing to read is a wait, not the end of the page.
TEST_F(ProtocolNotifications, ReadingARunningPageWaitsInsteadOfEndingIt) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    WriteFileBytes(site.file("slow.asp"),
                   "<% t = Timer : Do While Timer - t < 0.4 : Loop : Response.Write \"late\" %>");
    sink.Reset();
    Protocol p;
    ASSERT_EQ(S_OK, p->Start(L"http://home/slow.asp", &sink, &sink, 0, 0));
    char buffer[256];
    ULONG n = 1;
    EXPECT_EQ(E_PENDING, p->Read(buffer, sizeof buffer, &n));
    EXPECT_EQ(0u, n);
    ASSERT_TRUE(sink.WaitForSwitch());
    EXPECT_EQ(S_OK, p->Continue(sink.SwitchData()));
    std::string data;
    for (int i = 0; i < 1000; ++i) {
        n = 0;
        const HRESULT hr = p->Read(buffer, sizeof buffer, &n);
        data.append(buffer, n);
        if (hr != S_OK && hr != E_PENDING) break;
        if (hr == E_PENDING) ::Sleep(5);
    }
    EXPECT_EQ("late", data);
    EXPECT_EQ(S_OK, p->Terminate(0));
    engine::Module().Cache()->Remove("http://home/slow.asp");
}

}  // namespace

namespace {

// Keeping a finished page in the cache can fail for want of memory: the request still ends
// as it should (Continue reports the result, Read the end of the data), the page is simply not
// kept, and its output goes at the release as that of a page that is not cached.
TEST_F(ProtocolNotifications, APageThatCannotBeKeptStillEndsAndLeavesNothing) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    engine::PageCache* cache = engine::Module().Cache();
    struct Case {
        const char* title;
        bool failInContinue;  // else in the Read that reaches the end, before Continue
    };
    for (const Case c : {Case{"unkept1", true}, Case{"unkept2", false}}) {
        const std::string name = std::string(c.title) + ".asp";
        const std::string url = "http://home/" + name;
        const std::string output = std::string(engine::Module().WorkingFolder()) + name;
        WriteFileBytes(site.file(name), "<% Response.ContentType = \"text/plain\" %>kept?");
        sink.Reset();
        sink.ReserveNotes(64);
        {
            Protocol p;
            ASSERT_EQ(S_OK, p->Start(std::wstring(url.begin(), url.end()).c_str(), &sink, &sink, 0, 0));
            ASSERT_TRUE(sink.WaitForSwitch()) << c.title;
            ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(output.c_str())) << output;
            char buffer[64];
            ULONG n = 0;
            std::string data;
            HRESULT continued = E_UNEXPECTED, lastRead = E_UNEXPECTED;
            LONG failed = 0;
            if (c.failInContinue) {
                {
                    enginetest::ScopedAllocationFailure noMemory;
                    continued = p->Continue(sink.SwitchData());
                    failed = noMemory.Failed();
                }
                for (int i = 0; i < 100; ++i) {
                    lastRead = p->Read(buffer, sizeof buffer, &n);
                    data.append(buffer, n);
                    if (lastRead != S_OK) break;
                }
            } else {
                ASSERT_EQ(S_OK, p->Read(buffer, 4, &n));
                data.append(buffer, n);
                {
                    enginetest::ScopedAllocationFailure noMemory;
                    lastRead = p->Read(buffer, sizeof buffer, &n);
                    failed = noMemory.Failed();
                }
                data.append(buffer, n);
                continued = p->Continue(sink.SwitchData());
            }
            EXPECT_GT(failed, 0) << c.title << ": the keeping never allocated";
            EXPECT_EQ(S_OK, continued) << c.title;
            EXPECT_EQ(S_FALSE, lastRead) << c.title;
            EXPECT_EQ("kept?", data) << c.title;
            std::vector<HRESULT> results;
            for (const Note& note : sink.Notes())
                if (note.kind == Note::Result) results.push_back(note.hr);
            EXPECT_EQ(std::vector<HRESULT>{S_OK}, results) << c.title;
            EXPECT_FALSE(cache->Lookup(url.c_str(), nullptr, nullptr, nullptr)) << c.title;
            EXPECT_EQ(S_OK, p->Terminate(0));
        }
        EXPECT_FALSE(cache->Lookup(url.c_str(), nullptr, nullptr, nullptr)) << c.title;
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(output.c_str())) << output;
    }
}

// The site hands its output file's name to any caller of its interface; a full memory gives
// E_OUTOFMEMORY or the name, never an exception across the call.
TEST_F(ProtocolNotifications, TheSiteGivesItsOutputNameWhateverTheMemory) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    ComPtr<IQuillmarshScriptSite> site;
    ASSERT_EQ(S_OK, engine::CQuillmarshScriptSite::Create(nullptr, IID_IQuillmarshScriptSite, site.put_void()));
    const wchar_t kOutput[] = L"C:\\no such folder\\name given by the protocol.asp";
    // A page that is not there: the site keeps the output's name all the same.
    EXPECT_EQ(INET_E_INVALID_URL,
              site->ParseScript(ScopedBstr(L"http://home/not-there.asp").get(), ScopedBstr(kOutput).get()));
    ScopedBstr name;
    HRESULT hr = E_UNEXPECTED;
    {
        enginetest::ScopedAllocationFailure noMemory;
        hr = site->get_CacheFilename(name.put());
    }
    EXPECT_EQ(S_OK, hr);
    EXPECT_STREQ(kOutput, name.get());
}

}  // namespace

namespace {

// How a request of the lock count below goes.
enum class Road {
    kWhole,   // to its end: Start, Continue, every byte read, Terminate, the release
    kAbort,   // the client gives up while the page runs: Abort, Terminate, the release
    kLetGo,   // urlmon lets go while the page runs: Terminate and the release, no Abort
};

void Drive(RecordingSink& sink, const std::string& page, DWORD bindFlags, Road road) {
    sink.Reset();
    sink.bindFlags |= bindFlags;
    Protocol p;
    const std::string url = "http://home/" + page;
    ASSERT_EQ(S_OK, p->Start(std::wstring(url.begin(), url.end()).c_str(), &sink, &sink, 0, 0));
    if (road != Road::kWhole) {
        ::Sleep(100);
        if (road == Road::kAbort) {
            EXPECT_EQ(S_OK, p->Abort(E_ABORT, 0));
        }
        EXPECT_EQ(S_OK, p->Terminate(0));
        return;
    }
    // The page ends with a Switch, or (a redirect) with its result reported at once.
    for (int i = 0; i < 2000 && !sink.HasResult() && !sink.WaitForSwitch(5);) ++i;
    if (!sink.HasResult()) {
        EXPECT_EQ(S_OK, p->Continue(sink.SwitchData())) << page;
    }
    char buffer[4096];
    for (int i = 0; i < 1000; ++i) {
        ULONG n = 0;
        const HRESULT hr = p->Read(buffer, sizeof buffer, &n);
        if (hr != S_OK && hr != E_PENDING) break;
        if (hr == E_PENDING) ::Sleep(5);
    }
    EXPECT_EQ(S_OK, p->Terminate(0));
}

// Every road a request can take gives back each cache lock it took once no client may still
// hold the file: the files named to clients are let go (64 newer names push them out), and a
// locked entry the cache still has then is a lock that no road gives back.
TEST_F(ProtocolNotifications, EveryRoadGivesBackTheCacheLocksItTook) {
    ScopedCoInit com(COINIT_APARTMENTTHREADED);
    engine::EngineSettings().allowUI = 0;
    WriteFileBytes(site.file("plain.asp"), "plain");
    WriteFileBytes(site.file("failing.asp"), "<% Response.Write \"half\" : x = 1 / 0 %>");
    WriteFileBytes(site.file("target.asp"), "target");
    WriteFileBytes(site.file("moving.asp"), "<% Response.Redirect \"target.asp\" %>");
    WriteFileBytes(site.file("endless.asp"), "<% Do : Response.Write \"x\" : Loop %>");
    WriteFileBytes(site.file("download.asp"),
                   "<% Response.AddHeader \"Content-Disposition\", \"attachment; filename=locks.txt\" %>download");
    const struct {
        const char* name;
        const char* page;
        Road road;
        bool hit;  // asked again where the cache may answer, by a client that needs a file
    } roads[] = {
        {"ordinary", "plain.asp", Road::kWhole, false},    {"cache hit", "plain.asp", Road::kWhole, true},
        {"failed page", "failing.asp", Road::kWhole, false}, {"redirect", "moving.asp", Road::kWhole, false},
        {"download", "download.asp", Road::kWhole, false}, {"abort", "endless.asp", Road::kAbort, false},
        {"let go", "endless.asp", Road::kLetGo, false},
    };
    const struct {
        const char* name;
        DWORD bindFlags;
    } clients[] = {{"no file", 0},
                   {"needs a file", BINDF_NEEDFILE},
                   {"no-write-cache", BINDF_NOWRITECACHE},
                   {"needs a file, no-write-cache", BINDF_NEEDFILE | BINDF_NOWRITECACHE}};
    engine::PageCache* cache = engine::Module().Cache();
    ASSERT_NE(nullptr, cache);
    int dummy = 0;
    for (const bool cacheOn : {true, false}) {
        for (const auto& road : roads) {
            for (const auto& client : clients) {
                const std::string what =
                    std::string(road.name) + ", " + client.name + (cacheOn ? ", cache on" : ", cache off");
                cache->SetEnabled(cacheOn);
                Drive(sink, road.page, client.bindFlags, road.road);
                if (road.hit) Drive(sink, road.page, BINDF_FWD_BACK | BINDF_NEEDFILE, road.road);
                // What a page stopped on its way wrote is not the page.
                if (road.road != Road::kWhole) {
                    EXPECT_FALSE(cache->Lookup(("http://home/" + std::string(road.page)).c_str(), nullptr, nullptr,
                                               nullptr))
                        << what;
                }
                // No client holds a file of this road any more.
                for (size_t i = 0; i < engine::ServerModule::kNamedFilesKept; ++i)
                    engine::Module().KeepNamedFile(site.file("no-client-" + std::to_string(++dummy)), std::string());
                cache->SetEnabled(true);
                // Clearing retires what is still locked and drops the rest.
                cache->Clear();
                ASSERT_EQ(0u, cache->GetCounters().lockedFiles) << what << ": a lock that no road gives back";
            }
        }
    }
}

}  // namespace
