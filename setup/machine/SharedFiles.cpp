/*
 * Two HKLM records. shared_files keeps the system's use counts, one DWORD per path, deleted at
 * zero. counted_uses keeps, per installation folder, the "|"-joined paths whose counts a running
 * installation has raised. AddUse and ReleaseUse each read the count with Count and write it back
 * through SetCount, a read-modify-write that is not atomic. Note rewrites a folder's whole list.
 */
#include "SharedFiles.h"

#include "ScopedWin.h"

#include <cstring>

namespace shared_files {

const char kKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

DWORD Count(const std::string& path) {
    ScopedRegKey key;
    // A missing key or value, or a value that is not REG_DWORD, reads as 0.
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
    // Zero deletes the value; deleting a value that is not there returns false.
    if (count == 0) return ::RegDeleteValueA(key.get(), path.c_str()) == ERROR_SUCCESS;
    return ::RegSetValueExA(key.get(), path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                            sizeof count) == ERROR_SUCCESS;
}

DWORD AddUse(const std::string& path, bool existedBefore) {
    DWORD count = Count(path);
    // A file already present with no count goes from 0 to 1 to 2; a new file goes from 0 to 1.
    if (count == 0 && existedBefore) count = 1;
    ++count;
    // 0 signals a failed write, since a written count is at least 1.
    return SetCount(path, count) ? count : 0;
}

DWORD ReleaseUse(const std::string& path) {
    DWORD count = Count(path);
    // Never goes below zero. The write's result is not checked, so the returned count is the
    // intended one.
    if (count > 0) --count;
    SetCount(path, count);
    return count;
}

}  // namespace shared_files

namespace counted_uses {

const char kKey[] = "SOFTWARE\\Dovrane\\<Counted uses>";

namespace {

std::string Name(std::string folder) {
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

}  // namespace

std::vector<std::string> Read(const std::string& folder) {
    std::vector<std::string> paths;
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return paths;
    DWORD type = 0, size = 0;
    const std::string name = Name(folder);
    if (::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return paths;
    // The size asked for first counts the stored terminator. One more character covers a value
    // stored without one, and the text is then cut at its first NUL.
    std::string text(size + 1, '\0');
    if (::RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) !=
        ERROR_SUCCESS)
        return paths;
    text.resize(std::strlen(text.c_str()));
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('|', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) paths.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return paths;
}

void Note(const std::string& folder, const std::string& path) {
    std::string text;
    // Appends to the folder's list; a path already noted is added again.
    for (const std::string& noted : Read(folder)) text += noted + "|";
    text += path;
    ScopedRegKey key;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    ::RegSetValueExA(key.get(), Name(folder).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
}

void Forget(const std::string& folder) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return;
    ::RegDeleteValueA(key.get(), Name(folder).c_str());
    // Once the last folder's value is gone, the key itself is deleted. The counts start at 1, so a
    // failed query keeps it.
    DWORD subkeys = 1, values = 1;
    bool empty = ::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                    nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                 subkeys == 0 && values == 0;
    key.reset();
    if (empty) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
}

}  // namespace counted_uses
