// What Uninstall lets a log line touch. The log is a plain text file in a folder the user can
// write to, so every line is checked before it is undone: paths must be absolute and
// canonical, files and registrations must lie in the installation's folder tree (or be
// counted shared files), links must be ".lnk" files in the Desktop or Programs folders, and
// registry lines must stay under the application's own Uninstall and settings keys (the
// company key above the settings key only once it is empty).
#pragma once

#include "UninstallLog.h"

#include <string>
#include <vector>

// "C:\a\b" with no "." or ".." part, no empty part, no device name, no wildcard or stream
// character and no part ending in a dot or blank; a trailing "\" is allowed.
bool IsCanonicalPath(const std::string& path);
// path equals folder or lies below it (case-insensitive; folder with or without its "\").
bool IsWithinFolder(const std::string& path, const std::string& folder);

class LogTrust {
public:
    // installFolder: the folder of the log; title: the application's title (names its keys);
    // linkFolders: the Desktop and Programs folders in which links may be deleted.
    LogTrust(const std::string& installFolder, const std::string& title, std::vector<std::string> linkFolders);
    // The Desktop and Programs folders of the machine and of the user.
    static std::vector<std::string> SystemLinkFolders();

    // True when the line may be undone. For a line that may not, *message is the id of the
    // failure message to report with its field (0: a line that is not ours, skipped silently).
    bool Allows(const LogLine& line, int* message) const;

private:
    bool InInstallation(const std::string& path) const;
    bool RegistryKeyAllowed(HKEY root, const std::string& key) const;
    static bool IsEmptyKey(HKEY root, const std::string& key);

    std::string installFolder_;
    std::string title_;
    std::vector<std::string> linkFolders_;
    bool valid_;
};
