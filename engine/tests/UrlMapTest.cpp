#include "UrlMap.h"

#include <gtest/gtest.h>
#include <string.h>
#include <urlmon.h>

#include <string>

#include "EngineGlobals.h"

namespace {

void SetHome(const char* folder) {
    // strncpy pads with zeros up to size - 1, so a shorter home wipes out a longer earlier one;
    // the last byte is never written.
    strncpy(engine::EngineSettings().homeDir, folder, sizeof engine::EngineSettings().homeDir - 1);
}

struct MapCase {
    const char* home;
    const char* url;
    const char* filePath;
    const char* urlPath;
    const char* query;
};

// Names the case by its url in test lists and failure messages.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.url; }

class MapUrlToPathCases : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapUrlToPathCases, MapsToFileUrlPathAndQuery) {
    const MapCase& c = GetParam();
    SetHome(c.home);
    // Outputs start as "old", so the cases that expect an empty url path or query show that they
    // are overwritten.
    std::string urlPath = "old", filePath = "old", query = "old";
    ASSERT_EQ(S_OK, engine::MapUrlToPath(c.url, &urlPath, &filePath, &query));
    EXPECT_EQ(c.filePath, filePath);
    EXPECT_EQ(c.urlPath, urlPath);
    EXPECT_EQ(c.query, query);
}

INSTANTIATE_TEST_SUITE_P(
    LocalForms, MapUrlToPathCases,
    ::testing::Values(
        MapCase{"", "HTTP://LOCAL-C/Dir/Page.asp", "C:\\Dir\\Page.asp", "/Dir/Page.asp", ""},
        MapCase{"", "http://local-d/data/page.asp?a=1?b", "d:\\data\\page.asp", "/data/page.asp", "a=1?b"},
        MapCase{"", "http://local-e", "e:", "", ""},
        MapCase{"", "http://network-srv", "\\\\srv\\", "", ""},
        MapCase{"", "http://network-srv/share/x.asp", "\\\\srv\\share\\x.asp", "/share/x.asp", ""},
        MapCase{"C:\\site\\", "http://home/a%20b.asp?x=%41&y=1", "C:\\site\\a b.asp", "/a%20b.asp", "x=%41&y=1"},
        MapCase{"C:\\site", "http://home/a%20b.asp?x=%41&y=1", "C:\\site\\a b.asp", "/a%20b.asp", "x=%41&y=1"},
        MapCase{"C:\\site\\", "http://home/sub/page.asp", "C:\\site\\sub\\page.asp", "/sub/page.asp", ""},
        MapCase{"C:\\site\\", "http://homework/a.asp", "C:\\site\\work\\a.asp", "work/a.asp", ""},
        MapCase{"C:\\site", "http://home%41", "C:\\site\\A", "%41", ""},
        MapCase{"C:\\site\\", "http://home/sub%2fpage.asp", "C:\\site\\sub\\page.asp", "/sub%2fpage.asp", ""},
        MapCase{"C:\\site\\", "http://home/a.b/c..d/.e/console.asp", "C:\\site\\a.b\\c..d\\.e\\console.asp",
                "/a.b/c..d/.e/console.asp", ""},
        MapCase{"C:\\site\\", "http://home/a\\b+c.asp", "C:\\site\\a\\b+c.asp", "/a\\b+c.asp", ""},
        MapCase{"C:\\site\\", "http://home/a%4", "C:\\site\\a4", "/a4", ""},
        MapCase{"C:\\site\\", "http://home/a%", "C:\\site\\a", "/a", ""},
        MapCase{"C:\\site\\", "http://home/%", "C:\\site\\", "/", ""},
        MapCase{"C:\\site\\", "http://home/a%zzb", "C:\\site\\a", "/a%zzb", ""},
        MapCase{"C:\\site\\", "http://home/a%00b.asp?q", "C:\\site\\a", "/a%00b.asp", "q"},
        MapCase{"C:\\site\\", "http://home/%c5%82.asp", "C:\\site\\\xc5\x82.asp", "/%c5%82.asp", ""},
        MapCase{"C:\\site\\", "http://home", "C:\\site", "", ""}));

