// A page told to stop (time-out, Abort) must end at its next call into the engine's objects,
// because the platform's script engines never poll their host for an interrupt.
#include "PageStop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AspObjectTestSupport.h"
#include "ParallelPort.h"
#include "Request.h"
#include "Response.h"
#include "SerialPort.h"
#include "Server.h"
#include "Session.h"
#include "VariantDictionary.h"
#include "ClassTable.h"

using engine::PageStopFlag;
using engine::ScopedPageStopBinding;
using enginetest::CallResult;
using enginetest::Get;
using enginetest::Method;
using enginetest::Put;
using enginetest::RecordingSink;
using enginetest::Var;

namespace {

class PageStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each ASSERT in SetUp ends the fixture at the first failing Create, so a test body never
        // runs with a null object.
        ASSERT_EQ(S_OK, engine::CResponse::Create(nullptr, IID_IDispatch, response.put_void()));
        ASSERT_EQ(S_OK, engine::CServer::Create(nullptr, IID_IDispatch, server.put_void()));
        ASSERT_EQ(S_OK, engine::CSession::Create(nullptr, IID_IDispatch, session.put_void()));
        ASSERT_EQ(S_OK, engine::CVariantDictionary::Create(nullptr, IID_IDispatch, dict.put_void()));
        sink = RecordingSink::Make();
        Bind();
    }
    // The Response gets the sink and locale 1033, the Server a folder and the same sink;
    // CallsFailWithAbortOnceThePageMustStop calls this again while its flag is set, so neither
    // _Init may be refused by a stop.
    void Bind() {
        ComPtr<IQuillmarshResponse> r;
        response.query(r.put());
        ASSERT_EQ(S_OK, r->_Init(sink.get(), 1033));
        ComPtr<IQuillmarshServer> s;
        server.query(s.put());
        ScopedBstr folder(L"http://home/");
        ASSERT_EQ(S_OK, s->_Init(folder.get(), sink.get()));
    }
public:
    // One call into each object, as a page's script makes them.
    std::vector<HRESULT> CallEach() {
        // The results stay in call order, so a mismatch against kAllOk or kAllAborted points to
        // the call that failed. Each object gets a method, a property get or a keyed property put.
        return {Method(response.get(), L"Write", {Var(L"x")}).hr, Get(response.get(), L"Buffer").hr,
                Method(server.get(), L"HTMLEncode", {Var(L"<")}).hr,
                Put(server.get(), L"ScriptTimeOut", {Var(3)}).hr, Get(session.get(), L"Timeout").hr,
                Put(session.get(), L"_Item", {Var(L"k"), Var(1)}).hr,
                Put(dict.get(), L"_Item", {Var(L"k"), Var(1)}).hr, Get(dict.get(), L"Count").hr};
    }

protected:
    // Declared before the ComPtr members, so COM is set up before they receive objects, and
    // because members are destroyed in reverse order, the objects are released before COM is torn
    // down.
    ScopedCoInit coInit;
    ComPtr<IDispatch> response, server, session, dict;
    ComPtr<RecordingSink> sink;
};

// Eight entries, one for each call in CallEach.
const std::vector<HRESULT> kAllOk(8, S_OK);
const std::vector<HRESULT> kAllAborted(8, E_ABORT);

TEST_F(PageStopTest, CallsFailWithAbortOnceThePageMustStop) {
    PageStopFlag flag;
    ScopedPageStopBinding binding(&flag);
    EXPECT_EQ(kAllOk, CallEach());
    // Before the stop, two of the eight calls reach the sink.
    EXPECT_EQ(2u, sink->calls.size());

    flag.Set();
    // The record is cleared so the next check proves that aborted calls write nothing to the sink.
    sink->calls.clear();
    EXPECT_EQ(kAllAborted, CallEach());
    EXPECT_TRUE(sink->calls.empty());
    // No stale error information goes with the abort.
    ComPtr<ICreateErrorInfo> create;
    // A fresh error object is made the thread's current error info, so the check below can tell
    // whether the aborted call left it in place.
    ASSERT_EQ(S_OK, ::CreateErrorInfo(create.put()));
    ComPtr<IErrorInfo> stale;
    create.query(stale.put());
    ::SetErrorInfo(0, stale.get());
    ComPtr<IQuillmarshResponse> typed;
    response.query(typed.put());
    // The typed interface bypasses IDispatch, so this shows the abort also holds on the direct
    // vtable path.
    EXPECT_EQ(E_ABORT, typed->Write(*Var(L"y")));
    ComPtr<IErrorInfo> left;
    // S_FALSE means no error object is current, so the aborted call cleared the stale one rather
    // than leaving it to be reported with E_ABORT.
    EXPECT_EQ(S_FALSE, ::GetErrorInfo(0, left.put()));
    // The page run may still bind its objects, e.g. for the next run after a stop.
    Bind();

    // The flag is still bound, and resetting it alone brings every call back to S_OK.
    flag.Reset();
    EXPECT_EQ(kAllOk, CallEach());
}

