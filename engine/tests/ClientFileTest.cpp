// Files the engine names to its clients: a client that asked for a file, a download that the
// page moved to a name of its own and a client given a cached file open them after their
// binding is over, and must find them with the content they were named with; an output no
// client was told of goes when its request ends.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ASPProtocol.h"
#include "EngineModuleEnvironment.h"
#include "Fennoway2Lib.h"
#include "PageCache.h"
#include "ProtocolFactory.h"
#include "ScopedWin.h"
#include "ServerModule.h"
#include "TestSupport.h"
#include "UrlmonClient.h"

using enginetest::Fetch;
using enginetest::FetchOptions;
using enginetest::FetchResult;
using enginetest::FileExists;
using enginetest::ReadFileBytes;

namespace {

enginetest::EngineModuleEnvironment* const g_environment = enginetest::AddEngineModuleEnvironment("client-files");

// Each run of a counting page writes its own text: "run 1", "run 2", ...
const char kCountingPage[] = "<% Set c = Session.Contents : c(\"n\") = c(\"n\") + 1 %>run <%= c(\"n\") %>";

class ClientFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, ns.result());
        ComPtr<IQuillmarshProtocolHandler> h = Handler();
        ScopedBstr home(std::wstring(site.path().begin(), site.path().end()).c_str());
        ASSERT_EQ(S_OK, h->put_HomeDir(home.get()));
        ASSERT_EQ(S_OK, h->put_AllowUI(0));
        ASSERT_EQ(S_OK, h->put_Cache(1));
        ASSERT_EQ(S_OK, h->put_CacheMaxFiles(0));
        ASSERT_EQ(S_OK, h->SessionAbandon());
    }
    void TearDown() override { EXPECT_TRUE(Released()); }

    static ComPtr<IQuillmarshProtocolHandler> Handler() {
        ComPtr<IQuillmarshProtocolHandler> handler;
        engine::CASPProtocol::Create(nullptr, IID_IQuillmarshProtocolHandler, handler.put_void());
        return handler;
    }
    // urlmon lets go of a request a little after its client has the data.
    static bool Released() {
        return enginetest::PumpUntil([] { return engine::LiveProtocolCount() == 0; }, 5000);
    }

public:
    void Put(const std::string& name, const std::string& bytes) { enginetest::WriteFileBytes(site.file(name), bytes); }

protected:

    struct Named {
        std::string file;  // the last name the client was told of
        std::string data;
    };
    Named FetchNamed(const std::string& page, DWORD bindFlags) {
        FetchOptions options;
        options.bindFlags = bindFlags;
        const FetchResult r = Fetch("http://home/" + page, options);
        EXPECT_EQ(S_OK, r.stopResult) << page;
        std::wstring name;
        for (const auto& p : r.progress)
            if (p.first == BINDSTATUS_CACHEFILENAMEAVAILABLE) name = p.second;
        EXPECT_FALSE(name.empty()) << page << ": no file named";
        EXPECT_TRUE(Released());
        return Named{std::string(name.begin(), name.end()), r.data};
    }

    ScopedCoInit com{COINIT_APARTMENTTHREADED};
    enginetest::TempFolder site;
    enginetest::ProtocolFactory factory;
    enginetest::ScopedHttpNamespace ns{&factory, CLSID_ASPProtocol};
    const std::string folder = engine::Module().WorkingFolder();
};

// The client opens its file after the binding; a later run of the same page must not take
// it away or write into it.
TEST_F(ClientFiles, AFileNamedToAClientThatAskedForOneOutlivesItsRequest) {
    const struct {
        const char* name;
        DWORD bindFlags;
        bool cacheOn;
    } cases[] = {{"needfile", BINDF_NEEDFILE, true},
                 {"nowritecache", BINDF_NEEDFILE | BINDF_NOWRITECACHE, true},
                 {"cacheoff", BINDF_NEEDFILE, false}};
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, Handler()->put_Cache(c.cacheOn ? 1 : 0));
        ASSERT_EQ(S_OK, Handler()->SessionAbandon());
        const std::string page = std::string(c.name) + ".asp";
        Put(page, kCountingPage);
        const Named first = FetchNamed(page, c.bindFlags);
        const Named second = FetchNamed(page, c.bindFlags);
        EXPECT_NE(first.file, second.file) << c.name;
        EXPECT_EQ("run 1", first.data) << c.name;
        EXPECT_EQ("run 1", ReadFileBytes(first.file)) << c.name;
        EXPECT_EQ("run 2", ReadFileBytes(second.file)) << c.name;
    }
}

