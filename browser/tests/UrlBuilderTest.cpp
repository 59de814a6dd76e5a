// Every kind of address through MapUrl, and location urls back to readable paths.
#include "UrlBuilder.h"

#include <gtest/gtest.h>

#include <windows.h>

using browser::MapUrl;
using browser::UrlToPath;

namespace {

std::string Ansi(const wchar_t* w) {
    int n = ::WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, w, -1, &s[0], n, nullptr, nullptr);
    s.resize(n - 1);
    return s;
}

struct MapCase {
    const char* home;
    std::string text;
    std::string url;
};

TEST(MapUrl, MapsEveryKindOfAddress) {
    const MapCase cases[] = {
        {"C:\\Site\\", "C:\\Site\\docs\\a.asp", "http://home/docs\\a.asp"},
        {"C:\\Site\\", "c:\\site\\docs\\a.asp", "http://local-c\\site\\docs\\a.asp"},  // case counts
        {"C:\\Site\\", "D:\\Data\\b.htm", "http://local-D\\Data\\b.htm"},
        {"C:\\Site\\", "\\\\srv\\share\\c.asp", "http://network-srv\\share\\c.asp"},
        {"C:\\Site\\", "http://example.org/x?y=1", "http://example.org/x?y=1"},
        {"C:\\Site\\", "mailto:someone@example.org", "mailto:someone@example.org"},
        {"C:\\Site\\", "about:blank", "about:blank"},
        {"C:\\Site\\", "", ""},
        {"C:\\Site\\", "/news/index.asp", "http://home/news/index.asp"},
        {"C:\\Site\\", "\\news\\index.asp", "http://home\\news\\index.asp"},
        {"C:\\Site\\", "index.asp?x=1", "http://home/index.asp?x=1"},
        // The home folder is a folder, not a prefix of names.
        {"C:\\Site", "C:\\Site2\\a.htm", "http://local-C\\Site2\\a.htm"},
        {"C:\\Site\\", "C:\\Site2\\a.htm", "http://local-C\\Site2\\a.htm"},
        {"C:\\Site", "C:\\Site\\a.htm", "http://home/a.htm"},
        {"C:\\Site", "C:\\Site", "http://home/"},
        // Drive-relative: the drive and what follows it.
        {"C:\\Site\\", "C:a.htm", "http://local-Ca.htm"},
        {"C:\\Site\\", "E:\\", "http://local-E\\"},
        // No home folder set.
        {"", "page.htm", "http://home/page.htm"},
    };
    for (const MapCase& c : cases) EXPECT_EQ(MapUrl(c.text, c.home), c.url) << c.home << " | " << c.text;
}

TEST(MapUrl, KeepsLongPathsAndLettersOfTheCodePageWhole) {
    std::string folder = "C:\\Site\\";
    std::string deep;
    while (deep.size() < 1100) deep += "folder\\";
    std::string longPath = folder + deep + "page.asp";
    ASSERT_GT(longPath.size(), 1100u);
    EXPECT_EQ(MapUrl(longPath, folder), "http://home/" + deep + "page.asp");
    EXPECT_EQ(MapUrl("D:\\" + deep + "x.htm", folder), "http://local-D\\" + deep + "x.htm");

    // Polish letters as the ANSI code page spells them (whatever it keeps of them).
    std::string polish = Ansi(L"C:\\Site\\\u017c\u00f3\u0142\u0107\\strona.asp");
    std::string expected = "http://home/" + polish.substr(folder.size());
    EXPECT_EQ(MapUrl(polish, folder), expected);
    std::string polishHome = Ansi(L"C:\\Witryna \u0142\u0105ka\\");
    EXPECT_EQ(MapUrl(polishHome + "a.asp", polishHome), "http://home/a.asp");
}

TEST(UrlToPath, DecodesEscapesAndFileUrls) {
    const std::pair<std::string, std::string> cases[] = {
        {"file:///C:/My%20Site/a+b.htm", "C:\\My Site\\a b.htm"},
        {"http://home/a%41b", "http://home/aAb"},
        {"http://home/a%4", "http://home/a%4"},  // too short: kept
        {"http://home/%", "http://home/%"},
        {"100%zz done", "100%zz done"},          // not hexadecimal: kept, the text goes on
        {"a%00b", "a%00b"},                      // would cut the text: kept
        {"%2541", "%41"},                        // decoded once
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UrlToPath(c.first), c.second) << c.first;
}

}  // namespace