TEST_F(PageStopTest, SessionAbandonIsRefusedOnceThePageMustStop) {
    PageStopFlag flag;
    ScopedPageStopBinding binding(&flag);
    // The contents and locale are set first, so the checks after the refused Abandon can show that
    // nothing was cleared.
    ASSERT_EQ(S_OK, Put(session.get(), L"_Item", {Var(L"k"), Var(7)}).hr);
    ASSERT_EQ(S_OK, Put(session.get(), L"LCID", {Var(1045)}).hr);
    flag.Set();
    EXPECT_EQ(E_ABORT, Method(session.get(), L"Abandon").hr);
    flag.Reset();
    // Neither the contents nor the locale were touched.
    EXPECT_EQ("I4:7", enginetest::Describe(*Get(session.get(), L"_Item", {Var(L"k")}).value));
    EXPECT_EQ("I4:1045", enginetest::Describe(*Get(session.get(), L"LCID").value));
    // Once the flag is reset, the same Abandon succeeds, so the earlier refusal came only from the
    // stop.
    EXPECT_EQ(S_OK, Method(session.get(), L"Abandon").hr);
}

// A run whose engine cannot be interrupted has a leave function, which never returns to the
// script where the engine really leaves; here it only counts.
int g_leaves = 0;
// Stands in for the leave function by counting its calls, so each case can compare the count after
// every aborted call.
void CountLeave() { ++g_leaves; }

