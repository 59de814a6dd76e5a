// The host systems whose file attributes an archive may carry, and the conversion of
// attributes between them through the common (Windows) form.
#pragma once

#include <windows.h>

namespace ZipCompatibility {

enum {
    zcDosFat = 0,
    zcUnix = 3,
    zcOs2Hpfs = 6,
    zcMacintosh = 7,
    zcNtfs = 10,
};

// Windows attributes the common form uses.
enum : DWORD { attrReadOnly = 0x01, attrHidden = 0x02, attrDirectory = 0x10, attrArchive = 0x20 };

const DWORD kDefaultDirAttributes = 0x41FF0010;   // mode 040777 and the directory bit
const DWORD kDefaultFileAttributes = 0x81A40020;  // mode 0100644 and the archive bit

bool IsPlatformSupported(int system);
// Converts host attributes from one system to another; a system of the table without a
// conversion throws CZipException 115.
DWORD ConvertToSystem(DWORD attributes, int fromSystem, int toSystem);
// The Unix form (mode in the high half) of Windows attributes.
DWORD WindowsToUnix(DWORD attributes);

}  // namespace ZipCompatibility
