/*
 * Splits Windows paths into prefix, drive, directory, title and extension, and wraps the Win32 and
 * C runtime calls the archive layer uses for files, folders, disks, file times and code pages.
 * SetFullPath does the splitting, and the CZipPathParts getters join the parts back with
 * backslashes. DriveRoot, GetDeviceFreeSpace and ForceDirectory build on those parts. Most
 * functions report failure through their result, but RemoveFile and RenameFile can throw
 * CZipException instead.
 */
#include "ZipPlatform.h"

#include "ZipException.h"

#include <direct.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <cstdlib>
#include <cstring>

namespace {

// Only separators at the chosen ends are removed, never inner ones: "\a\b\" trimmed at both ends
// becomes "a\b".
void TrimSeparators(std::string& s, bool front, bool back) {
    if (back)
        while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
    if (front) {
        size_t i = 0;
        while (i < s.size() && (s[i] == '\\' || s[i] == '/')) ++i;
        s.erase(0, i);
    }
}

// Gives a root such as "C:\" or "\\?\C:\". With no prefix and no drive it returns an empty string,
// which callers pass to Windows as null, meaning the current directory's disk.
std::string DriveRoot(const std::string& path) {
    CZipPathParts parts(path);
    std::string root = parts.m_szPrefix + parts.m_szDrive;
    if (root.empty()) return root;
    return root + "\\";
}

}  // namespace

void CZipPathParts::SetFullPath(const std::string& path) {
    static const char kPrefix[] = "\\\\?\\unc\\";
    size_t match = 0;
    while (match < 8 && match < path.size() &&
           ::tolower(static_cast<unsigned char>(path[match])) == kPrefix[match])
        ++match;
    // Only whole prefixes count: 2 chars ("\\"), 4 ("\\?\") or 8 ("\\?\UNC\"). For "\\?\C:\a.zip"
    // the match stops at 4, so the prefix is "\\?\" and the rest is "C:\a.zip". A match that stops
    // at 3 or 5 keeps no prefix at all. The prefix keeps the caller's casing.
    size_t prefixLen = (match == 2 || match == 4 || match == 8) ? match : 0;
    m_szPrefix = path.substr(0, prefixLen);
    std::string rest = path.substr(prefixLen);

    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    drive[0] = dir[0] = fname[0] = ext[0] = '\0';
    // _splitpath cannot take paths of _MAX_PATH characters or more.
    if (rest.size() < _MAX_PATH) {
        _splitpath(rest.c_str(), drive, dir, fname, ext);
    } else {
        // Too long for the C library's splitter: split by hand.
        size_t start = 0;
        // Only the "X:" form is taken as a drive here.
        if (rest.size() >= 2 && rest[1] == ':') {
            std::strcpy(drive, rest.substr(0, 2).c_str());
            start = 2;
        }
        size_t slash = rest.find_last_of("\\/");
        // The directory runs from after the drive up to and including the last separator, and the
        // title follows it. For "C:\a\b\f.tar.gz" this gives drive "C:", directory "\a\b\", title
        // "f.tar" and extension ".gz", since the extension starts at the last dot.
        std::string d = slash == std::string::npos || slash < start ? std::string() : rest.substr(start, slash + 1 - start);
        std::string n = rest.substr(slash == std::string::npos || slash < start ? start : slash + 1);
        size_t dot = n.rfind('.');
        std::string e = dot == std::string::npos ? std::string() : n.substr(dot);
        if (dot != std::string::npos) n.erase(dot);
        m_szDrive = drive;
        m_szDirectory = d;
        m_szFileTitle = n;
        m_szFileExt = e;
        // Both branches store the directory with no leading or trailing separator and the
        // extension with no dot. The getters put the backslashes and the dot back.
        TrimSeparators(m_szDirectory, true, true);
        if (!m_szFileExt.empty() && m_szFileExt[0] == '.') m_szFileExt.erase(0, 1);
        return;
    }
    m_szDrive = drive;
    m_szDirectory = dir;
    m_szFileTitle = fname;
    m_szFileExt = ext;
    TrimSeparators(m_szDirectory, true, true);
    if (!m_szFileExt.empty() && m_szFileExt[0] == '.') m_szFileExt.erase(0, 1);
}

