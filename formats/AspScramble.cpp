#include "AspScramble.h"

#include <windows.h>

#include <memory>
#include <new>

#include "ScopedWin.h"
#include "SecuredPage.h"

namespace formats {

namespace {

bool WriteAll(HANDLE file, const char* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 24) ? (1u << 24) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr) || written != chunk) return false;
        data += chunk;
        size -= chunk;
    }
    return true;
}

}  // namespace

int ScrambleFile(const char* source, const char* destination, bool scramble) {
    if (!source || !destination) return kSourceUnreadable;
    ScopedHandle in(::CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in) return kSourceUnreadable;
    LARGE_INTEGER size64{};
    if (!::GetFileSizeEx(in.get(), &size64)) return kSourceUnreadable;
    // A page and its secured form must both fit in memory at once.
    if (static_cast<unsigned long long>(size64.QuadPart) > 0x3FFFFFF0ull) return kNoMemory;
    const size_t size = static_cast<size_t>(size64.QuadPart);

    // The file is read behind room for the secured header and one byte more for the decoder's
    // closing NUL: a page is then decoded and encoded in place, in one buffer.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[secured::kHeaderSize + size + 1]);
    if (!buffer) return kNoMemory;
    char* const page = buffer.get() + secured::kHeaderSize;
    size_t got = 0;
    while (got < size) {
        DWORD n = 0;
        const DWORD want = size - got > (1u << 24) ? (1u << 24) : static_cast<DWORD>(size - got);
        if (!::ReadFile(in.get(), page + got, want, &n, nullptr)) return kSourceUnreadable;
        if (n == 0) break;  // the file shrank while it was read
        got += n;
    }
    in.reset();

    size_t plainLength = 0;
    if (secured::DecodeSecuredPage(page, got, &plainLength) != secured::kDecodeOk) return kSecuredSumMismatch;
    const char* out = page;
    size_t outLength = plainLength;
    if (scramble) {
        secured::EncodeSecuredPage(page, plainLength, buffer.get());
        out = buffer.get();
        outLength = plainLength + secured::kHeaderSize;
    }

    ScopedHandle file(::CreateFileA(destination, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return kDestinationFailed;
    // A destination cut short (a full disk) would be packed as a damaged page: none is left.
    if (!WriteAll(file.get(), out, outLength)) {
        file.reset();
        ::DeleteFileA(destination);
        return kDestinationFailed;
    }
    return scramble ? kScrambled : kPlain;
}

}  // namespace formats
