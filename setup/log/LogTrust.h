// What Uninstall lets a log line touch. The log is a plain text file in a folder the user can
// write to, so every line is checked before it is undone: paths must be absolute and
// canonical; files and registrations must lie in the installation's folder tree and be
// reached through no folder link; links are the application's own (its Desktop link, its
// Programs group and the two links in it); folders above or outside the installation and
// shared files outside it only when the log matches the seal Setup stored; registry lines
// must stay under the application's own Uninstall and settings keys (the company key above
// the settings key only once it is empty).
#pragma once

#include "UninstallLog.h"

#include <string>
#include <vector>

// "C:\a\b" or "\\server\share\a\b" with no "." or ".." part, no empty part, no device name, no
// wildcard or stream character and no part ending in a dot or blank; a trailing "\" is
// allowed.
bool IsCanonicalPath(const std::string& path);
// A canonical drive root ("C:\") or network share ("\\server\share"), with or without its "\":
// no installation folder, and no folder whose contents a log may name.
bool IsRootPath(const std::string& path);
// path equals folder or lies below it (case-insensitive; folder with or without its "\").
bool IsWithinFolder(const std::string& path, const std::string& folder);

class LogTrust {
public:
    // The message of a key that stays because another application still uses it: reported,
    // and no failure.
    static constexpr int kKeyKeptInUse = 23;

    // installFolder: the folder of the log; title: the application's title (names its keys,
    // its links and its Programs group); linkFolders: the Desktop and Programs folders;
    // sealed: the log matches the seal Setup stored, so every line is one Setup wrote.
    LogTrust(const std::string& installFolder, const std::string& title, std::vector<std::string> linkFolders,
             bool sealed = false);
    // The Desktop and Programs folders of the machine and of the user.
    static std::vector<std::string> SystemLinkFolders();

    // True when the line may be undone. For a line that may not, *message is the id of the
    // failure message to report with its field (0: a line that is not ours, skipped silently).
    bool Allows(const LogLine& line, int* message) const;

    // A line of a file or folder (CREATEDIR, CREATEFILE, REGISTERFILE, SHAREDFILE).
    static bool IsFileLine(const LogLine& line);
    // A file or folder line of the installation itself, spelled canonically (every one, when
    // the log's folder is no installation folder): while one of them is refused, for a folder
    // link on its way, the removal is not complete.
    bool IsOwnFileLine(const LogLine& line) const;
    // What a removal that is not complete keeps so that it can be tried again: the entry in
    // the programs list, the uninstall program and the installation folder with its parents;
    // for a sealed log also the settings key, which holds the seal of the log kept, and the
    // maker's key above it.
    bool IsRetryLine(const LogLine& line) const;
    // The application's own Uninstall and settings keys: removed whole, with whatever the
    // program wrote into them.
    bool IsOwnKey(HKEY root, const std::string& key) const;

private:
    bool ThroughFolderLink(const std::string& path) const;
    bool IsOwnLink(const std::string& path) const;
    bool IsOwnGroup(const std::string& folder) const;
    bool InInstallation(const std::string& path) const;
    bool RegistryKeyAllowed(HKEY root, const std::string& key) const;
    static bool IsEmptyKey(HKEY root, const std::string& key);

    std::string installFolder_;
    std::string title_;
    std::vector<std::string> linkFolders_;
    bool valid_;
    bool sealed_;
};

// The lines of the log at logPath that Uninstall undoes from it whether or not it matches its
// seal (files and folders inside the installation, its own links, keys and data sources), in
// their order, one a line. An earlier log without a matching seal passes on these alone.
std::string StrictLines(const std::string& logPath, const std::string& title, const std::string& text);
