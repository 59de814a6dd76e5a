/*
 * Implements the Destination step's rules without a window. ProposedFolder fills in the script's
 * folder text, and NormalizeDestination turns a typed folder into the one form that installation
 * and logging use. NormalizeDestination relies on IsAbsoluteFolder to reject relative text before
 * Windows resolves it. FreeBytesFor climbs to the nearest existing parent, so a folder that has
 * not been made yet can still be measured. ProgramFilesFolder reads the registry value that
 * callers pass to ProposedFolder.
 */
#include "Destination.h"

#include "LogTrust.h"
#include "SetupText.h"

#include "SetupScript.h"

#include "FileName.h"

#include "ScopedWin.h"

#include <cctype>

std::string ProposedFolder(const std::string& installDir, const std::string& title, const std::string& programFiles) {
    formats::PlaceholderValues values;
    values.programFiles = programFiles;
    values.projectName = title;
    std::string folder = installDir.empty() ? programFiles : formats::ResolvePlaceholders(installDir, values);
    // Reached when the program files folder is empty or the placeholders resolve to nothing.
    if (folder.empty()) folder = "C:\\Program Files\\";
    folder = WithSlash(folder);
    if (title.empty()) folder += "Quillmarsh\\";
    bool network = folder.compare(0, 2, "\\\\") == 0;
    // Collapses doubled separators but keeps a leading network "\\": "C:\Program Files\\Shop\"
    // gives "C:\Program Files\Shop\".
    folder = (network ? "\\\\" : "") + ReplaceAll(folder.substr(network ? 2 : 0), "\\\\", "\\");
    return folder;
}

bool IsAbsoluteFolder(const std::string& folder) {
    if (folder.size() >= 3 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
        (folder[2] == '\\' || folder[2] == '/'))
        return true;
    // A network path needs a server and a share after it: "\\a\b" is the shortest, with server at
    // 3 and a non-separator at 4.
    if (folder.size() < 5 || folder.compare(0, 2, "\\\\") != 0) return false;
    size_t server = folder.find_first_of("\\/", 2);
    return server != std::string::npos && server > 2 && server + 1 < folder.size() &&
           folder[server + 1] != '\\' && folder[server + 1] != '/';
}

std::string NormalizeDestination(const std::string& typed, DestinationProblem* problem) {
    DestinationProblem found = DestinationProblem::none;
    std::string folder;
    if (IsAbsoluteFolder(typed)) {
        std::string full(32768, '\0');
        DWORD n = ::GetFullPathNameA(typed.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
        // A result of 0 (failure), or one too large for the buffer, leaves folder empty, which
        // IsRootPath or IsCanonicalPath then judge.
        folder = n && n < full.size() ? full.substr(0, n) : std::string();
        if (IsRootPath(folder))
            found = DestinationProblem::root;
        else if (!IsCanonicalPath(folder))
            found = DestinationProblem::badName;
        // The parts that exist in their long form: a folder typed by its short name is the
        // installation already there, and its paths are logged as Windows spells them.
        if (found == DestinationProblem::none) folder = LongFullPath(folder);
        while (EndsWithSlash(folder)) folder.pop_back();
    } else {
        found = DestinationProblem::notAbsolute;
    }
    if (problem) *problem = found;
    return found == DestinationProblem::none ? folder : std::string();
}

bool FreeBytesFor(const std::string& folder, DWORD64* bytes) {
    std::string path = WithSlash(folder);
    for (;;) {
        ULARGE_INTEGER available{}, total{}, free{};
        if (::GetDiskFreeSpaceExA(path.c_str(), &available, &total, &free)) {
            *bytes = available.QuadPart;
            return true;
        }
        // A folder still to be made: its nearest parent that exists is on the same volume.
        std::string trimmed = path.substr(0, path.size() - 1);
        size_t slash = trimmed.find_last_of("\\/");
        // Stops at the drive root or at a doubled separator: "C:\Apps\New\" tries "C:\Apps\", then
        // "C:\", then fails.
        if (slash == std::string::npos || slash + 1 >= path.size() - 1 || slash < 2) return false;
        path = trimmed.substr(0, slash + 1);
    }
}

std::string KilobytesText(DWORD64 bytes) {
    // Truncates, so 1023 bytes shows as "0k".
    return std::to_string(bytes / 1024) + "k";
}

std::string ProgramFilesFolder() {
    ScopedRegKey key;
    std::string value;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE,
                        key.put()) == ERROR_SUCCESS) {
        char buf[1024] = {};
        // One byte short of the zeroed buffer, so the value stays terminated even when it is
        // stored without its null.
        DWORD size = sizeof buf - 1, type = 0;
        if (::RegQueryValueExA(key.get(), "ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            value = buf;
    }
    return value;
}
