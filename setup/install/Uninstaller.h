// The removal that Uninstall's temporary copy runs: reads the log, deletes it, and undoes its
// lines from the last to the first, with every line checked against what the installation
// owns.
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

// Reads, deletes and undoes the log at logPath for the application title. report gets every
// line's outcome; message 1 when the log cannot be opened, kRemovalNotWhole (with the log's
// path) when the removal could not be whole (and kRetryLogNotSealed before it when the log it
// keeps could not be sealed), 18 at the end. An installation left unfinished beside the log is
// rolled back first (kUnfinishedUndone); while a file of it cannot be put back yet
// (kNotYetPutBack, each), the log is left as it is. Returns true when every action
// succeeded.
bool ProcessLog(const std::string& logPath, const std::string& title, const LogUndoer::Reporter& report);
