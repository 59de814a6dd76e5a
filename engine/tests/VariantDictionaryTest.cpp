/*
 * Tests the variant dictionary through its dispatch interface by name: the fixture creates one
 * dictionary per test and reads it back through Count, _Item and the _NewEnup enumerator, each
 * value rendered by Describe as a type-tagged string such as "I4:1". The tests pin down several
 * behaviours: lookup by key without regard to case or by one-based position; what Put, PutRef and
 * _AddItem store; which keys are refused, with which error text and source; that misses on removal
 * are no error; that an enumerator keeps a snapshot; and that calls from several threads at once
 * leave a consistent count.
 */
#include "VariantDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AspObjectTestSupport.h"
#include "EngineStrings.h"

using engine::CVariantDictionary;
using enginetest::CallResult;
using enginetest::Describe;
using enginetest::EngineText;
using enginetest::Get;
using enginetest::Method;
using enginetest::MakeScriptObject;
using enginetest::Put;
using enginetest::PutRef;
using enginetest::RefCountOf;
using enginetest::Var;

namespace {

class VariantDictionaryTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp stops the test, so no test body runs with a null dict.
    void SetUp() override { ASSERT_EQ(S_OK, CVariantDictionary::Create(nullptr, IID_IDispatch, dict.put_void())); }

    std::string Count() { return Describe(*Get(dict.get(), L"Count").value); }
    // A numeric key is taken as a one-based position rather than as a key, as the tests with
    // Var(1) and Var(2) show.
    std::string Item(const Var& key) { return Describe(*Get(dict.get(), L"_Item", {key}).value); }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        // The enumerator comes back as VT_UNKNOWN; any other result gives an empty list, so a test
        // expecting keys fails on the comparison instead of crashing.
        CallResult r = Get(dict.get(), L"_NewEnup");
        if (r.value.type() != VT_UNKNOWN) return keys;
        ComPtr<IEnumVARIANT> e;
        V_UNKNOWN(r.value.get())->QueryInterface(IID_IEnumVARIANT, e.put_void());
        VARIANT v;
        ::VariantInit(&v);
        ULONG n = 0;
        // Takes one element at a time until Next stops returning S_OK with one element; each is
        // cleared after Describe, so the next call writes into an empty VARIANT.
        while (e && e->Next(1, &v, &n) == S_OK && n == 1) {
            keys.push_back(Describe(v));
            ::VariantClear(&v);
        }
        return keys;
    }

    // Declared before dict, so dict is released before COM is uninitialised when the fixture is
    // destroyed.
    ScopedCoInit coInit;
    ComPtr<IDispatch> dict;
};

TEST_F(VariantDictionaryTest, KeysIgnoreCaseAndKeepTheirFirstSpelling) {
    EXPECT_EQ(S_OK, Put(dict.get(), L"_Item", {Var(L"a"), Var(1)}).hr);
    EXPECT_EQ(S_OK, Put(dict.get(), L"_Item", {Var(L"A"), Var(2)}).hr);
    EXPECT_EQ("I4:1", Count());
    EXPECT_EQ("I4:2", Item(Var(L"a")));
    // Position 1 reaches the same single entry that the key "a" names, which now holds 2.
    EXPECT_EQ("I4:2", Item(Var(1)));
    EXPECT_EQ((std::vector<std::string>{"BSTR:a"}), Keys());
}

TEST_F(VariantDictionaryTest, ValuesOfEveryKindAreKept) {
    Put(dict.get(), L"_Item", {Var(L"text"), Var(L"abc")});
    Put(dict.get(), L"_Item", {Var(L"number"), Var(2.5)});
    Put(dict.get(), L"_Item", {Var(L"flag"), Var(false)});
    Put(dict.get(), L"_Item", {Var(L"bytes"), Var::Bytes({1, 2})});
    Var variable(L"by reference");
    Put(dict.get(), L"_Item", {Var(L"copied"), Var::RefTo(variable.get())});
    EXPECT_EQ("BSTR:abc", Item(Var(L"TEXT")));
    EXPECT_EQ("R8:2.5", Item(Var(L"number")));
    EXPECT_EQ("BOOL:0", Item(Var(L"flag")));
    EXPECT_EQ("UI1[]:01 02", Item(Var(L"bytes")));
    // The value a reference pointed to is stored, not the reference.
    EXPECT_EQ("BSTR:by reference", Item(Var(L"copied")));
    EXPECT_EQ((std::vector<std::string>{"BSTR:text", "BSTR:number", "BSTR:flag", "BSTR:bytes", "BSTR:copied"}),
              Keys());
}