// Every spelling that would climb out of the folder, open the file under another name than
// the one judged (a page's source as text) or open a device is refused as a missing file is.
TEST(MapUrlToPath, PathsThatClimbRenameOrOpenADeviceAreRefused) {
    SetHome("C:\\site\\");
    // Covers parent segments, plain or escaped, as well as trailing dots and spaces, stream
    // suffixes, drive letters and device names with or without an extension, under home, a local
    // drive and a share.
    for (const char* url :
         {"http://home/..%5csecret.txt", "http://home/%2e%2e%5csecret.txt", "http://home/sub/..%5c..%5csecret.txt",
          "http://home/..%5coutside.asp", "http://home/%2e%2e%2foutside.asp", "http://home/../secret.txt",
          "http://home/sub/../../secret.txt", "http://home/..", "http://home..", "http://home%5c..%5csecret.txt",
          "http://home/./x.asp", "http://home/.%2e/x", "http://home/.. /x", "http://home/...%5cx",
          "http://home/hello.asp.", "http://home/hello.asp%2e", "http://home/hello.asp%20", "http://home/hello.asp. . ",
          "http://home/sub./hello.asp", "http://home/hello.asp::$DATA", "http://home/hello.asp%3a%3a$DATA",
          "http://home/c:/secret.txt", "http://home/x:y.asp", "http://home/nul", "http://home/NUL.asp",
          "http://home/com1", "http://home/com1.asp", "http://home/sub/com1.asp", "http://home/aux",
          "http://home/lpt1 .txt", "http://home/con/x.asp", "http://home/conout$", "http://local-c/site/hello.asp.",
          "http://local-c/dir/nul", "http://local-c/a/..%5c..%5cx", "http://network-srv/share/com2.txt",
          "http://network-srv/share/x.asp::$DATA"}) {
        // The seeded outputs show that a refusal writes neither path and clears the query.
        std::string urlPath = "keep", filePath = "keep", query = "old";
        EXPECT_EQ(INET_E_INVALID_URL, engine::MapUrlToPath(url, &urlPath, &filePath, &query)) << url;
        EXPECT_EQ("keep", urlPath) << url;
        EXPECT_EQ("keep", filePath) << url;
        EXPECT_EQ("", query) << url;
    }
}

TEST(MapUrlToPath, OtherUrlsGoToTheSystemHandlerAndLeaveOutputsAlone) {
    SetHome("C:\\site\\");
    for (const char* url : {"http://local-", "http://network-", "http://www.example.com/",
                            "https://home/a.asp", "file:///c:/a.asp", "", "%", "http://hom"}) {
        std::string urlPath = "keep", filePath = "keep", query = "old";
        EXPECT_EQ(INET_E_USE_DEFAULT_PROTOCOLHANDLER, engine::MapUrlToPath(url, &urlPath, &filePath, &query)) << url;
        EXPECT_EQ("keep", urlPath);
        EXPECT_EQ("keep", filePath);
        EXPECT_EQ("", query);
    }
    // With every pointer null, the call still answers that it does not take the url.
    EXPECT_EQ(INET_E_USE_DEFAULT_PROTOCOLHANDLER, engine::MapUrlToPath(nullptr, nullptr, nullptr, nullptr));
}

