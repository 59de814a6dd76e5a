#include "Server.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "AspObjectTestSupport.h"
#include "EngineGlobals.h"
#include "EngineStrings.h"

using engine::CServer;
using engine::EngineSettings;
using enginetest::CallResult;
using enginetest::Describe;
using enginetest::EngineText;
using enginetest::Get;
using enginetest::Method;
using enginetest::Put;
using enginetest::RecordingSink;
using enginetest::Var;

namespace {

// Expected sink callbacks in the order they arrive, compared whole with sink->calls.
typedef std::vector<std::string> Calls;

class ServerTest : public ::testing::Test {
protected:
    // The home folder is saved and replaced before the server is created and bound, so every
    // MapPath call in a test resolves under C:\site\.
    void SetUp() override {
        strcpy(savedHome, EngineSettings().homeDir);
        strcpy(EngineSettings().homeDir, "C:\\site\\");
        ASSERT_EQ(S_OK, CServer::Create(nullptr, IID_IQuillmarshServer, server.put_void()));
        // The same object seen as IDispatch, through which the helpers call members by name.
        server.query(dispatch.put());
        sink = RecordingSink::Make();
        // Relative paths resolve against this page folder: "x.asp" maps to C:\site\sub\x.asp and
        // "../y.asp" to C:\site\y.asp.
        ScopedBstr folder(L"http://home/sub/");
        ASSERT_EQ(S_OK, server->_Init(folder.get(), sink.get()));
    }
    void TearDown() override { strcpy(EngineSettings().homeDir, savedHome); }

    std::string Text(const CallResult& r) { return Describe(*r.value); }

    // Sized from homeDir itself, so the strcpy calls in SetUp and TearDown always fit.
    char savedHome[sizeof EngineSettings().homeDir] = {};
    // Declared before the ComPtr members, so COM is uninitialised only after they have been
    // released, since members are destroyed in reverse order.
    ScopedCoInit coInit;
    ComPtr<IQuillmarshServer> server;
    ComPtr<IDispatch> dispatch;
    ComPtr<RecordingSink> sink;
};

struct MapCase {
    const wchar_t* path;
    const char* file;
};

TEST_F(ServerTest, MapPathResolvesAgainstThePageFolderAndTheSite) {
    // "/" gives the site root with no trailing backslash, "%20" is decoded to a space, and the
    // host "local-d" maps onto drive d.
    const MapCase cases[] = {
        {L"/", "C:\\site"},
        {L"x.asp", "C:\\site\\sub\\x.asp"},
        {L"../y.asp", "C:\\site\\y.asp"},
        {L"/a/b/", "C:\\site\\a\\b"},
        {L"deeper/", "C:\\site\\sub\\deeper"},
        {L"a%20b.asp", "C:\\site\\sub\\a b.asp"},
        {L"http://local-d/data/z.asp", "d:\\data\\z.asp"},
    };
    for (const MapCase& c : cases) {
        const CallResult r = Method(dispatch.get(), L"MapPath", {Var(c.path)});
        EXPECT_EQ(S_OK, r.hr) << enginetest::Utf8(c.path);
        EXPECT_EQ(std::string("BSTR:") + c.file, Text(r)) << enginetest::Utf8(c.path);
    }
}

struct MapErrorCase {
    const wchar_t* path;
    UINT text;
};

// A question mark anywhere is refused as a bad character; a foreign host or a scheme other than
// http is invalid.
TEST_F(ServerTest, MapPathRefusesMissingInvalidAndQueryPaths) {
    const MapErrorCase cases[] = {
        {L"", IDS_MAPPATH_PATH_MISSING},
        {L"x.asp?a=1", IDS_MAPPATH_PATH_BAD_CHARACTER},
        {L"/?", IDS_MAPPATH_PATH_BAD_CHARACTER},
        {L"http://www.example.com/x.asp", IDS_MAPPATH_PATH_INVALID},
        {L"ftp://home/x.asp", IDS_MAPPATH_PATH_INVALID},
    };
    for (const MapErrorCase& c : cases) {
        const CallResult r = Method(dispatch.get(), L"MapPath", {Var(c.path)});
        EXPECT_EQ(E_FAIL, r.hr) << enginetest::Utf8(c.path);
        EXPECT_EQ(EngineText(c.text), r.description) << enginetest::Utf8(c.path);
        // Every MapPath failure names the server as its error source.
        EXPECT_EQ("Fennoway2.Server.1", r.source);
    }
    // Checks the resource string's actual text, not only that both sides use the same id.
    EXPECT_EQ("The Path parameter must be specified for the MapPath method.", EngineText(IDS_MAPPATH_PATH_MISSING));
}

// Even "-_.~" are escaped; a space becomes "+" and "%" becomes "%25".
TEST_F(ServerTest, UrlEncodeKeepsOnlyLettersAndDigits) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"a b&c", "a+b%26c"},
        {L"-_.~", "%2D%5F%2E%7E"},
        {L"AZaz09", "AZaz09"},
        {L"", ""},
        {L"/?=%+", "%2F%3F%3D%25%2B"},
        {L"\t\r\n", "%09%0D%0A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string("BSTR:") + c.second, Text(Method(dispatch.get(), L"URLEncode", {Var(c.first)})));
    // Other characters go out as their bytes in the system code page.
    char acp[4] = {};
    ::WideCharToMultiByte(CP_ACP, 0, L"\u00e9", 1, acp, sizeof acp, nullptr, nullptr);
    char expected[16];
    // The expected escape comes from this machine's ANSI code page; the cast keeps a byte above
    // 0x7F from sign-extending, so 0xE9 prints as "%E9".
    snprintf(expected, sizeof expected, "BSTR:%%%02X", static_cast<unsigned char>(acp[0]));
    EXPECT_EQ(expected, Text(Method(dispatch.get(), L"URLEncode", {Var(L"\u00e9")})));
}

