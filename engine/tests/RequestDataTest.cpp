// The request's data on its own, against bindings urlmon never hands out: bodies that come in
// pieces or end early, blocks smaller than they claim, and the record given back once.
#include <windows.h>
#include <urlmon.h>

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "RequestData.h"

namespace {

// A stream that hands out at most `piece` bytes per Read and ends with its bytes.
class PieceStream : public IStream {
public:
    PieceStream(std::string bytes, ULONG piece) : bytes_(std::move(bytes)), piece_(piece) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ISequentialStream) ||
            IsEqualIID(riid, IID_IStream)) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }  // lives on the test's stack

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* read) override {
        // Each Read gives the smallest of the caller's request, the piece size and the bytes left;
        // with "a=1&b=2", piece 3 and six bytes already read, min(cb, 3, 1) gives the last byte.
        const ULONG n = std::min<ULONG>({cb, piece_, static_cast<ULONG>(bytes_.size() - at_)});
        memcpy(pv, bytes_.data() + at_, n);
        at_ += n;
        if (read) *read = n;
        // A short read still reports S_OK; only a read that finds no bytes left reports S_FALSE
        // with zero read.
        return n ? S_OK : S_FALSE;
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }

    // Starts at 1 for the test's own reference and is public so the tests can check that every
    // AddRef made for the binding is matched by a Release.
    ULONG refs = 1;

private:
    std::string bytes_;
    ULONG piece_;
    size_t at_ = 0;
};

// Bind information with a body in a stream or a memory block that may be smaller than the
// size the binding declares; no binding strings.
class Binding : public IInternetBindInfo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IInternetBindInfo)) {
            *ppv = static_cast<IInternetBindInfo*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts, since the binding lives on the test's stack and nothing here frees it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP GetBindInfo(DWORD* flags, BINDINFO* info) override {
        *flags = 0;
        // The caller's cbSize says how much of the structure it allocated, so only that much is
        // cleared and the size is written back afterwards.
        const DWORD size = info->cbSize;
        memset(info, 0, size);
        info->cbSize = size;
        info->dwBindVerb = verb;
        // The declared size may be larger or smaller than the body really supplied, which is what
        // the tests vary.
        info->cbstgmedData = declared;
        // A stream, when set, wins over the memory block.
        if (stream) {
            info->stgmedData.tymed = TYMED_ISTREAM;
            info->stgmedData.pstm = stream;
            // The BINDINFO carries its own reference to the stream, so the test's count rises to 2
            // until the receiver gives it back.
            stream->AddRef();
        } else if (!block.empty()) {
            // The block is copied into a fixed global allocation that holds exactly block.size()
            // bytes, far fewer than a large declared size claims, and the handle is handed over in
            // the medium.
            HGLOBAL memory = ::GlobalAlloc(GMEM_FIXED, block.size());
            memcpy(memory, block.data(), block.size());
            info->stgmedData.tymed = TYMED_HGLOBAL;
            info->stgmedData.hGlobal = memory;
        }
        return S_OK;
    }
    // Reports no strings at all and tells the caller to use its defaults.
    STDMETHODIMP GetBindString(ULONG, LPOLESTR*, ULONG, ULONG* fetched) override {
        *fetched = 0;
        return INET_E_USE_DEFAULT_SETTING;
    }

    DWORD verb = BINDVERB_POST;
    DWORD declared = 0;
    IStream* stream = nullptr;
    std::string block;
};

std::string BodyOf(const engine::CRequestData& data) {
    const VARIANT& body = data.PostData();
    if (body.vt != VT_ARRAY || !body.parray) return "<none>";
    return std::string(static_cast<const char*>(body.parray->pvData), body.parray->rgsabound[0].cElements);
}

TEST(RequestData, PostBodiesTakeWhatTheStreamGivesUpToTheDeclaredSize) {
    struct Case {
        const char* name;
        DWORD verb;
        std::string streamed;
        ULONG piece;
        DWORD declared;
        std::string body;  // "<none>": no body recorded
    };
    // "stream longer than declared" reads "a=1" then "&" in pieces of 3 and stops at 4 bytes,
    // while "stream gives nothing" records an empty body with a content type rather than no body.
    const Case cases[] = {
        {"whole", BINDVERB_POST, "a=1&b=2", 100, 7, "a=1&b=2"},
        {"one byte per read", BINDVERB_POST, "a=1&b=2", 1, 7, "a=1&b=2"},
        {"stream ends before the declared size", BINDVERB_POST, "a=1", 2, 10, "a=1"},
        {"stream longer than declared", BINDVERB_POST, "a=1&b=2", 3, 4, "a=1&"},
        {"stream gives nothing", BINDVERB_POST, "", 1, 5, ""},
        {"nothing declared", BINDVERB_POST, "a=1", 100, 0, "<none>"},
        {"not a POST", BINDVERB_GET, "a=1", 100, 3, "<none>"},
    };
    for (const Case& c : cases) {
        PieceStream stream(c.streamed, c.piece);
        Binding binding;
        binding.verb = c.verb;
        binding.declared = c.declared;
        binding.stream = &stream;
        {
            engine::CRequestData data(0x1234);
            ASSERT_EQ(S_OK, data.ReadBindInfo(&binding)) << c.name;
            data.ReadPostBody(&binding);
            EXPECT_EQ(c.body, BodyOf(data)) << c.name;
            if (c.body != "<none>") {
                EXPECT_EQ(c.body.size(), data.PostSize()) << c.name;
                EXPECT_STREQ(L"application/x-www-form-urlencoded", data.PostContentType()) << c.name;
            } else {
                EXPECT_EQ(0u, data.PostSize()) << c.name;
                EXPECT_EQ(nullptr, data.PostContentType()) << c.name;
            }
        }
        EXPECT_EQ(1u, stream.refs) << c.name << ": the record's stream is given back at the end";
    }
}

TEST(RequestData, AMemoryBlockIsNeverReadPastItsEnd) {
    Binding binding;
    binding.block = "x=1";
    // 1 << 20 is 1048576 bytes against a three-byte block.
    binding.declared = 1 << 20;  // far more than the block holds
    engine::CRequestData data(0x1234);
    ASSERT_EQ(S_OK, data.ReadBindInfo(&binding));
    data.ReadPostBody(&binding);
    const std::string body = BodyOf(data);
    ASSERT_GE(body.size(), 3u);
    EXPECT_EQ("x=1", body.substr(0, 3));
    // The system may round a block up, never to the declared megabyte.
    EXPECT_LT(body.size(), 64u);
    // PostSize must match whatever length was actually kept, rounded block included.
    EXPECT_EQ(body.size(), data.PostSize());
}

TEST(RequestData, TheBindRecordIsGivenBackOnce) {
    PieceStream stream("a=1", 100);
    Binding binding;
    binding.declared = 3;
    binding.stream = &stream;
    {
        engine::CRequestData data(0x1234);
        ASSERT_EQ(S_OK, data.ReadBindInfo(&binding));
        // Two references: the test's own and the one GetBindInfo placed in the record.
        EXPECT_EQ(2u, stream.refs);
        data.ReleaseBindInfo();
        EXPECT_EQ(1u, stream.refs);
        // A second release must not drop the stream's count again.
        data.ReleaseBindInfo();
        EXPECT_EQ(1u, stream.refs);
    }
    // The destructor must not release a record that was already given back.
    EXPECT_EQ(1u, stream.refs) << "released again at the end";
}

}  // namespace
