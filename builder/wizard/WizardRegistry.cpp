/*
 * Reads and writes string values under the wizard's key in HKEY_LOCAL_MACHINE and keeps the
 * numbered recent lists there, rewriting a whole list on each addition.
 */
#include "WizardRegistry.h"

#include <windows.h>

#include "ScopedWin.h"

const char kWizardKey[] = "SOFTWARE\\Dovrane\\Quillmarsh";

namespace {
const DWORD kMaxValueBytes = 1024;
}

std::string ReadWizardValue(const char* name) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    // The buffer is one byte larger than the query may fill, so a value stored without its
    // terminating zero still ends in one.
    char buffer[kMaxValueBytes + 1] = {};
    DWORD type = 0, size = kMaxValueBytes;
    const LONG rc = ::RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    buffer[size < kMaxValueBytes ? size : kMaxValueBytes] = '\0';
    return buffer;
}

bool WriteWizardValue(const char* name, const std::string& text) {
    ScopedRegKey key;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return false;
    return ::RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

std::vector<std::string> ReadRecentList(const char* prefix) {
    std::vector<std::string> list;
    for (int i = 0; i < kRecentCount; ++i) list.push_back(ReadWizardValue((prefix + std::to_string(i)).c_str()));
    return list;
}

void AddToRecentList(const char* prefix, const std::string& path) {
    // With stored "b", "a", "", "c" and path "a", the list becomes "a", "b", "c", written to
    // places 0 to 2, and places 3 to 19 are deleted.
    std::vector<std::string> list{path};
    for (const std::string& old : ReadRecentList(prefix)) {
        // The new path takes one place, so at most 19 older ones follow it.
        if (list.size() == static_cast<size_t>(kRecentCount)) break;
        if (!old.empty() && old != path) list.push_back(old);
    }
    for (size_t i = 0; i < list.size(); ++i) WriteWizardValue((prefix + std::to_string(i)).c_str(), list[i]);
    // Places left behind by gaps in the stored list would repeat a path further down.
    ScopedRegKey key;
    // When the key cannot be opened for setting values, the stale places after the list are left
    // as they were.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
    for (size_t i = list.size(); i < static_cast<size_t>(kRecentCount); ++i)
        ::RegDeleteValueA(key.get(), (prefix + std::to_string(i)).c_str());
}
