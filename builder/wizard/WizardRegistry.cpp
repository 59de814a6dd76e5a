#include "WizardRegistry.h"

#include <windows.h>

const char kWizardKey[] = "SOFTWARE\\Dovrane\\Quillmarsh";

namespace {
const DWORD kMaxValueBytes = 1024;
}

std::string ReadWizardValue(const char* name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char buffer[kMaxValueBytes + 1] = {};
    DWORD type = 0, size = kMaxValueBytes;
    LONG rc = ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
    buffer[size < kMaxValueBytes ? size : kMaxValueBytes] = '\0';
    return buffer;
}

bool WriteWizardValue(const char* name, const std::string& text) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    LONG rc = ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                               static_cast<DWORD>(text.size() + 1));
    ::RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

std::vector<std::string> ReadRecentList(const char* prefix) {
    std::vector<std::string> list;
    for (int i = 0; i < kRecentCount; ++i) list.push_back(ReadWizardValue((prefix + std::to_string(i)).c_str()));
    return list;
}

void AddToRecentList(const char* prefix, const std::string& path) {
    std::vector<std::string> list{path};
    for (const std::string& old : ReadRecentList(prefix)) {
        if (list.size() == static_cast<size_t>(kRecentCount)) break;
        if (!old.empty() && old != path) list.push_back(old);
    }
    for (size_t i = 0; i < list.size(); ++i) WriteWizardValue((prefix + std::to_string(i)).c_str(), list[i]);
    // Places left behind by gaps in the stored list would repeat a path further down.
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    for (size_t i = list.size(); i < static_cast<size_t>(kRecentCount); ++i)
        ::RegDeleteValueA(key, (prefix + std::to_string(i)).c_str());
    ::RegCloseKey(key);
}
