#include "PendingMoves.h"

#include "LogTrust.h"

#include "ScopedWin.h"

#include <algorithm>

namespace pending_moves {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";

namespace {

const wchar_t kValue[] = L"PendingFileRenameOperations";

// One string of the list: where it starts in the value's characters, and its length.
struct Entry {
    size_t at, length;
};

// The value's characters as stored, and its strings (source and destination in turn; an empty
// destination deletes the source). False when there is no list.
bool ReadList(HKEY key, std::wstring* data, std::vector<Entry>* entries) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return false;
    data->assign(size / sizeof(wchar_t) + 2, L'\0');
    if (::RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&(*data)[0]), &size) != ERROR_SUCCESS)
        return false;
    data->resize(size / sizeof(wchar_t));
    entries->clear();
    // The strings up to the empty one that ends the list; a pair's empty destination is one of
    // them, so the list ends only where a source would start.
    size_t at = 0;
    while (at < data->size()) {
        size_t end = data->find(L'\0', at);
        if (end == std::wstring::npos) end = data->size();
        if (entries->size() % 2 == 0 && end == at) break;
        entries->push_back({at, end - at});
        at = end + 1;
    }
    if (entries->size() % 2 != 0) entries->push_back({data->size(), 0});
    return true;
}

std::string AsPath(const std::wstring& entry) {
    std::wstring path = entry;
    if (!path.empty() && path[0] == L'!') path.erase(0, 1);
    if (path.compare(0, 4, L"\\??\\") == 0) path.erase(0, 4);
    BOOL lossy = FALSE;
    int n = ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr, &lossy);
    if (n <= 0 || lossy) return std::string();
    std::string narrow(n, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), static_cast<int>(path.size()), &narrow[0], n, nullptr, nullptr);
    return narrow;
}

}  // namespace

std::vector<std::string> Sources(const char* keyPath) {
    std::vector<std::string> sources;
    ScopedRegKey key;
    std::wstring data;
    std::vector<Entry> entries;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS ||
        !ReadList(key.get(), &data, &entries))
        return sources;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        std::string path = AsPath(data.substr(entries[i].at, entries[i].length));
        if (!path.empty()) sources.push_back(path);
    }
    return sources;
}

void ForgetDone(const std::string& folder, const char* keyPath) {
    ScopedRegKey key;
    std::wstring data;
    std::vector<Entry> entries;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) != ERROR_SUCCESS ||
        !ReadList(key.get(), &data, &entries))
        return;
    // The pairs kept are copied as they are stored, with their ends; so is whatever follows the
    // list.
    std::wstring kept;
    bool changed = false, any = false;
    size_t next = 0;
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        const Entry& source = entries[i];
        const Entry& target = entries[i + 1];
        size_t end = std::min(data.size(), target.at + target.length + 1);
        std::string path = AsPath(data.substr(source.at, source.length));
        if (!path.empty() && IsWithinFolder(path, folder) &&
            ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            changed = true;
        } else {
            kept += data.substr(source.at, end - source.at);
            any = true;
        }
        next = end;
    }
    if (!changed) return;
    if (!any) {
        ::RegDeleteValueW(key.get(), kValue);
        return;
    }
    kept += data.substr(next);
    if (kept.empty() || kept.back() != L'\0' || kept.size() < 2 || kept[kept.size() - 2] != L'\0') kept += L'\0';
    ::RegSetValueExW(key.get(), kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(kept.data()),
                     static_cast<DWORD>(kept.size() * sizeof(wchar_t)));
}

}  // namespace pending_moves
