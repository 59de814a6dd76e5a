// The roll-back's record on disk: what an installation has changed so far, written beside its
// log before each change, so that an installation cut short (Setup ended by force, the machine
// stopped) can still be rolled back by the next Setup of the title or by its removal. The
// recorder's writing, reading and confinement of the record (UninstallLog's JournalText,
// LoadJournal and Confine) are in RollbackJournal.cpp, beside the writer.
//
// One record a line, its kind first, then TAB-separated fields:
//   E line          a line of the earlier installation's log (left as it is by a roll-back)
//   L line          a line of this run (undone by a roll-back), written before its change
//   K target aside  a file moved aside so that another could take its place
//   T path          a file this run makes that no line names yet, or a temporary file
//   V key name type hex   a registry value as it was before this run wrote it ("-": none)
//   D driver attributes   a data source of the earlier installation that this run rewrote
//   R path          a component registered before this run registered it again
//   C               the installation is complete: only what was kept aside is left to delete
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
