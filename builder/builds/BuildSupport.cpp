/*
 * Supplies the message formatting behind BuildLog, its closing line, file identity, path helpers
 * and the two temporary-file holders. PendingOutput::Create makes a temporary file beside the
 * destination, and the build writes into temporary(). Commit then renames that file over the
 * destination, and Discard (also run by the destructor) deletes an uncommitted one. ScratchFile
 * makes its file in the system temporary folder and leaves its path empty when it cannot.
 */
#include "BuildSupport.h"

#include "BuildStrings.h"
#include "File.h"

#include <cstring>

std::string BuildText(IBuildResources& resources, UINT id, const std::vector<std::string>& args) {
    const std::string text = resources.Text(id);
    // One pass over the text: an argument that holds "%1" or "%s" is put in as it is.
    bool positional = false;
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size(); at = text.find('%', at + 1))
        if (text[at + 1] >= '1' && text[at + 1] <= '9') positional = true;
    std::string out;
    size_t next = 0;  // the next argument taken in turn
    for (size_t i = 0; i < text.size(); ++i) {
        // c is the character after a "%", or '\0' for any other character or a "%" at the very
        // end.
        char c = i + 1 < text.size() && text[i] == '%' ? text[i + 1] : '\0';
        size_t index = args.size();
        if (positional && c >= '1' && c <= '9')
            index = static_cast<size_t>(c - '1');
        else if (!positional && (c == 's' || c == 'd' || c == 'u'))
            index = next++;
        // A placeholder without a matching argument, such as "%3" with two arguments, is copied
        // literally; on a match, the spec character is skipped too.
        if (index < args.size()) {
            out += args[index];
            ++i;
        } else {
            out += text[i];
        }
    }
    // A sequential text that placed no argument gets them appended, each after a blank: "Done"
    // with {"x"} gives "Done x".
    if (!positional && next == 0)
        for (const std::string& arg : args) out += " " + arg;
    return out;
}

void BuildLog::Saved() {
    if (!errors_) {
        Line(IDS_BUILD_SAVED);
        return;
    }
    Line(IDS_BUILD_SAVED_ERRORS, std::to_string(errors_));
    for (const std::string& what : leftOut_) Line(IDS_BUILD_LEFT_OUT, what);
}

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    // Access 0 with backup semantics opens folders as well as files, only to query identity; a
    // path that cannot be opened yields an invalid identity, which never compares equal.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return id;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileInformationByHandle(h, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.indexHigh = info.nFileIndexHigh;
        id.indexLow = info.nFileIndexLow;
        id.valid = true;
    }
    CloseHandle(h);
    return id;
}

std::string FullPath(const std::string& path) {
    char buffer[MAX_PATH * 4];
    DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    // 0 means failure, and a value at least the buffer size means the path did not fit; both fall
    // back to the input.
    if (n == 0 || n >= sizeof buffer) return path;
    return std::string(buffer, n);
}

std::string BareName(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string JoinTarget(const std::string& target, const std::string& name) {
    // An empty target yields the name alone.
    if (target.empty() || target.back() == '\\') return target + name;
    return target + "\\" + name;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

std::string Extension(const std::string& name) {
    std::string bare = BareName(name);
    // The dot is searched only in the bare name, so "dir.v2\file" has no extension.
    size_t dot = bare.find_last_of('.');
    return dot == std::string::npos ? std::string() : bare.substr(dot);
}

bool PendingOutput::Create(BuildLog& log, std::string& reason) {
    // Any earlier temporary file is deleted first, so Create can be called again.
    Discard();
    std::string full = FullPath(destination_);
    DWORD attributes = GetFileAttributesA(full.c_str());
    // Only an existing folder is refused; a destination that does not exist yet is fine.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = log.Format(IDS_DETAIL_IS_FOLDER, {full});
        return false;
    }
    size_t slash = full.find_last_of('\\');
    // The folder keeps its trailing backslash; a path without one uses the current folder.
    std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash + 1);
    char temporary[MAX_PATH];
    // With 0 as the unique number, GetTempFileNameA creates the empty file, so the name is
    // reserved before any writing.
    if (!GetTempFileNameA(folder.c_str(), "pkw", 0, temporary)) {
        reason = folder + ": " + SystemErrorText(GetLastError());
        return false;
    }
    temporary_ = temporary;
    return true;
}

bool PendingOutput::Commit(BuildLog& log, std::string& reason) {
    if (temporary_.empty()) {
        reason = log.Text(IDS_DETAIL_NOT_WRITTEN);
        return false;
    }
    // Write-through makes the rename return only once it is flushed; on failure the temporary file
    // is deleted and the destination stays as it was.
    if (!MoveFileExA(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = destination_ + ": " + SystemErrorText(GetLastError());
        Discard();
        return false;
    }
    // Cleared so that the destructor's Discard does not delete the committed output.
    temporary_.clear();
    return true;
}

void PendingOutput::Discard() {
    if (temporary_.empty()) return;
    DeleteFileA(temporary_.c_str());
    temporary_.clear();
}

ScratchFile::ScratchFile(const char* prefix) {
    char folder[MAX_PATH];
    char name[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, folder);
    // n of 0 means failure and n ≥ MAX_PATH a path that did not fit; in either case, or when no
    // name is made, path_ stays empty.
    if (n && n < MAX_PATH && GetTempFileNameA(folder, prefix, 0, name)) path_ = name;
}
