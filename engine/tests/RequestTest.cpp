// The Request object and its collections, driven late-bound through IDispatch by name, as a
// script engine calls them.
#include "Request.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <thread>
#include <string>
#include <vector>

#include "EngineGlobals.h"
#include "EngineStringIds.h"
#include "EngineStrings.h"
#include "RequestDictionary.h"
#include "StringList.h"
#include "ClassTable.h"

namespace {

// A VARIANT that frees itself and copies by value.
struct V {
    // The wrapped VARIANT. Call copies it shallowly into DISPPARAMS, so the V that owns it must
    // stay alive until Invoke returns.
    VARIANT v;
    // VariantInit sets VT_EMPTY, so VariantClear in the destructor and in operator= does nothing
    // harmful on a default V.
    V() { ::VariantInit(&v); }
    // The implicit conversions are what let brace lists such as {key}, {1} or {1.6} build argument
    // lists for Call.
    V(const wchar_t* text) : V() {  // NOLINT
        v.vt = VT_BSTR;
        v.bstrVal = ::SysAllocString(text);
    }
    V(const std::wstring& text) : V() {  // NOLINT
        v.vt = VT_BSTR;
        // SysAllocStringLen takes the length explicitly, so zero characters inside the text are
        // kept.
        v.bstrVal = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    V(int n) : V() {  // NOLINT
        v.vt = VT_I4;
        v.lVal = n;
    }
    V(double d) : V() {  // NOLINT
        v.vt = VT_R8;
        v.dblVal = d;
    }
    // The AddRef is balanced by VariantClear in the destructor, so the V holds its own reference
    // to the object.
    V(IDispatch* d) : V() {  // NOLINT
        v.vt = VT_DISPATCH;
        v.pdispVal = d;
        if (d) d->AddRef();
    }
    // VariantCopy makes a deep copy: BSTRs and arrays are duplicated and interfaces get AddRef.
    // The const_cast is there only because the API takes a non-const pointer.
    V(const V& o) : V() { ::VariantCopy(&v, const_cast<VARIANT*>(&o.v)); }
    // The old value is cleared first, so any string, array or reference it held is freed before
    // the copy.
    V& operator=(const V& o) {
        ::VariantClear(&v);
        ::VariantCopy(&v, const_cast<VARIANT*>(&o.v));
        return *this;
    }
    ~V() { ::VariantClear(&v); }
    // Builds a zero-based byte SAFEARRAY. The vt parameter lets a test tag it as plain VT_ARRAY,
    // as a page run may. An empty string gives a zero-length array and skips the memcpy.
    static V Bytes(const std::string& bytes, VARTYPE vt = VT_ARRAY | VT_UI1) {
        V r;
        SAFEARRAY* a = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
        void* data = nullptr;
        ::SafeArrayAccessData(a, &data);
        if (!bytes.empty()) memcpy(data, bytes.data(), bytes.size());
        ::SafeArrayUnaccessData(a);
        r.v.vt = vt;
        r.v.parray = a;
        return r;
    }
    // Only BSTRs give text. Any other type gives a marker that cannot equal an expected value, so
    // a wrong type shows up as a failed comparison. The length comes from SysStringLen, so
    // embedded zeros are kept.
    std::wstring Text() const { return v.vt == VT_BSTR ? std::wstring(v.bstrVal, ::SysStringLen(v.bstrVal)) : L"<not text>"; }
    // Borrowed pointer with no AddRef. It is valid only while this V lives.
    IDispatch* Object() const { return v.vt == VT_DISPATCH ? v.pdispVal : nullptr; }
};

// hr starts as E_FAIL, so a call on a null object reports failure without anything being invoked.
struct Result {
    HRESULT hr = E_FAIL;
    V value;
    std::wstring description;  // of the error information the object raised
    std::wstring source;
};

// Calls `name` on `object` as a script engine does: GetIDsOfNames, then Invoke.
Result Call(IDispatch* object, const wchar_t* name, std::initializer_list<V> args = {},
            WORD flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD) {
    Result r;
    // Returning on a null object is what lets chained Calls after a failed lookup keep failing
    // instead of crashing.
    if (!object) return r;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // An unknown name returns its failure code here and Invoke is never reached.
    r.hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(r.hr)) return r;
    std::vector<VARIANT> raw;
    // DISPPARAMS stores arguments last-first, so the list is walked backwards. For {value, key},
    // rgvarg[0] ends up being key.
    for (auto it = args.end(); it != args.begin();) raw.push_back((--it)->v);
    // There are no named arguments, so cNamedArgs is 0 and every argument is positional.
    DISPPARAMS params = {raw.empty() ? nullptr : raw.data(), nullptr, static_cast<UINT>(raw.size()), 0};
    EXCEPINFO excep = {};
    ::SetErrorInfo(0, nullptr);
    r.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &r.value.v, &excep, nullptr);
    // On DISP_E_EXCEPTION the object's scode replaces hr. Tests therefore compare against codes
    // such as E_FAIL or DISP_E_TYPEMISMATCH and read the description and source from here.
    if (r.hr == DISP_E_EXCEPTION) {
        r.hr = excep.scode;
        r.description = excep.bstrDescription ? excep.bstrDescription : L"";
        r.source = excep.bstrSource ? excep.bstrSource : L"";
    }
    ::SysFreeString(excep.bstrDescription);
    ::SysFreeString(excep.bstrSource);
    ::SysFreeString(excep.bstrHelpFile);
    return r;
}

