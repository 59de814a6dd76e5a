// The uninstall log's recorder: Setup makes and records each change through it, keeps what it
// replaces until the installation ends, and writes "uninstall.log" checked and whole.
#pragma once

#include "LogLines.h"
#include "RollbackJournal.h"

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

class LogTrust;

// The maker's key in HKLM, and the root of each application's settings key (root + title).
constexpr char kMakerKey[] = "SOFTWARE\\Dovrane";
constexpr char kSettingsRoot[] = "SOFTWARE\\Dovrane\\";
// The root of each application's entry in the system's list of installed programs.
constexpr char kUninstallRoot[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The programs list's command that removes the installation in destination: uninstall.exe,
// the title and the log, each quoted.
std::string UninstallCommand(const std::string& destination, const std::string& title);

class UninstallLog {
public:
    // Runs the registration tool; replaced by tests. Returns false when it cannot be started.
    using ToolRunner = std::function<bool(const std::string& commandLine, DWORD* exitCode)>;

    UninstallLog();

    const std::string& Text() const { return text_; }
    bool Succeeded() const { return succeeded_; }
    bool Empty() const { return text_.empty(); }
    void Clear() { text_.clear(); succeeded_ = true; }
    // The log of an earlier installation into the same folder: its lines are kept, and a shared
    // file it counted is not counted again. The caller passes a log whose seal does not match
    // only with the lines Uninstall would undo from it anyway (StrictLines).
    void SetEarlierLog(const std::string& text) {
        earlier_ = text;
        earlierKeys_.clear();
    }
    void SetToolRunner(ToolRunner runner) { runTool_ = std::move(runner); }

    // Recording only: the caller made the change.
    int CreateDir(const std::string& folder);
    int CreateFile(const std::string& path);
    int CreateDsn(const std::string& driver, const std::string& attributes);
    // A file outside the installation folder: one use is added to its shared count and the
    // use is recorded, with "register" when Uninstall is to unregister it at its last use. An
    // installation holds one use: a file the earlier log counted is neither counted nor
    // recorded again (that log's line stays).
    int SharedFile(const std::string& path, bool existedBefore, bool registered);

    // Runs "regsvr32 "path" /s"; records REGISTERFILE when it returned 0 and the file was not
    // one kept under the version rule (or a shared file, which its SHAREDFILE line covers).
    // A registration that its removal is to undo goes on the component's stack (server_stack).
    // 1 no system folder, 7 the tool failed.
    int RegisterFile(const std::string& path, bool replacedByVersion, bool recordIt = true);
    // Creates the key level by level and records only the levels this call created, parents
    // first, so that removing them never takes a key that existed before. 8 on failure.
    int RegisterKey(HKEY root, const std::string& key);
    // 9 when the key cannot be opened, 8 when the value cannot be written.
    int RegisterString(HKEY root, const std::string& key, const std::string& name, const std::string& text);
    // A shortcut, recorded only when it was saved. 10 when the link object cannot be made,
    // 11 when it cannot be saved.
    int ShellIcon(const std::string& target, const std::string& workingFolder, const std::string& linkPath,
                  const std::string& description, const std::string& arguments = std::string());

    // Writes the log to path: the earlier log's lines, then the new lines it does not hold
    // already. Whatever else is at path is replaced: a package never writes the log, and only
    // the earlier log given is merged. The text goes to a temporary file beside path,
    // every write and the close are checked, and only a complete file replaces path. False
    // (with the system error) on failure, and nothing at path changed.
    bool Write(const std::string& path, DWORD* error = nullptr) const;

    // The text Write writes (the merge alone), as a reader in text mode gets it back.
    std::string Merged() const;

    // A line as it is (tests, and lines merged from elsewhere); written to the roll-back's
    // record too when it is open.
    void Add(const std::string& line);
    const ToolRunner& Tool() const { return runTool_; }

    // What an installation replaces is kept until it ends, so that one that stops can leave
    // the machine as it found it: the files it replaced (kept aside beside them), the values
    // it wrote over and the components it registered again.
    //
    // Moves the file made at from to target. A file already at target is first moved aside
    // under a temporary name in its folder. False, with target as it was, when a move fails.
    bool ReplaceFile(const std::string& from, const std::string& target, const std::string& plannedAside = std::string());
    // Before a file that is to replace target is made at temp: both recorded at once (temp to
    // go, target to come back from the name it will be kept under), which ReplaceFile then
    // takes. Returns that name.
    std::string PlanReplace(const std::string& temp, const std::string& target);
    // The earlier log's lines: an unfinished installation leaves them to the earlier one.
    bool InEarlierLog(const LogLine& line) const;
    bool HasKept() const {
        return !keptFiles_.empty() || !keptValues_.empty() || !registeredBefore_.empty() || !temps_.empty() ||
               !keptSources_.empty();
    }
    // The installation is finished: the files kept aside are deleted.
    void DropKept();
    // The installation stopped and its own lines are undone: the files kept aside go back in
    // place, the values back to what they held, the data sources it rewrote back to their
    // earlier attributes, and the components that were registered before it are registered
    // again. What cannot be put back now stays kept (a file is also moved back at the next
    // system start) and the target of each such file is added to *notRestored. False when
    // something could not be put back.
    bool RestoreKept(std::vector<std::string>* notRestored = nullptr);

    // --- the roll-back's record on disk (RollbackJournal.h)
    //
    // Opens the record at path for the installation of title and writes what is known so far
    // (the earlier log's lines, this run's lines, what is kept); from then on each change is
    // recorded before it is made. False (with the system error) when the record cannot be made.
    bool OpenJournal(const std::string& path, const std::string& title, DWORD* error = nullptr);
    // Takes an unfinished installation's record back in, as the state a roll-back starts from.
    // *complete is true when the record says the installation was complete; *title is the title
    // it names (empty when none). False when it cannot be read.
    bool LoadJournal(const std::string& path, bool* complete, std::string* title);
    // A line this run is about to make true, recorded before its change (the same line added
    // later is not recorded twice).
    void Intend(const std::string& line);
    // A file this run is about to make that no line names yet, or a temporary file: a roll-back
    // deletes it when it is there.
    void NoteTemporary(const std::string& path);
    // Keeps a registry value (or its absence) before this run changes it outside the recorder.
    void KeepValue(HKEY root, const std::string& key, const std::string& name);
    // Before a data source is added: a source of the same name that the earlier log made with
    // other attributes is kept, to be made again as it was should the installation stop.
    void KeepDataSource(const std::string& driver, const std::string& attributes);
    // The installation is complete: recorded so, before what was kept is deleted.
    void Commit();
    // The roll-back's own steps: deletes this run's files that no line names and its
    // temporary files; a file that cannot go now goes at the next system start, stays noted
    // and is added to *left.
    void RemoveTemporaries(std::vector<std::string>* left);
    // Only these lines are left to undo (what a roll-back could not undo yet).
    void KeepLines(const std::vector<LogLine>& lines);
    // The values, registrations and data sources still kept (not put back yet), named as a
    // roll-back that is not whole names them.
    std::vector<std::string> KeptNames() const;
    // Writes what is left to the record again (an unfinished roll-back), or deletes the record.
    void SaveJournal();
    void DiscardJournal() { journal_.Discard(); }
    const std::string& JournalPath() const { return journal_.Path(); }
    // Forgets everything (the record on disk stays as it is).
    void Reset();
    // Drops what a record read from disk may not act on (RollbackJournal.h): paths that a log
    // line could not name, registrations and data sources that sealedLog (the log beside the
    // record when it matches its seal, else empty) does not hold, values other than those
    // Setup writes into the title's own keys, as it writes them. True when anything is left.
    bool Confine(const std::string& folder, const std::string& title, const LogTrust& trust,
                 const std::string& sealedLog);

private:
    bool CountedEarlier(const std::string& path) const;
    // A value of an open key, its type and its bytes; false when it cannot be read.
    static bool ReadValue(HKEY key, const std::string& name, DWORD* type, std::string* data);

    struct KeptFile {
        std::string target, aside;
    };
    struct KeptValue {
        HKEY root;
        std::string key, name;
        DWORD type;
        std::string data;
        bool existed = true;
    };
    struct KeptSource {
        std::string driver, attributes;
    };
    void Journal(const std::string& lines);
    static std::string ValueRecord(const KeptValue& value);
    std::string JournalText() const;

    std::string title_;
    std::string text_;
    std::string earlier_;
    bool succeeded_ = true;
    ToolRunner runTool_;
    std::vector<KeptFile> keptFiles_;
    std::vector<KeptValue> keptValues_;
    std::vector<std::string> registeredBefore_;
    std::vector<std::string> temps_;
    std::vector<KeptSource> keptSources_;
    mutable std::set<std::wstring> earlierKeys_;
    RollbackJournal journal_;
    std::set<std::string> journaled_;
    // Paths a record of their own already covers (made by this run, or kept aside): their
    // CREATEFILE lines need no record of their own.
    std::set<std::string> covered_;
};
