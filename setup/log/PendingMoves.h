// The moves recorded for the next system start (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT, kept
// by the system in PendingFileRenameOperations). The list is the system's, shared with every
// program, and kept as Unicode: it is read and written as such, and every entry but the ones
// forgotten is written back byte for byte.
#pragma once

#include <string>
#include <vector>

namespace pending_moves {
// The system's key of the list (HKEY_LOCAL_MACHINE); tests name a key of their own.
extern const char kSessionManager[];
// The sources of the moves recorded for the next start, as paths (without the "\??\" prefix) in
// the ANSI code page; a source it cannot spell is left out.
std::vector<std::string> Sources(const char* key = kSessionManager);
// Forgets the moves of files in folder whose source is gone: what a later roll-back already put
// back or deleted needs no move at the next start.
void ForgetDone(const std::string& folder, const char* key = kSessionManager);
}  // namespace pending_moves