// The text must be null-terminated (-1). It is converted with the ANSI code page, and the result
// stops at the first zero.
std::wstring Wide(const char* ansi) {
    wchar_t w[1024] = {};
    ::MultiByteToWideChar(CP_ACP, 0, ansi, -1, w, 1024);
    return w;
}

// Loads the engine's own string resource, so expected error texts follow whatever language the
// engine is built with.
std::wstring EngineText(UINT id) { return Wide(engine::LoadEngineString(id)); }

// The texts an enumerator gives, in order.
std::vector<std::wstring> Enumerate(IDispatch* object) {
    std::vector<std::wstring> out;
    // The enumerator is asked for under the name _NewEnup, exactly as it stands.
    Result r = Call(object, L"_NewEnup");
    // Any failure, or a result that is not VT_UNKNOWN, gives an empty vector. A broken enumerator
    // then shows up as a mismatched list.
    if (FAILED(r.hr) || r.value.v.vt != VT_UNKNOWN) return out;
    ComPtr<IEnumVARIANT> e;
    if (FAILED(r.value.v.punkVal->QueryInterface(IID_IEnumVARIANT, e.put_void()))) return out;
    V item;
    // Items are fetched one at a time until Next returns something other than S_OK. Each item is
    // cleared so its BSTR is freed and the next fetch writes into an empty VARIANT.
    while (e->Next(1, &item.v, nullptr) == S_OK) {
        out.push_back(item.Text());
        ::VariantClear(&item.v);
    }
    return out;
}

class RequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The global moduleLcid is pinned to 1033 so results do not depend on what another test
        // left behind. TearDown puts the saved value back.
        saved_ = engine::EngineSettings().moduleLcid;
        engine::EngineSettings().moduleLcid = 1033;
        // Each test gets a fresh Request, which holds no fields until Init is called.
        ASSERT_EQ(S_OK, engine::CRequest::Create(nullptr, IID_IQuillmarshRequest, request_.put_void()));
    }
    void TearDown() override { engine::EngineSettings().moduleLcid = saved_; }

    // The page run fills the object through its interface, then the script reads it by name.
    void Init(const std::wstring& query, const V& post = V(), const wchar_t* type = nullptr) {
        // The query always goes in as a BSTR. A default V leaves post as VT_EMPTY, meaning no
        // body, and a missing type becomes a null BSTR.
        V get(query);
        BSTR postType = type ? ::SysAllocString(type) : nullptr;
        // An ASSERT in this void helper returns only from Init. The test goes on, and its later
        // expectations fail instead.
        ASSERT_EQ(S_OK, request_->_Init(get.v, post.v, postType));
        ::SysFreeString(postType);
    }
    IDispatch* Req() { return request_.get(); }
    // If the property get fails, the result is VT_EMPTY, so Object() on it gives null.
    V Collection(const wchar_t* name) { return Call(Req(), name).value; }
    // The text at position `i` of the list under `key` in collection `name`.
    std::wstring Value(const wchar_t* collection, const wchar_t* key, int i) {
        // Positions inside a list are 1-based, as the tests below show.
        V list = Call(Collection(collection).Object(), L"Item", {key}).value;
        return Call(list.Object(), L"Item", {i}).value.Text();
    }

    ComPtr<IQuillmarshRequest> request_;
    LCID saved_ = 0;
};