// Letters such as é pass through, and so does the euro sign, while typographic punctuation,
// special spaces and a few Latin-extended letters become named entities.
TEST_F(ServerTest, HtmlEncodeReplacesTheEntityCharactersOnly) {
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"<a href=\"x\">", "&lt;a href=&quot;x&quot;&gt;"},
        {L"Tom & Jerry's", "Tom &amp; Jerry's"},
        {L"\u00e9\u00f3\u0105", "\u00e9\u00f3\u0105"},
        {L"\u2014\u20ac\u2039x\u203a", "&mdash;\u20ac&lsaquo;x&rsaquo;"},
        {L"\u0152\u0153\u0160\u0161\u0178\u02c6\u02dc", "&OElig;&oelig;&Scaron;&scaron;&Yuml;&circ;&tilde;"},
        {L"\u2002\u2003\u2009\u200c\u200d\u200e\u200f", "&ensp;&emsp;&thinsp;&zwnj;&zwj;&lrm;&rlm;"},
        {L"\u2013\u2018\u2019\u201a\u201c\u201d\u201e", "&ndash;&lsquo;&rsquo;&sbquo;&ldquo;&rdquo;&bdquo;"},
        {L"\u2020\u2021\u2030", "&dagger;&Dagger;&permil;"},
        {L"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string("BSTR:") + c.second, Text(Method(dispatch.get(), L"HTMLEncode", {Var(c.first)})));
}

TEST_F(ServerTest, CreateObjectMakesRegisteredObjects) {
    const CallResult r = Method(dispatch.get(), L"CreateObject", {Var(L"Scripting.Dictionary")});
    ASSERT_EQ(S_OK, r.hr);
    ASSERT_EQ(VT_DISPATCH, r.value.type());
    // The dispatch pointer stays owned by r.value, which lives until the end of the test.
    IDispatch* dictionary = V_DISPATCH(&*r.value);
    EXPECT_EQ(S_OK, Method(dictionary, L"Add", {Var(L"k"), Var(5)}).hr);
    // A count of 1 after one Add shows that the created object actually works.
    EXPECT_EQ("I4:1", Describe(*Get(dictionary, L"Count").value));
}

TEST_F(ServerTest, CreateObjectOfAnUnknownProgIdFailsWithTheLookupsCode) {
    CLSID clsid;
    // The system lookup's own failure code is fetched first so that CreateObject can be checked
    // for passing on that exact HRESULT.
    const HRESULT lookup = ::CLSIDFromProgID(L"Nowhere.NoSuchObject", &clsid);
    ASSERT_TRUE(FAILED(lookup));
    const CallResult r = Method(dispatch.get(), L"CreateObject", {Var(L"Nowhere.NoSuchObject")});
    EXPECT_EQ(lookup, r.hr);
    EXPECT_EQ("Server.CreateObject failed.", r.description);
    EXPECT_EQ("Fennoway2.Server.1", r.source);
    EXPECT_TRUE(FAILED(Method(dispatch.get(), L"CreateObject", {Var(L"")}).hr));
}

