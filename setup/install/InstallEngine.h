// The installation: folders, payload files under the version and overwrite rules,
// registrations, extra installers, ODBC data sources and the registry entry, each change
// recorded in the uninstall log. The Install step is its host: it shows the console lines
// and the progress and answers the questions.
#pragma once

#include "SetupPackage.h"
#include "UninstallLog.h"

#include "ZipCallback.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Answers of the overwrite question (and the retry question's Yes, No and Abort).
enum SetupAnswer { kAnswerAbort = 2, kAnswerSkipAll = 3, kAnswerOverwriteAll = 4, kAnswerYes = 6, kAnswerNo = 7 };

class InstallHost {
public:
    virtual ~InstallHost() = default;
    virtual void Console(const std::string& line) = 0;
    // The percentage done; the host keeps its window alive here.
    virtual void Progress(int percent) = 0;
    // True once the user confirmed Cancel during the installation.
    virtual bool AbortRequested() = 0;
    virtual int AskOverwrite(const std::string& path) = 0;
    virtual int AskRetry(const std::string& text) = 0;
    virtual bool AskYesNo(const std::string& text) = 0;
    virtual void ShowError(const std::string& text, const std::string& caption) = 0;
    // Hidden while an extra installer runs.
    virtual void HideWindow(bool hidden) = 0;
};

struct InstallTarget {
    std::string packagePath;  // the setup package (the program's own file)
    std::string destination;  // the installation folder, no trailing "\" (but "C:\" keeps it)
    std::string title;
    LANGID language = 1033;
    std::string setupFolder;  // the folder of the package, ending in "\"
    // The system and Windows folders; the system's own when empty (tests give their own).
    std::string systemDir, windowsDir;
    // Lends Setup's machine-wide lock to an extra installer's process id before it runs (a Setup
    // of ours runs under it); the handle ends the loan. None when empty.
    std::function<HANDLE(DWORD)> lendLock;
};

class InstallEngine : public CZipProgressCallback {
public:
    InstallEngine(const SetupScript& script, UninstallLog& log, InstallHost& host)
        : script_(script), log_(log), host_(host) {}

    // 0 on completion, E_FAIL when aborted or failed.
    HRESULT Install(const InstallTarget& target);
    bool OnProgress(int bytes) override;

    // True when the last run stopped at an entry whose data is damaged.
    bool Damaged() const { return damaged_; }
    // The files of the last run that the user chose not to retry (No at the retry question):
    // their full paths. A run with any is not a whole installation.
    const std::vector<std::string>& NotInstalled() const { return notInstalled_; }
    // The steps of the last run that failed while it went on (a library not registered, a
    // registry value not written, a data source not made, an extra installer that failed), each
    // named in the user's language. A run with any is not a whole installation.
    const std::vector<std::string>& FailedSteps() const { return failedSteps_; }
    DWORD64 TotalBytes() const { return totalBytes_; }
    DWORD64 DoneBytes() const { return doneBytes_; }

private:
    enum class FileResult { next, abort };
    enum class Failure { none, exception, damaged };
    FileResult InstallFile(int n);
    // Extracts entry n as target; a file it replaces is replaced only by a complete new one.
    bool ExtractOver(WORD n, const std::string& folder, const std::string& target, bool replacing, Failure* failure);
    // The version of entry n, read from a copy made beside the file it is compared with (in folder).
    bool ReadNewVersion(WORD n, const std::string& folder, DWORD version[4]);
    void CreateFolderPath(const std::string& folder);
    void IntendFolder(const std::string& folder);
    void ReopenArchive();
    void CountSkipped(WORD n);
    void RunExtraInstallers();
    void CreateDataSources();
    void WriteRegistry();
    void WriteValue(const std::string& key, const std::string& name, const std::string& text);
    void StepFailed(UINT id, const std::string& what);
    std::string Resolve(const std::string& text) const;
    std::string Line(UINT id, const std::string& name, UINT after) const;

    const SetupScript& script_;
    UninstallLog& log_;
    InstallHost& host_;
    InstallTarget target_;
    SetupPackage package_;
    std::string systemDir_, windowsDir_;
    DWORD64 totalBytes_ = 0, doneBytes_ = 0;
    bool overwriteAll_ = false, skipAll_ = false, damaged_ = false;
    std::vector<std::string> notInstalled_;
    std::vector<std::string> failedSteps_;
};