TEST_F(RequestTest, QueryStringLookupsJoinRepeatedKeysCaseInsensitively) {
    // "a" and "A" name the same key, so values 1 and 3 collect under one list.
    Init(L"a=1&b=2&A=3");
    V query = Collection(L"QueryString");
    // Count counts distinct names: a (with A) and b make 2.
    EXPECT_EQ(2, Call(query.Object(), L"Count").value.v.lVal);
    for (const wchar_t* key : {L"a", L"A"}) {
        V list = Call(query.Object(), L"Item", {key}).value;
        EXPECT_EQ(2, Call(list.Object(), L"Count").value.v.lVal);
        EXPECT_EQ(L"1", Call(list.Object(), L"Item", {1}).value.Text());
        EXPECT_EQ(L"3", Call(list.Object(), L"Item", {2}).value.Text());
        // Item without an argument joins all values with ", ".
        EXPECT_EQ(L"1, 3", Call(list.Object(), L"Item").value.Text());
    }
    // By position, the names in order of first appearance, and the whole text undecoded.
    V second = Call(query.Object(), L"Item", {2}).value;
    // Position 2 of the collection is the list of the second distinct name, b.
    EXPECT_EQ(L"2", Call(second.Object(), L"Item").value.Text());
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), Enumerate(query.Object()));
    // The collection's own no-argument Item returns the query text as given, with its original
    // case and no decoding.
    EXPECT_EQ(L"a=1&b=2&A=3", Call(query.Object(), L"Item").value.Text());
    // Request(name) as the script writes Request.Item("b").
    V b = Call(Req(), L"Item", {L"b"}).value;
    EXPECT_EQ(L"2", Call(b.Object(), L"Item").value.Text());
    // The Request enumerates the names of its collections; here only the query has any.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), Enumerate(Req()));
}

// One decoding case: the query, the key to look up, and the expected joined text.
struct DecodeCase {
    const wchar_t* query;
    const wchar_t* key;
    const wchar_t* value;  // joined value under key
};

TEST_F(RequestTest, PercentAndPlusDecodingIncludingMalformedEscapes) {
    // Traced cases: '+' becomes a space and both %41 and lower-hex %2f decode, giving "a bA/".
    // Incomplete escapes "%4" and "%" vanish. "%zz1" leaves "1", and "1%00" leaves "1". Names
    // decode too ("%41%42", "n+m"). Only the first '=' splits. A field with no '=' gets an empty
    // value. "x=&x=2" joins to "2", not ", 2". Stray '&' are skipped.
    const DecodeCase cases[] = {
        {L"x=a+b%41%2f", L"x", L"a bA/"},
        {L"p=%4", L"p", L""},
        {L"p=%", L"p", L""},
        {L"p=%zz1", L"p", L"1"},
        {L"p=1%00", L"p", L"1"},
        {L"%41%42=v", L"AB", L"v"},
        {L"n+m=1", L"n m", L"1"},
        {L"eq=a=b", L"eq", L"a=b"},
        {L"flag&x=1", L"flag", L""},
        {L"x=&x=2", L"x", L"2"},
        {L"a=1&&b=2&", L"b", L"2"},
    };
    // The expected text is made with the same ANSI conversion the engine applies to each decoded
    // byte.
    const std::wstring e9 = Wide("\xe9");
    for (const DecodeCase& c : cases) {
        // Calling Init again on the same object replaces the previous fields. Otherwise the later
        // cases with x would join earlier values.
        Init(c.query);
        V list = Call(Collection(L"QueryString").Object(), L"Item", {c.key}).value;
        // Streaming c.query into the failure message names the failing case.
        EXPECT_EQ(c.value, Call(list.Object(), L"Item").value.Text()) << c.query;
    }
    // Each decoded byte is converted from the ANSI code page on its own.
    Init(L"k=%E9");
    EXPECT_EQ(e9, Value(L"QueryString", L"k", 1));
    // Empty runs do not count; a field with no name is left out and loses nothing else.
    Init(L"=5&a=1&&b=2");
    V query = Collection(L"QueryString");
    // "=5" has no name and is dropped. a and b remain, so Count is 2.
    EXPECT_EQ(2, Call(query.Object(), L"Count").value.v.lVal);
    EXPECT_EQ(L"=5&a=1&&b=2", Call(query.Object(), L"Item").value.Text());
    // An empty query gives no names. Item still returns an empty BSTR rather than VT_EMPTY.
    Init(L"");
    EXPECT_EQ(0, Call(Collection(L"QueryString").Object(), L"Count").value.v.lVal);
    EXPECT_EQ(L"", Call(Collection(L"QueryString").Object(), L"Item").value.Text());
}

