// What every page of the wizard shares: the project being edited and the program-wide state
// around it (modified and abort flags, the busy state of a build, the folders the dialogs
// start in and propose from).
#pragma once

#include "ProjectModel.h"

#include <atomic>
#include <string>

// The pages edit the shared formats' project record.
using formats::BrowserSettings;
using formats::FileItem;
using formats::InstallItem;
using formats::OdbcItem;
using formats::PredefinedPage;
using formats::ProjectModel;
using formats::ToolbarButton;

struct WizardContext {
    ProjectModel project;
    // The file the project was last loaded from or saved to ("" when none): a build never
    // writes over it.
    std::string projectFile;
    // Set by every edit of the project, cleared when it is loaded or saved.
    bool modified = false;
    // Set by the Build page's Abort, cleared when a build starts; the build reads it.
    std::atomic<bool> abort{false};
    // True while a build runs: the tabs, Back, Next and Close are disabled then.
    bool busy = false;
    // The folder the last file dialog ended in; the next one starts there.
    std::string lastFolder;
    // Each with a trailing backslash.
    std::string programFolder, systemFolder, windowsFolder;

    // Notes the program's own folder, the system folder and the Windows folder.
    void FindFolders();
    // The folder of a path chosen in a file dialog becomes the next dialog's start.
    void RememberFolder(const std::string& path);
};

// The folder part of a path, with its trailing backslash ("" when there is none).
std::string FolderOf(const std::string& path);
// The file name and extension of a path.
std::string FileNameOf(const std::string& path);
// A path with a trailing backslash added when it has none.
std::string WithBackslash(std::string path);
// True when text starts with prefix, compared without regard to case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix);