// Drive "C:" with directory "a\b" gives "C:\a\b". With an empty drive the result is just "a\b".
std::string CZipPathParts::GetFilePath() const {
    std::string path = m_szPrefix + m_szDrive;
    if (!m_szDrive.empty() && !m_szDirectory.empty()) path += '\\';
    return path + m_szDirectory;
}

std::string CZipPathParts::GetFileName() const {
    std::string name = m_szFileTitle;
    if (!m_szFileExt.empty()) name += "." + m_szFileExt;
    return name;
}

// For "C:\a\f.txt" this gives "C:\a" plus "\f.txt". With drive "C:" and no directory it gives
// "C:\f.txt".
std::string CZipPathParts::GetFullPath() const {
    std::string path = GetFilePath();
    std::string name = GetFileName();
    if (!name.empty()) path += "\\" + name;
    return path;
}

// For the same path this gives "a\f.txt".
std::string CZipPathParts::GetNoDrive() const {
    std::string path = m_szDirectory;
    std::string name = GetFileName();
    if (!path.empty() && !name.empty()) path += '\\';
    return path + name;
}

namespace ZipPlatform {

DWORD GetDeviceFreeSpace(const std::string& path) {
    CZipPathParts parts(path);
    std::string drive = parts.m_szPrefix + parts.m_szDrive;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    // First tries the prefix and drive as given, or null for the current disk. It then retries
    // with a trailing backslash, the root-directory form the API expects.
    if (!::GetDiskFreeSpaceA(drive.empty() ? nullptr : drive.c_str(), &sectorsPerCluster, &bytesPerSector,
                             &freeClusters, &totalClusters)) {
        drive += '\\';
        if (!::GetDiskFreeSpaceA(drive.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
            return 0;
    }
    // Big disks have more than 4 GB free: clamp instead of wrapping round.
    unsigned long long bytes =
        static_cast<unsigned long long>(sectorsPerCluster) * bytesPerSector * freeClusters;
    // For example, 8 sectors × 512 bytes × 2,000,000 clusters is 8,192,000,000 bytes, so the
    // result is 4294967295.
    return bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
}

bool GetFileSize(const std::string& path, DWORD& size) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::SetLastError(NO_ERROR);
    size = ::GetFileSize(h, nullptr);
    bool ok = !(size == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR);
    ::CloseHandle(h);
    return ok;
}

std::string GetTmpFileName(const std::string& hintDir, DWORD bytesNeeded) {
    std::string dir;
    // Free space is 0 on failure, so with bytesNeeded 0 any non-empty hint is accepted.
    if (!hintDir.empty() && GetDeviceFreeSpace(hintDir) >= bytesNeeded) {
        dir = hintDir;
    } else {
        char buf[MAX_PATH + 1];
        DWORD n = ::GetTempPathA(sizeof(buf), buf);
        // GetTempPathA returns the needed size when the buffer is too small, so only a length that
        // fits is used.
        if (n && n < sizeof(buf)) dir = buf;
        if (dir.empty() || GetDeviceFreeSpace(dir) < bytesNeeded) {
            n = ::GetCurrentDirectoryA(sizeof(buf), buf);
            if (!n || n >= sizeof(buf)) return std::string();
            dir = buf;
            if (GetDeviceFreeSpace(dir) < bytesNeeded) return std::string();
        }
    }
    char name[MAX_PATH + 1];
    // With a unique number of 0 the API picks the name itself and creates the empty file.
    if (!::GetTempFileNameA(dir.c_str(), "PLM", 0, name)) return std::string();
    return name;
}

bool GetFileAttr(const std::string& path, DWORD& attr) {
    DWORD a = ::GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return false;
    attr = a;
    return true;
}

bool SetFileAttr(const std::string& path, DWORD attr) { return ::SetFileAttributesA(path.c_str(), attr) != 0; }

bool GetFileModTime(const std::string& path, time_t& t) {
    struct _stat st;
    if (_stat(path.c_str(), &st) != 0) return false;
    t = st.st_mtime;
    return true;
}

bool SetFileModTime(const std::string& path, time_t t) {
    struct _utimbuf ub;
    ub.actime = time(nullptr);
    // A time of -1 means now. The access time is always set to now.
    ub.modtime = t == static_cast<time_t>(-1) ? ub.actime : t;
    return _utime(path.c_str(), &ub) == 0;
}

bool SetFileModTime(HANDLE file, time_t t) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    FILETIME modified = now;
    if (t != static_cast<time_t>(-1)) {
        // Seconds since 1970 (UTC) to 100-nanosecond steps since 1601.
        ULONGLONG v = static_cast<ULONGLONG>(static_cast<long long>(t)) * 10000000ull + 116444736000000000ull;
        modified.dwLowDateTime = static_cast<DWORD>(v);
        modified.dwHighDateTime = static_cast<DWORD>(v >> 32);
    }
    // Null leaves the creation time unchanged, the access time becomes now, and the write time
    // becomes modified.
    return ::SetFileTime(file, nullptr, &now, &modified) != 0;
}

bool ChangeDirectory(const std::string& path) { return _chdir(path.c_str()) == 0; }

int FileExists(const std::string& path) {
    DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return 0;
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? -1 : 1;
}

bool IsDriveRemovable(const std::string& path) {
    std::string root = DriveRoot(path);
    // An empty root becomes null, which means the current directory's drive.
    return ::GetDriveTypeA(root.empty() ? nullptr : root.c_str()) == DRIVE_REMOVABLE;
}

bool SetVolLabel(const std::string& path, const std::string& label) {
    std::string root = DriveRoot(path);
    return ::SetVolumeLabelA(root.empty() ? nullptr : root.c_str(), label.c_str()) != 0;
}

// Converts in place over the same buffer, so the length does not change.
void AnsiOem(std::string& text, bool toOem) {
    if (text.empty()) return;
    if (toOem)
        ::CharToOemBuffA(text.c_str(), &text[0], static_cast<DWORD>(text.size()));
    else
        ::OemToCharBuffA(text.c_str(), &text[0], static_cast<DWORD>(text.size()));
}

std::string Utf8ToAnsi(const std::string& text) {
    if (text.empty()) return text;
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // If the UTF-8 cannot be measured, the result is one underscore per input byte.
    if (wide <= 0) return std::string(text.size(), '_');
    std::wstring w(static_cast<size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &w[0], wide);
    const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, nullptr, 0, "_", nullptr);
    // Here the fallback is one underscore per UTF-16 unit.
    if (n <= 0) return std::string(static_cast<size_t>(wide), '_');
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, w.data(), wide, &out[0], n, "_", nullptr);
    return out;
}