TEST_F(VariantDictionaryTest, PutStoresTheDefaultPropertyAndPutRefTheObject) {
    ComPtr<IDispatch> object = MakeScriptObject(L"its text");
    const ULONG refs = RefCountOf(object.get());
    // Put of an object stores the value of its default property, so the object's reference count
    // stays unchanged.
    EXPECT_EQ(S_OK, Put(dict.get(), L"_Item", {Var(L"plain"), Var(object.get())}).hr);
    EXPECT_EQ("BSTR:its text", Item(Var(L"plain")));
    EXPECT_EQ(refs, RefCountOf(object.get()));

    EXPECT_EQ(S_OK, PutRef(dict.get(), L"_Item", {Var(L"ref"), Var(object.get())}).hr);
    CallResult r = Get(dict.get(), L"_Item", {Var(L"ref")});
    ASSERT_EQ(VT_DISPATCH, r.value.type());
    EXPECT_EQ(object.get(), V_DISPATCH(r.value.get()));
    // Drops the copy the read returned, so the count below sees only the dictionary's own
    // reference.
    r = CallResult();
    EXPECT_EQ(refs + 1, RefCountOf(object.get()));
    // Replacing or removing the value releases the object.
    PutRef(dict.get(), L"_Item", {Var(L"ref"), Var(3)});
    EXPECT_EQ(refs, RefCountOf(object.get()));
    // Position 2 is the "ref" entry, since "plain" was stored first; it takes the object again,
    // and Remove of "REF" in another case must release it.
    PutRef(dict.get(), L"_Item", {Var(2), Var(object.get())});
    Method(dict.get(), L"Remove", {Var(L"REF")});
    EXPECT_EQ(refs, RefCountOf(object.get()));
    EXPECT_EQ("I4:1", Count());
}

TEST_F(VariantDictionaryTest, PutOfAnObjectWithoutDefaultPropertyChangesNothing) {
    ComPtr<IDispatch> object = MakeScriptObject(nullptr);
    CallResult r = Put(dict.get(), L"_Item", {Var(L"k"), Var(object.get())});
    EXPECT_TRUE(FAILED(r.hr));
    EXPECT_EQ(EngineText(IDS_NO_DEFAULT_PROPERTY), r.description);
    EXPECT_EQ("Fennoway2.VariantDictionary.1", r.source);
    EXPECT_EQ("I4:0", Count());

    Put(dict.get(), L"_Item", {Var(L"k"), Var(1)});
    // Position 1 is the "k" entry; the failed Put leaves its value 1 in place.
    r = Put(dict.get(), L"_Item", {Var(1), Var(object.get())});
    EXPECT_EQ(EngineText(IDS_NO_DEFAULT_PROPERTY), r.description);
    EXPECT_EQ("I4:1", Item(Var(L"k")));
    // By reference the same object is welcome.
    EXPECT_EQ(S_OK, PutRef(dict.get(), L"_Item", {Var(L"k"), Var(object.get())}).hr);
    EXPECT_EQ("DISPATCH", Item(Var(L"k")));
}

TEST_F(VariantDictionaryTest, BadKeysAreRefused) {
    EXPECT_EQ(E_INVALIDARG, Put(dict.get(), L"_Item", {Var(L""), Var(1)}).hr);
    EXPECT_EQ(E_INVALIDARG, PutRef(dict.get(), L"_Item", {Var(L""), Var(1)}).hr);

    // A numeric key on an empty dictionary is a position out of range, an E_FAIL with its own
    // text, not a new entry.
    CallResult r = Put(dict.get(), L"_Item", {Var(1), Var(5)});
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(EngineText(IDS_INDEX_OUT_OF_RANGE), r.description);

    // An object cannot be a key at all: the type mismatch is reported and nothing is added.
    r = Put(dict.get(), L"_Item", {Var(MakeScriptObject(nullptr).get()), Var(5)});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, r.hr);
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), r.description);
    EXPECT_EQ("I4:0", Count());

    EXPECT_EQ(E_INVALIDARG, Method(dict.get(), L"Remove", {Var(L"")}).hr);
    r = Method(dict.get(), L"Remove", {Var(MakeScriptObject(nullptr).get())});
    EXPECT_EQ(DISP_E_TYPEMISMATCH, r.hr);
    EXPECT_EQ(EngineText(IDS_UNHANDLED_DATA_TYPE), r.description);
}

