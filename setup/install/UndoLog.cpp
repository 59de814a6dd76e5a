#include "UndoLog.h"

#include "LogSeal.h"
#include "LogTrust.h"
#include "OdbcSetup.h"
#include "PendingMoves.h"
#include "RollbackJournal.h"
#include "ServerStack.h"
#include "SetupText.h"
#include "SharedFiles.h"
#include "Uninstaller.h"

#include "FileName.h"
#include "ScopedWin.h"

#include <shlwapi.h>

#include <cctype>
#include <set>

namespace {

// The maker's key, above every application's settings key.
bool IsMakerKeyLine(const LogLine& line) {
    HKEY root = nullptr;
    std::string key;
    return _stricmp(line.keyword.c_str(), "REGISTERKEY") == 0 && SplitRegistryKey(line.fields[0], &root, &key) &&
           root == HKEY_LOCAL_MACHINE && _stricmp(key.c_str(), kMakerKey) == 0;
}

}  // namespace

bool LogUndoer::Undo(const std::string& text) { return Undo(ReadLogLines(text)); }

bool LogUndoer::Undo(const std::vector<LogLine>& lines) {
    failed_.clear();
    shared_.clear();
    return UndoInOrder(Order(lines));
}

std::vector<LogLine> LogUndoer::Order(const std::vector<LogLine>& lines) {
    // The maker's key goes last, once everything this removal takes out of it is gone.
    std::vector<LogLine> order;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!IsMakerKeyLine(*it)) order.push_back(*it);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (IsMakerKeyLine(*it)) order.push_back(*it);
    return order;
}

bool LogUndoer::UndoInOrder(const std::vector<LogLine>& order, size_t first) {
    bool ok = true;
    for (size_t i = 0; i < order.size(); ++i) {
        const LogLine& line = order[i];
        const size_t place = first + i;
        // An installation holds one use of a shared file, however often its line is repeated.
        const bool shared = _stricmp(line.keyword.c_str(), "SHAREDFILE") == 0;
        bool repeated = false;
        if (shared) {
            repeated = !shared_.insert(FoldedForComparison(line.fields[0])).second;
        }
        if (place < done_) continue;
        const bool givesBack = shared || _stricmp(line.keyword.c_str(), "REGISTERFILE") == 0;
        if (progress_ && givesBack) progress_(place + 1);
        resuming_ = resumed_ && place == done_;
        int refused = 0;
        if ((keep_ && keep_(line)) || repeated) {
        } else if (trust_ && !trust_->Allows(line, &refused)) {
            // A key another application still uses is kept, which is no failure.
            if (refused) ok = Done(refused == LogTrust::kKeyKeptInUse, refused, refused, line.fields[0]) && ok;
        } else {
            bool undone = UndoLine(line);
            if (!undone && rollingBack_) failed_.push_back(line);
            ok = undone && ok;
        }
        resuming_ = false;
        if (progress_ && !givesBack) progress_(place + 1);
    }
    return ok;
}

bool LogUndoer::Delete(const std::string& path) const {
    if (::DeleteFileA(path.c_str())) return true;
    DWORD e = ::GetLastError();
    bool gone = (rollingBack_ || resuming_) && (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND);
    ::SetLastError(e);
    return gone;
}