// A locked entry is the file of a client: nothing the cache does to its entries takes it away.
TEST_F(ClientFiles, ALockedCacheFileSurvivesEvictionRemovalExpiryAndClearing) {
    const struct {
        const char* name;
        const char* page;
        std::function<void(ClientFiles&)> act;
    } cases[] = {
        {"evict", kCountingPage,
         [](ClientFiles& t) {
             ASSERT_EQ(S_OK, Handler()->put_CacheMaxFiles(1));
             t.Put("other.asp", "other");
             EXPECT_EQ("other", Fetch("http://home/other.asp").data);
         }},
        {"remove", kCountingPage,
         [](ClientFiles& t) {
             // A page that fails its translation has its entry removed.
             t.Put("remove.asp", "<!-- #include file=\"nothere.inc\" -->");
             Fetch("http://home/remove.asp");
         }},
        {"expire", "<% Response.Expires = 0 %>run 1",
         [](ClientFiles&) {
             FetchOptions back;
             back.bindFlags = BINDF_FWD_BACK;
             ::Sleep(20);
             EXPECT_EQ(S_OK, Fetch("http://home/expire.asp", back).stopResult);
         }},
        {"clear", kCountingPage,
         [](ClientFiles&) {
             ASSERT_EQ(S_OK, Handler()->put_Cache(0));
             ASSERT_EQ(S_OK, Handler()->put_Cache(1));
         }},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, Handler()->SessionAbandon());
        const std::string page = std::string(c.name) + ".asp";
        Put(page, c.page);
        const Named named = FetchNamed(page, BINDF_NEEDFILE);
        c.act(*this);
        EXPECT_TRUE(Released());
        EXPECT_EQ("run 1", ReadFileBytes(named.file)) << c.name;
        ASSERT_EQ(S_OK, Handler()->put_CacheMaxFiles(0));
    }
}

// A client that needs a file and is answered from the cache is told of the cached file: it
// stays for that client when the page runs again.
TEST_F(ClientFiles, ACachedFileNamedToAClientStaysWhenThePageRunsAgain) {
    Put("hit.asp", kCountingPage);
    // Asked for no file, the output is an ordinary cache entry.
    EXPECT_EQ("run 1", Fetch("http://home/hit.asp", FetchOptions{BINDF_PULLDATA}).data);
    ASSERT_TRUE(Released());
    const Named hit = FetchNamed("hit.asp", BINDF_FWD_BACK | BINDF_NEEDFILE);
    EXPECT_EQ("run 1", hit.data);
    EXPECT_EQ("run 2", Fetch("http://home/hit.asp", FetchOptions{BINDF_PULLDATA}).data);
    ASSERT_TRUE(Released());
    EXPECT_EQ("run 1", ReadFileBytes(hit.file));
}

// A client told of a name must never find another output under it, also once the file is gone.
TEST_F(ClientFiles, NoOutputNameIsGivenTwiceEvenAfterItsFileIsGone) {
    Put("again.asp", kCountingPage);
    Put("download.asp",
        "<% Response.AddHeader \"Content-Disposition\", \"attachment; filename=report.txt\" %>download");
    for (const char* page : {"again.asp", "download.asp"}) {
        const Named first = FetchNamed(page, BINDF_NEEDFILE);
        ASSERT_TRUE(::DeleteFileA(first.file.c_str())) << first.file;
        const Named second = FetchNamed(page, BINDF_NEEDFILE);
        EXPECT_NE(first.file, second.file) << page;
        EXPECT_FALSE(FileExists(first.file)) << page;
    }
}

