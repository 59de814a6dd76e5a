/*
 * Checks the session object as scripts see it through IDispatch. Members are called by name with
 * the Get, Put, PutRef, Call and Method helpers, and results are read as "TYPE:value" text from
 * Describe. Each test gets a new session from CSession::Create, with no outer object, asking for
 * IDispatch. The locale is shared state: putting LCID writes EngineSettings().sessionLcid and
 * raises sessionLcidChanged, which a Response later reads, so the fixture resets both globals
 * around every test. Contents is one dictionary, reached as its own object, through the default
 * member _Item, or through Contents or a page item called with a key.
 */
#include "Session.h"

#include <gtest/gtest.h>

#include <string>

#include "AspObjectTestSupport.h"
#include "EngineGlobals.h"
#include "PageMembers.h"
#include "Response.h"

using engine::CResponse;
using engine::CSession;
using engine::EngineSettings;
using enginetest::Call;
using enginetest::CallResult;
using enginetest::Describe;
using enginetest::Get;
using enginetest::Method;
using enginetest::Put;
using enginetest::PutRef;
using enginetest::Var;

namespace {

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before Create, so the new session reports 2048 as its LCID whatever an earlier test
        // left in the process-wide settings.
        EngineSettings().sessionLcid = 2048;
        EngineSettings().sessionLcidChanged = 0;
        ASSERT_EQ(S_OK, CSession::Create(nullptr, IID_IDispatch, session.put_void()));
    }
    // Undone again after the test, because LCID puts and Abandon change these globals for the
    // whole process, not just for this session.
    void TearDown() override {
        EngineSettings().sessionLcid = 2048;
        EngineSettings().sessionLcidChanged = 0;
    }

    // Reads a property with no arguments; for example, Value(L"Timeout") gives "I4:20" on a new
    // session.
    std::string Value(const wchar_t* name) { return Describe(*Get(session.get(), name).value); }
    // Session.Contents as its own object.
    ComPtr<IDispatch> Contents() {
        // An empty pointer when Contents is not a dispatch lets callers stop on ASSERT_TRUE
        // instead of using the wrong variant.
        CallResult r = Get(session.get(), L"Contents");
        return r.value.type() == VT_DISPATCH ? ComPtr<IDispatch>(V_DISPATCH(r.value.get())) : ComPtr<IDispatch>();
    }

    // Declared before session, so members are destroyed in reverse order and the session is
    // released before COM is uninitialized.
    ScopedCoInit coInit;
    ComPtr<IDispatch> session;
};

TEST_F(SessionTest, NewSessionReportsItsDefaults) {
    EXPECT_EQ("I4:20", Value(L"Timeout"));
    EXPECT_EQ("I4:1", Value(L"SessionID"));
    EXPECT_EQ("I4:2048", Value(L"LCID"));
    ComPtr<IDispatch> contents = Contents();
    ASSERT_TRUE(contents);
    EXPECT_EQ("I4:0", Describe(*Get(contents.get(), L"Count").value));
    // The default member is the same dictionary.
    CallResult item = Get(session.get(), L"_Item");
    ASSERT_EQ(VT_DISPATCH, item.value.type());
    // COM defines object identity only by the IUnknown pointer, so both sides are queried for it
    // before they are compared.
    ComPtr<IUnknown> a, b;
    V_DISPATCH(item.value.get())->QueryInterface(IID_IUnknown, a.put_void());
    contents->QueryInterface(IID_IUnknown, b.put_void());
    EXPECT_EQ(a.get(), b.get());
}

TEST_F(SessionTest, ValuesUnderANameOnTheSessionReachItsContents) {
    // Session("name") = value, as a script assigns it, and Session.Contents("name").
    EXPECT_EQ(S_OK, Call(session.get(), L"_Item", DISPATCH_PROPERTYPUT, {Var(L"visits"), Var(3)}).hr);
    ComPtr<IDispatch> contents = Contents();
    // Stored as "visits" and found as "VISITS", so keys match without regard to case.
    EXPECT_EQ("I4:3", Describe(*Get(contents.get(), L"_Item", {Var(L"VISITS")}).value));
    EXPECT_EQ(S_OK, Put(contents.get(), L"_Item", {Var(L"name"), Var(L"Ann")}).hr);
    EXPECT_EQ("BSTR:Ann", Describe(*Get(session.get(), L"_Item", {Var(L"name")}).value));
    ComPtr<IDispatch> object = enginetest::MakeScriptObject(L"o");
    // PutRef stores the object reference. With visits, name and obj stored, the count below is 3.
    EXPECT_EQ(S_OK, PutRef(session.get(), L"_Item", {Var(L"obj"), Var(object.get())}).hr);
    EXPECT_EQ("DISPATCH", Describe(*Get(contents.get(), L"_Item", {Var(L"obj")}).value));
    EXPECT_EQ("I4:3", Describe(*Get(contents.get(), L"Count").value));
}

