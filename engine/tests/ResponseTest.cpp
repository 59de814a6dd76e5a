/*
 * Drives the Response object late-bound, the way a script would, through the Call, Get, Put and
 * Method helpers, and checks what reaches a recording sink. Each test gets a Response bound by
 * _Init to a RecordingSink with locale 1033. The sink logs every forwarded call as text and
 * returns the result configured for that method name. Describe turns results into "TYPE:value"
 * text for comparison. The shared EngineSettings session locale and its change flag are reset
 * around every test, because Responses read and clear them.
 */
#include "Response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AspObjectTestSupport.h"
#include "EngineGlobals.h"
#include "EngineStrings.h"

using engine::CResponse;
using engine::EngineSettings;
using enginetest::Call;
using enginetest::CallResult;
using enginetest::Describe;
using enginetest::EngineText;
using enginetest::Get;
using enginetest::Method;
using enginetest::Put;
using enginetest::RecordingSink;
using enginetest::Var;

namespace {

// The sink calls in the order made, each written as name(arguments).
typedef std::vector<std::string> Calls;

// Creates a Response that has not been given a sink or locale by _Init.
ComPtr<IQuillmarshResponse> NewResponse() {
    ComPtr<IQuillmarshResponse> response;
    EXPECT_EQ(S_OK, CResponse::Create(nullptr, IID_IQuillmarshResponse, response.put_void()));
    return response;
}

class ResponseTest : public ::testing::Test {
protected:
    // Session locale 2048 with the change flag at 0 means no locale change is pending when the
    // test starts.
    void SetUp() override {
        EngineSettings().sessionLcid = 2048;
        EngineSettings().sessionLcidChanged = 0;
        response = NewResponse();
        response.query(dispatch.put());
        sink = RecordingSink::Make();
        // Binds the sink and sets locale 1033, so number writes use English formatting unless a
        // test changes LCID.
        ASSERT_EQ(S_OK, response->_Init(sink.get(), 1033));
    }
    void TearDown() override {
        // The settings are global, so they are reset here so the next test starts the same way.
        EngineSettings().sessionLcid = 2048;
        EngineSettings().sessionLcidChanged = 0;
    }