TEST(MapUrlToPath, VeryLongUrlsAndAFullHomeFolderAreMappedWhole) {
    // A 1023-character home folder and a 64 KB name and query come back whole, joined by one
    // backslash.
    std::string home(1023, 'h');
    SetHome(home.c_str());
    const std::string name(64 * 1024, 'n');
    std::string urlPath, filePath, query;
    ASSERT_EQ(S_OK, engine::MapUrlToPath(("http://home/" + name + "?" + name).c_str(), &urlPath, &filePath, &query));
    EXPECT_EQ(home + "\\" + name, filePath);
    EXPECT_EQ("/" + name, urlPath);
    EXPECT_EQ(name, query);

    std::string escapes;
    // 20000 escapes make a 60000-character url path. Each "%41" decodes to one 'A' in the file
    // path, while the url path keeps them escaped.
    for (int i = 0; i < 20000; ++i) escapes += "%41";
    ASSERT_EQ(S_OK, engine::MapUrlToPath(("http://local-c/" + escapes).c_str(), &urlPath, &filePath, &query));
    EXPECT_EQ("c:\\" + std::string(20000, 'A'), filePath);
    EXPECT_EQ("/" + escapes, urlPath);
}

TEST(CombineUrl, ResolvesRelativeUrlsAgainstTheBase) {
    struct {
        const char* relative;
        const char* base;
        const char* combined;
    } cases[] = {
        {"b.asp", "http://home/dir/a.asp", "http://home/dir/b.asp"},
        {"../x.asp", "http://home/dir/a.asp", "http://home/x.asp"},
        {"/x.asp", "http://home/dir/a.asp", "http://home/x.asp"},
        {"sub/x.asp", "http://local-c/dir/a.asp", "http://local-c/dir/sub/x.asp"},
        {"http://network-srv/share/x.asp", "http://home/dir/a.asp", "http://network-srv/share/x.asp"},
        {"http://home/y.asp", nullptr, "http://home/y.asp"},
        // Dot segments go before the containment rule sees the url, as far as they stay inside.
        {"./t.asp", "http://home/a.asp", "http://home/t.asp"},
        {"./t.asp", "http://home/", "http://home/t.asp"},
        {"sub/./../t.asp?p=1", "http://home/a.asp", "http://home/t.asp?p=1"},
        {"./..", "http://home/", "http://home/.."},
        {"./../secret.txt", "http://home/", "http://home/../secret.txt"},
        {"./.", "http://home/", "http://home/"},
        {"./sub/.", "http://home/a.asp", "http://home/sub/"},
        {"./..", "http://home/dir/a.asp", "http://home/"},
        {"./../../t.asp", "http://home/dir/a.asp", "http://home/../t.asp"},
        {"./%2e%2e/t.asp", "http://home/dir/a.asp", "http://home/dir/%2e%2e/t.asp"},
        // What follows a leading "./" stays relative, however many separators stand after it.
        {".//t.asp", "http://home/dir/a.asp", "http://home/dir/t.asp"},
        {".\\\\t.asp", "http://home/dir/a.asp", "http://home/dir/t.asp"},
        {".//.//sub//t.asp", "http://home/dir/a.asp", "http://home/dir/sub//t.asp"},
        {".//", "http://home/dir/a.asp", "http://home/dir/"},
        {"./?x=1", "http://home/dir/a.asp", "http://home/dir/?x=1"},
        {".//../t.asp", "http://home/dir/a.asp", "http://home/t.asp"},
        {".//../../secret.txt", "http://home/dir/a.asp", "http://home/../secret.txt"},
        {"./\\../secret.txt", "http://home/", "http://home/../secret.txt"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(engine::CombineUrl(c.relative, c.base, &out)) << c.relative;
        EXPECT_EQ(c.combined, out);
    }
}

// A null relative, an empty relative with no base, or a 2000-character relative all fail and leave
// out untouched.
TEST(CombineUrl, NullRelativeOrOverlongResultGivesNothing) {
    std::string out = "keep";
    EXPECT_FALSE(engine::CombineUrl(nullptr, "http://home/a.asp", &out));
    EXPECT_FALSE(engine::CombineUrl("", nullptr, &out));
    EXPECT_FALSE(engine::CombineUrl(std::string(2000, 'x').c_str(), "http://home/a.asp", &out));
    EXPECT_EQ("keep", out);
}

}  // namespace
