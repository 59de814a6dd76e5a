#include "AppName.h"

#include "AppTitle.h"

#include <windows.h>

using namespace formats;

namespace {

// A folder of that name is made in the temporary folder and removed again: names the file
// system refuses for reasons of its own fail here. Only a folder this call made is removed.
bool FolderNameWorks(const std::string& name) {
    char temp[MAX_PATH] = {};
    DWORD n = ::GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) return true;  // nothing to probe with: the rule alone decides
    std::string folder = std::string(temp) + name;
    if (::CreateDirectoryA(folder.c_str(), nullptr)) {
        ::RemoveDirectoryA(folder.c_str());
        return true;
    }
    switch (::GetLastError()) {
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
        return false;
    default:
        return true;  // an existing folder of that name, or a temporary folder we may not write
    }
}

}  // namespace

bool IsUsableApplicationName(const std::string& name) {
    return CheckApplicationName(name, nullptr) && FolderNameWorks(name);
}