TEST_F(SessionTest, ContentsCalledWithAKeyReadsAndAssigns) {
    // Session.Contents("k") = v, as a script assigns it, reaches the dictionary.
    EXPECT_EQ(S_OK, Put(session.get(), L"Contents", {Var(L"k"), Var(7)}).hr);
    // The put on Contents with a key went into the dictionary rather than replacing Contents, so
    // the default member sees 7; the next line reads it back with an upper-case key.
    EXPECT_EQ("I4:7", Describe(*Get(session.get(), L"_Item", {Var(L"k")}).value));
    EXPECT_EQ("I4:7", Describe(*Get(session.get(), L"Contents", {Var(L"K")}).value));
    ComPtr<IDispatch> object = enginetest::MakeScriptObject(L"o");
    EXPECT_EQ(S_OK, PutRef(session.get(), L"Contents", {Var(L"obj"), Var(object.get())}).hr);
    EXPECT_EQ("DISPATCH", Describe(*Get(session.get(), L"_Item", {Var(L"obj")}).value));
}

TEST_F(SessionTest, AsAMemberOfThePageItemItReadsAndAssignsUnderAKey) {
    // The way scripts of engines that cannot call named items with arguments reach it.
    engine::PageMembers* members = engine::PageMembers::Create();
    ComPtr<IDispatch> page = ComPtr<IDispatch>::adopt(members);
    // Slot 3 of the page members is where the gets below find Session. Member names match in any
    // case: the value is put as "Session" and read as "session".
    members->Set(3, session.get());
    EXPECT_EQ(S_OK, Put(page.get(), L"Session", {Var(L"n"), Var(41)}).hr);
    EXPECT_EQ("I4:41", Describe(*Get(page.get(), L"session", {Var(L"n")}).value));
    ComPtr<IDispatch> object = enginetest::MakeScriptObject(L"o");
    EXPECT_EQ(S_OK, PutRef(page.get(), L"Session", {Var(L"o"), Var(object.get())}).hr);
    EXPECT_EQ("DISPATCH", Describe(*Get(session.get(), L"_Item", {Var(L"o")}).value));
    // Without arguments the member is the object itself.
    CallResult itself = Get(page.get(), L"Session");
    ASSERT_EQ(VT_DISPATCH, itself.value.type());
    ComPtr<IUnknown> a, b;
    V_DISPATCH(itself.value.get())->QueryInterface(IID_IUnknown, a.put_void());
    session->QueryInterface(IID_IUnknown, b.put_void());
    EXPECT_EQ(a.get(), b.get());
    // The object itself cannot be replaced; absent objects and other names are not there.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Put(page.get(), L"Session", {Var(1)}).hr);
    // The Request slot was never set, so it reads as missing even with a key.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Get(page.get(), L"Request", {Var(L"x")}).hr);
    EXPECT_TRUE(FAILED(Get(page.get(), L"Application").hr));
    // After Clear, even Session is gone.
    members->Clear();
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Get(page.get(), L"Session").hr);
}

TEST_F(SessionTest, AbandonEmptiesTheContentsAndResetsTheLocaleQuietly) {
    // Contents is taken before Abandon, so the Count of 0 later shows that Abandon empties this
    // same dictionary.
    ComPtr<IDispatch> contents = Contents();
    Put(contents.get(), L"_Item", {Var(L"a"), Var(1)});
    EXPECT_EQ(S_OK, Put(session.get(), L"LCID", {Var(1045)}).hr);
    EXPECT_EQ(1045u, EngineSettings().sessionLcid);
    EXPECT_EQ(1, EngineSettings().sessionLcidChanged);

    // A Response takes the new locale, clearing the flag.
    ComPtr<IQuillmarshResponse> response;
    ASSERT_EQ(S_OK, CResponse::Create(nullptr, IID_IQuillmarshResponse, response.put_void()));
    long lcid = 0;
    response->get_LCID(&lcid);
    // A response created after the LCID put starts with 1045.
    EXPECT_EQ(1045, lcid);

    EXPECT_EQ(S_OK, Method(session.get(), L"Abandon").hr);
    EXPECT_EQ("I4:0", Describe(*Get(contents.get(), L"Count").value));
    EXPECT_EQ("I4:2048", Value(L"LCID"));
    // Abandon puts LCID back to 2048 without raising sessionLcidChanged, so the existing response
    // keeps 1045; the SessionID stays 1.
    EXPECT_EQ(0, EngineSettings().sessionLcidChanged);
    response->get_LCID(&lcid);
    EXPECT_EQ(1045, lcid);
    EXPECT_EQ("I4:1", Value(L"SessionID"));
}

TEST_F(SessionTest, TimeoutIsKeptAndCodePageIgnored) {
    EXPECT_EQ(S_OK, Put(session.get(), L"Timeout", {Var(5)}).hr);
    EXPECT_EQ("I4:5", Value(L"Timeout"));
    EXPECT_EQ(S_OK, Put(session.get(), L"CodePage", {Var(1250)}).hr);
    ComPtr<IQuillmarshSession> typed;
    session.query(typed.put());
    long codePage = 77;
    EXPECT_EQ(S_OK, typed->get_CodePage(&codePage));
    // 77 is a marker: get_CodePage succeeds but leaves it untouched, so the 1250 put earlier was
    // accepted and not kept.
    EXPECT_EQ(77, codePage);
}

}  // namespace
