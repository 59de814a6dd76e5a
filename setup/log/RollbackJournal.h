// The roll-back's record on disk: what an installation has changed so far, written beside its
// log before each change, so that an installation cut short (Setup ended by force, the machine
// stopped) can still be rolled back by the next Setup of the title or by its removal. The
// recorder's writing, reading and confinement of the record (UninstallLog's JournalText,
// LoadJournal and Confine) are in RollbackJournal.cpp, beside the writer.
//
// One record a line, its kind first, then TAB-separated fields:
//   H title         the title whose installation wrote the record (its first line)
//   E line          a line of the earlier installation's log (left as it is by a roll-back)
//   L line          a line of this run (undone by a roll-back), written before its change
//   K target aside  a file moved aside so that another could take its place
//   T path          a file this run makes that no line names yet, or a temporary file
//   V key name type hex   a registry value as it was before this run wrote it ("-": none)
//   D driver attributes   a data source of the earlier installation that this run rewrote
//   R path          a component registered before this run registered it again
//   C               the installation is complete: only what was kept aside is left to delete
//
// The record lies in the installation folder, which the folder's users may write, and is read
// back by an administrator's Setup and Uninstall: a record read from disk is trusted no further
// than a log without a seal (UninstallLog::Confine, FinishUnfinished), whoever reads it.
//   - A record whose H line names another title (or none) is not acted on at all.
//   - Every path passes the rules of a log line (LogTrust): L lines as they are; T, K (target
//     and aside) as CREATEFILE lines (canonical, inside the installation, no folder link on the
//     way) or as the application's own links in a link folder that is no folder link; an aside
//     is a "~" name in its target's folder.
//   - R, D and V change the machine outside the installation's files, so the record alone never
//     vouches for them, nor do its own E lines: a registration (R) or a data source (D) is acted
//     on only when the log beside the record matches its seal (Setup wrote it) and holds the
//     same REGISTERFILE (or registered SHAREDFILE) or CREATEDSN line; a value (V) only in the
//     title's own Uninstall and settings keys, only a value Setup writes there, and only with
//     the data Setup would write (DisplayName the title, UninstallString the folder's own
//     command, Language English or Polski, InstallDir a canonical folder). The log's seal is
//     never written from a record; a value may always be deleted back to "none" there.
//   - A log the roll-back puts back is sealed again only when every one of its lines is in the
//     log that matched its seal when the roll-back began.
// What a roll-back finds already as it wants it (a file, folder, key, value, data source or
// registration gone) counts as undone; the record is written again after each of its phases,
// holding only what is left.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The record's name, in the installation folder beside "uninstall.log".
constexpr char kJournalName[] = "uninstall.undo";

class RollbackJournal {
public:
    RollbackJournal() = default;
    RollbackJournal(const RollbackJournal&) = delete;
    RollbackJournal& operator=(const RollbackJournal&) = delete;
    ~RollbackJournal() { Close(); }

    // Makes the record at path anew. False (with the system error) when it cannot be made.
    bool Open(const std::string& path, DWORD* error = nullptr);
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    // Writes whole lines through to the system: a record written survives the end of the
    // program that wrote it. False when the write failed.
    bool Append(const std::string& lines);
    void Close();
    // Closes and deletes the record.
    void Discard();
    const std::string& Path() const { return path_; }
    void SetPath(const std::string& path) { path_ = path; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string path_;
};
