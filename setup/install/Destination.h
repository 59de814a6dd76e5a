// The rules of the Destination step that need no window: the proposed folder, the typed
// folder's normal form and the free space of the volume that will hold it.
#pragma once

#include <windows.h>

#include <string>

// "<PROGRAM FILES>" and "<PROJECT NAME>" replaced; the program files folder itself when
// installdir is empty; always ending in one "\".
std::string ProposedFolder(const std::string& installDir, const std::string& title, const std::string& programFiles);

// An absolute folder: a drive letter, colon and backslash, or a network path "\\server\share".
bool IsAbsoluteFolder(const std::string& folder);

enum class DestinationProblem { none, notAbsolute, root, badName };

// The folder as the installation uses it, made canonical once before anything is installed:
// "/" becomes "\", "." and ".." parts are resolved ("C:/Apps/Shop", "C:\Program Files\..\Shop\"
// give "C:\Apps\Shop" and "C:\Shop"), the parts that exist in their long form (a short name
// such as "C:\Apps\SHOPFO~1" gives the folder's own name), no trailing "\". Every path Setup logs starts with it.
// Empty, with the problem, for a text that is not an absolute folder, for a drive root or
// network share itself (a root holds more than one installation) and for a folder name
// Windows would not keep as written.
std::string NormalizeDestination(const std::string& typed, DestinationProblem* problem = nullptr);

// Free bytes for the caller on the volume of folder (or of its nearest existing parent);
// false when none can be found.
bool FreeBytesFor(const std::string& folder, DWORD64* bytes);

// The Destination step's space rule: exactly the space needed is enough.
inline bool EnoughSpace(DWORD64 available, DWORD64 required) { return available >= required; }

// The kilobytes of a byte count, as "%dk" shows them.
std::string KilobytesText(DWORD64 bytes);

// The program files folder of the system (HKLM ...\CurrentVersion ProgramFilesDir).
std::string ProgramFilesFolder();
