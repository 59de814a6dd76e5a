// The one rule of where Setup installs a Files item: the wizard's Files page and both builds
// refuse what Setup would refuse, and Setup refuses a package whose script breaks it, so that
// a package that builds is a package that installs.
#pragma once

#include <string>

namespace formats {

enum class TargetProblem {
    none,
    empty,        // no target folder at all
    unknownRoot,  // neither a placeholder Setup resolves nor a folder with a drive letter
    badPart,      // a folder name that cannot be used: ".", "..", empty, a device, * ? : < > | ...
};

// A target folder text as Setup installs into it: "<PROGRAM DIR>", "<SYSTEM DIR>" or
// "<WINDOWS DIR>", alone or followed by "\" and folder names, or an absolute folder with a
// drive letter ("C:\Data\"), which lies outside the installation. "/" stands for "\"; one
// trailing "\" is allowed. Every folder name must be one Windows keeps as written, so that the
// path Setup logs is the path it wrote to.
TargetProblem CheckInstallTarget(const std::string& target);

// True when the target starts with "<PROGRAM DIR>": its files belong to the installation;
// every other file is installed outside it and counted as a shared file.
bool IsInstallationTarget(const std::string& target);

// The longest full path Windows creates for a file (MAX_PATH less its end), and for a folder,
// which must leave room for a file name of 8.3 characters in it.
constexpr size_t kMaxInstalledFilePath = 259;
constexpr size_t kMaxInstalledFolderPath = 247;

// The folders the placeholders stand for. An empty one stands for the shortest folder it can
// be ("C:\P": a drive root holds no installation), so that a path too long even there is too
// long in every installation; the stand-ins of the three differ from each other.
struct PlaceholderFolders {
    std::string programDir, systemDir, windowsDir;
};

// The full path of a file name installed into target (a target text as CheckInstallTarget
// takes it), its placeholder replaced; "/" as "\", one "\" between the parts. With name empty,
// the folder itself, without a trailing "\".
std::string InstalledPath(const std::string& target, const std::string& name, const PlaceholderFolders& folders);

// True when Windows can create the file at path (its folder included), or the folder at path.
bool FileFitsPathLimit(const std::string& path);
bool FolderFitsPathLimit(const std::string& path);

// The key under which two installed paths are one file: the path folded as the file system
// compares names (case, the ANSI code page's letters included).
std::wstring InstalledPathKey(const std::string& path);

// "uninstall.log" in any case: the installation's own log, which Setup alone writes. A package
// never carries a file of that name.
bool IsInstallLogName(const std::string& name);

}  // namespace formats
