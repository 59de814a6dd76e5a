/*
 * Reads a file whole into memory, and writes a file through a temporary file in the same folder
 * that is renamed over the target only once every byte is written and flushed. Both functions
 * return false on failure and can fill an optional reason string, built by Fail from the system's
 * text for the error.
 */
#include "TextFile.h"

#include "File.h"
#include "ScopedWin.h"

#include <windows.h>

namespace formats {

namespace {

// Fills *why from the system's text for error, or from the bare error number when that text is
// empty; it always returns false so that callers can return its result directly.
bool Fail(std::string* why, const std::string& what, DWORD error) {
    if (why) {
        std::string text = SystemErrorText(error);
        *why = what + (text.empty() ? " (error " + std::to_string(error) + ")" : ": " + text);
    }
    return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* why, size_t maxBytes) {
    ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Fail(why, "cannot open " + path, ::GetLastError());
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size)) return Fail(why, "cannot read " + path, ::GetLastError());
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
        if (why) *why = path + " is too large (" + std::to_string(size.QuadPart) + " bytes)";
        return false;
    }
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    size_t done = 0;
    while (done < data.size()) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), &data[done], static_cast<DWORD>(data.size() - done), &got, nullptr))
            return Fail(why, "cannot read " + path, ::GetLastError());
        // Success with zero bytes means end of file, as when the file shrank after its size was
        // taken; the resize then keeps only the bytes that were read.
        if (got == 0) break;
        done += got;
    }
    data.resize(done);
    // *bytes is changed only on success.
    bytes->swap(data);
    return true;
}

bool WriteFileReplacing(const std::string& path, const std::string& bytes, std::string* why) {
    std::string folder = ".";
    size_t slash = path.find_last_of("\\/");
    // The temporary file goes in the target's folder, separator kept, so the final move is a
    // rename on the same volume.
    if (slash != std::string::npos) folder = path.substr(0, slash + 1);
    char temp[MAX_PATH];
    if (!::GetTempFileNameA(folder.c_str(), "new", 0, temp))
        return Fail(why, "cannot create a file in " + folder, ::GetLastError());
    bool written = false;
    DWORD error = 0;
    {
        ScopedHandle file(::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            size_t done = 0;
            while (done < bytes.size()) {
                DWORD put = 0;
                if (!::WriteFile(file.get(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr) ||
                    put == 0)
                    break;
                done += put;
            }
            written = done == bytes.size() && ::FlushFileBuffers(file.get());
        }
        // Taken at once, before later calls overwrite the thread's last error.
        if (!written) error = ::GetLastError();
        // Closing explicitly lets a failed close count as a failure. After a failed write the
        // handle is left to close at the end of this block, which comes before the temporary file
        // is deleted.
        if (written && !::CloseHandle(file.release())) {
            written = false;
            error = ::GetLastError();
        }
    }
    if (!written) {
        ::DeleteFileA(temp);
        return Fail(why, "cannot write " + std::string(temp), error);
    }
    if (!::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ::GetLastError();
        ::DeleteFileA(temp);
        return Fail(why, "cannot replace " + path, error);
    }
    return true;
}

}  // namespace formats