// With atFirstCall set, every aborted call leaves, giving 1, 2, 3. Without it, the first aborted
// call only returns E_ABORT and each later one leaves, giving 0, 1, 2.
TEST_F(PageStopTest, APageLeavesAtItsFirstCallWhenItCouldCatchElseAtItsSecond) {
    const struct {
        bool atFirstCall;
        std::vector<int> leavesAfterEachCall;
    } cases[] = {
        {true, {1, 2, 3}},
        // The first call fails through the engine's own error road: a page that calls again
        // has caught that failure, and leaves.
        {false, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        // The counter is global, so it is zeroed for each case.
        g_leaves = 0;
        PageStopFlag flag;
        PageStopFlag::LeaveRule rule;
        rule.leave = &CountLeave;
        rule.atFirstCall = c.atFirstCall;
        flag.SetLeaveRule(rule);
        ScopedPageStopBinding binding(&flag);
        EXPECT_EQ(S_OK, Method(response.get(), L"Write", {Var(L"x")}).hr);
        EXPECT_EQ(0, g_leaves) << "no leave before the stop";
        flag.Set();
        for (int expected : c.leavesAfterEachCall) {
            EXPECT_EQ(E_ABORT, Method(server.get(), L"HTMLEncode", {Var(L"<")}).hr);
            EXPECT_EQ(expected, g_leaves) << c.atFirstCall;
        }
        // An inner run (an executed page) has its own rule, and gives the caller's back.
        const PageStopFlag::LeaveRule caller = flag.GetLeaveRule();
        flag.SetLeaveRule(PageStopFlag::LeaveRule());
        g_leaves = 0;
        EXPECT_EQ(E_ABORT, Get(session.get(), L"Timeout").hr);
        EXPECT_EQ(0, g_leaves);
        // With the caller's rule back, both cases expect exactly one leave, because the first
        // aborted call has already passed even in the atFirstCall false case.
        flag.SetLeaveRule(caller);
        EXPECT_EQ(E_ABORT, Get(session.get(), L"Timeout").hr);
        EXPECT_EQ(1, g_leaves);
    }
}

// The flag is set before any binding; the second thread never binds it, so all eight of its calls
// must succeed.
TEST_F(PageStopTest, OnlyThePageOnTheBoundThreadStops) {
    PageStopFlag flag;
    flag.Set();
    struct Other {
        PageStopTest* test;
        std::vector<HRESULT> results;
        static DWORD WINAPI Run(void* p) {
            Other* o = static_cast<Other*>(p);
            // The second thread initializes its own COM apartment, as multithreaded, before
            // calling the fixture's objects.
            ScopedCoInit com(COINIT_MULTITHREADED);
            o->results = o->test->CallEach();
            return 0;
        }
    } other{this, {}};
    {
        ScopedPageStopBinding binding(&flag);
        HANDLE thread = ::CreateThread(nullptr, 0, &Other::Run, &other, 0, nullptr);
        ::WaitForSingleObject(thread, 30000);
        ::CloseHandle(thread);
        EXPECT_EQ(kAllOk, other.results);
        // The binding thread still sees the stop while the other thread's calls go through.
        EXPECT_TRUE(engine::PageStopRequested());
    }
    // The binding ends with its scope.
    EXPECT_FALSE(engine::PageStopRequested());
    // The flag is still set but no longer bound, so calls succeed again.
    EXPECT_EQ(kAllOk, CallEach());
}

TEST_F(PageStopTest, AnInnerRunGivesBackTheOuterBinding) {
    PageStopFlag outer, inner;
    ScopedPageStopBinding a(&outer);
    {
        ScopedPageStopBinding b(&inner);
        inner.Set();
        EXPECT_TRUE(engine::PageStopRequested());
    }
    // Ending the inner binding restores the outer one, which is not set, so the inner stop does
    // not leak out.
    EXPECT_FALSE(engine::PageStopRequested());
    outer.Set();
    EXPECT_TRUE(engine::PageStopRequested());
}

// Every object a page's script reaches stops it, not only the four above: a loop that only
// reads the request or talks to a port must end too.
TEST(PageStopEverywhere, RequestCollectionsAndPortsAbortOnceThePageMustStop) {
    ScopedCoInit com;
    ComPtr<IDispatch> request, serial, parallel;
    ASSERT_EQ(S_OK, engine::CRequest::Create(nullptr, IID_IDispatch, request.put_void()));
    ASSERT_EQ(S_OK, engine::CSerialPort::Create(nullptr, IID_IDispatch, serial.put_void()));
    ASSERT_EQ(S_OK, engine::CParallelPort::Create(nullptr, IID_IDispatch, parallel.put_void()));
    ComPtr<IQuillmarshRequest> typed;
    ASSERT_EQ(S_OK, request.query(typed.put()));
    VARIANT query, body;
    query.vt = VT_BSTR;
    // The key a appears twice, so Item("a") yields a dispatch collection of two values instead of
    // a single string.
    query.bstrVal = ::SysAllocString(L"a=1&a=2");
    body.vt = VT_EMPTY;
    ASSERT_EQ(S_OK, typed->_Init(query, body, nullptr));
    ::SysFreeString(query.bstrVal);
    ComPtr<IDispatch> queryString, values;
    ASSERT_EQ(S_OK, typed->get_QueryString(queryString.put()));
    CallResult a = Get(queryString.get(), L"Item", {Var(L"a")});
    ASSERT_EQ(S_OK, a.hr);
    ASSERT_EQ(VT_DISPATCH, a.value.type());
    values = (*a.value).pdispVal;

    // These eight calls cover the request, both of its collections and both ports, so a script
    // loop that touches only these objects still ends.
    auto callEach = [&] {
        return std::vector<HRESULT>{Get(request.get(), L"TotalBytes").hr, Get(request.get(), L"QueryString").hr,
                                    Get(queryString.get(), L"Count").hr, Get(values.get(), L"Count").hr,
                                    Get(values.get(), L"Item", {Var(1)}).hr,
                                    Get(serial.get(), L"PortStateParam", {Var(L"BaudRate")}).hr,
                                    Method(serial.get(), L"Close").hr,
                                    Get(parallel.get(), L"Write", {Var(L"x")}).hr};
    };
    PageStopFlag flag;
    ScopedPageStopBinding binding(&flag);
    // Before the stop, all eight calls succeed, port calls included.
    EXPECT_EQ(std::vector<HRESULT>(8, S_OK), callEach());
    flag.Set();
    EXPECT_EQ(std::vector<HRESULT>(8, E_ABORT), callEach());
}

TEST(AspObjectClasses, InTheClassTableInRegistrationOrder) {
    struct Expected {
        const CLSID* clsid;
        const char* progId;
        const char* viProgId;
        bool curVer;
    };
    const Expected expected[] = {
        {&CLSID_Response, "Fennoway2.Response.1", "Fennoway2.Response", false},
        {&CLSID_Server, "Fennoway2.Server.1", "Fennoway2.Server", true},
        {&CLSID_VariantDictionary, "Fennoway2.VariantDictionary.1", "Fennoway2.VariantDictionary", true},
        {&CLSID_Session, "Fennoway2.Session.1", "Fennoway2.Session", true},
    };
    ScopedCoInit com;
    // This is the position of the previous entry. EXPECT_GE then requires the listed classes to
    // appear in the table in this order.
    size_t last = 0;
    for (const Expected& e : expected) {
        const engine::ClassEntry* entry = engine::FindClass(*e.clsid);
        ASSERT_TRUE(entry) << e.progId;
        // Pointer difference from the table's start gives the entry's index.
        const size_t position = static_cast<size_t>(entry - engine::ClassTable());
        EXPECT_GE(position, last) << e.progId;
        last = position;
        EXPECT_STREQ(e.progId, entry->progId);
        EXPECT_STREQ(e.viProgId, entry->viProgId);
        // In this list, only Response is expected to have curVer false.
        EXPECT_EQ(e.curVer, entry->curVer) << e.progId;
        ComPtr<IDispatch> object;
        ASSERT_EQ(S_OK, entry->create(nullptr, IID_IDispatch, object.put_void())) << e.progId;
        ComPtr<ISupportErrorInfo> support;
        ASSERT_EQ(S_OK, object.query(support.put()));
        // Each object reports S_FALSE for IID_IDispatch, so callers of these classes get no rich
        // error information through IDispatch.
        EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
    }
    // Session must sit before ASPProtocol in the table.
    EXPECT_LT(engine::FindClass(CLSID_Session) - engine::ClassTable(),
              engine::FindClass(CLSID_ASPProtocol) - engine::ClassTable());
}

}  // namespace