TEST_F(RequestTest, FormBodyAndQueryStringTogether) {
    // The content type is matched case-insensitively. The body is the 7 bytes "a=2&c=3".
    Init(L"a=1", V::Bytes("a=2&c=3"), L"Application/X-WWW-Form-Urlencoded");
    // Request.Item searches QueryString before Form, so "a" gives the query's 1, not the form's 2.
    EXPECT_EQ(L"1", Call(Call(Req(), L"Item", {L"a"}).value.Object(), L"Item").value.Text());
    EXPECT_EQ(L"3", Call(Call(Req(), L"Item", {L"c"}).value.Object(), L"Item").value.Text());
    EXPECT_EQ(L"2", Value(L"Form", L"a", 1));
    EXPECT_EQ(L"a=2&c=3", Call(Collection(L"Form").Object(), L"Item").value.Text());
    // TotalBytes is the body length: "a=2&c=3" is 7 bytes.
    EXPECT_EQ(7, Call(Req(), L"TotalBytes").value.v.lVal);
    // Names from both collections appear, with a listed once and query names first.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"c"}), Enumerate(Req()));

    // A post without a content type is a form too; the array type of the page run is taken.
    Init(L"", V::Bytes("z=9", VT_ARRAY));
    // A body tagged VT_ARRAY without VT_UI1, and with no content type, is still parsed as a form.
    EXPECT_EQ(L"9", Value(L"Form", L"z", 1));
}

TEST_F(RequestTest, EachCollectionHoldsItsOwnList) {
    Init(L"a=1&a=2");
    V fromQuery = Call(Collection(L"QueryString").Object(), L"Item", {L"a"}).value;
    V fromItems = Call(Req(), L"Item", {L"a"}).value;
    // Each route to the same key builds its own list object.
    ASSERT_NE(fromQuery.Object(), fromItems.Object());
    EXPECT_EQ(2, Call(fromQuery.Object(), L"Count").value.v.lVal) << "counted before any value is read";
    // _AddItem is reached late-bound as a method. It grows only the QueryString list, which the
    // next two checks show.
    EXPECT_EQ(S_OK, Call(fromQuery.Object(), L"_AddItem", {V(L"3")}, DISPATCH_METHOD).hr);
    EXPECT_EQ(L"1, 2, 3", Call(fromQuery.Object(), L"Item").value.Text());
    EXPECT_EQ(L"1, 2", Call(fromItems.Object(), L"Item").value.Text());
    EXPECT_EQ((std::vector<std::wstring>{L"1", L"2"}), Enumerate(fromItems.Object()));
}

TEST_F(RequestTest, ListReadOnSeveralThreadsAtOnce) {
    // A page may keep a list in the Session, where pages on other threads read it. Its first
    // read, whichever thread makes it, must give every thread the whole list once.
    std::wstring query, joined;
    // The query is "a=0&a=1&...&a=199&", and the trailing '&' is skipped. The joined text is "0,
    // 1, ..., 199".
    for (int i = 0; i < 200; ++i) {
        query += L"a=" + std::to_wstring(i) + L"&";
        joined += (i ? L", " : L"") + std::to_wstring(i);
    }
    constexpr int kThreads = 4;
    LONG wrong = 0;
    // Up to 100 rounds, stopping after the first round with a failure. Each round re-inits so the
    // list is shared before it has ever been read.
    for (int round = 0; round < 100 && wrong == 0; ++round) {
        Init(query);
        V list = Call(Collection(L"QueryString").Object(), L"Item", {L"a"}).value;
        // Borrowed pointer. The list V keeps the object alive until after every reader is joined.
        IDispatch* shared = list.Object();
        ASSERT_NE(nullptr, shared);
        LONG ready = 0;
        std::vector<std::thread> readers;
        for (int t = 0; t < kThreads; ++t) {
            // Each reader joins the multithreaded apartment. Odd threads read the joined text and
            // then item 200, which must be "199". Even threads read item 1 and Count.
            readers.emplace_back([&, t] {
                ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                ::InterlockedIncrement(&ready);
                // A busy wait until all four threads have arrived, so their first reads race.
                while (ready < kThreads) {
                }
                // Half the threads start with the joined text, half with one value.
                const bool ok = t % 2 ? Call(shared, L"Item").value.Text() == joined &&
                                            Call(shared, L"Item", {200}).value.Text() == L"199"
                                      : Call(shared, L"Item", {1}).value.Text() == L"0" &&
                                            Call(shared, L"Count").value.v.lVal == 200;
                if (!ok) ::InterlockedIncrement(&wrong);
                ::CoUninitialize();
            });
        }
        for (std::thread& r : readers) r.join();
        // After the race the list still holds exactly 200 values, with none added twice.
        EXPECT_EQ(200, Call(shared, L"Count").value.v.lVal);
    }
    EXPECT_EQ(0, wrong);
}

