/*
 * Tells whether one path part is a device name or a name Windows keeps as written, gives the
 * single full long spelling a path resolves to, and decides whether two paths reach the same file
 * or folder. SamePlace compares volume serial and file index from handles opened by
 * IdentityOfPlace. When either path fails to open, it compares LongFullPath results after
 * FoldedForComparison instead.
 */
#include "FileName.h"

#include <windows.h>

#include <cctype>
#include <cstring>

bool IsDeviceName(const std::string& name) {
    // find returning npos takes the whole name; "lpt1 .log" gives "lpt1 ", which is trimmed and
    // upper-cased to "LPT1".
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$" || base == "CLOCK$")
        return true;
    // Only one digit from 1 to 9 counts, so "COM0" and "COM10" are not devices.
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

bool IsUsablePathPart(const std::string& part) {
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return false;
    for (unsigned char c : part)
        if (c < 0x20 || std::strchr("\\/:*?\"<>|", c)) return false;
    return !IsDeviceName(part);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the root that a path's separators must not be taken from: "C:\" or
// "\\server\share\".
size_t RootLength(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        // For "\\srv\sh\a" the server ends at index 5 and the share at 8, giving 9; without a
        // share separator the whole path is root.
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos) return path.size();
        size_t share = path.find_first_of("\\/", server + 1);
        return share == std::string::npos ? path.size() : share + 1;
    }
    return 0;
}

std::string LongForm(const std::string& path) {
    DWORD n = ::GetLongPathNameA(path.c_str(), nullptr, 0);
    if (n == 0) return std::string();
    std::string out(n, '\0');
    n = ::GetLongPathNameA(path.c_str(), &out[0], n);
    // The first call counts the terminator and the second returns the length without it; a result
    // not below the buffer size is treated like a missing path.
    if (n == 0 || n >= out.size()) return std::string();
    out.resize(n);
    return out;
}

struct Identity {
    DWORD volume = 0, high = 0, low = 0;
};

bool IdentityOfPlace(const std::string& path, Identity* id) {
    // Zero access rights and backup semantics let folders open as well as files, and every share
    // mode is allowed.
    HANDLE h = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = ::GetFileInformationByHandle(h, &info) != FALSE;
    ::CloseHandle(h);
    if (ok) *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

}  // namespace

std::string LongFullPath(const std::string& path) {
    if (path.empty()) return path;
    std::string full(32768, '\0');
    DWORD n = ::GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n == 0 || n >= full.size()) return path;
    full.resize(n);
    for (char& c : full)
        if (c == '/') c = '\\';
    const size_t root = RootLength(full);
    // Trailing separators, dots and blanks are dropped, but never from the root, so "C:\" stays
    // whole.
    while (full.size() > root && (IsSeparator(full.back()) || full.back() == '.' || full.back() == ' '))
        full.pop_back();
    // The longest part that exists, in its long form; the rest as written.
    for (size_t end = full.size(); end >= root && end > 0;) {
        std::string head = full.substr(0, end);
        std::string longHead = LongForm(head);
        if (!longHead.empty()) {
            while (longHead.size() > root && IsSeparator(longHead.back())) longHead.pop_back();
            return longHead + full.substr(end);
        }
        // Steps back one part at a time: for "C:\PROGRA~1\new\a.txt" where only the first folder
        // exists, "C:\PROGRA~1" is expanded and "\new\a.txt" is appended as written.
        size_t slash = full.find_last_of('\\', end - 1);
        if (slash == std::string::npos || slash < root) break;
        end = slash;
    }
    return full;
}

std::wstring FoldedForComparison(const std::string& text) {
    int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A zero count, from empty text or a failed conversion, yields an empty string.
    std::wstring wide(n, L'\0');
    if (n) {
        ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
        ::CharUpperBuffW(&wide[0], static_cast<DWORD>(n));
    }
    return wide;
}

bool SamePlace(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    Identity first, second;
    // Identity decides only when both paths open; otherwise spelling decides.
    if (IdentityOfPlace(a, &first) && IdentityOfPlace(b, &second))
        return first.volume == second.volume && first.high == second.high && first.low == second.low;
    return FoldedForComparison(LongFullPath(a)) == FoldedForComparison(LongFullPath(b));
}
