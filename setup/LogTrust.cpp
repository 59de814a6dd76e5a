/*
 * Decides whether Uninstall may undo a line of its log. Two free helpers check a path's shape
 * (IsCanonicalPath) and whether it lies in a folder (IsWithinFolder). The constructor keeps the
 * installation folder and the link folders, but only those that are canonical and not a drive
 * root. Allows branches on the line's keyword into rules for folders, files, shared files, links,
 * registry keys and values. Shared-file counts and whether a registry key is empty are read from
 * the registry at the time of the check, so the same line can be refused at one moment and allowed
 * at another.
 */
#include "LogTrust.h"

#include "SetupText.h"

#include "ScopedWin.h"

#include <shlobj.h>

#include <cctype>
#include <cstring>

namespace {

// Only the part before the first dot counts, with trailing blanks removed and upper-cased, so
// "con.txt" and "Aux " both match. COM and LPT match by their three letters and any single digit,
// which includes "COM0".
bool IsDeviceName(std::string part) {
    size_t dot = part.find('.');
    if (dot != std::string::npos) part.resize(dot);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    for (auto& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const kNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* name : kNames)
        if (part == name) return true;
    return part.size() == 4 && (part.compare(0, 3, "COM") == 0 || part.compare(0, 3, "LPT") == 0) &&
           part[3] >= '0' && part[3] <= '9';
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// The prefix is compared over its own length only, so "C:\App\x" starts with "c:\app".
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && _strnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

// Compares only the last suffix.size() characters, so "Tool.LNK" ends with ".lnk".
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && _stricmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

// Removes every trailing character that EndsWithSlash reports, so a folder compares the same with
// or without its final separator.
std::string WithoutSlash(std::string s) {
    while (EndsWithSlash(s)) s.pop_back();
    return s;
}

// RegistryKeyAllowed appends the title to each root, and the result is the only key branch a
// registry line may touch.
const char kUninstallRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char kSettingsRoot[] = "SOFTWARE\\Dovrane\\";

}  // namespace

bool IsCanonicalPath(const std::string& path) {
    // 32767 is the longest path the wide Windows file functions accept; anything shorter than 3
    // characters cannot hold "X:\".
    if (path.size() < 3 || path.size() >= 32767) return false;
    if (!std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\') return false;
    // rest is the part after "X:\". One trailing backslash is dropped so that "C:\a\" checks like
    // "C:\a", and "C:\" alone passes as a drive root.
    std::string rest = path.substr(3);
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();
    if (rest.empty()) return true;
    size_t start = 0;
    // Using <= makes the loop also visit the last part. After that part, start becomes
    // rest.size()+1 and the loop ends. An empty part, as between the two backslashes of "a\\b", is
    // refused.
    while (start <= rest.size()) {
        size_t end = rest.find('\\', start);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(start, end - start);
        // Windows drops a trailing dot or blank from a name, so such a part would give one file a
        // second spelling.
        if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') return false;
        for (unsigned char c : part)
            if (c < 0x20 || std::strchr("/:*?\"<>|", c)) return false;
        if (IsDeviceName(part)) return false;
        start = end + 1;
    }
    return true;
}

// The "\" added to base keeps "C:\App2" from counting as inside "C:\App". A folder that is empty
// once its separators are stripped contains nothing.
bool IsWithinFolder(const std::string& path, const std::string& folder) {
    std::string base = WithoutSlash(folder);
    if (base.empty()) return false;
    std::string p = WithoutSlash(path);
    return EqualsNoCase(p, base) || StartsWithNoCase(p, base + "\\");
}

// When valid_ is false, InInstallation refuses every path, so only the link-folder rules and the
// registry rules can pass a line.
LogTrust::LogTrust(const std::string& installFolder, const std::string& title, std::vector<std::string> linkFolders)
    : installFolder_(WithoutSlash(installFolder)), title_(title), valid_(false) {
    // A drive root as the installation would let a log name every file of the drive.
    valid_ = IsCanonicalPath(installFolder_) && installFolder_.size() > 3;
    // Link folders that are not canonical, or are drive roots, are dropped without notice. The
    // rest are stored without a trailing separator so that the EqualsNoCase checks in Allows match
    // them.
    for (auto& folder : linkFolders)
        if (IsCanonicalPath(folder) && WithoutSlash(folder).size() > 3) linkFolders_.push_back(WithoutSlash(folder));
}

// A folder that SHGetFolderPathA cannot give, or gives as empty, is left out, so the list can hold
// fewer than four entries.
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

// Only HKEY_LOCAL_MACHINE is accepted, and only a title with no backslash, so "<root><title>"
// names a single key. Keys with a doubled or trailing backslash are refused. With the title "App",
// "...\Uninstall\App\Sub" passes and "...\Uninstall\App2" does not.
bool LogTrust::RegistryKeyAllowed(HKEY root, const std::string& key) const {
    if (root != HKEY_LOCAL_MACHINE || title_.empty() || title_.find('\\') != std::string::npos) return false;
    if (key.empty() || key.find("\\\\") != std::string::npos || key.back() == '\\') return false;
    for (const char* base : {kUninstallRoot, kSettingsRoot}) {
        std::string own = std::string(base) + title_;
        if (EqualsNoCase(key, own) || StartsWithNoCase(key, own + "\\")) return true;
    }
    return false;
}

// The counts start at 1, so a failed query reads as not empty. A key that cannot be opened is also
// reported as not empty.
bool LogTrust::IsEmptyKey(HKEY root, const std::string& key) {
    ScopedRegKey k;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, k.put()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 1, values = 1;
    const LONG r = ::RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                      nullptr, nullptr, nullptr);
    return r == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// *message is set to 0 first; refuse stores the id it is given and returns false.
bool LogTrust::Allows(const LogLine& line, int* message) const {
    const std::string& keyword = line.keyword;
    // ReadLogLines keeps only lines with a keyword and at least one field, so fields[0] exists for
    // every line it produced.
    const std::string& field = line.fields[0];
    auto refuse = [&](int id) {
        *message = id;
        return false;
    };
    *message = 0;
    if (EqualsNoCase(keyword, "CREATEDIR")) {
        // Setup also records the folders above the installation that it had to create;
        // RemoveDirectory takes only empty ones. A Programs group is a folder of its own.
        if (!IsCanonicalPath(field)) return refuse(3);
        if (InInstallation(field)) return true;
        // A folder above the installation passes when it is not a drive root. For the installation
        // "C:\Apps\Pub\App", "C:\Apps\Pub" passes and "C:\" does not.
        if (valid_ && IsWithinFolder(installFolder_, field) && WithoutSlash(field).size() > 3) return true;
        // Only a folder strictly below a link folder passes, such as a group inside Programs; the
        // link folder itself never does.
        for (const auto& folder : linkFolders_)
            if (IsWithinFolder(field, folder) && !EqualsNoCase(WithoutSlash(field), folder)) return true;
        return refuse(3);
    }
    // InInstallation also checks that the path is canonical, so a malformed path is refused here
    // as well.
    if (EqualsNoCase(keyword, "CREATEFILE")) return InInstallation(field) ? true : refuse(6);
    if (EqualsNoCase(keyword, "REGISTERFILE")) return InInstallation(field) ? true : refuse(12);
    if (EqualsNoCase(keyword, "SHAREDFILE")) {
        // Outside the installation only a file the shared list counts; the count decides
        // whether it goes.
        if (!IsCanonicalPath(field) || EndsWithSlash(field)) return refuse(6);
        // Outside the installation, a shared file passes only while the shared-file count in the
        // registry is above zero.
        if (InInstallation(field) || shared_files::Count(field) > 0) return true;
        return refuse(6);
    }
    if (EqualsNoCase(keyword, "SHELLICON")) {
        // A link must end in ".lnk" and lie strictly below one of the link folders.
        if (!IsCanonicalPath(field) || !EndsWithNoCase(field, ".lnk")) return refuse(8);
        for (const auto& folder : linkFolders_)
            if (IsWithinFolder(field, folder) && !EqualsNoCase(WithoutSlash(field), folder)) return true;
        return refuse(8);
    }
    HKEY root = nullptr;
    std::string key, value;
    if (EqualsNoCase(keyword, "REGISTERKEY")) {
        if (!SplitRegistryKey(field, &root, &key)) return false;  // too few parts: silently skipped
        // Setup records the company key above the settings key when it made it; the key may go
        // only once nothing is left in it (the settings key, last in the log, went first).
        if (root == HKEY_LOCAL_MACHINE && EqualsNoCase(key, WithoutSlash(kSettingsRoot)))
            return IsEmptyKey(root, key) ? true : refuse(14);
        return RegistryKeyAllowed(root, key) ? true : refuse(14);
    }
    if (EqualsNoCase(keyword, "REGISTERSTRING") || EqualsNoCase(keyword, "REGISTERDWORD") ||
        EqualsNoCase(keyword, "REGISTERBINARY")) {
        // For a value line, only the key part (everything before the value name) is checked
        // against the application's own branches.
        if (!SplitRegistryValue(field, &root, &key, &value)) return false;
        return RegistryKeyAllowed(root, key) ? true : refuse(16);
    }
    return true;  // data sources, and keywords the undo routine ignores
}