TEST_F(RequestTest, UnknownNamesAndServerVariables) {
    Init(L"a=1");
    // Server variables are added through the interface and are never parsed from the query.
    BSTR name = ::SysAllocString(L"APPL_MD_PATH"), value = ::SysAllocString(L"/LM/W3SVC/1/Root");
    ASSERT_EQ(S_OK, request_->_AddServerVariable(name, value));
    ::SysFreeString(name);
    ::SysFreeString(value);
    for (const wchar_t* key : {L"nothing", L"APPL_MD_PATH"}) {
        // Request.Item does not search ServerVariables: both an unknown name and APPL_MD_PATH give
        // an empty list.
        Result r = Call(Req(), L"Item", {key});
        ASSERT_EQ(S_OK, r.hr);
        ASSERT_NE(nullptr, r.value.Object()) << "an empty list, not an empty value";
        EXPECT_EQ(0, Call(r.value.Object(), L"Count").value.v.lVal);
        // An empty list's Item is VT_EMPTY, unlike a list holding one empty string.
        EXPECT_EQ(VT_EMPTY, Call(r.value.Object(), L"Item").value.v.vt);
    }
    // Lookup in ServerVariables ignores case.
    EXPECT_EQ(L"/LM/W3SVC/1/Root", Value(L"ServerVariables", L"appl_md_path", 1));
}

TEST_F(RequestTest, OtherContentTypeGivesNoFieldsButTheBytes) {
    const std::string body = "--b\r\nx=1&y=2\r\n--b--";
    // A multipart content type is not parsed, so the form gets no fields.
    Init(L"", V::Bytes(body), L"multipart/form-data; boundary=b");
    V form = Collection(L"Form");
    EXPECT_EQ(0, Call(form.Object(), L"Count").value.v.lVal);
    // Form's raw text is an empty BSTR when no fields were parsed.
    EXPECT_EQ(L"", Call(form.Object(), L"Item").value.Text());
    EXPECT_EQ(static_cast<long>(body.size()), Call(Req(), L"TotalBytes").value.v.lVal);
    // Asking for the full length returns every body byte unchanged.
    V bytes = Call(Req(), L"BinaryRead", {static_cast<int>(body.size())}).value;
    ASSERT_EQ(VT_ARRAY | VT_UI1, bytes.v.vt);
    void* data = nullptr;
    ::SafeArrayAccessData(bytes.v.parray, &data);
    EXPECT_EQ(body, std::string(static_cast<char*>(data), body.size()));
    ::SafeArrayUnaccessData(bytes.v.parray);
    // A content type with parameters is not a form either.
    Init(L"", V::Bytes("a=1"), L"application/x-www-form-urlencoded; charset=utf-8");
    // The match is on the whole content type, so adding a charset parameter stops it being a form.
    EXPECT_EQ(0, Call(Collection(L"Form").Object(), L"Count").value.v.lVal);
}

// Returns -1 when the value is not a byte array. lo=0 and hi=-1 give 0 if the bound queries fail.
long ArrayLength(const V& v) {
    if (v.v.vt != (VT_ARRAY | VT_UI1)) return -1;
    LONG lo = 0, hi = -1;
    ::SafeArrayGetLBound(v.v.parray, 1, &lo);
    ::SafeArrayGetUBound(v.v.parray, 1, &hi);
    return hi - lo + 1;
}

