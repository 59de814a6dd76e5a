/*
 * Builds the CRC list text by walking each CRC-flagged item. A file gives one line, and a folder
 * is searched depth first, each file below it listed under the item's target joined with the
 * folder names on the way down. BuildCrcList drives a Lister that shares one CrcListResult with
 * it: File and Folder append lines and count files, and the first failure records its message,
 * path and problem through Fail and stops the walk. On any failure the collected text is cleared,
 * so a partial list is never returned and ok stays false.
 */
#include "CrcList.h"

#include <windows.h>

#include <stdint.h>

#include "FileCrc.h"
#include "ScopedWin.h"

namespace formats {

namespace {

std::string Joined(const std::string& folder, const std::string& name) {
    // No second separator is added after an empty folder or one already ending in a backslash:
    // ("", "a.htm") gives "a.htm", and ("www\\", "a.htm") gives "www\\a.htm".
    if (folder.empty() || folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

std::string NameOf(const std::string& path) {
    // Either kind of slash ends the folder part; a path with neither is its own name.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsAspPage(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot);
    // OR-ing 0x20 folds ASCII upper case to lower, so ".ASP" and ".Asp" match, while ".aspx" fails
    // on its size of 5.
    return ext.size() == 4 && ext[0] == '.' && (ext[1] | 0x20) == 'a' && (ext[2] | 0x20) == 's' &&
           (ext[3] | 0x20) == 'p';
}

// Holds references to the progress callback and the result, so it must not outlive the locals of
// BuildCrcList that own them.
class Lister {
public:
    Lister(bool scrambleAsp, const std::function<void(size_t)>& progress, CrcListResult& result)
        : scrambleAsp_(scrambleAsp), progress_(progress), result_(result) {}

    bool File(const std::string& path, const std::string& target) {
        const std::string name = NameOf(path);
        // A skipped page returns before the count, so it neither adds to files nor triggers
        // progress.
        if (scrambleAsp_ && IsAspPage(name)) return true;
        ++result_.files;
        if (progress_ && result_.files % 50 == 0) progress_(result_.files);
        DWORD crc = 0;
        if (filecrc::ComputeFileCrc(path.c_str(), &crc) != filecrc::kCrcOk)
            return Fail("cannot read \"" + path + "\" to compute its CRC", path, CrcListResult::kUnreadable);
        result_.text += CrcListLine(target, name, crc);
        return true;
    }

    bool Folder(const std::string& path, const std::string& target) {
        // The folder's own name extends the target, so folder "C:\\site\\img" with target "www"
        // lists its files under "www\\img".
        const std::string inner = Joined(target, NameOf(path));
        WIN32_FIND_DATAA found;
        HANDLE h = ::FindFirstFileA((path + "\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;  // an empty folder
            return Fail("cannot list the folder \"" + path + "\"", path, CrcListResult::kUnlistable);
        }
        // Closes the find handle on every return, including a failed recursion.
        struct FindCloser {
            HANDLE h;
            ~FindCloser() { ::FindClose(h); }
        } closer{h};
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string child = path + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                // A folder link may lead outside the site or back into it without end.
                if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
                if (!Folder(child, inner)) return false;
            } else if (!File(child, inner)) {
                return false;
            }
        } while (::FindNextFileA(h, &found));
        // The loop ends on any FindNextFileA failure; only ERROR_NO_MORE_FILES means the listing
        // finished.
        if (::GetLastError() != ERROR_NO_MORE_FILES)
            return Fail("cannot list the folder \"" + path + "\"", path, CrcListResult::kUnlistable);
        return true;
    }

    // Records the failure and returns false, so callers can write "return Fail(...)" and unwind
    // the recursion.
    bool Fail(const std::string& why, const std::string& path, CrcListResult::Problem problem) {
        result_.error = why;
        result_.path = path;
        result_.problem = problem;
        return false;
    }

private:
    bool scrambleAsp_;
    const std::function<void(size_t)>& progress_;
    CrcListResult& result_;
};

}  // namespace

std::string CrcListLine(const std::string& target, const std::string& name, unsigned long crc) {
    // The cast through uint32_t and int32_t prints CRCs with the high bit set as negatives:
    // 0xFFFFFFFF gives "-1".
    return Joined(target, name) + "\t" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(crc))) + "\r\n";
}

CrcListResult BuildCrcList(const std::vector<FileItem>& items, bool scrambleAsp,
                           const std::function<void(size_t)>& progress) {
    CrcListResult result;
    Lister lister(scrambleAsp, progress, result);
    for (const FileItem& item : items) {
        if (!item.crc) continue;
        std::string path = item.path;
        // Drops a trailing backslash so the attribute query and NameOf see the folder itself:
        // "C:\\site\\" becomes "C:\\site", whose name is "site".
        if (!path.empty() && path.back() == '\\') path.pop_back();
        const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            // The failure is recorded here and the break below ends the loop; the check after the
            // loop clears the text.
            lister.Fail("the file list names \"" + item.path + "\", which does not exist", path.empty() ? item.path : path,
                        CrcListResult::kMissing);
            break;
        }
        const bool ok = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? lister.Folder(path, item.target)
                                                               : lister.File(path, item.target);
        if (!ok) break;
    }
    if (!result.error.empty()) {
        result.text.clear();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace formats
