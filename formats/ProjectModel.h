// The project: a plain record of everything the wizard's ten pages edit. The pages fill it,
// the project file keeps it (ProjectFile.h), and the package builds read it. No windows here.
//
// Member defaults are the pages' own first values (a new project). Loading a file sets every
// field, a missing key taking the default the project file gives it.
#pragma once

#include "SettingsText.h"

#include <string>
#include <vector>

namespace formats {

// Button kinds, in the order the Buttons page offers them.
extern const char* const kButtonKinds[10];  // "BACK" ... "USER"

// Placeholder texts of button fields: not written into the project or the settings text.
extern const char kDefaultAction[];   // "<default action>"
extern const char kDefaultBitmap[];   // "<default bitmap>"
extern const char kNoBitmap[];        // "<none>"

// ToolbarButton and PredefinedPage are the settings text's own records (SettingsText.h): the
// pages edit the very records the settings text is written from.
bool operator==(const ToolbarButton& a, const ToolbarButton& b);
inline bool operator!=(const ToolbarButton& a, const ToolbarButton& b) { return !(a == b); }
bool operator==(const PredefinedPage& a, const PredefinedPage& b);

// True when name is one of the ten kinds (compared without regard to case).
bool IsButtonKind(const std::string& name);

// A button of the kind with every field at the kind's default; the name is taken in capitals.
// An unknown kind gives a record with only the name set.
ToolbarButton DefaultButton(const std::string& kind);

// True when a button field is worth storing: not empty, not starting with "<default" and not
// "<none>". The project file and the settings text write only such values, and only such
// bitmaps are packed into the packages.
bool IsCustomButtonValue(const std::string& value);

// A Files page item: a file, or a folder whose path ends in a backslash.
struct FileItem {
    std::string path;
    std::string target;          // e.g. "<PROGRAM DIR>\"
    bool registerFile = false;   // "Register file after installation"
    bool crc = false;            // "Test CRC while opening"
    bool operator==(const FileItem& o) const {
        return path == o.path && target == o.target && registerFile == o.registerFile && crc == o.crc;
    }
};

// An Installations page item: an executable path relative to the setup program's folder and
// the question asked before it runs (empty: none).
struct InstallItem {
    std::string exe;
    std::string message;
    bool operator==(const InstallItem& o) const { return exe == o.exe && message == o.message; }
};

// An ODBC page item. The attribute text is "KEY=value\0...\0" with "\0" the two characters
// backslash and zero; the setup script carries it to the installer as it is.
struct OdbcItem {
    std::string dsn;
    std::string driver;
    std::string attributes;
    bool operator==(const OdbcItem& o) const {
        return dsn == o.dsn && driver == o.driver && attributes == o.attributes;
    }
};

// Choices of the radio groups.
enum UrlStyle { kUrlOff = 0, kUrlPredefinedOnly = 1, kUrlFree = 2 };
enum NewWindowChoice { kNewWindowCancel = 0, kNewWindowExternal = 1, kNewWindowOwn = 2 };
enum FullScreenChoice { kFullScreenNo = 0, kFullScreenYes = 1, kFullScreenOnly = 2 };
enum SetupLanguage { kSetupEnglish = 0, kSetupPolish = 1, kSetupChoose = 2, kSetupSystem = 3 };

// A numbered list of the project file that was read up to a missing number while items with
// higher numbers follow (path001, path002, path004): those items are not in the project.
struct UnreadItems {
    std::string section;             // "files"
    std::string missingKey;          // the list's key of the first missing number: "path003"
    std::vector<std::string> after;  // the numbers after it the file holds, as written: "004"
    // Or, with missingKey empty, the keys of the list numbered in another width than the
    // list's own (path03, Path0002 beside path001; button01 beside button1), as written; the
    // list's first key (path001, button1) is in width.
    std::vector<std::string> otherWidth;
    std::string width;
};

struct ProjectModel {
    // Application, Server, Urls and Buttons pages: the very values the settings text is built
    // from (BuildSettingsText(project.settings, ...)).
    BrowserSettings settings;
    std::string splashBitmap;                  // Application page; not kept in the project file

    // Installations and ODBC pages ([install], [odbc])
    std::vector<InstallItem> installs;
    std::vector<OdbcItem> dataSources;

    // Files page ([files])
    std::vector<FileItem> files;
    bool localComponents = false;              // the engine library goes to the program folder
    bool encryptAsp = false;                   // "Encrypt all ASP files"; not kept in the project file

    // Setup page ([setup])
    int language = kSetupSystem;               // SetupLanguage
    std::string defaultDir = "<PROGRAM FILES>\\<PROJECT NAME>\\";
    std::string licence;                       // English agreement file
    std::string licence2;                      // Polish agreement file
    std::vector<std::string> icons;            // program icon files; not kept in the project file

    // The folder of the project file, with its trailing backslash ("" for a project never
    // loaded or saved): the relative paths the project names are relative to it, whatever
    // folder the program was started in. Set by LoadProject and by the wizard's save; not kept
    // in the file.
    std::string folder;

    // The lists whose items after a gap were not read (ParseProject), in the file's order of
    // sections; the builds refuse a project that has any. Not kept in the file.
    std::vector<UnreadItems> unread;

    // Compares what the project holds: where its file lies (folder) and what was not read of
    // it are no part of it.
    bool operator==(const ProjectModel& o) const;
    bool operator!=(const ProjectModel& o) const { return !(*this == o); }
};

bool operator==(const BrowserSettings& a, const BrowserSettings& b);
inline bool operator!=(const BrowserSettings& a, const BrowserSettings& b) { return !(a == b); }

// Checks what the project file must be able to hold: choices in range, known button kinds,
// units among "px", "dbu", "perc", no text with a line break or another control character
// (a TAB is allowed) and no line longer than kMaxProjectLine. False with the reason in *why
// (when given) for the first fault found.
constexpr size_t kMaxProjectLine = 4094;  // characters of one "key=value" line
bool CheckProject(const ProjectModel& project, std::string* why);

// A path the project names, made absolute against the project's folder (ProjectModel::folder):
// "a.htm", "img\x.gif" and "..\x" are taken from that folder, "\x" from its drive's root (the
// share's, "\\server\share\x", for a project on a network share),
// "D:x" from the folder when it is on D: and from the root of D: otherwise; an absolute path,
// an empty one, and every path of a project without a folder stay as they are.
std::string ResolveProjectPath(const std::string& folder, const std::string& path);

// True for a path that names no place by itself: not empty and not absolute ("a.htm", "\x",
// "C:x").
bool IsRelativePath(const std::string& path);

// The project with every path that a build reads made absolute by ResolveProjectPath: the
// Files items, the button bitmaps, the licence files and the icons. The
// Installations items and the ODBC sources are paths on the installing machine and stay.
ProjectModel WithResolvedPaths(const ProjectModel& project);

// The paths of those that are still relative: all relative ones of a project without a folder
// (never loaded or saved), whose place no folder says. A build refuses them rather than take
// them from whatever folder the program happens to be in.
std::vector<std::string> UnresolvedPaths(const ProjectModel& project);

}  // namespace formats
