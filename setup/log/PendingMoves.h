// The moves recorded for the next system start (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT, kept
// by the system in PendingFileRenameOperations).
#pragma once

#include <string>
#include <vector>

namespace pending_moves {
// The sources of the moves recorded for the next start, as paths (without the "\??\" prefix).
std::vector<std::string> Sources();
// Forgets the moves of files in folder whose source is gone: what a later roll-back already put
// back or deleted needs no move at the next start.
void ForgetDone(const std::string& folder);
}  // namespace pending_moves