bool RemoveFile(const std::string& path, bool throwOnFailure) {
    if (::DeleteFileA(path.c_str())) return true;
    if (throwOnFailure) CZipException::Throw(CZipException::notRemoved, path);
    return false;
}

bool RenameFile(const std::string& oldPath, const std::string& newPath, bool throwOnFailure) {
    if (::MoveFileA(oldPath.c_str(), newPath.c_str())) return true;
    if (throwOnFailure) CZipException::Throw(CZipException::notRenamed, oldPath);
    return false;
}

bool CreateDirectory(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }

// Trailing backslashes go first, so "C:\a\" is treated as "C:\a". The recursion stops at a drive
// root, where the parent equals the path itself (for "C:", GetFilePath gives "C:"), or at a
// relative first folder, whose parent is empty. For "C:\a\b" it creates "C:\a" and then "C:\a\b".
bool ForceDirectory(const std::string& path) {
    std::string dir = path;
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    if (dir.empty()) return true;
    CZipPathParts parts(dir);
    std::string parent = parts.GetFilePath();
    // An existing folder is skipped. An existing plain file still leads to CreateDirectory, which
    // then returns false.
    if (parent != dir && FileExists(dir) != -1) {
        if (!parent.empty() && !ForceDirectory(parent)) return false;
        if (!CreateDirectory(dir)) return false;
    }
    return true;
}

}  // namespace ZipPlatform