TEST_F(RequestTest, BinaryReadAdvancesAndRefusesText) {
    // The body is 15 bytes, with no form parsing.
    Init(L"", V::Bytes("0123456789abcde"), L"application/octet-stream");
    // The first read takes 10 of the 15 bytes.
    EXPECT_EQ(10, ArrayLength(Call(Req(), L"BinaryRead", {10}).value));
    V count(10);
    V ref;
    // A by-reference VARIANT pointing at count, as a script passes a variable. Clearing a VT_BYREF
    // VARIANT does not free its target, so count is freed only once.
    ref.v.vt = VT_BYREF | VT_VARIANT;
    ref.v.pvarVal = &count.v;
    Result second = Call(Req(), L"BinaryRead", {ref});
    // 10 are asked for but only 5 remain, so 5 come back.
    EXPECT_EQ(5, ArrayLength(second.value));
    EXPECT_EQ(10, count.v.lVal) << "the count is not written back";
    // At the end, or with a negative count, BinaryRead returns a zero-length array rather than an
    // error.
    EXPECT_EQ(0, ArrayLength(Call(Req(), L"BinaryRead", {10}).value));
    EXPECT_EQ(0, ArrayLength(Call(Req(), L"BinaryRead", {-3}).value));

    // A count given as non-numeric text is rejected with error information.
    Result bad = Call(Req(), L"BinaryRead", {L"letters"});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, bad.hr);
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), bad.description);
    // The error source is the Request's class name.
    EXPECT_EQ(L"Fennoway2.Request.1", bad.source);
}

TEST_F(RequestTest, BinaryReadAndFormDoNotDisturbEachOther) {
    // There is no content type, so the body is treated as a form.
    Init(L"", V::Bytes("a=1&b=2"));
    EXPECT_EQ(L"1", Value(L"Form", L"a", 1));
    // Parsing Form does not use up the read position: BinaryRead still starts at byte 0, and 100
    // requested gives all 7.
    EXPECT_EQ(7, ArrayLength(Call(Req(), L"BinaryRead", {100}).value)) << "after Form: the whole body";
    EXPECT_EQ(L"2", Value(L"Form", L"b", 1)) << "after BinaryRead: the fields are still there";
}

TEST_F(RequestTest, BeforeInitAndBadInit) {
    // Before _Init, Item, Form, QueryString and _NewEnup all fail with E_FAIL.
    EXPECT_EQ(E_FAIL, Call(Req(), L"Item", {L"a"}).hr);
    EXPECT_EQ(E_FAIL, Call(Req(), L"Form").hr);
    EXPECT_EQ(E_FAIL, Call(Req(), L"QueryString").hr);
    EXPECT_EQ(E_FAIL, Call(Req(), L"_NewEnup").hr);
    // ServerVariables is available right after creation, and TotalBytes is 0.
    EXPECT_EQ(S_OK, Call(Req(), L"ServerVariables").hr);
    EXPECT_EQ(0, Call(Req(), L"TotalBytes").value.v.lVal);

    V notText(5);
    V none;
    // A query that is not a BSTR is rejected.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, request_->_Init(notText.v, none.v, nullptr));
    // The rejected call left no partial state, so Form still fails.
    EXPECT_EQ(E_FAIL, Call(Req(), L"Form").hr) << "nothing changed";
    // Late-bound, as any automation caller would fill it.
    EXPECT_EQ(S_OK, Call(Req(), L"_Init", {V(L"q=1"), V::Bytes("f=2"), V(L"application/x-www-form-urlencoded")},
                         DISPATCH_METHOD).hr);
    // The late-bound _Init fills both collections just like the interface call does.
    EXPECT_EQ(L"1", Value(L"QueryString", L"q", 1));
    EXPECT_EQ(L"2", Value(L"Form", L"f", 1));
}

TEST_F(RequestTest, OneMegabyteForm) {
    std::string body;
    int fields = 0;
    while (body.size() < 1024 * 1024) {
        // Names cycle field0 to field4999, and each value is "value+number+N%21" for running
        // number N.
        body += "field" + std::to_string(fields % 5000) + "=value+number+" + std::to_string(fields) + "%21&";
        ++fields;
    }
    Init(L"", V::Bytes(body));
    V form = Collection(L"Form");
    // Once more than 5000 fields are written, all 5000 names are present.
    EXPECT_EQ(5000, Call(form.Object(), L"Count").value.v.lVal);
    V list = Call(form.Object(), L"Item", {L"FIELD7"}).value;
    // FIELD7 matches field7 regardless of case. Its entries are numbers 7, 5007, 10007 and so on,
    // below fields. For example, fields=10008 gives (10001+4999)/5000 = 3.
    EXPECT_EQ((fields - 7 + 4999) / 5000, Call(list.Object(), L"Count").value.v.lVal);
    // Item 2 is entry 5007, with '+' turned into spaces and %21 decoded.
    EXPECT_EQ(L"value number 5007!", Call(list.Object(), L"Item", {2}).value.Text());

    // One field holding the whole megabyte.
    const std::string big(1024 * 1024, 'z');
    Init(L"", V::Bytes("big=" + big));
    // Widening each ASCII byte gives the expected wide text for the 1 MiB value.
    EXPECT_EQ(std::wstring(big.begin(), big.end()), Value(L"Form", L"big", 1));
}

