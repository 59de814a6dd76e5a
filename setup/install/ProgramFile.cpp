#include "ProgramFile.h"

#include "SetupStrings.h"
#include "SetupText.h"

#include "UiLanguage.h"

#include "ScopedWin.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>

namespace {

const char kShellFoldersKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string WithoutSlash(std::string s) {
    while (EndsWithSlash(s) && !(s.size() == 3 && s[1] == ':')) s.pop_back();
    return s;
}

bool IsFolder(const std::string& path) {
    DWORD attr = ::GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

// A value of "Shell Folders" (at most 1024 bytes), or empty.
std::string ShellFolder(HKEY key, const char* name) {
    char buf[1025] = {};
    DWORD size = sizeof buf - 1, type = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    return WithoutSlash(std::string(buf));
}

LONGLONG FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (static_cast<LONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

ShellFolders ShellFolders::OfCurrentUser() {
    ShellFolders folders;
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kShellFoldersKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return folders;
    folders.desktop = ShellFolder(key.get(), "Desktop");
    folders.programs = ShellFolder(key.get(), "Programs");
    return folders;
}

std::string TemporaryFile(const char* prefix) {
    char folder[MAX_PATH] = {}, path[MAX_PATH] = {};
    DWORD n = ::GetTempPathA(MAX_PATH, folder);
    if (!n || n >= MAX_PATH || !::GetTempFileNameA(folder, prefix, 0, path)) return std::string();
    return path;
}

ProgramFile::~ProgramFile() {
    FreeUpdateLibrary();
    package_.Close();
}

std::string ProgramFile::ProgramPath(const FinishChoice& choice) {
    return WithSlash(choice.destination) + choice.title + ".exe";
}

bool ProgramFile::CreateShortcuts(const FinishChoice& choice, const ShellFolders& folders) {
    if (!StampProgramIcon(choice)) return false;
    MakeLinks(choice, folders);
    return true;
}

bool ProgramFile::StampProgramIcon(const FinishChoice& choice) {
    // Without a browser entry there is no program to make a run file of: nothing is written,
    // and the run-time archive is never appended to a file of another run.
    if (script_.GetInt("setup", "exe", 0) <= 0) return true;
    std::string program = ProgramPath(choice);
    std::string folder = WithSlash(choice.destination);
    for (;;) {
        std::string temp = folder + UnusedTemporaryName(folder, FileNamePart(program));
        log_.NoteTemporary(temp);
        bool made = BuildProgram(choice, temp);
        // A program file of an earlier installation is kept aside until this one ends; a folder
        // in its place is the user's, never moved aside (and deleted with what was kept) as a
        // file: the program cannot be made there.
        const DWORD there = ::GetFileAttributesA(program.c_str());
        const bool folderThere = there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY);
        made = made && !folderThere && log_.ReplaceFile(temp, program);
        package_.Close();
        if (made) {
            // Recorded also when a file of that name was there before: it is this run's now.
            log_.CreateFile(program);
            return true;
        }
        ::DeleteFileA(temp.c_str());
        // No retry mends a damaged package: the installation goes as a whole.
        if (damaged_) return false;
        std::string name = FileNamePart(program);
        int answer = host_.AskRetry(LoadLangString(IDS_CANNOT_CREATE_RETRY) + name +
                                    LoadLangString(IDS_CANNOT_CREATE_RETRY_END));
        if (answer == 6) continue;
        // No: the rest of the last step goes on, and its end names the program as not installed.
        if (answer != 2) notInstalled_.push_back(program);
        return answer != 2;
    }
}

bool ProgramFile::BuildProgram(const FinishChoice& choice, const std::string& temp) {
    std::string why;
    if (!package_.Open(choice.packagePath, &why)) return false;
    if (!ExtractBrowser(temp)) return false;
    if (choice.chosenIcon >= 0 && !StampChosenIcon(choice, temp)) return false;
    // A damaged icon entry leaves the program's own icon, but the package is damaged all the same.
    return !damaged_ && AppendRuntime(temp);
}

bool ProgramFile::ExtractBrowser(const std::string& temp) {
    long n = script_.GetInt("setup", "exe", 0);
    if (n <= 0 || n >= package_.Count()) return false;
    bool ok = false;
    try {
        ok = package_.Zip().ExtractEntry(static_cast<WORD>(n), FolderPart(temp), false, FileNamePart(temp).c_str(),
                                         65536);
    } catch (CException* e) {
        damaged_ = damaged_ || IsDamagedData(e);
        e->Delete();
        package_.Open(package_.Path());
        ok = false;
    }
    if (ok) ClearSpecialAttributes(temp);
    return ok;
}

bool ProgramFile::StampChosenIcon(const FinishChoice& choice, const std::string& temp) {
    std::string ico = TemporaryFile("ico");
    bool extracted = false;
    if (!ico.empty() && choice.chosenIcon < package_.Count()) {
        try {
            extracted = package_.Zip().ExtractEntry(static_cast<WORD>(choice.chosenIcon), FolderPart(ico), false,
                                                    FileNamePart(ico).c_str());
        } catch (CException* e) {
            damaged_ = damaged_ || IsDamagedData(e);
            e->Delete();
            package_.Open(package_.Path());
        }
    }
    bool whole = true;
    DWORD error = 0;
    Stamp outcome = extracted ? (ClearSpecialAttributes(ico), StampWith(temp, ico, &error)) : Stamp::failed;
    if (outcome == Stamp::noHandle) {
        // Neither the system's functions nor the library's could open the program: it was
        // not touched.
        char code[16];
        std::snprintf(code, sizeof code, "%lX", static_cast<unsigned long>(error));
        host_.Warn(ReplaceAll(LoadLangString(IDS_ICON_NOT_STAMPED_ERROR), "%X", code));
    } else if (outcome == Stamp::failed) {
        // A failed commit may have written part of its changes: the unstamped program comes
        // back whole, or the program file is not made at all.
        whole = ExtractBrowser(temp);
        host_.Warn(LoadLangString(IDS_ICON_NOT_STAMPED));
    }
    if (!ico.empty()) ::DeleteFileA(ico.c_str());
    FreeUpdateLibrary();
    return whole;
}

ProgramFile::Stamp ProgramFile::StampWith(const std::string& program, const std::string& icoPath, DWORD* error) {
    int n = ::MultiByteToWideChar(CP_ACP, 0, program.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, program.c_str(), -1, &wide[0], n);
    // Can the program be opened for resource updates at all? Where the system's functions are
    // missing or refuse, the package may carry a library that supplies them.
    ResourceUpdateApi api = api_;
    HANDLE probe = api.begin ? api.begin(wide.c_str(), FALSE) : nullptr;
    *error = ::GetLastError();
    if (!probe && LoadUpdateLibrary()) {
        api.begin = reinterpret_cast<decltype(api.begin)>(::GetProcAddress(updateLibrary_, "BeginUpdateResourceW"));
        api.update = reinterpret_cast<decltype(api.update)>(::GetProcAddress(updateLibrary_, "UpdateResourceW"));
        api.end = reinterpret_cast<decltype(api.end)>(::GetProcAddress(updateLibrary_, "EndUpdateResourceW"));
        if (api.begin && api.update && api.end) {
            probe = api.begin(wide.c_str(), FALSE);
            *error = ::GetLastError();
        }
    }
    if (!probe) return Stamp::noHandle;
    api.end(probe, TRUE);  // discarded: nothing was changed yet
    std::string reason;
    return StampIcon(program, icoPath, reason, api) ? Stamp::stamped : Stamp::failed;
}

bool ProgramFile::LoadUpdateLibrary() {
    if (updateLibrary_) return true;
    long entry = script_.GetInt("setup", "unicows", 0);
    if (entry < 1 || entry >= package_.Count()) return false;
    std::string path = TemporaryFile("uni");
    if (path.empty()) return false;
    bool ok = false;
    try {
        ok = package_.Zip().ExtractEntry(static_cast<WORD>(entry), FolderPart(path), false, FileNamePart(path).c_str());
    } catch (CException* e) {
        e->Delete();
        package_.Open(package_.Path());
    }
    DWORD error = ::GetLastError();
    if (ok) updateLibrary_ = ::LoadLibraryA(path.c_str());
    if (!updateLibrary_) {
        ::DeleteFileA(path.c_str());
        ::SetLastError(error);
        return false;
    }
    updateLibraryPath_ = path;
    return true;
}

void ProgramFile::FreeUpdateLibrary() {
    if (updateLibrary_) ::FreeLibrary(updateLibrary_);
    updateLibrary_ = nullptr;
    if (!updateLibraryPath_.empty()) ::DeleteFileA(updateLibraryPath_.c_str());
    updateLibraryPath_.clear();
}

bool ProgramFile::AppendRuntime(const std::string& temp) {
    long r = script_.GetInt("setup", "rti", 0);
    if (r <= 0) return true;  // a plain browser: no settings to carry
    std::string bytes;
    bool damaged = false;
    if (r >= package_.Count() || !package_.ReadEntry(static_cast<WORD>(r), &bytes, 256u << 20, &damaged)) {
        damaged_ = damaged_ || damaged;
        return false;
    }
    LONGLONG head = FileSize(temp);
    if (head < 0) return false;
    {
        ScopedHandle file(::CreateFileA(temp.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        size_t done = 0;
        while (done < bytes.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20)), written = 0;
            if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written != chunk)
                return false;
            done += chunk;
        }
        if (!::FlushFileBuffers(file.get())) return false;
        if (!::CloseHandle(file.release())) return false;
    }
    // The file must be the head and the whole archive, nothing less.
    return FileSize(temp) == head + static_cast<LONGLONG>(bytes.size());
}

void ProgramFile::MakeLinks(const FinishChoice& choice, const ShellFolders& folders) {
    std::string raw = script_.Get("shell", "icon");
    if (raw.empty()) return;
    formats::PlaceholderValues values;
    values.programDir = WithoutSlash(choice.destination);
    values.systemDir = choice.systemDir.empty() ? SystemFolder() : choice.systemDir;
    values.windowsDir = choice.windowsDir.empty() ? WindowsFolder() : choice.windowsDir;
    std::string target = formats::ResolvePlaceholders(raw, values);
    std::string working = FolderPart(target);
    std::string description = choice.title;

    // A link that cannot be saved (its folder missing, or not a folder) is named at the end.
    auto link = [&](int result, const std::string& path) {
        if (result != 0) failedSteps_.push_back(LoadWithArg(IDS_STEP_SHORTCUT, path));
    };
    if (choice.startMenu && !folders.programs.empty()) {
        std::string group = WithSlash(folders.programs) + choice.title;
        bool ready = IsFolder(group);
        if (!ready) log_.Intend("CREATEDIR\t" + WithSlash(group));
        if (!ready && ::CreateDirectoryA(group.c_str(), nullptr)) {
            log_.CreateDir(group);
            ready = true;
        }
        const std::string programLink = group + "\\" + choice.title + ".lnk", uninstallLink = group + "\\Uninstall.lnk";
        link(ready ? log_.ShellIcon(target, working, programLink, description) : 11, programLink);
        link(ready ? log_.ShellIcon(working + "Uninstall.exe", working, uninstallLink, "Uninstall",
                                    "\"" + choice.title + "\" \"" + WithSlash(choice.destination) + "uninstall.log\"")
                   : 11,
             uninstallLink);
    }
    if (choice.desktop && !folders.desktop.empty()) {
        const std::string desktopLink = WithSlash(folders.desktop) + choice.title + ".lnk";
        link(log_.ShellIcon(target, working, desktopLink, description), desktopLink);
    }
}

std::vector<IconChoice> LoadIconChoices(const SetupScript& script, const std::string& packagePath) {
    std::vector<IconChoice> choices;
    SetupPackage package;
    if (!package.Open(packagePath)) return choices;
    for (int n = 1;; ++n) {
        long entry = script.GetInt("setup", "icon" + std::to_string(n), 0);
        if (entry <= 0) break;
        if (entry >= package.Count()) continue;
        std::string ico = TemporaryFile("ico");
        if (ico.empty()) break;
        bool ok = false;
        try {
            ok = package.Zip().ExtractEntry(static_cast<WORD>(entry), FolderPart(ico), false,
                                            FileNamePart(ico).c_str());
        } catch (CException* e) {
            e->Delete();
            package.Open(packagePath);
        }
        if (ok) {
            ClearSpecialAttributes(ico);
            // Only a sound icon file is offered: it is the file that will be stamped.
            std::vector<IcoImage> images;
            std::string reason;
            HICON icon = ReadIcoFile(ico, images, reason) ? ::ExtractIconA(::GetModuleHandleA(nullptr), ico.c_str(), 0)
                                                          : nullptr;
            if (icon && icon != reinterpret_cast<HICON>(1)) choices.push_back({entry, icon});
        }
        ::DeleteFileA(ico.c_str());
    }
    package.Close();
    return choices;
}
