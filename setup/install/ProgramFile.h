// The end of an installation, after the Icons step: the installed program written as a run
// file again (the browser entry with the chosen icon stamped into it and the run-time archive
// appended), then the Desktop and Programs shortcuts. Each file, folder and link goes into the
// uninstall log only when it was really made.
#pragma once

#include "SetupPackage.h"
#include "UninstallLog.h"

#include "IconStamp.h"

#include <windows.h>

#include <string>
#include <vector>

// What the last step asks and tells the user.
class FinishHost {
public:
    virtual ~FinishHost() = default;
    // Yes 6, No 7, Abort 2.
    virtual int AskRetry(const std::string& text) = 0;
    virtual void Warn(const std::string& text) = 0;
};

// The user's Desktop and Programs folders; a folder that is not known stays empty and its
// shortcuts are not made.
struct ShellFolders {
    std::string desktop, programs;
    // From HKEY_CURRENT_USER's "Shell Folders".
    static ShellFolders OfCurrentUser();
};

struct FinishChoice {
    std::string packagePath;
    std::string destination;  // the installation folder, no trailing "\"
    std::string title;
    long chosenIcon = -1;     // package entry of the chosen icon, -1 for the program's own
    bool desktop = true, startMenu = true;
    // The system and Windows folders for the shortcut target; the system's own when empty.
    std::string systemDir, windowsDir;
};

// One icon the Icons step offers: its package entry and the icon made from it.
struct IconChoice {
    long entry = 0;
    HICON icon = nullptr;
};

class ProgramFile {
public:
    ProgramFile(const SetupScript& script, UninstallLog& log, FinishHost& host)
        : script_(script), log_(log), host_(host), api_(ResourceUpdateApi::System()) {}
    ~ProgramFile();

    // The resource-update functions tried first (tests make them fail).
    void SetResourceUpdate(const ResourceUpdateApi& api) { api_ = api; }

    // The whole step: the program file, then the shortcuts. False when the user chose Abort or
    // the package is damaged.
    bool CreateShortcuts(const FinishChoice& choice, const ShellFolders& folders);
    // The program file "<destination>\<title>.exe": the browser entry, the chosen icon, the
    // run-time archive. Made under a temporary name beside it and moved into place only when
    // whole; a failure asks whether to retry, but for damaged data, which no retry mends. False
    // when the user chose Abort, or on damaged data.
    bool StampProgramIcon(const FinishChoice& choice);
    // The shortcuts to the [shell] icon target in the folders the check boxes allow.
    void MakeLinks(const FinishChoice& choice, const ShellFolders& folders);

    // True when the program file could not be made because an entry's data is damaged.
    bool Damaged() const { return damaged_; }
    // The program file when the user chose not to retry it (No at the retry question): the
    // installation is then not whole.
    const std::vector<std::string>& NotInstalled() const { return notInstalled_; }
    // The shortcuts that could not be made, each named as a failed step in the user's language.
    const std::vector<std::string>& FailedSteps() const { return failedSteps_; }

    // The path of the program file.
    static std::string ProgramPath(const FinishChoice& choice);

private:
    bool BuildProgram(const FinishChoice& choice, const std::string& temp);
    bool ExtractBrowser(const std::string& temp);
    // False when the program file could not be made whole again after a failed stamp.
    bool StampChosenIcon(const FinishChoice& choice, const std::string& temp);
    enum class Stamp { stamped, failed, noHandle };
    Stamp StampWith(const std::string& program, const std::string& icoPath, DWORD* error);
    bool LoadUpdateLibrary();
    void FreeUpdateLibrary();
    bool AppendRuntime(const std::string& temp);
    std::string MakeLink(const std::string& target, const std::string& workingFolder, const std::string& linkPath,
                         const std::string& description, const std::string& arguments);

    const SetupScript& script_;
    UninstallLog& log_;
    FinishHost& host_;
    ResourceUpdateApi api_;
    SetupPackage package_;
    HMODULE updateLibrary_ = nullptr;
    std::string updateLibraryPath_;
    bool damaged_ = false;
    std::vector<std::string> notInstalled_;
    std::vector<std::string> failedSteps_;
};

// The icons the package offers for the program ([setup] icon1, icon2, ... until the first
// absent or zero value). An entry that is not a sound icon file is left out. The caller
// destroys the icons.
std::vector<IconChoice> LoadIconChoices(const SetupScript& script, const std::string& packagePath);

// A temporary file of the temporary folder with the prefix, or empty.
std::string TemporaryFile(const char* prefix);
