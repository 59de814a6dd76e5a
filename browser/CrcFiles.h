// The CRC list of a run file handed to the page engine: every site file the engine must check
// before it serves it, with the CRC-32 its content had when the package was built.
#pragma once

#include "Fennoway2Lib.h"

#include <string>
#include <vector>

namespace browser {

// One line of a run file's CRC list: the file's path, its placeholders replaced, and its CRC.
struct CrcFile {
    std::string path;
    unsigned long crc = 0;
    int line = 0;  // its number in the list
};

// Reads every line "<path>\t<crc>" of the list file, the path's placeholders "<PROGRAM DIR>\",
// "<SYSTEM DIR>" and "<WINDOWS DIR>" replaced; lines without a TAB are skipped, and a missing
// file gives none.
std::vector<CrcFile> ReadCrcList(const std::string& path, const std::string& homeFolder);

// Registers every line "<path>\t<crc>" of the list file with the handler, the path's
// placeholders "<PROGRAM DIR>\", "<SYSTEM DIR>" and "<WINDOWS DIR>" replaced; lines without a
// TAB are skipped, and a missing file adds nothing. A line the engine refuses is logged and
// the lines after it are still registered, so that no later file goes unchecked. E_FAIL when
// any line was refused (their count in *refused when given).
HRESULT RegisterCrcList(IQuillmarshProtocolHandler* handler, const std::string& path,
                        const std::string& homeFolder, int* refused = nullptr);

}  // namespace browser