// ---- The collections themselves ----

class CollectionsTest : public RequestTest {
protected:
    // Builds a string list directly and adds each value. nullptr adds a null BSTR.
    ComPtr<IDispatch> NewList(std::initializer_list<const wchar_t*> values) {
        engine::CStringList* list = nullptr;
        EXPECT_EQ(S_OK, engine::CStringList::CreateInstance(&list));
        // d holds the reference. The raw list pointer is used only while d is alive.
        ComPtr<IDispatch> d = ComPtr<IDispatch>::adopt(static_cast<IQuillmarshStringList*>(list));
        for (const wchar_t* v : values) {
            BSTR b = v ? ::SysAllocString(v) : nullptr;
            list->_AddItem(b);
            ::SysFreeString(b);
        }
        return d;
    }
    ComPtr<IDispatch> NewDictionary() {
        ComPtr<IDispatch> d;
        EXPECT_EQ(S_OK, engine::CRequestDictionary::Create(nullptr, IID_IDispatch, d.put_void()));
        return d;
    }
};

TEST_F(CollectionsTest, StringListJoinsAndIndexes) {
    // Empty items stay in the join as nothing between separators.
    EXPECT_EQ(L"1, , 3", Call(NewList({L"1", L"", L"3"}).get(), L"Item").value.Text());
    // A null item is left out of the join, so the result is "b", not ", b".
    EXPECT_EQ(L"b", Call(NewList({nullptr, L"b"}).get(), L"Item").value.Text());
    // An empty list gives VT_EMPTY, while a list of one empty string gives an empty BSTR.
    EXPECT_EQ(VT_EMPTY, Call(NewList({}).get(), L"Item").value.v.vt);
    Result onlyEmpty = Call(NewList({L""}).get(), L"Item");
    EXPECT_EQ(VT_BSTR, onlyEmpty.value.v.vt);
    EXPECT_EQ(L"", onlyEmpty.value.Text());

    ComPtr<IDispatch> list = NewList({L"x", L"y", L"z"});
    // Indexes are converted to integers: 1.6 rounds to 2, giving "y".
    EXPECT_EQ(L"y", Call(list.get(), L"Item", {1.6}).value.Text()) << "the conversion rounds";
    // Text that holds a number is taken as a position.
    EXPECT_EQ(L"y", Call(list.get(), L"Item", {L"2"}).value.Text()) << "a number as text is a position";
    // Valid positions are 1 to 3, so 0 and 4 are out of range.
    for (int bad : {0, 4}) {
        Result r = Call(list.get(), L"Item", {bad});
        EXPECT_EQ(E_FAIL, r.hr);
        EXPECT_EQ(EngineText(IDS_INDEX_OUT_OF_RANGE), r.description);
    }
    // Non-numeric text gives the number-expected error, not the out-of-range one.
    Result letters = Call(list.get(), L"Item", {L"abc"});
    EXPECT_EQ(E_FAIL, letters.hr);
    EXPECT_EQ(EngineText(IDS_NUMBER_EXPECTED), letters.description);
    EXPECT_EQ((std::vector<std::wstring>{L"x", L"y", L"z"}), Enumerate(list.get()));
}