namespace {

// Deleting failed because another program has the file open (or runs it), not for its name or
// its attributes: the system can delete it at its next start.
bool HeldByAnother(const std::string& path, DWORD error) {
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return true;
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

std::string WithoutSlash(std::string path) {
    while (EndsWithSlash(path) && path.size() > 3) path.pop_back();
    return path;
}

}  // namespace

bool LogUndoer::DeleteQuietly(const std::string& path) {
    if (::DeleteFileA(path.c_str())) return true;
    DWORD e = ::GetLastError();
    if (rollingBack_ || !HeldByAnother(path, e) || !::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
        return false;
    atStart_.push_back(path);
    if (report_) report_({false, kDeletedAtStart, path});
    return false;
}

bool LogUndoer::DeleteOrAtStart(const std::string& path, int okMessage, int failMessage) {
    if (Delete(path)) return Done(true, okMessage, failMessage, path);
    DWORD e = ::GetLastError();
    // Held by another program: deleted at the next system start, and the report says so in
    // place of a failure.
    if (!rollingBack_ && HeldByAnother(path, e) && ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        atStart_.push_back(path);
        if (report_) report_({false, kDeletedAtStart, path});
        return true;
    }
    return Done(false, okMessage, failMessage, path);
}

bool LogUndoer::RemoveFolderAtStart(const std::string& folder) {
    if (rollingBack_ || atStart_.empty()) return false;
    std::string path = WithoutSlash(folder);
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool onlyThose = true;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        std::string inside = path + "\\" + name;
        bool listed = false;
        for (const std::string& held : atStart_) listed = listed || _stricmp(held.c_str(), inside.c_str()) == 0;
        onlyThose = onlyThose && listed;
    } while (onlyThose && ::FindNextFileA(search, &found));
    ::FindClose(search);
    // Recorded after the files in it, so the system deletes them first.
    if (!onlyThose || !::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return false;
    atStart_.push_back(path);
    if (report_) report_({false, kRemovedAtStart, folder});
    return true;
}

bool LogUndoer::Done(bool ok, int okMessage, int failMessage, const std::string& arg) {
    if (report_) report_({ok, ok ? okMessage : failMessage, arg});
    return ok;
}

bool LogUndoer::RunRegistrar(const std::string& path, const char* switches) {
    std::string system = SystemFolder();
    if (system.empty()) return false;
    std::string command = RegistrarCommandLine(system, path, switches);
    DWORD code = 1;
    bool started = runTool_ ? runTool_(command, &code) : RunAndWait(command, &code);
    return started && code == 0;
}

bool LogUndoer::Unregister(const std::string& path) {
    std::vector<std::string> next;
    // A copy that a later one has replaced leaves the registration to the copy in use.
    if (!server_stack::Pop(path, &next)) return Done(true, kLeftRegistered, 0, path);
    bool unregistered = RunRegistrar(path, "/u /s");
    // A roll-back that meets the file gone, or serving no class any more, finds it unregistered.
    if (!unregistered && rollingBack_)
        unregistered = ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES || !server_stack::Serves(path);
    bool ok = Done(unregistered, 13, 12, path);
    // The classes go to the most recent copy still installed, else to what they had before.
    for (const std::string& server : next)
        ok = Done(RunRegistrar(server, "/s"), kRegisteredAgain, kCannotRegisterAgain, server) && ok;
    return ok;
}

bool LogUndoer::UndoLine(const LogLine& line) {
    const std::string& keyword = line.keyword;
    const std::string& field = line.fields[0];
    if (_stricmp(keyword.c_str(), "CREATEDIR") == 0) {
        if (::RemoveDirectoryA(field.c_str())) return Done(true, 5, 0, field);
        DWORD e = ::GetLastError();
        bool missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_NAME;
        if (!missing && RemoveFolderAtStart(field)) return true;
        return Done(missing && (rollingBack_ || resuming_), 5, missing ? 4 : 3, field);
    }
    if (_stricmp(keyword.c_str(), "CREATEFILE") == 0) return DeleteOrAtStart(field, 7, 6);
    if (_stricmp(keyword.c_str(), "SHELLICON") == 0) return DeleteOrAtStart(field, 9, 8);
    if (_stricmp(keyword.c_str(), "CREATEDSN") == 0) {
        bool ok = line.fields.size() >= 2 && ConfigureSystemDsn(false, field, line.fields[1], nullptr);
        // A source that is not there (never made: its driver is missing) is as a roll-back wants it.
        if (!ok && rollingBack_ && line.fields.size() >= 2)
            ok = !SystemDsnExists(DataSourceName(line.fields[1]));
        return Done(ok || resuming_, 11, 10, field);
    }
    if (_stricmp(keyword.c_str(), "REGISTERFILE") == 0) return Unregister(field);
    if (_stricmp(keyword.c_str(), "SHAREDFILE") == 0) {
        // The file goes with its last use only; before that another application needs it.
        if (shared_files::ReleaseUse(field) > 0) return Done(true, 0, 0, field);
        bool registered = line.fields.size() >= 2 && _stricmp(line.fields[1].c_str(), "register") == 0;
        if (registered) Unregister(field);
        return DeleteOrAtStart(field, 7, 6);
    }
    HKEY root = nullptr;
    std::string key, value;
    if (_stricmp(keyword.c_str(), "REGISTERKEY") == 0) {
        if (!SplitRegistryKey(field, &root, &key)) return true;
        // The application's own key goes whole, with what the program wrote into it.
        bool own = trust_ && trust_->IsOwnKey(root, key);
        LONG result = own ? ::SHDeleteKeyA(root, key.c_str()) : ::RegDeleteKeyA(root, key.c_str());
        return Done(result == ERROR_SUCCESS || ((rollingBack_ || resuming_) && result == ERROR_FILE_NOT_FOUND), 15, 14,
                    field);
    }
    if (_stricmp(keyword.c_str(), "REGISTERSTRING") == 0 || _stricmp(keyword.c_str(), "REGISTERDWORD") == 0 ||
        _stricmp(keyword.c_str(), "REGISTERBINARY") == 0) {
        if (!SplitRegistryValue(field, &root, &key, &value)) return true;
        ScopedRegKey k;
        LONG result = ::RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, k.put());
        if (result == ERROR_SUCCESS) result = ::RegDeleteValueA(k.get(), value.c_str());
        return Done(result == ERROR_SUCCESS || ((rollingBack_ || resuming_) && result == ERROR_FILE_NOT_FOUND), 17, 16,
                    field);
    }
    return true;  // unknown keywords are not ours to act on
}

namespace {

// Gives back the shared counts this run took: the record's count lines that the machine's own
// note (counted_uses) names too. The rest of the record stays to be rolled back.
void GiveBackCounts(UninstallLog& log, const std::vector<std::string>& noted) {
    std::vector<LogLine> rest, counted;
    for (const LogLine& line : ReadLogLines(log.Text())) {
        bool vouched = false;
        if (_stricmp(line.keyword.c_str(), "SHAREDFILE") == 0)
            for (const std::string& path : noted) vouched = vouched || _stricmp(path.c_str(), line.fields[0].c_str()) == 0;
        (vouched ? counted : rest).push_back(line);
    }
    if (counted.empty()) return;
    LogUndoer undoer;
    if (log.Tool()) undoer.SetToolRunner(log.Tool());
    undoer.SetRollingBack(true);
    undoer.Undo(counted);
    // Given back once: a file that stays (held) is not counted off again by a later try.
    for (const LogLine& line : undoer.FailedLines())
        if (shared_files::Count(line.fields[0]) == 0)
            ::MoveFileExA(line.fields[0].c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    log.KeepLines(rest);
}

bool IsFileKeyword(const LogLine& line) {
    for (const char* keyword : {"CREATEDIR", "CREATEFILE", "SHAREDFILE", "SHELLICON"})
        if (_stricmp(line.keyword.c_str(), keyword) == 0) return true;
    return false;
}

}  // namespace

bool RollBackInstallation(UninstallLog& log, std::vector<std::string>* notRestored, const LogTrust* trust,
                          std::vector<std::string>* keptFolders) {
    // The note of the counts this run took has served once the run's lines are undone; it goes
    // first, as it lies in the maker's key, which goes with the run's lines.
    if (!log.JournalPath().empty()) counted_uses::Forget(FolderPart(log.JournalPath()));
    std::vector<std::string> left;
    if (keptFolders) keptFolders->clear();
    LogUndoer undoer;
    if (log.Tool()) undoer.SetToolRunner(log.Tool());
    undoer.SetKeep([&log](const LogLine& line) { return log.InEarlierLog(line); });
    undoer.SetTrust(trust);
    undoer.SetRollingBack(true);
    undoer.Undo(log.Text());
    std::vector<LogLine> failed = undoer.FailedLines();
    // The record follows the roll-back: after each phase it holds only what is left, so that a
    // roll-back cut short and read again neither does twice what is done nor finds it missing.
    log.KeepLines(failed);
    log.SaveJournal();
    // The files this run was making that no line names yet, then what it kept.
    log.RemoveTemporaries(&left);
    log.SaveJournal();
    bool restored = log.RestoreKept(&left);
    // A folder that held such a file goes now; the record itself keeps its folder (and those
    // above it) from going: once everything else is back, it goes, and then they do.
    bool onlyFolders = true;
    for (const LogLine& line : failed) onlyFolders = onlyFolders && _stricmp(line.keyword.c_str(), "CREATEDIR") == 0;
    const bool rest = onlyFolders && restored && left.empty() && !log.HasKept();
    if (rest) log.DiscardJournal();
    std::vector<LogLine> still;
    for (const LogLine& line : failed) {
        if (_stricmp(line.keyword.c_str(), "CREATEDIR") == 0) {
            if (::RemoveDirectoryA(line.fields[0].c_str())) continue;
            DWORD e = ::GetLastError();
            if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) continue;
            // A folder Setup made that holds another's file now (a user's note, the shell's
            // thumbnails) is that file's: it stays, named, and the roll-back is whole.
            if (rest && e == ERROR_DIR_NOT_EMPTY) {
                if (keptFolders) keptFolders->push_back(line.fields[0]);
                continue;
            }
        }
        still.push_back(line);
    }
    failed = still;
    for (const LogLine& line : failed) {
        // A file held by another program goes when the system starts again (a folder after
        // the files in it, which are recorded before it); every other line is named as it is.
        if (!IsFileKeyword(line)) {
            left.push_back(line.fields[0]);
            continue;
        }
        std::string path = line.fields[0];
        bool folder = EndsWithSlash(path);
        while (EndsWithSlash(path)) path.pop_back();
        ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        left.push_back(folder ? line.fields[0] : path);
    }
    for (const std::string& name : log.KeptNames()) left.push_back(name);
    log.KeepLines(failed);
    bool whole = failed.empty() && restored && !log.HasKept();
    // What is left is recorded for the next Setup or removal; a whole roll-back leaves no record.
    log.SaveJournal();
    if (whole) log.Reset();
    if (notRestored) *notRestored = left;
    return whole;
}

Unfinished FinishUnfinished(const std::string& folder, const std::string& title, std::vector<std::string>* notRestored,
                            std::vector<std::string>* keptFolders) {
    if (notRestored) notRestored->clear();
    if (keptFolders) keptFolders->clear();
    std::string installation = folder;
    while (EndsWithSlash(installation) && installation.size() > 3) installation.pop_back();
    std::string path = WithSlash(installation) + kJournalName;
    if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return Unfinished::none;
    UninstallLog log;
    bool complete = false;
    std::string named;
    if (!log.LoadJournal(path, &complete, &named)) return Unfinished::none;
    // Another title's record (or one that names none) is not this Setup's to act on.
    if (named.empty() || _stricmp(named.c_str(), title.c_str()) != 0) return Unfinished::none;
    // The record lies in a folder others may write: it acts only as far as a log could, and on
    // what only Setup can vouch for when the log beside it holds it and matches its seal.
    std::string logPath = WithSlash(installation) + "uninstall.log", sealedLog;
    if (ReadLogText(logPath, &sealedLog) && !log_seal::Matches(title, logPath, sealedLog)) sealedLog.clear();
    LogTrust trust(installation, title, LogTrust::SystemLinkFolders());
    if (!log.Confine(installation, title, trust, sealedLog)) {
        // Nothing in it that may be acted on: the record is done with.
        log.DiscardJournal();
        return Unfinished::none;
    }
    // The shared counts this run took, which the record names and the machine's own note
    // vouches for; the note goes before anything is given back, so nothing is given back twice.
    std::vector<std::string> noted = counted_uses::Read(installation);
    counted_uses::Forget(installation);
    if (complete) {
        log.DropKept();
        log.DiscardJournal();
        pending_moves::ForgetDone(installation);
        return Unfinished::completed;
    }
    GiveBackCounts(log, noted);
    bool whole = RollBackInstallation(log, notRestored, &trust, keptFolders);
    // A log put back that the roll-back could not seal again from the record (the record never
    // writes the seal) is sealed when the log sealed at its start holds every line of it.
    std::string restored;
    if (!sealedLog.empty() && ReadLogText(logPath, &restored) && !log_seal::Matches(title, logPath, restored)) {
        std::set<std::string> lines;
        for (const LogLine& line : ReadLogLines(sealedLog)) lines.insert(LogLineText(line));
        bool all = true;
        for (const LogLine& line : ReadLogLines(restored)) all = all && lines.count(LogLineText(line)) != 0;
        if (all) log_seal::Store(title, logPath, restored);
    }
    pending_moves::ForgetDone(installation);
    return whole ? Unfinished::rolledBack : Unfinished::notWhole;
}
