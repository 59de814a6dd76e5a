#include "WizardHarness.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace harness {

namespace {

void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((folder + "*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + name;
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path + "\\");
            else
                ::DeleteFileA(path.c_str());
        } while (::FindNextFileA(h, &found));
        ::FindClose(h);
    }
    ::RemoveDirectoryA(folder.c_str());
}

// The wizard's recent projects, run files and setup packages without those in folder: the list
// closes up, as the wizard writes it.
void ForgetRecentIn(const std::string& folder) {
    for (const char* list : {"Project", "Run", "Setup"}) {
        std::vector<std::string> kept;
        bool changed = false;
        for (const std::string& path : ReadRecentList(list)) {
            if (path.empty()) continue;
            if (_strnicmp(path.c_str(), folder.c_str(), folder.size()) == 0)
                changed = true;
            else
                kept.push_back(path);
        }
        if (!changed) continue;
        HKEY key = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        for (int i = 0; i < kRecentCount; ++i) {
            const std::string name = list + std::to_string(i);
            if (i < static_cast<int>(kept.size()))
                ::RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(kept[i].c_str()),
                                 static_cast<DWORD>(kept[i].size() + 1));
            else
                ::RegDeleteValueA(key, name.c_str());
        }
        ::RegCloseKey(key);
    }
    // A key left with nothing in it goes too.
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWizardKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
    DWORD subkeys = 1, values = 1;
    const bool empty = ::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                          nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       subkeys == 0 && values == 0;
    ::RegCloseKey(key);
    if (empty) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kWizardKey);
}

// The folders this test process made: when it ends they go, and with them the wizard's recent
// entries that point into them, so that a test run leaves neither in the prefix it shares with
// the own-site road and the wizard (a list of projects in folders long deleted).
class MadeFolders {
public:
    ~MadeFolders() {
        for (const std::string& folder : folders_) {
            ForgetRecentIn(folder);
            RemoveTree(folder);
        }
    }
    void Add(const std::string& folder) {
        for (const std::string& made : folders_)
            if (made == folder) return;
        folders_.push_back(folder);
    }

private:
    std::vector<std::string> folders_;
};

MadeFolders& Made() {
    static MadeFolders made;
    return made;
}

}  // namespace

std::string MakeTestFolder(const char* name) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "wizard-" + name + "-" + std::to_string(::GetCurrentProcessId()) + "\\";
    ::CreateDirectoryA(folder.c_str(), nullptr);
    Made().Add(folder);
    return folder;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

}  // namespace harness