// Under wine every binding but an asynchronous pulled one asks for a file: only the newest
// files named to clients are kept, or the working folder of a kiosk would fill.
TEST_F(ClientFiles, OnlyTheNewestFilesNamedToClientsStay) {
    ASSERT_EQ(S_OK, Handler()->put_Cache(0));
    Put("many.asp", "<%= Request.QueryString(\"i\") %>");
    const int kept = static_cast<int>(engine::ServerModule::kNamedFilesKept);
    const int older = 5;
    std::vector<std::string> files;
    for (int i = 0; i < kept + older; ++i) {
        const Named n = FetchNamed("many.asp?i=" + std::to_string(i), BINDF_NEEDFILE);
        ASSERT_EQ(std::to_string(i), n.data);
        files.push_back(n.file);
    }
    engine::Module().RetryHeldFiles();
    for (int i = 0; i < older; ++i) EXPECT_FALSE(FileExists(files[i])) << files[i];
    for (int i = older; i < kept + older; ++i) EXPECT_EQ(std::to_string(i), ReadFileBytes(files[i])) << files[i];
}

// A page that redirects has no data for its client: the client is told of no file of it (urlmon
// would hold such a file open for good), and its output goes with its request.
TEST_F(ClientFiles, APageThatRedirectsNamesNoFileAndLeavesNone) {
    Put("target.asp", "target");
    const struct {
        const char* name;
        const char* page;
    } cases[] = {
        {"gonePlain", "<% Response.Redirect \"target.asp\" %>"},
        {"goneEnded", "written<% Response.Redirect \"target.asp\" : Response.End %>"},
        {"goneAttachment",
         "<% Response.AddHeader \"Content-Disposition\", \"attachment; filename=goneAttachment.txt\"\r\n"
         "Response.Write \"written\" : Response.Redirect \"target.asp\" %>"},
    };
    for (const bool cacheOn : {true, false}) {
        ASSERT_EQ(S_OK, Handler()->put_Cache(cacheOn ? 1 : 0));
        for (const auto& c : cases) {
            const std::string page = std::string(c.name) + ".asp";
            Put(page, c.page);
            FetchOptions options;
            options.bindFlags = BINDF_NEEDFILE;
            const FetchResult r = Fetch("http://home/" + page, options);
            EXPECT_EQ(S_OK, r.stopResult) << c.name;
            EXPECT_EQ("target", r.data) << c.name;
            std::vector<std::string> named;
            for (const auto& p : r.progress)
                if (p.first == BINDSTATUS_CACHEFILENAMEAVAILABLE) named.emplace_back(p.second.begin(), p.second.end());
            ASSERT_EQ(1u, named.size()) << c.name;
            EXPECT_EQ("target", ReadFileBytes(named[0])) << c.name;
            EXPECT_TRUE(Released());
            engine::Module().RetryHeldFiles();
            EXPECT_EQ(enginetest::FileCount(folder, c.name), enginetest::FileCount(folder)) << c.name << cacheOn;
        }
    }
}

// An output that no client was told of and the cache does not take goes with its request.
TEST_F(ClientFiles, AnOrdinaryOutputIsDeletedWhenItsRequestEnds) {
    Put("ordinary.asp", "ordinary");
    const struct {
        bool cacheOn;
        DWORD bindFlags;  // asynchronous storage with pulled data: urlmon asks for no file
    } cases[] = {{true, BINDF_PULLDATA | BINDF_NOWRITECACHE}, {false, BINDF_PULLDATA}};
    for (const auto& c : cases) {
        ASSERT_EQ(S_OK, Handler()->put_Cache(c.cacheOn ? 1 : 0));
        ASSERT_TRUE(Released());
        FetchOptions options;
        options.bindFlags = c.bindFlags;
        const FetchResult r = Fetch("http://home/ordinary.asp", options);
        EXPECT_EQ("ordinary", r.data) << c.cacheOn;
        EXPECT_FALSE(r.HasStatus(BINDSTATUS_CACHEFILENAMEAVAILABLE)) << c.cacheOn;
        EXPECT_TRUE(Released());
        EXPECT_EQ(0, enginetest::FileCount(folder) - enginetest::FileCount(folder, "ordinary")) << c.cacheOn;
    }
}

}  // namespace
