#include "BuildSupport.h"

#include "BuildStrings.h"
#include "File.h"

#include <cstring>

std::string BuildLog::Text(UINT id, const std::string& arg) {
    std::string text = resources_.Text(id);
    // The texts are ours, but the argument is a path: it is put in, never used as a format.
    for (const char* spec : {"%s", "%d", "%u"}) {
        size_t at = text.find(spec);
        if (at != std::string::npos) return text.replace(at, 2, arg);
    }
    return text + " " + arg;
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
    if (n == 0 || n >= sizeof buffer) return path;
    return std::string(buffer, n);
}

std::string BareName(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string JoinTarget(const std::string& target, const std::string& name) {
    if (target.empty() || target.back() == '\\') return target + name;
    return target + "\\" + name;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

std::string Extension(const std::string& name) {
    std::string bare = BareName(name);
    size_t dot = bare.find_last_of('.');
    return dot == std::string::npos ? std::string() : bare.substr(dot);
}

bool PendingOutput::Create(std::string& reason) {
    Discard();
    std::string full = FullPath(destination_);
    DWORD attributes = GetFileAttributesA(full.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = full + " is a folder";
        return false;
    }
    size_t slash = full.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string(".") : full.substr(0, slash + 1);
    char temporary[MAX_PATH];
    if (!GetTempFileNameA(folder.c_str(), "pkw", 0, temporary)) {
        reason = folder + ": " + SystemErrorText(GetLastError());
        return false;
    }
    temporary_ = temporary;
    return true;
}

bool PendingOutput::Commit(std::string& reason) {
    if (temporary_.empty()) {
        reason = "no output written";
        return false;
    }
    if (!MoveFileExA(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = destination_ + ": " + SystemErrorText(GetLastError());
        Discard();
        return false;
    }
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
    if (n && n < MAX_PATH && GetTempFileNameA(folder, prefix, 0, name)) path_ = name;
}
