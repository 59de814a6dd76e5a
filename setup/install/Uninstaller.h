// The removal that Uninstall's temporary copy runs: reads the log and undoes its lines from the
// last to the first, with every line checked against what the installation owns; what keeps
// the removal offered (the programs list's entry, Uninstall, the log) goes last.
#pragma once

#include "UndoLog.h"

#include <string>

// Reads the whole log in text mode; the text ends at the count read (CR LF pairs shrink).
// False when it cannot be opened.
bool ReadLogText(const std::string& path, std::string* text);

// The report of a removal that could not be whole: lines of the installation's own files were
// refused, so its entry in the programs list, Uninstall and a log of what stayed remain.
constexpr int kRemovalNotWhole = 24;
// The report of a log kept to try again whose seal could not be stored.
constexpr int kRetryLogNotSealed = 28;
// The reports of an installation that a Setup ended by force left unfinished: rolled back
// before the removal (with the folder), and each file it could not put back yet (the removal
// then waits for another try).
constexpr int kUnfinishedUndone = 29, kNotYetPutBack = 30;
// The report that ends a removal which waits for such a roll-back (in place of the completion,
// with the installation's folder), and of a folder the roll-back kept because it holds another's
// file (no failure).
constexpr int kRemovalWaits = 31, kFolderKept = 32;

// The reports of a removal cut short (Uninstall ended by force) that this one finishes, and the
// end of a removal that completes only at the next system start (kDeletedAtStart).
constexpr int kRemovalResumed = 44, kCompletesAtStart = 43;

// How a removal ended, and the exit code Uninstall's copy ends with for it.
enum class Removal {
    completed = 0,         // everything undone
    atNextStart = 3010,    // everything undone but files held by another program, which (with
                           // the folders that hold only them) go at the next system start
    notComplete = 1,       // something could not be undone: the report names it
};

// Undoes the log at logPath for the application title. report gets every line's outcome;
// message 1 when the log cannot be opened, kRemovalNotWhole (with the log's path) when the
// removal could not be whole (and kRetryLogNotSealed before it when the log it keeps could not
// be sealed), 18 at the end, or kCompletesAtStart when files go at the next system start.
// An installation left unfinished beside the log is rolled back first (kUnfinishedUndone, and
// kFolderKept for each folder it left to another's file); while anything of it cannot be put
// back yet (kNotYetPutBack, each), the log is left as it is and the report ends with
// kRemovalWaits instead of 18;
// a first installation rolled back that way leaves no log, and the removal then ends there.
//
// A removal can be ended by force at any point and run again: the log stays until everything
// else is undone (the programs list's entry and Uninstall itself are undone last, so that the
// programs list still offers the removal), and how far the removal came is kept beside the
// entry (RemovalProgress), bound to the log's text: the next run goes on from there
// (kRemovalResumed). Returns true when every action succeeded; *outcome says how it ended.
bool ProcessLog(const std::string& logPath, const std::string& title, const LogUndoer::Reporter& report,
                Removal* outcome = nullptr);

// How far a removal of a title came: the count of its undo order's lines done, in the value
// "RemovalProgress" of the title's entry in the programs list (where only administrators write),
// with the digest of the log it undoes. Never makes the entry: once the entry is gone, nothing
// is kept.
class RemovalProgress {
public:
    RemovalProgress(const std::string& title, const std::string& digest);
    // Whether an earlier run of this log was cut short, and how many lines of the order it did.
    bool Found() const { return found_; }
    size_t Done() const { return done_; }
    // Records that the first count lines of the order are done (or must never be done again).
    void Set(size_t count);
    // The removal has ended: nothing is kept.
    void Clear();

private:
    std::string key_, digest_;
    bool found_ = false;
    size_t done_ = 0;
};
