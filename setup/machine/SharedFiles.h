// The system's shared-file counts (HKLM ...\SharedDLLs, one DWORD per full path).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace shared_files {
extern const char kKey[];
DWORD Count(const std::string& path);
// Adds one use; a file that exists without a count was put there by someone who did not
// count it, so it starts with that one use. Returns the new count (0 on failure).
DWORD AddUse(const std::string& path, bool existedBefore);
// Takes one use away; the value is deleted at zero. Returns the count left.
DWORD ReleaseUse(const std::string& path);
}  // namespace shared_files

// The uses an installation that is still running has added to the shared counts, kept where only
// administrators write (HKLM "SOFTWARE\Dovrane\<Counted uses>", a name no title can have: one
// value a folder, the paths joined by "|"), so that a roll-back read from the installation's
// record (a file in a folder its users may write) gives back exactly the counts this run took:
// a count line of the record is acted on only when this note names it too. Written after the
// use is added, forgotten once the installation is complete or rolled back.
namespace counted_uses {
extern const char kKey[];
void Note(const std::string& folder, const std::string& path);
std::vector<std::string> Read(const std::string& folder);
void Forget(const std::string& folder);
}  // namespace counted_uses