TEST_F(ServerTest, ScriptTimeOutIsKeptAndRestartsTheWatchdog) {
    EXPECT_EQ("I4:300", Text(Get(dispatch.get(), L"ScriptTimeOut")));
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"ScriptTimeOut", {Var(5)}).hr);
    EXPECT_EQ("I4:5", Text(Get(dispatch.get(), L"ScriptTimeOut")));
    // The sink's answer becomes the result of the put, yet the new time-out is still stored: 7 is
    // read back after E_UNEXPECTED.
    sink->results["OnServerScriptTimeOut"] = E_UNEXPECTED;
    EXPECT_EQ(E_UNEXPECTED, Put(dispatch.get(), L"ScriptTimeOut", {Var(7)}).hr);
    EXPECT_EQ("I4:7", Text(Get(dispatch.get(), L"ScriptTimeOut")));
    EXPECT_EQ((Calls{"OnServerScriptTimeOut(5)", "OnServerScriptTimeOut(7)"}), sink->calls);
}

struct TransferCase {
    HRESULT sinkResult;
    HRESULT transfer;
    HRESULT execute;
};

// S_OK and S_FALSE from the sink make Transfer return E_ABORT, which stops the script, while
// Execute gives S_OK. Other failures are swallowed by Transfer but returned by Execute, and the
// three engine transfer codes reach both unchanged.
TEST_F(ServerTest, TransferAndExecuteResultsAsTheScriptSeesThem) {
    const TransferCase cases[] = {
        {S_OK, E_ABORT, S_OK},        // transfer stops this page's script
        {S_FALSE, E_ABORT, S_OK},     // target not found / path not resolved
        {E_FAIL, S_OK, E_FAIL},       // the site refused: the page goes on
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        // a target that goes nowhere: the site's error reaches the script with its information
        {engine::kTransferNoPage, engine::kTransferNoPage, engine::kTransferNoPage},
        {engine::kTransferToFolder, engine::kTransferToFolder, engine::kTransferToFolder},
        {engine::kTransferWithQuery, engine::kTransferWithQuery, engine::kTransferWithQuery},
    };
    for (const TransferCase& c : cases) {
        // Tags every failure message with the sink result in use.
        SCOPED_TRACE(c.sinkResult);
        // Cleared for each case so that the comparison sees only this case's two callbacks.
        sink->calls.clear();
        sink->results["OnServerTransfer"] = c.sinkResult;
        sink->results["OnServerExecute"] = c.sinkResult;
        EXPECT_EQ(c.transfer, Method(dispatch.get(), L"Transfer", {Var(L"next.asp")}).hr);
        EXPECT_EQ(c.execute, Method(dispatch.get(), L"Execute", {Var(L"part.asp")}).hr);
        EXPECT_EQ((Calls{"OnServerTransfer(next.asp)", "OnServerExecute(part.asp)"}), sink->calls);
    }
}

TEST_F(ServerTest, InitRefusesANullFolderAndAnObjectThatIsNoSink) {
    ComPtr<IQuillmarshServer> other;
    ASSERT_EQ(S_OK, CServer::Create(nullptr, IID_IQuillmarshServer, other.put_void()));
    ScopedBstr folder(L"http://home/");
    EXPECT_EQ(E_FAIL, other->_Init(nullptr, sink.get()));
    // An object that does not expose the sink interface is refused.
    EXPECT_EQ(E_NOINTERFACE, other->_Init(folder.get(), enginetest::MakeScriptObject(L"x").get()));
    // Unbound: the time-out is only kept, transfers do nothing.
    EXPECT_EQ(S_OK, other->_Init(folder.get(), nullptr));
    ComPtr<IDispatch> unbound;
    other.query(unbound.put());
    EXPECT_EQ(S_OK, Put(unbound.get(), L"ScriptTimeOut", {Var(9)}).hr);
    EXPECT_EQ(S_OK, Method(unbound.get(), L"Transfer", {Var(L"a.asp")}).hr);
    EXPECT_EQ(S_OK, Method(unbound.get(), L"Execute", {Var(L"a.asp")}).hr);
    EXPECT_EQ("BSTR:C:\\site\\a.asp", Text(Method(unbound.get(), L"MapPath", {Var(L"a.asp")})));
    // The fixture's sink is never told of anything the other server does, including after its
    // refused _Init attempts.
    EXPECT_TRUE(sink->calls.empty());
}

}  // namespace