    // Declared before the COM pointers, so it is constructed before them and destroyed after them.
    ScopedCoInit coInit;
    ComPtr<IQuillmarshResponse> response;
    ComPtr<IDispatch> dispatch;
    ComPtr<RecordingSink> sink;
};

TEST_F(ResponseTest, NewResponseReportsItsDefaults) {
    ComPtr<IDispatch> fresh;
    NewResponse().query(fresh.put());
    EXPECT_EQ("BSTR:text/html", Describe(*Get(fresh.get(), L"ContentType").value));
    EXPECT_EQ("BSTR:200 OK", Describe(*Get(fresh.get(), L"Status").value));
    EXPECT_EQ("BSTR:Private", Describe(*Get(fresh.get(), L"CacheControl").value));
    EXPECT_EQ("I4:0", Describe(*Get(fresh.get(), L"Buffer").value));
    EXPECT_EQ("I4:1", Describe(*Get(fresh.get(), L"IsClientConnected").value));
    EXPECT_EQ("EMPTY", Describe(*Get(fresh.get(), L"Expires").value));
    EXPECT_EQ("EMPTY", Describe(*Get(fresh.get(), L"ExpiresAbsolute").value));
    // A Response with no locale of its own reports the session locale set in SetUp.
    EXPECT_EQ("I4:2048", Describe(*Get(fresh.get(), L"LCID").value));
}

// One Write case: a label for the trace, the value, the locale to set first, and the sink calls
// expected.
struct WriteCase {
    const char* what;
    Var value;
    LCID lcid;
    Calls expected;
};

// Numbers and variables are turned into text using the current LCID: 3.5 gives "3,5" under 1045.
// Booleans, bytes and byte arrays reach the sink with their own types. Empty and null write
// nothing. An object writes its default property.
TEST_F(ResponseTest, WriteForwardsEachTypeAsTheSinkWritesIt) {
    // The target of the by-reference case. Write reads through the reference and formats 7 as
    // text.
    ScopedVariant referenced;
    V_VT(&referenced) = VT_I4;
    V_I4(&referenced) = 7;
    const WriteCase cases[] = {
        {"text", Var(L"abc"), 1033, {"OnResponseWrite(BSTR:abc)"}},
        {"empty text", Var(L""), 1033, {"OnResponseWrite(BSTR:)"}},
        {"integer", Var(42), 1033, {"OnResponseWrite(BSTR:42)"}},
        {"number, English locale", Var(3.5), 1033, {"OnResponseWrite(BSTR:3.5)"}},
        {"number, Polish locale", Var(3.5), 1045, {"OnResponseWrite(BSTR:3,5)"}},
        {"boolean", Var(true), 1045, {"OnResponseWrite(BOOL:-1)"}},
        {"byte", Var::Byte(65), 1033, {"OnResponseWrite(UI1:65)"}},
        {"byte array", Var::Bytes({0x41, 0x00, 0xFF}), 1033, {"OnResponseWrite(UI1[]:41 00 FF)"}},
        {"variable", Var::RefTo(&referenced), 1033, {"OnResponseWrite(BSTR:7)"}},
        {"empty", Var(), 1033, {}},
        {"null", Var::Null(), 1033, {}},
        {"object's default property", Var(enginetest::MakeScriptObject(L"dflt").get()), 1033,
         {"OnResponseWrite(BSTR:dflt)"}},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        sink->calls.clear();
        // LCID is set before each case because formatting depends on it.
        ASSERT_EQ(S_OK, Put(dispatch.get(), L"LCID", {Var(static_cast<int>(c.lcid))}).hr);
        EXPECT_EQ(S_OK, Method(dispatch.get(), L"Write", {c.value}).hr);
        EXPECT_EQ(c.expected, sink->calls);
    }
}

TEST_F(ResponseTest, WriteOfAnObjectWithoutDefaultPropertyFails) {
    // An object without a default property fails. Its error carries the no-default-property text
    // and the Response's class name as source.
    const CallResult r = Method(dispatch.get(), L"Write", {Var(enginetest::MakeScriptObject(nullptr).get())});
    EXPECT_TRUE(FAILED(r.hr));
    EXPECT_EQ(EngineText(IDS_NO_DEFAULT_PROPERTY), r.description);
    EXPECT_EQ("Fennoway2.Response.1", r.source);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ResponseTest, WriteOfAnUntypedArrayIsATypeMismatch) {
    // No script makes such a value; a host could.
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_VARIANT, 0, 1);
    VARIANT v;
    V_VT(&v) = VT_ARRAY;
    V_ARRAY(&v) = array;
    ::SetErrorInfo(0, nullptr);
    EXPECT_EQ(DISP_E_TYPEMISMATCH, response->Write(v));
    ::SafeArrayDestroy(array);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(S_OK, ::GetErrorInfo(0, info.put()));
    ScopedBstr description;
    info->GetDescription(description.put());
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), enginetest::Utf8(description.get(), description.length()));
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ResponseTest, WriteFailsWhenTheSinkFails) {
    sink->results["OnResponseWrite"] = E_FAIL;
    // A failing sink result is returned to the script unchanged.
    EXPECT_EQ(E_FAIL, Method(dispatch.get(), L"Write", {Var(L"x")}).hr);
}

TEST_F(ResponseTest, BinaryWriteTakesByteArraysOnly) {
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"BinaryWrite", {Var::Bytes({1, 2, 3})}).hr);
    Var bytes = Var::Bytes({9});
    // A by-reference byte array is followed to its target and written as bytes.
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"BinaryWrite", {Var::RefTo(bytes.get())}).hr);
    EXPECT_EQ((Calls{"OnResponseWrite(UI1[]:01 02 03)", "OnResponseWrite(UI1[]:09)"}), sink->calls);

    sink->calls.clear();
    const CallResult r = Method(dispatch.get(), L"BinaryWrite", {Var(L"text")});
    // Text is rejected before the sink is called.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, r.hr);
    // Always this English text, whatever the engine's language.
    EXPECT_EQ("An unhandled data type was encountered.", r.description);
    EXPECT_EQ("Fennoway2.Response.1", r.source);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(ResponseTest, ClearFailureSaysContentIsAlreadySent) {
    // The first Clear succeeds. The second fails in the sink and is reported as content already
    // sent, though the sink was called both times.
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"Clear").hr);
    sink->results["OnResponseClear"] = E_FAIL;
    const CallResult r = Method(dispatch.get(), L"Clear");
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(EngineText(IDS_CONTENT_ALREADY_SENT), r.description);
    EXPECT_EQ("Content is already sent.", r.description);
    EXPECT_EQ("Fennoway2.Response.1", r.source);
    EXPECT_EQ((Calls{"OnResponseClear()", "OnResponseClear()"}), sink->calls);
}

