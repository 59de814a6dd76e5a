#include "LogTrust.h"

#include "SetupText.h"
#include "SharedFiles.h"

#include "FileName.h"

#include "ScopedWin.h"

#include <shlobj.h>

#include <cctype>
#include <cstring>

namespace {

bool EqualsNoCase(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Paths compare as the file system compares names (FoldedForComparison), letters beyond ASCII
// included; keywords and registry keys above compare as the log's readers always have.
bool SamePath(const std::string& a, const std::string& b) { return FoldedForComparison(a) == FoldedForComparison(b); }

bool PathStartsWith(const std::string& path, const std::string& prefix) {
    std::wstring folded = FoldedForComparison(path), start = FoldedForComparison(prefix);
    return folded.compare(0, start.size(), start) == 0;
}

std::string WithoutSlash(std::string s) {
    while (EndsWithSlash(s)) s.pop_back();
    return s;
}

// The parts of a canonical path after its drive ("C:\") or its "\\"; false when the path is
// not canonical. A network path has at least its server and share.
bool CanonicalParts(const std::string& path, bool* network, std::vector<std::string>* parts) {
    if (path.size() < 3 || path.size() >= 32767) return false;
    size_t start = 0;
    *network = path.compare(0, 2, "\\\\") == 0;
    if (*network)
        start = 2;
    else if (std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\')
        start = 3;
    else
        return false;
    std::string rest = path.substr(start);
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    parts->clear();
    for (size_t at = 0; !rest.empty() && at <= rest.size();) {
        size_t end = rest.find('\\', at);
        if (end == std::string::npos) end = rest.size();
        parts->push_back(rest.substr(at, end - at));
        if (!IsUsablePathPart(parts->back())) return false;
        at = end + 1;
    }
    return !*network || parts->size() >= 2;
}

}  // namespace

bool IsCanonicalPath(const std::string& path) {
    bool network = false;
    std::vector<std::string> parts;
    return CanonicalParts(path, &network, &parts);
}

bool IsRootPath(const std::string& path) {
    bool network = false;
    std::vector<std::string> parts;
    return CanonicalParts(path, &network, &parts) && parts.size() == (network ? 2u : 0u);
}

bool IsWithinFolder(const std::string& path, const std::string& folder) {
    std::string base = WithoutSlash(folder);
    if (base.empty()) return false;
    std::string p = WithoutSlash(path);
    return SamePath(p, base) || PathStartsWith(p, base + "\\");
}

LogTrust::LogTrust(const std::string& installFolder, const std::string& title, std::vector<std::string> linkFolders,
                   bool sealed)
    : installFolder_(WithoutSlash(installFolder)), title_(title), valid_(false), sealed_(sealed) {
    // A drive root as the installation would let a log name every file of the drive.
    valid_ = IsCanonicalPath(installFolder_) && !IsRootPath(installFolder_);
    for (auto& folder : linkFolders)
        if (IsCanonicalPath(folder) && !IsRootPath(folder)) linkFolders_.push_back(WithoutSlash(folder));
}

std::vector<std::string> LogTrust::SystemLinkFolders() {
    std::vector<std::string> folders;
    const int kFolders[] = {CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS};
    for (int id : kFolders) {
        char path[MAX_PATH] = {};
        if (SUCCEEDED(::SHGetFolderPathA(nullptr, id, nullptr, 0, path)) && path[0]) folders.push_back(path);
    }
    return folders;
}

bool LogTrust::InInstallation(const std::string& path) const {
    return valid_ && IsCanonicalPath(path) && IsWithinFolder(path, installFolder_);
}

bool LogTrust::RegistryKeyAllowed(HKEY root, const std::string& key) const {
    if (root != HKEY_LOCAL_MACHINE || title_.empty() || title_.find('\\') != std::string::npos) return false;
    if (key.empty() || key.find("\\\\") != std::string::npos || key.back() == '\\') return false;
    for (const char* base : {kUninstallRoot, kSettingsRoot}) {
        std::string own = std::string(base) + title_;
        if (EqualsNoCase(key, own) || StartsWithNoCase(key, own + "\\")) return true;
    }
    return false;
}

bool LogTrust::IsEmptyKey(HKEY root, const std::string& key) {
    ScopedRegKey k;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, k.put()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 1, values = 1;
    const LONG r = ::RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr);
    return r == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

bool LogTrust::ThroughFolderLink(const std::string& path) const {
    // Every folder between the installation and the path: a link there leads out of it.
    std::string rest = WithoutSlash(path).substr(installFolder_.size());
    for (size_t at = rest.find('\\', 1); at != std::string::npos; at = rest.find('\\', at + 1)) {
        DWORD attr = ::GetFileAttributesA((installFolder_ + rest.substr(0, at)).c_str());
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    }
    return false;
}

bool LogTrust::IsOwnLink(const std::string& path) const {
    for (const auto& folder : linkFolders_) {
        std::string base = folder + "\\" + title_;
        for (const std::string& own : {base + ".lnk", base + "\\" + title_ + ".lnk", base + "\\Uninstall.lnk"})
            if (SamePath(path, own)) return true;
    }
    return false;
}

bool LogTrust::IsOwnGroup(const std::string& folder) const {
    for (const auto& links : linkFolders_)
        if (SamePath(WithoutSlash(folder), links + "\\" + title_)) return true;
    return false;
}

bool LogTrust::IsFileLine(const LogLine& line) {
    for (const char* keyword : {"CREATEDIR", "CREATEFILE", "REGISTERFILE", "SHAREDFILE"})
        if (EqualsNoCase(line.keyword, keyword)) return true;
    return false;
}

bool LogTrust::IsOwnFileLine(const LogLine& line) const {
    // A line that only seems to lie inside ("..", a device, another spelling) is a tampered
    // one: refused, and no reason to keep the installation.
    return IsFileLine(line) && (!valid_ || InInstallation(line.fields[0]));
}

bool LogTrust::IsRetryLine(const LogLine& line) const {
    const std::string& field = line.fields[0];
    if (EqualsNoCase(line.keyword, "CREATEFILE")) return SamePath(field, installFolder_ + "\\uninstall.exe");
    if (EqualsNoCase(line.keyword, "CREATEDIR")) return IsWithinFolder(installFolder_, field);
    HKEY root = nullptr;
    std::string key, value;
    auto kept = [&](const std::string& k) {
        return EqualsNoCase(k, kUninstallRoot + title_) ||
               (sealed_ && (EqualsNoCase(k, kSettingsRoot + title_) || EqualsNoCase(k, kMakerKey)));
    };
    if (EqualsNoCase(line.keyword, "REGISTERKEY"))
        return SplitRegistryKey(field, &root, &key) && root == HKEY_LOCAL_MACHINE && kept(key);
    return SplitRegistryValue(field, &root, &key, &value) && root == HKEY_LOCAL_MACHINE && kept(key);
}

bool LogTrust::IsOwnKey(HKEY root, const std::string& key) const {
    return root == HKEY_LOCAL_MACHINE && !title_.empty() &&
           (EqualsNoCase(key, kUninstallRoot + title_) || EqualsNoCase(key, kSettingsRoot + title_));
}

bool LogTrust::Allows(const LogLine& line, int* message) const {
    const std::string& keyword = line.keyword;
    const std::string& field = line.fields[0];
    auto refuse = [&](int id) {
        *message = id;
        return false;
    };
    *message = 0;
    if (EqualsNoCase(keyword, "CREATEDIR")) {
        // A folder of the installation, its own Programs group, and - in a sealed log only -
        // the folders Setup made above or outside it; RemoveDirectory takes only empty ones.
        if (!IsCanonicalPath(field) || IsRootPath(field)) return refuse(3);
        if (InInstallation(field)) return ThroughFolderLink(field) ? refuse(3) : true;
        if (IsOwnGroup(field)) return true;
        return sealed_ ? true : refuse(3);
    }
    if (EqualsNoCase(keyword, "CREATEFILE"))
        return InInstallation(field) && !ThroughFolderLink(field) ? true : refuse(6);
    if (EqualsNoCase(keyword, "REGISTERFILE"))
        return InInstallation(field) && !ThroughFolderLink(field) ? true : refuse(12);
    if (EqualsNoCase(keyword, "SHAREDFILE")) {
        // Outside the installation only a file that Setup counted (a sealed log says so) and
        // that the shared list still counts; the count decides whether it goes.
        if (!IsCanonicalPath(field) || EndsWithSlash(field)) return refuse(6);
        if (InInstallation(field)) return ThroughFolderLink(field) ? refuse(6) : true;
        return sealed_ && shared_files::Count(field) > 0 ? true : refuse(6);
    }
    if (EqualsNoCase(keyword, "SHELLICON"))
        return IsCanonicalPath(field) && IsOwnLink(field) ? true : refuse(8);
    HKEY root = nullptr;
    std::string key, value;
    if (EqualsNoCase(keyword, "REGISTERKEY")) {
        if (!SplitRegistryKey(field, &root, &key)) return false;  // too few parts: silently skipped
        // Setup records the company key above the settings key when it made it; the key may go
        // only once nothing is left in it (the settings key, last in the log, went first).
        if (root == HKEY_LOCAL_MACHINE && EqualsNoCase(key, WithoutSlash(kSettingsRoot)))
            return IsEmptyKey(root, key) ? true : refuse(kKeyKeptInUse);
        return RegistryKeyAllowed(root, key) ? true : refuse(14);
    }
    if (EqualsNoCase(keyword, "REGISTERSTRING") || EqualsNoCase(keyword, "REGISTERDWORD") ||
        EqualsNoCase(keyword, "REGISTERBINARY")) {
        if (!SplitRegistryValue(field, &root, &key, &value)) return false;
        return RegistryKeyAllowed(root, key) ? true : refuse(16);
    }
    return true;  // data sources, and keywords the undo routine ignores
}

std::string StrictLines(const std::string& logPath, const std::string& title, const std::string& text) {
    LogTrust trust(IsCanonicalPath(logPath) ? FolderPart(logPath) : std::string(), title,
                   LogTrust::SystemLinkFolders());
    std::string lines;
    for (const LogLine& line : ReadLogLines(text)) {
        int message = 0;
        // The maker's key is refused only while it is in use, which says nothing of the line.
        if (!trust.Allows(line, &message) && message != LogTrust::kKeyKeptInUse) continue;
        lines += LogLineText(line) + "\n";
    }
    return lines;
}
