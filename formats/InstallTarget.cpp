/*
 * Validates, resolves and measures the target folders of Files items. CheckInstallTarget accepts a
 * placeholder root or a drive-letter folder, followed by folder names that must each be usable.
 * InstalledPath turns a target into a full path by replacing its placeholder, and
 * FileFitsPathLimit and InstalledPathKey then take that path.
 */
#include "InstallTarget.h"

#include "FileName.h"
#include "SetupScript.h"

#include <windows.h>

#include <cctype>
#include <cstring>

namespace formats {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// A name Windows keeps as written, and no DEL either.
bool IsUsableFolderName(const std::string& part) { return IsUsablePathPart(part) && part.find('\x7F') == std::string::npos; }

}  // namespace

bool IsInstallationTarget(const std::string& target) {
    if (!StartsWith(target, kProgramDirPlaceholder)) return false;
    size_t n = std::strlen(kProgramDirPlaceholder);
    // The placeholder must end the text or be followed by a separator, so "<PROGRAM DIR>x" is no
    // installation target.
    return target.size() == n || target[n] == '\\' || target[n] == '/';
}

TargetProblem CheckInstallTarget(const std::string& target) {
    if (target.empty()) return TargetProblem::empty;
    size_t rest = std::string::npos;
    for (const char* root : {kProgramDirPlaceholder, kSystemDirPlaceholder, kWindowsDirPlaceholder})
        if (StartsWith(target, root)) rest = std::strlen(root);
    if (rest == std::string::npos && target.size() >= 3 && std::isalpha(static_cast<unsigned char>(target[0])) &&
        target[1] == ':' && (target[2] == '\\' || target[2] == '/'))
        rest = 2;
    if (rest == std::string::npos) return TargetProblem::unknownRoot;
    if (rest == target.size()) return TargetProblem::none;
    if (target[rest] != '\\' && target[rest] != '/') return TargetProblem::unknownRoot;
    std::string parts = target.substr(rest + 1);
    // Only one trailing separator is dropped. "A\\" still ends in an empty name and gives badPart.
    if (!parts.empty() && (parts.back() == '\\' || parts.back() == '/')) parts.pop_back();
    if (parts.empty()) return TargetProblem::none;
    size_t start = 0;
    for (;;) {
        size_t end = parts.find_first_of("\\/", start);
        if (!IsUsableFolderName(parts.substr(start, end == std::string::npos ? std::string::npos : end - start)))
            return TargetProblem::badPart;
        if (end == std::string::npos) return TargetProblem::none;
        start = end + 1;
    }
}

std::string InstalledPath(const std::string& target, const std::string& name, const PlaceholderFolders& folders) {
    struct Root {
        const char* placeholder;
        const std::string& folder;
        const char* standIn;
    } roots[] = {{kProgramDirPlaceholder, folders.programDir, "C:\\P"},
                 {kSystemDirPlaceholder, folders.systemDir, "C:\\S"},
                 {kWindowsDirPlaceholder, folders.windowsDir, "C:\\W"}};
    std::string path = target;
    for (const Root& root : roots) {
        if (!StartsWith(path, root.placeholder)) continue;
        // A folder field left empty resolves to the placeholder's short default, keeping the three
        // roots distinct.
        std::string folder = root.folder.empty() ? root.standIn : root.folder;
        path = folder + "\\" + path.substr(std::strlen(root.placeholder));
        break;
    }
    for (char& c : path)
        if (c == '/') c = '\\';
    // One "\" between the parts (a network path keeps its two at the start).
    std::string joined;
    for (size_t i = 0; i < path.size(); ++i)
        if (path[i] != '\\' || i < 2 || joined.back() != '\\') joined += path[i];
    while (joined.size() > 3 && joined.back() == '\\') joined.pop_back();
    // After a root like "C:\" no second separator is added before the name.
    return name.empty() ? joined : joined + (joined.back() == '\\' ? "" : "\\") + name;
}

bool FileFitsPathLimit(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    // A file's folder must also fit the shorter folder limit. A 250-character folder fails even
    // when the whole path is under 259.
    return path.size() <= kMaxInstalledFilePath &&
           (slash == std::string::npos || FolderFitsPathLimit(path.substr(0, slash)));
}

bool FolderFitsPathLimit(const std::string& path) { return path.size() <= kMaxInstalledFolderPath; }

std::wstring InstalledPathKey(const std::string& path) { return FoldedForComparison(path); }

bool IsInstallLogName(const std::string& name) {
    static const char kLog[] = "uninstall.log";
    // sizeof counts the terminating NUL, so subtracting one compares against the 13 visible
    // characters.
    if (name.size() != sizeof kLog - 1) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != kLog[i]) return false;
    return true;
}

}  // namespace formats