TEST_F(ResponseTest, WriteBlockOutOfRangeReportsTheIndexError) {
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"WriteBlock", {Var(2)}).hr);
    sink->results["OnResponseWriteBlock"] = E_INVALIDARG;
    const CallResult r = Method(dispatch.get(), L"WriteBlock", {Var(99)});
    // The sink's own code passes through, while the description is the index error text.
    EXPECT_EQ(E_INVALIDARG, r.hr);  // the sink's own code
    EXPECT_EQ(EngineText(IDS_INDEX_OUT_OF_RANGE), r.description);
    EXPECT_EQ("Fennoway2.Response.1", r.source);
    EXPECT_EQ((Calls{"OnResponseWriteBlock(2)", "OnResponseWriteBlock(99)"}), sink->calls);
}

// ContentType, Buffer, AddHeader, Flush, Redirect and End are forwarded in call order. Status and
// CacheControl are only stored.
TEST_F(ResponseTest, HeaderValuesAndControlsReachTheSink) {
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"ContentType", {Var(L"text/plain")}).hr);
    EXPECT_EQ("BSTR:text/plain", Describe(*Get(dispatch.get(), L"ContentType").value));
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"Buffer", {Var(1)}).hr);
    EXPECT_EQ("I4:1", Describe(*Get(dispatch.get(), L"Buffer").value));
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"AddHeader", {Var(L"Content-Disposition"), Var(L"filename=a.txt")}).hr);
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"Flush").hr);
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"Redirect", {Var(L"other.asp")}).hr);
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"End").hr);
    // Status and CacheControl are only kept.
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"Status", {Var(L"404 Not Found")}).hr);
    EXPECT_EQ("BSTR:404 Not Found", Describe(*Get(dispatch.get(), L"Status").value));
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"CacheControl", {Var(L"Public")}).hr);
    EXPECT_EQ("BSTR:Public", Describe(*Get(dispatch.get(), L"CacheControl").value));
    EXPECT_EQ((Calls{"OnResponseContentType(text/plain)", "OnResponseBuffer(1)",
                     "OnResponseAddHeader(Content-Disposition,filename=a.txt)", "OnResponseFlush()",
                     "OnResponseRedirect(other.asp)", "OnResponseEnd()"}),
              sink->calls);
}

TEST_F(ResponseTest, SinkResultsOfSettersAndHeadersAreReturned) {
    sink->results["OnResponseAddHeader"] = E_INVALIDARG;
    sink->results["OnResponseBuffer"] = E_FAIL;
    sink->results["OnResponseEnd"] = E_FAIL;
    sink->results["OnResponseRedirect"] = E_FAIL;
    // Failures from AddHeader and the Buffer setter reach the script.
    EXPECT_EQ(E_INVALIDARG, Method(dispatch.get(), L"AddHeader", {Var(L"Refresh"), Var(L"5")}).hr);
    EXPECT_EQ(E_FAIL, Put(dispatch.get(), L"Buffer", {Var(1)}).hr);
    // End and Redirect stop the page through the sink; the script always sees success.
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"End").hr);
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"Redirect", {Var(L"x.asp")}).hr);
}

// Text "10" is stored as an I4 number of minutes, but forwarded to the sink as the BSTR it was
// given.
TEST_F(ResponseTest, ExpiresStoresMinutesAndForwardsTheValueAsGiven) {
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"Expires", {Var(L"10")}).hr);
    EXPECT_EQ("I4:10", Describe(*Get(dispatch.get(), L"Expires").value));
    EXPECT_EQ((Calls{"OnResponseExpires(BSTR:10)"}), sink->calls);

    sink->calls.clear();
    // Text that is not a number is rejected before the sink, and the stored value stays 10.
    const CallResult r = Put(dispatch.get(), L"Expires", {Var(L"abc")});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, r.hr);
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), r.description);
    EXPECT_EQ("I4:10", Describe(*Get(dispatch.get(), L"Expires").value));
    EXPECT_TRUE(sink->calls.empty());

    Var minutes(-5);
    // A by-reference value is followed to its target and forwarded as I4.
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"Expires", {Var::RefTo(minutes.get())}).hr);
    EXPECT_EQ("I4:-5", Describe(*Get(dispatch.get(), L"Expires").value));
    EXPECT_EQ((Calls{"OnResponseExpires(I4:-5)"}), sink->calls);
}