TEST_F(VariantDictionaryTest, RemoveByKeyOrPositionAndMissesAreNoError) {
    Put(dict.get(), L"_Item", {Var(L"one"), Var(1)});
    Put(dict.get(), L"_Item", {Var(L"two"), Var(2)});
    // A missing key and the positions 7 and 0 (positions count from 1) are all misses, giving S_OK
    // while the count stays 2.
    EXPECT_EQ(S_OK, Method(dict.get(), L"Remove", {Var(L"three")}).hr);
    EXPECT_EQ(S_OK, Method(dict.get(), L"Remove", {Var(7)}).hr);
    EXPECT_EQ(S_OK, Method(dict.get(), L"Remove", {Var(0)}).hr);
    EXPECT_EQ("I4:2", Count());
    // Position 2 removes "two", the second entry stored.
    EXPECT_EQ(S_OK, Method(dict.get(), L"Remove", {Var(2)}).hr);
    EXPECT_EQ((std::vector<std::string>{"BSTR:one"}), Keys());
    EXPECT_EQ(S_OK, Method(dict.get(), L"Remove", {Var(L"ONE")}).hr);
    EXPECT_EQ("I4:0", Count());
}

TEST_F(VariantDictionaryTest, AddItemAlwaysAppends) {
    // _AddItem takes the value before the key and, unlike Put, appends even for a key repeated in
    // another case or for an empty key.
    EXPECT_EQ(S_OK, Method(dict.get(), L"_AddItem", {Var(1), Var(L"k")}).hr);
    EXPECT_EQ(S_OK, Method(dict.get(), L"_AddItem", {Var(2), Var(L"K")}).hr);
    EXPECT_EQ(S_OK, Method(dict.get(), L"_AddItem", {Var(3), Var(L"")}).hr);
    EXPECT_EQ("I4:3", Count());
    // With duplicates, a key lookup finds the first matching entry.
    EXPECT_EQ("I4:1", Item(Var(L"k")));
    EXPECT_EQ("I4:3", Item(Var(3)));
    // Remove takes out only that first "k" entry, so the next lookup reaches the "K" entry, which
    // holds 2.
    Method(dict.get(), L"Remove", {Var(L"k")});
    EXPECT_EQ("I4:2", Count());
    EXPECT_EQ("I4:2", Item(Var(L"k")));
}

TEST_F(VariantDictionaryTest, ReadingAMissingKeyGivesAnEmptyList) {
    // A missing key reads as an empty list object rather than an error, and the read adds no
    // entry.
    CallResult r = Get(dict.get(), L"_Item", {Var(L"nothing")});
    EXPECT_EQ(S_OK, r.hr);
    ASSERT_EQ(VT_DISPATCH, r.value.type());
    EXPECT_EQ("I4:0", Describe(*Get(V_DISPATCH(r.value.get()), L"Count").value));
    EXPECT_EQ("I4:0", Count());

    r = Get(dict.get(), L"_Item", {Var(1)});
    EXPECT_EQ(E_FAIL, r.hr);
    EXPECT_EQ(EngineText(IDS_INDEX_OUT_OF_RANGE), r.description);
    EXPECT_EQ("Fennoway2.VariantDictionary.1", r.source);
}

