// Undoing an uninstall log from its last line to its first: the routine that Uninstall runs
// and that Setup runs itself when an installation ends without being finished.
#pragma once

#include "UninstallLog.h"

class LogTrust;

#include <functional>
#include <set>
#include <string>
#include <vector>

// One undone line as the caller reports it. message is the id of Uninstall's text for the
// outcome (5 folder removed, 4/3 folder not removed, 7/6 file, 9/8 link, 11/10 data source,
// 13/12 registration, 15/14 key, 17/16 value, 23 key kept in use, 25/26 a server registered
// again, 27 a copy not unregistered because another is registered; 0 for a shared file still
// in use), arg the text its "%s" stands for.
// The reports of a server registered again (a copy still installed, or what was there before
// them all), and of a copy whose registration is left to the one in use.
constexpr int kRegisteredAgain = 25, kCannotRegisterAgain = 26, kLeftRegistered = 27;
// The reports of a file another program holds and of a folder that holds only such files: each
// is deleted at the next system start.
constexpr int kDeletedAtStart = 41, kRemovedAtStart = 42;

struct UndoReport {
    bool ok;
    int message;
    std::string arg;
};

class LogUndoer {
public:
    using Reporter = std::function<void(const UndoReport&)>;
    explicit LogUndoer(Reporter reporter = nullptr) : report_(std::move(reporter)) {}
    void SetToolRunner(UninstallLog::ToolRunner runner) { runTool_ = std::move(runner); }
    // Lines the trust refuses are reported with their failure message and left undone.
    void SetTrust(const LogTrust* trust) { trust_ = trust; }
    // Lines for which keep is true are left as they are, without a report.
    void SetKeep(std::function<bool(const LogLine&)> keep) { keep_ = std::move(keep); }
    // A roll-back's undo: a file or folder that is gone already counts as undone, and the
    // lines that fail are kept (FailedLines) to be tried again.
    void SetRollingBack(bool rollingBack) { rollingBack_ = rollingBack; }
    const std::vector<LogLine>& FailedLines() const { return failed_; }

    // A removal that can be cut short and run again: when resumed, the first done lines of the
    // order are done already (by a run that was ended by force) and are passed over; progress
    // is told each count of lines done, before a line that gives back a shared count or a
    // registration (cut short in between, it is never done twice) and after any other (done
    // twice, the second finds it gone, which counts as done for the first line after those).
    void SetProgress(bool resumed, size_t done, std::function<void(size_t)> progress) {
        resumed_ = resumed;
        done_ = done;
        progress_ = std::move(progress);
    }
    // The files (and the folders holding only them) that another program held, recorded to be
    // deleted at the next system start (a removal only: a roll-back keeps them to try again).
    const std::vector<std::string>& AtStart() const { return atStart_; }

    // Undoes every line of text from the last to the first; true when every action succeeded.
    // A shared file's line counts once, however often it is repeated.
    bool Undo(const std::string& text);
    bool Undo(const std::vector<LogLine>& lines);
    // The order Undo takes: from the last line to the first, the maker's key last of all.
    static std::vector<LogLine> Order(const std::vector<LogLine>& lines);
    // Undoes lines in the order given; first is the place of the first of them in the whole
    // order (for SetProgress).
    bool UndoInOrder(const std::vector<LogLine>& order, size_t first = 0);
    // Deletes a file of the installation without a report; one that another program holds goes
    // at the next system start and is reported so. False when it stays.
    bool DeleteQuietly(const std::string& path);

private:
    bool UndoLine(const LogLine& line);
    // Deletes a file and reports it; one another program holds goes at the next system start.
    bool DeleteOrAtStart(const std::string& path, int okMessage, int failMessage);
    // After a folder could not be removed: when all it holds goes at the next system start, it
    // goes then too.
    bool RemoveFolderAtStart(const std::string& folder);
    bool RunRegistrar(const std::string& path, const char* switches);
    // Unregisters and reports it, then registers the copy or servers that come after it; a copy
    // that is not the registered one is left registered as it is.
    bool Unregister(const std::string& path);
    bool Done(bool ok, int okMessage, int failMessage, const std::string& arg);
    // DeleteFile; in a roll-back a file that is gone already counts as deleted.
    bool Delete(const std::string& path) const;

    Reporter report_;
    UninstallLog::ToolRunner runTool_;
    const LogTrust* trust_ = nullptr;
    std::function<bool(const LogLine&)> keep_;
    bool rollingBack_ = false;
    std::vector<LogLine> failed_;
    bool resumed_ = false;
    size_t done_ = 0;
    std::function<void(size_t)> progress_;
    // Undoing the first line after those a removal cut short had done: what is gone already
    // counts as undone.
    bool resuming_ = false;
    std::set<std::wstring> shared_;
    std::vector<std::string> atStart_;
};

// Undoes what an installation that stopped before its end recorded, from its last line to its
// first, but none of the lines the earlier installation's log holds, and then puts back what it
// replaced (UninstallLog::RestoreKept), so that the earlier installation is as it was and still
// removes whole. True when everything was undone and put back: the recorder is emptied and its
// record on disk deleted. Otherwise the recorder and its record keep only what is left to do,
// what is held by another program goes back at the next system start, and *notRestored names
// what is not as it was yet: the files, and the keys, values, data sources and registrations by
// their names. Undoing is idempotent: what is already as the roll-back wants it counts as undone;
// a folder the run made that holds another's file now stays, is added to *keptFolders and does
// not make the roll-back one that is not whole. trust, when given, limits the lines undone.
bool RollBackInstallation(UninstallLog& log, std::vector<std::string>* notRestored = nullptr,
                          const LogTrust* trust = nullptr, std::vector<std::string>* keptFolders = nullptr);

// What the record of an earlier run in a folder asked for.
enum class Unfinished {
    none,        // no record there
    completed,   // the installation had completed: what it kept aside is gone now
    rolledBack,  // an installation cut short, rolled back now: the earlier one is as it was
    notWhole,    // rolled back as far as it can be now; *notRestored names the files left
};
// Finds the roll-back's record of an installation of title in folder (left by a Setup that
// ended before its installation was complete or rolled back) and finishes it, trusted as far as
// RollbackJournal.h says. A record of another title, or with nothing it may act on, is none.
Unfinished FinishUnfinished(const std::string& folder, const std::string& title, std::vector<std::string>* notRestored,
                            std::vector<std::string>* keptFolders = nullptr);
