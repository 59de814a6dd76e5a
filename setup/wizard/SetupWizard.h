// Setup's run: its own package opened and checked, the setup script read, the language and
// the licences, then the steps one modal dialog at a time. What an installation changed is
// undone when Setup ends without its last step finished.
#pragma once

#include "MachineLock.h"
#include "SetupPackage.h"
#include "UninstallLog.h"

#include <windows.h>

#include <string>
#include <vector>

class CWnd;

class SetupWizard {
public:
    SetupWizard();

    // The whole run; the process's exit code: 0 when the installation completed, 1 when not.
    int Run(const std::string& packagePath);

    // Start-up alone: false (after the message) when Setup must end.
    bool Start(const std::string& packagePath);
    // The steps from the first to the last.
    void RunSteps();

    // --- what the steps share
    const std::string& Title() const { return title_; }
    int Steps() const { return steps_; }
    long LanguageChoice() const { return languageChoice_; }
    const std::string& InstallDirSetting() const { return installDir_; }
    std::string LicenceToShow() const;
    bool HasLicence() const { return steps_ == 5; }
    DWORD64 RequiredBytes() const { return requiredBytes_; }
    const SetupScript& Script() const { return script_; }
    const std::string& PackagePath() const { return packagePath_; }
    UninstallLog& Log() { return log_; }
    // The machine-wide lock this Setup holds, to lend to an extra installer.
    const MachineLock& Lock() const { return lock_; }

    std::string destination;  // chosen on the Destination step
    // The files the installation left out after the user's No at the retry question.
    std::vector<std::string> notInstalled;
    // The steps that failed while the installation went on (InstallEngine::FailedSteps, and the
    // shortcuts of the last step), each named.
    std::vector<std::string> failedSteps;
    // True once the last step said that the installation completed, whole.
    bool completed = false;
    std::string StepCaption(int number) const;

    // The longest path the installation would make in folder (a file or a folder of the
    // script) when it is longer than Windows allows; empty when every path fits.
    std::string OverlongPath(const std::string& folder) const;

    // The folder of an installation of this title elsewhere than folder that can still be
    // removed (the programs-list entry names it and its log is there); empty when none.
    std::string OtherInstallation(const std::string& folder) const;
    // Before the installation runs: the log of an earlier installation into the destination is
    // kept whole when its seal vouches that Setup wrote it, else with its strict lines only.
    void TakeEarlierLog();
    // After a successful installation: the log written and sealed. False (with the system
    // error) when the log could not be written; *sealed false (with the error) when its seal
    // could not be stored.
    bool Finish(DWORD* error, bool* sealed);
    // Before the installation runs: the roll-back's record opened beside the log.
    void OpenJournal();
    // Undoes what the installation recorded so far and forgets it. True when the earlier state
    // is back whole; otherwise (after a message naming the files not put back yet, on parent)
    // false.
    bool RollBack(CWnd* parent = nullptr);
    // Finishes the record an earlier Setup left unfinished in folder, and says so. False when
    // what it left cannot be put back whole yet (Setup cannot go on).
    bool FinishUnfinishedIn(const std::string& folder, CWnd* parent = nullptr);
    // Finishes a removal of the title that was ended by force in folder (the one the programs
    // list names), and says so. False when it cannot be finished (Setup cannot go on).
    bool FinishStoppedRemoval(const std::string& folder, CWnd* parent = nullptr);
    // The same, before the first step, where an earlier Setup of the title may have left one:
    // the folder the programs list names and the folder Setup offers.
    bool FinishUnfinishedFirst();
    // The folder of this title's installation as the programs list names it; empty when none.
    std::string ListedFolder() const;
    // The message that names the files not put back yet.
    // Files named in a message, one a line, each after a line break: the first twelve and how
    // many more.
    static std::string FileListText(const std::vector<std::string>& files, const char* lineBreak = "\n");
    static std::string NotRestoredText(const std::vector<std::string>& files);
    // The folders a roll-back left because they hold another's files, as a paragraph to add to
    // its message; empty when none.
    static std::string KeptFoldersText(const std::vector<std::string>& folders);
    bool Finished() const { return finished_; }

private:
    std::string packagePath_;
    SetupScript script_;
    std::string title_ = "Quillmarsh";
    std::string installDir_;
    long languageChoice_ = 3;
    std::string licence_, licence2_;
    DWORD64 requiredBytes_ = 0;
    // The target text and the name of each file the script installs, and each folder it makes.
    std::vector<std::pair<std::string, std::string>> installedFiles_;
    std::vector<std::string> installedFolders_;
    int steps_ = 4;
    UninstallLog log_;
    MachineLock lock_;
    bool finished_ = false;
};
