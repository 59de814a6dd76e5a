// The package formats as the builds use them: the settings text bound to this program's own
// version, the CRC list with its progress dots, and the scrambling of one page.
#pragma once

#include <string>
#include <vector>

namespace formats {
struct ProjectModel;
}
class BuildLog;

struct BuildSettings {
    std::string text;
    std::vector<std::string> bitmaps;  // in the order of their entry numbers, from 2
};

// The settings text with check codes from numbers 1 and 4 of the running program's version;
// false with the reason in the log's language.
bool MakeSettingsText(const formats::ProjectModel& project, BuildSettings& settings, BuildLog& log, std::string& reason);

// The CRC list of the project's CRC-flagged items, a "." on the console for every 50 files;
// the lines of `leftOut` (installed paths of files not packed, such as the destination itself)
// are dropped. False with the item or file that cannot be read in `unreadable` and the reason
// in the log's language.
bool MakeCrcList(const formats::ProjectModel& project, const std::vector<std::string>& leftOut, BuildLog& log,
                 std::string& text, std::string& unreadable, std::string& reason);

// Scrambles the page at source into destination; false with the reason (in the log's
// language) when the result is not a scrambled page.
bool ScramblePage(const std::string& source, const std::string& destination, BuildLog& log, std::string& reason);
