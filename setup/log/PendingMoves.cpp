#include "PendingMoves.h"

#include "LogTrust.h"

#include "ScopedWin.h"

namespace pending_moves {

namespace {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kValue[] = "PendingFileRenameOperations";

std::vector<std::string> ReadEntries() {
    std::vector<std::string> entries;
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return entries;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key.get(), kValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return entries;
    std::string data(size + 2, '\0');
    if (::RegQueryValueExA(key.get(), kValue, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size) != ERROR_SUCCESS)
        return entries;
    data.resize(size);
    // Source and destination in turn; an empty destination deletes the source.
    size_t at = 0;
    while (at < data.size()) {
        size_t end = data.find('\0', at);
        if (end == std::string::npos) end = data.size();
        entries.push_back(data.substr(at, end - at));
        at = end + 1;
    }
    // The list ends with an empty string of its own.
    while (entries.size() % 2 != 0 && !entries.empty() && entries.back().empty()) entries.pop_back();
    if (entries.size() % 2 != 0) entries.push_back(std::string());
    return entries;
}

std::string AsPath(const std::string& entry) {
    std::string path = entry;
    if (!path.empty() && path[0] == '!') path.erase(0, 1);
    if (path.compare(0, 4, "\\??\\") == 0) path.erase(0, 4);
    return path;
}

}  // namespace

std::vector<std::string> Sources() {
    std::vector<std::string> entries = ReadEntries(), sources;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) sources.push_back(AsPath(entries[i]));
    return sources;
}

void ForgetDone(const std::string& folder) {
    std::vector<std::string> entries = ReadEntries(), kept;
    bool changed = false;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        std::string source = AsPath(entries[i]);
        if (IsWithinFolder(source, folder) && ::GetFileAttributesA(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
            changed = true;
            continue;
        }
        kept.push_back(entries[i]);
        kept.push_back(entries[i + 1]);
    }
    if (!changed) return;
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
    if (kept.empty()) {
        ::RegDeleteValueA(key.get(), kValue);
        return;
    }
    std::string data;
    for (const std::string& entry : kept) data += entry + '\0';
    data += '\0';
    ::RegSetValueExA(key.get(), kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size()));
}

}  // namespace pending_moves
