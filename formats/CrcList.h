// The CRC list: every site file the page engine must verify before it serves it, with the
// CRC-32 its content had when the package was built. Lines "<installed path>\t<crc>\r\n",
// the CRC printed as a signed 32-bit decimal; no header, no count.
#pragma once

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "ProjectModel.h"

namespace formats {

struct CrcListResult {
    bool ok = false;
    std::string error;  // names the path that failed, when !ok
    std::string path;   // the item or file that could not be read, when !ok
    enum Problem { kNone, kMissing, kUnreadable, kUnlistable } problem = kNone;  // what became of path
    std::string text;
    size_t files = 0;   // files visited (listed or scrambled away)
};

// Lists the files of the CRC-flagged Files page items in item order, a folder's entries depth first in
// the order the file system gives them. With `scrambleAsp` on, ".asp" pages are left out:
// scrambled pages carry their own byte sum. A folder link inside an item is not followed.
// Fails, naming it, on an item that does not exist and on a file that cannot be read: a site
// must not ship with a file the engine silently cannot check. `progress`, when given, is
// called with the count after every 50 files.
CrcListResult BuildCrcList(const std::vector<FileItem>& items, bool scrambleAsp,
                           const std::function<void(size_t files)>& progress = nullptr);

// The line of one file: `target` joined with `name` by one backslash, TAB, the CRC as signed.
std::string CrcListLine(const std::string& target, const std::string& name, unsigned long crc);

}  // namespace formats
