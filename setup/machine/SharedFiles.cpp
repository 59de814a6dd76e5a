#include "SharedFiles.h"

#include "ScopedWin.h"

namespace shared_files {

const char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

DWORD Count(const std::string& path) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return 0;
    DWORD type = 0, value = 0, size = sizeof value;
    if (::RegQueryValueExA(key.get(), path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return value;
}

static bool SetCount(const std::string& path, DWORD count) {
    ScopedRegKey key;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return false;
    if (count == 0) return ::RegDeleteValueA(key.get(), path.c_str()) == ERROR_SUCCESS;
    return ::RegSetValueExA(key.get(), path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                            sizeof count) == ERROR_SUCCESS;
}

DWORD AddUse(const std::string& path, bool existedBefore) {
    DWORD count = Count(path);
    if (count == 0 && existedBefore) count = 1;
    ++count;
    return SetCount(path, count) ? count : 0;
}

DWORD ReleaseUse(const std::string& path) {
    DWORD count = Count(path);
    if (count > 0) --count;
    SetCount(path, count);
    return count;
}

}  // namespace shared_files