TEST_F(VariantDictionaryTest, AVariableKeyActsAsItsValue) {
    Var name(L"key");
    Var position(1);
    // name holds "key", so the reference acts as that string key.
    EXPECT_EQ(S_OK, Put(dict.get(), L"_Item", {Var::RefTo(name.get()), Var(L"first")}).hr);
    EXPECT_EQ("BSTR:first", Item(Var::RefTo(name.get())));
    // position holds 1, so this replaces the value of the first entry, "key", instead of adding
    // one.
    EXPECT_EQ(S_OK, Put(dict.get(), L"_Item", {Var::RefTo(position.get()), Var(L"second")}).hr);
    EXPECT_EQ("BSTR:second", Item(Var(L"KEY")));
    ComPtr<IDispatch> object = MakeScriptObject(L"o");
    EXPECT_EQ(S_OK, PutRef(dict.get(), L"_Item", {Var::RefTo(name.get()), Var(object.get())}).hr);
    EXPECT_EQ("DISPATCH", Item(Var::RefTo(position.get())));
    EXPECT_EQ(S_OK, Method(dict.get(), L"Remove", {Var::RefTo(name.get())}).hr);
    EXPECT_EQ("I4:0", Count());
}

TEST_F(VariantDictionaryTest, RemoveAllEmptiesAndTheEnumeratorKeepsItsSnapshot) {
    Put(dict.get(), L"_Item", {Var(L"x"), Var(1)});
    Put(dict.get(), L"_Item", {Var(L"y"), Var(2)});
    // The enumerator is taken before RemoveAll and must still yield both keys afterwards.
    CallResult r = Get(dict.get(), L"_NewEnup");
    ASSERT_EQ(VT_UNKNOWN, r.value.type());
    EXPECT_EQ(S_OK, Method(dict.get(), L"RemoveAll").hr);
    EXPECT_EQ("I4:0", Count());
    EXPECT_TRUE(Keys().empty());
    ComPtr<IEnumVARIANT> e;
    V_UNKNOWN(r.value.get())->QueryInterface(IID_IEnumVARIANT, e.put_void());
    ASSERT_TRUE(e);
    VARIANT v[3];
    ULONG n = 0;
    for (VARIANT& x : v) ::VariantInit(&x);
    // Asks for three with only two in the snapshot: n reports 2 and the third VARIANT stays empty,
    // which VariantClear accepts because all three were initialised.
    e->Next(3, v, &n);
    EXPECT_EQ(2u, n);
    EXPECT_EQ("BSTR:x", Describe(v[0]));
    EXPECT_EQ("BSTR:y", Describe(v[1]));
    for (VARIANT& x : v) ::VariantClear(&x);
}

// The Session's dictionary is shared by pages that run on their own threads at once.
TEST_F(VariantDictionaryTest, ConcurrentPagesDoNotCorruptTheDictionary) {
    ComPtr<IQuillmarshVariantDictionary> shared;
    dict.query(shared.put());
    struct Worker {
        IQuillmarshVariantDictionary* dict;
        int id;
        static DWORD WINAPI Run(void* p) {
            Worker* w = static_cast<Worker*>(p);
            wchar_t key[32];
            // Each worker uses 50 distinct keys of its own (i % 50), so the four together can
            // leave at most 200 entries, the bound checked below.
            for (int i = 0; i < 2000; ++i) {
                swprintf(key, 32, L"k%d_%d", w->id, i % 50);
                Var k(key), value(i);
                w->dict->put__Item(*k, *value);
                Var read;
                w->dict->get__Item(*k, read.get());
                // Every seventh pass removes the key just written, and worker 0 empties the whole
                // dictionary at passes 0, 500, 1000 and 1500, so Put, Get, Remove and RemoveAll
                // overlap across threads.
                if (i % 7 == 0) w->dict->Remove(*k);
                if (i % 500 == 0 && w->id == 0) w->dict->RemoveAll();
            }
            return 0;
        }
    };
    Worker workers[4];
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i) {
        workers[i] = {shared.get(), i};
        threads[i] = ::CreateThread(nullptr, 0, &Worker::Run, &workers[i], 0, nullptr);
    }
    ::WaitForMultipleObjects(4, threads, TRUE, 60000);
    for (HANDLE h : threads) ::CloseHandle(h);
    long count = -1;
    shared->get_Count(&count);
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 200);
    // Once all threads are done, the enumerator must see as many keys as Count reports.
    EXPECT_EQ(static_cast<size_t>(count), Keys().size());
}

}  // namespace