TEST_F(ResponseTest, ExpiresAbsoluteStoresADate) {
    // The integer is stored as a DATE with the same serial value, but forwarded as the I4 it was
    // given.
    EXPECT_EQ(S_OK, Put(dispatch.get(), L"ExpiresAbsolute", {Var(43831)}).hr);
    EXPECT_EQ("DATE:43831", Describe(*Get(dispatch.get(), L"ExpiresAbsolute").value));
    EXPECT_EQ((Calls{"OnResponseExpiresAbsolute(I4:43831)"}), sink->calls);

    sink->calls.clear();
    const CallResult r = Put(dispatch.get(), L"ExpiresAbsolute", {Var(L"no date")});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, r.hr);
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), r.description);
    EXPECT_EQ("DATE:43831", Describe(*Get(dispatch.get(), L"ExpiresAbsolute").value));
    EXPECT_TRUE(sink->calls.empty());
}

// When the change flag is set, the first Response to write or to read LCID takes the session
// locale and clears the flag.
TEST_F(ResponseTest, FirstResponseAfterASessionLocaleChangeTakesIt) {
    ComPtr<IDispatch> second;
    NewResponse().query(second.put());
    // second gets its own locale before the change is signalled.
    Put(second.get(), L"LCID", {Var(1033)});

    // The flag is set on the shared settings, which every Response reads.
    EngineSettings().sessionLcid = 1045;
    EngineSettings().sessionLcidChanged = 1;
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"Write", {Var(3.5)}).hr);
    EXPECT_EQ((Calls{"OnResponseWrite(BSTR:3,5)"}), sink->calls);
    EXPECT_EQ(0, EngineSettings().sessionLcidChanged);
    EXPECT_EQ("I4:1045", Describe(*Get(dispatch.get(), L"LCID").value));
    // The flag is gone: a second Response alive at the same time keeps its own locale.
    EXPECT_EQ("I4:1033", Describe(*Get(second.get(), L"LCID").value));

    // Reading the locale takes a change as well.
    EngineSettings().sessionLcid = 1031;
    EngineSettings().sessionLcidChanged = 1;
    // Reading LCID takes the pending change just as writing does, and clears the flag.
    EXPECT_EQ("I4:1031", Describe(*Get(second.get(), L"LCID").value));
    EXPECT_EQ(0, EngineSettings().sessionLcidChanged);
}

// With no sink, every forwarding call succeeds and does nothing, but property values are still
// stored.
TEST_F(ResponseTest, WithoutASinkForwardingDoesNothing) {
    ComPtr<IDispatch> unbound;
    NewResponse().query(unbound.put());
    EXPECT_EQ(S_OK, Method(unbound.get(), L"Write", {Var(L"x")}).hr);
    EXPECT_EQ(S_OK, Method(unbound.get(), L"WriteBlock", {Var(5)}).hr);
    EXPECT_EQ(S_OK, Method(unbound.get(), L"Clear").hr);
    EXPECT_EQ(S_OK, Method(unbound.get(), L"BinaryWrite", {Var::Bytes({1})}).hr);
    EXPECT_EQ(S_OK, Put(unbound.get(), L"ContentType", {Var(L"text/xml")}).hr);
    EXPECT_EQ("BSTR:text/xml", Describe(*Get(unbound.get(), L"ContentType").value));
}

// _Init again swaps in a new sink and locale: 1.5 then formats as "1,5" and only the new sink
// records it.
TEST_F(ResponseTest, InitBindsANewSinkAndLocale) {
    ComPtr<RecordingSink> other = RecordingSink::Make();
    EXPECT_EQ(S_OK, response->_Init(other.get(), 1045));
    Method(dispatch.get(), L"Write", {Var(1.5)});
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_EQ((Calls{"OnResponseWrite(BSTR:1,5)"}), other->calls);
    // An object that is no sink leaves the Response unbound.
    EXPECT_EQ(E_NOINTERFACE, response->_Init(enginetest::MakeScriptObject(L"x").get(), 1033));
    EXPECT_EQ(S_OK, Method(dispatch.get(), L"Write", {Var(L"lost")}).hr);
    EXPECT_EQ(1u, other->calls.size());
}

}  // namespace
