#include "ProjectModel.h"

#include <windows.h>

namespace formats {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool HasDrive(const std::string& path) { return path.size() >= 2 && path[1] == ':' && isalpha(static_cast<unsigned char>(path[0])); }

// ".." and "." taken out and "/" turned into "\"; the path must be absolute, so the current
// folder plays no part.
std::string Normalised(const std::string& path) {
    char buffer[MAX_PATH * 4];
    DWORD n = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
    return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

// Where a root-relative path ("\x") of a project in folder starts: the folder's drive ("C:"),
// or its share ("\\server\share") when the project lies on a network share.
std::string RootOf(const std::string& folder) {
    if (HasDrive(folder)) return folder.substr(0, 2);
    if (folder.size() < 2 || !IsSeparator(folder[0]) || !IsSeparator(folder[1])) return std::string();
    size_t server = folder.find_first_of("\\/", 2);
    if (server == std::string::npos) return folder;
    size_t share = folder.find_first_of("\\/", server + 1);
    return share == std::string::npos ? folder : folder.substr(0, share);
}

}  // namespace

bool IsRelativePath(const std::string& path) {
    if (path.empty()) return false;
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) return false;  // \\server\share
    return !(HasDrive(path) && path.size() >= 3 && IsSeparator(path[2]));                 // C:\x
}

std::string ResolveProjectPath(const std::string& folder, const std::string& path) {
    if (folder.empty() || !IsRelativePath(path)) return path;
    std::string root = RootOf(folder);
    std::string base = folder;
    if (!IsSeparator(base.back())) base += '\\';
    std::string joined;
    if (IsSeparator(path[0])) {
        joined = root + path;
    } else if (HasDrive(path)) {
        bool sameDrive = HasDrive(root) && toupper(static_cast<unsigned char>(root[0])) == toupper(static_cast<unsigned char>(path[0]));
        joined = sameDrive ? base + path.substr(2) : path.substr(0, 2) + "\\" + path.substr(2);
    } else {
        joined = base + path;
    }
    std::string full = Normalised(joined);
    // A folder item keeps the trailing backslash that makes it one.
    if (IsSeparator(path.back()) && !full.empty() && full.back() != '\\') full += '\\';
    return full;
}

namespace {

// Every path of the project that a build reads.
template <class Visit>
void ForEachBuildPath(ProjectModel& p, Visit visit) {
    for (FileItem& item : p.files) visit(item.path);
    for (ToolbarButton& b : p.settings.buttons)
        for (std::string* bitmap : {&b.bitmap, &b.bitmapOver, &b.bitmapPressed, &b.bitmapDisabled})
            if (IsCustomButtonValue(*bitmap)) visit(*bitmap);
    visit(p.licence);
    visit(p.licence2);
    for (std::string& icon : p.icons) visit(icon);
}

}  // namespace

ProjectModel WithResolvedPaths(const ProjectModel& project) {
    ProjectModel p = project;
    ForEachBuildPath(p, [&p](std::string& path) { path = ResolveProjectPath(p.folder, path); });
    return p;
}

std::vector<std::string> UnresolvedPaths(const ProjectModel& project) {
    ProjectModel p = WithResolvedPaths(project);
    std::vector<std::string> relative;
    ForEachBuildPath(p, [&relative](std::string& path) {
        if (IsRelativePath(path)) relative.push_back(path);
    });
    return relative;
}

}  // namespace formats