TEST_F(CollectionsTest, RequestDictionaryLookups) {
    ComPtr<IDispatch> dict = NewDictionary();
    // _AddItem takes the value first and the key second. The lookup of "aBc" finds "first", which
    // proves the key comparison ignores case.
    EXPECT_EQ(S_OK, Call(dict.get(), L"_AddItem", {V(L"first"), V(L"abc")}, DISPATCH_METHOD).hr);
    // "ABC" still adds a second entry, so Count is 2, and the lookup returns the first matching
    // key.
    EXPECT_EQ(S_OK, Call(dict.get(), L"_AddItem", {V(L"second"), V(L"ABC")}, DISPATCH_METHOD).hr);
    EXPECT_EQ(L"first", Call(dict.get(), L"Item", {L"aBc"}).value.Text());
    EXPECT_EQ(2, Call(dict.get(), L"Count").value.v.lVal);

    // Item without a key fails until a default value is set. The source is the dictionary's class
    // name.
    Result noDefault = Call(dict.get(), L"Item");
    EXPECT_EQ(E_FAIL, noDefault.hr);
    EXPECT_EQ(EngineText(IDS_OPERATION_NOT_ALLOWED), noDefault.description);
    EXPECT_EQ(L"Fennoway2.RequestDictionary.2", noDefault.source);

    // An empty key stores the default value instead of adding an entry.
    EXPECT_EQ(S_OK, Call(dict.get(), L"_AddItem", {V(L"whole"), V(L"")}, DISPATCH_METHOD).hr);
    EXPECT_EQ(2, Call(dict.get(), L"Count").value.v.lVal) << "an empty key sets the default value";
    EXPECT_EQ(L"whole", Call(dict.get(), L"Item").value.Text());

    // An object used as the index is a type mismatch.
    Result object = Call(dict.get(), L"Item", {V(NewDictionary().get())});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, object.hr);
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), object.description);
    // The dictionary has 2 entries, so position 3 is out of range.
    Result range = Call(dict.get(), L"Item", {3});
    EXPECT_EQ(E_FAIL, range.hr);
    EXPECT_EQ(EngineText(IDS_INDEX_OUT_OF_RANGE), range.description);

    // An enumerator is a snapshot: later additions do not show in it.
    Result e = Call(dict.get(), L"_NewEnup");
    ASSERT_EQ(VT_UNKNOWN, e.value.v.vt);
    // This entry is added after the enumerator was taken, so it must not appear in it.
    Call(dict.get(), L"_AddItem", {V(L"third"), V(L"later")}, DISPATCH_METHOD);
    ComPtr<IEnumVARIANT> keys;
    ASSERT_EQ(S_OK, e.value.v.punkVal->QueryInterface(IID_IEnumVARIANT, keys.put_void()));
    VARIANT out[4];
    ULONG fetched = 0;
    // 4 are requested but only 2 exist, so Next returns S_FALSE with fetched set to 2.
    EXPECT_EQ(S_FALSE, keys->Next(4, out, &fetched));
    ASSERT_EQ(2u, fetched);
    // Keys come back in insertion order, with their original case.
    EXPECT_STREQ(L"abc", out[0].bstrVal);
    EXPECT_STREQ(L"ABC", out[1].bstrVal);
    // Only the fetched slots hold values, so only those are cleared.
    for (ULONG i = 0; i < fetched; ++i) ::VariantClear(&out[i]);
}

TEST_F(CollectionsTest, ErrorInfoOnlyForTheOwnInterface) {
    ComPtr<ISupportErrorInfo> info;
    ASSERT_EQ(S_OK, Req()->QueryInterface(IID_ISupportErrorInfo, info.put_void()));
    // Error information is declared only for the Request's own interface, not for IDispatch.
    EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_IQuillmarshRequest));
    EXPECT_EQ(S_FALSE, info->InterfaceSupportsErrorInfo(IID_IDispatch));
    ASSERT_EQ(S_OK, NewList({}).get()->QueryInterface(IID_ISupportErrorInfo, info.put_void()));
    // The string list declares error information for its own interface as well.
    EXPECT_EQ(S_OK, info->InterfaceSupportsErrorInfo(IID_IQuillmarshStringList));
}

// Checks the class table itself, with no fixture.
TEST(RequestClasses, RegisteredInTheTableOrderWithoutTheStringList) {
    const engine::ClassEntry* request = engine::FindClass(CLSID_Request);
    const engine::ClassEntry* dictionary = engine::FindClass(CLSID_RequestDictionary);
    ASSERT_NE(nullptr, request);
    ASSERT_NE(nullptr, dictionary);
    EXPECT_STREQ("Fennoway2.Request.1", request->progId);
    // The Request entry has curVer false and the dictionary entry has it true.
    EXPECT_FALSE(request->curVer);
    EXPECT_STREQ("Fennoway2.RequestDictionary.2", dictionary->progId);
    EXPECT_TRUE(dictionary->curVer);
    // Comparing entry addresses checks that the Request entry comes before the dictionary entry in
    // the table.
    EXPECT_LT(request, dictionary);
    // The string list has no table entry, so FindClass gives null.
    EXPECT_EQ(nullptr, engine::FindClass(CLSID_StringList));
    ComPtr<IDispatch> made;
    // The entry's create function builds a working Request reached through IDispatch.
    EXPECT_EQ(S_OK, request->create(nullptr, IID_IDispatch, made.put_void()));
}

}  // namespace
