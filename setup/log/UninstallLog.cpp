#include "UninstallLog.h"

#include "LogTrust.h"
#include "OdbcSetup.h"
#include "SetupText.h"
#include "ServerStack.h"
#include "SharedFiles.h"

#include "FileName.h"
#include "ScopedWin.h"

#include <shlobj.h>

#include <algorithm>
#include <cctype>

#include <set>
#include <vector>

namespace {

bool WriteAll(HANDLE file, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20)), written = 0;
        if (!::WriteFile(file, data.data() + done, chunk, &written, nullptr) || written != chunk) return false;
        done += chunk;
    }
    return true;
}

}  // namespace

std::string UninstallCommand(const std::string& destination, const std::string& title) {
    std::string folder = WithSlash(destination);
    return "\"" + folder + "uninstall.exe\" \"" + title + "\" \"" + folder + "uninstall.log\"";
}

UninstallLog::UninstallLog() : runTool_(&RunAndWait) {}

void UninstallLog::Add(const std::string& line) {
    text_ += line + "\n";
    if (!journal_.IsOpen()) return;
    if (line.compare(0, 11, "CREATEFILE\t") == 0 && covered_.count(line.substr(11))) return;
    if (journaled_.insert(line).second) journal_.Append("L\t" + line + "\n");
}

void UninstallLog::Intend(const std::string& line) {
    if (journal_.IsOpen() && journaled_.insert(line).second) journal_.Append("L\t" + line + "\n");
}

void UninstallLog::Journal(const std::string& lines) {
    if (journal_.IsOpen()) journal_.Append(lines);
}

int UninstallLog::CreateDir(const std::string& folder) {
    Add("CREATEDIR\t" + WithSlash(folder));
    return 0;
}

int UninstallLog::CreateFile(const std::string& path) {
    Add("CREATEFILE\t" + path);
    return 0;
}

int UninstallLog::CreateDsn(const std::string& driver, const std::string& attributes) {
    Add("CREATEDSN\t" + driver + "\t" + attributes);
    return 0;
}

bool UninstallLog::CountedEarlier(const std::string& path) const {
    for (const LogLine& line : ReadLogLines(earlier_))
        if (_stricmp(line.keyword.c_str(), "SHAREDFILE") == 0 &&
            FoldedForComparison(line.fields[0]) == FoldedForComparison(path))
            return true;
    return false;
}

int UninstallLog::SharedFile(const std::string& path, bool existedBefore, bool registered) {
    if (CountedEarlier(path)) return 0;
    const std::string line = "SHAREDFILE\t" + path + (registered ? "\tregister" : "");
    // Recorded before the count is taken, and the count noted where only administrators write
    // once it is: a roll-back from the record gives a count back only when both say so. The
    // note lies in the maker's key, made (and logged) first.
    const bool recorded = journal_.IsOpen();
    if (recorded) {
        RegisterKey(HKEY_LOCAL_MACHINE, kMakerKey);
        Intend(line);
    }
    if (!shared_files::AddUse(path, existedBefore)) {
        succeeded_ = false;
        return 8;
    }
    if (recorded) counted_uses::Note(FolderPart(journal_.Path()), path);
    Add(line);
    return 0;
}

int UninstallLog::RegisterFile(const std::string& path, bool replacedByVersion, bool recordIt) {
    std::string system = SystemFolder();
    if (system.empty()) {
        succeeded_ = false;
        return 1;
    }
    // A shared file's registration is undone at its last use whatever the version rule did.
    bool undone = !recordIt || !replacedByVersion;
    std::vector<std::pair<std::string, std::string>> before = server_stack::ClassServers();
    // Registered from this path before (its classes served from it, or the earlier log
    // registered it): should the installation stop, the file it replaced comes back and is
    // registered again.
    bool registeredEarlier = InEarlierLog({"REGISTERFILE", {path}}) || InEarlierLog({"SHAREDFILE", {path, "register"}});
    for (const auto& entry : before)
        registeredEarlier = registeredEarlier || FoldedForComparison(entry.second) == FoldedForComparison(path);
    if (registeredEarlier) {
        registeredBefore_.push_back(path);
        Journal("R\t" + path + "\n");
    }
    if (!replacedByVersion && recordIt) Intend("REGISTERFILE\t" + path);
    DWORD code = 1;
    if (!runTool_(RegistrarCommandLine(system, path, "/s"), &code) || code != 0) {
        succeeded_ = false;
        return 7;
    }
    if (undone && server_stack::Serves(path)) {
        // The maker's key holds the record: made here, it is logged here, and its removal
        // waits until the record is gone.
        RegisterKey(HKEY_LOCAL_MACHINE, kMakerKey);
        server_stack::Push(path, before);
    }
    if (!replacedByVersion && recordIt) Add("REGISTERFILE\t" + path);
    return 0;
}

int UninstallLog::RegisterKey(HKEY root, const std::string& key) {
    std::vector<std::string> parts = SplitAt(key, '\\');
    std::string path;
    std::vector<std::string> created;
    if (journal_.IsOpen()) {
        // The levels missing now are recorded before they are made.
        std::string level;
        for (const std::string& part : parts) {
            if (part.empty()) continue;
            if (!level.empty()) level += '\\';
            level += part;
            ScopedRegKey existing;
            if (::RegOpenKeyExA(root, level.c_str(), 0, KEY_QUERY_VALUE, existing.put()) != ERROR_SUCCESS)
                Intend("REGISTERKEY\t" + std::string(RootKeyName(root)) + "\\" + level);
        }
    }
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!path.empty()) path += '\\';
        path += part;
        ScopedRegKey level;
        DWORD disposition = 0;
        if (::RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, level.put(), &disposition) !=
            ERROR_SUCCESS) {
            succeeded_ = false;
            // What this call made is still recorded, so that it can be removed.
            for (const std::string& c : created) Add("REGISTERKEY\t" + std::string(RootKeyName(root)) + "\\" + c);
            return 8;
        }
        if (disposition == REG_CREATED_NEW_KEY) created.push_back(path);
    }
    if (path.empty()) {
        succeeded_ = false;
        return 8;
    }
    for (const std::string& c : created) Add("REGISTERKEY\t" + std::string(RootKeyName(root)) + "\\" + c);
    return 0;
}

bool UninstallLog::ReadValue(HKEY key, const std::string& name, DWORD* type, std::string* data) {
    DWORD size = 0;
    if (::RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    data->assign(size, '\0');
    if (::RegQueryValueExA(key, name.c_str(), nullptr, type, reinterpret_cast<BYTE*>(size ? &(*data)[0] : nullptr),
                           &size) != ERROR_SUCCESS)
        return false;
    data->resize(size);
    return true;
}

int UninstallLog::RegisterString(HKEY root, const std::string& key, const std::string& name,
                                 const std::string& text) {
    ScopedRegKey k;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, k.put()) != ERROR_SUCCESS) {
        succeeded_ = false;
        return 9;
    }
    // A value that was there before is kept, to be written back should the installation stop.
    DWORD type = 0;
    std::string data;
    if (ReadValue(k.get(), name, &type, &data)) {
        keptValues_.push_back({root, key, name, type, data});
        Journal(ValueRecord(keptValues_.back()));
    }
    Intend("REGISTERSTRING\t" + std::string(RootKeyName(root)) + "\\" + key + "\\" + name);
    if (::RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
        succeeded_ = false;
        return 8;
    }
    Add("REGISTERSTRING\t" + std::string(RootKeyName(root)) + "\\" + key + "\\" + name);
    return 0;
}

int UninstallLog::ShellIcon(const std::string& target, const std::string& workingFolder, const std::string& linkPath,
                            const std::string& description, const std::string& arguments) {
    ScopedCoInit com;
    ComPtr<IShellLinkA> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                  reinterpret_cast<void**>(link.put()))))
        return 10;
    link->SetPath(target.c_str());
    link->SetDescription(description.c_str());
    link->SetWorkingDirectory(workingFolder.c_str());
    if (!arguments.empty()) link->SetArguments(arguments.c_str());
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put())))) return 10;
    int n = ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, &wide[0], n);
    if (n <= 0) return 11;
    // A link that is there already is kept aside until the installation ends, to come back
    // should it stop; a new one is noted before it is made.
    std::string aside;
    DWORD before = ::GetFileAttributesA(linkPath.c_str());
    if (before != INVALID_FILE_ATTRIBUTES && !(before & FILE_ATTRIBUTE_DIRECTORY)) {
        std::string folder = FolderPart(linkPath);
        aside = folder + UnusedTemporaryName(folder, FileNamePart(linkPath));
        Journal("K\t" + linkPath + "\t" + aside + "\n");
        if (!::MoveFileExA(linkPath.c_str(), aside.c_str(), 0)) return 11;
    } else {
        NoteTemporary(linkPath);
    }
    auto putBack = [&] {
        if (!aside.empty()) MoveIntoPlace(aside, linkPath);
        return 11;
    };
    // The whole path goes to the link object, however long; a link is recorded only once it
    // is on disk under that path.
    if (FAILED(file->Save(wide.c_str(), TRUE))) return putBack();
    DWORD attr = ::GetFileAttributesW(wide.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return putBack();
    if (!aside.empty()) keptFiles_.push_back({linkPath, aside});
    Add("SHELLICON\t" + linkPath);
    return 0;
}

std::string UninstallLog::Merged() const {
    std::string merged;
    std::set<std::string> present;
    for (const std::string* text : {&earlier_, &text_}) {
        size_t pos = 0;
        while (pos < text->size()) {
            size_t end = text->find_first_of("\r\n", pos);
            if (end == std::string::npos) end = text->size();
            std::string line = text->substr(pos, end - pos);
            if (!line.empty() && present.insert(line).second) merged += line + "\n";
            pos = end + 1;
        }
    }
    return merged;
}

bool UninstallLog::Write(const std::string& path, DWORD* error) const {
    std::string text = Merged();
    std::string disk = ReplaceAll(text, "\n", "\r\n");
    std::string folder = FolderPart(path);
    char temp[MAX_PATH] = {};
    auto fail = [&](DWORD code) {
        if (temp[0]) ::DeleteFileA(temp);
        if (error) *error = code;
        return false;
    };
    if (!::GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "ulg", 0, temp)) {
        temp[0] = 0;
        return fail(::GetLastError());
    }
    {
        HANDLE h = ::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(::GetLastError());
        bool ok = WriteAll(h, disk) && ::FlushFileBuffers(h);
        DWORD code = ::GetLastError();
        if (!::CloseHandle(h) && ok) {
            ok = false;
            code = ::GetLastError();
        }
        if (!ok) return fail(code ? code : ERROR_WRITE_FAULT);
    }
    if (!::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    return true;
}

std::string UninstallLog::PlanReplace(const std::string& temp, const std::string& target) {
    std::string folder = FolderPart(target);
    std::string aside = WithSlash(folder) + UnusedTemporaryName(folder, FileNamePart(target));
    temps_.push_back(temp);
    covered_.insert(target);
    Journal("T\t" + temp + "\nK\t" + target + "\t" + aside + "\n");
    return aside;
}

bool UninstallLog::ReplaceFile(const std::string& from, const std::string& target, const std::string& plannedAside) {
    const DWORD attributes = ::GetFileAttributesA(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        NoteTemporary(target);
        return MoveIntoPlace(from, target);
    }
    // A folder where the file goes is somebody's: moved aside, it would be given up with the
    // files kept aside when the installation ends. It stays, and the caller may ask to retry.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::string folder = FolderPart(target);
    std::string aside = plannedAside;
    if (aside.empty()) {
        aside = WithSlash(folder) + UnusedTemporaryName(folder, FileNamePart(target));
        // Recorded before the move: cut short after it, the roll-back finds the file aside.
        covered_.insert(target);
        Journal("K\t" + target + "\t" + aside + "\n");
    }
    // A file in use cannot be moved: it stays, and the caller may ask to retry.
    if (!::MoveFileExA(target.c_str(), aside.c_str(), 0)) return false;
    if (!::MoveFileExA(from.c_str(), target.c_str(), 0)) {
        ::MoveFileExA(aside.c_str(), target.c_str(), 0);
        return false;
    }
    keptFiles_.push_back({target, aside});
    return true;
}

namespace {

// A line as a key that ignores the letter case, as Windows names paths and registry keys.
std::wstring LineKey(const LogLine& line) {
    std::string key = line.keyword;
    for (const std::string& field : line.fields) key += '\t' + field;
    return FoldedForComparison(key);
}

}  // namespace

bool UninstallLog::InEarlierLog(const LogLine& line) const {
    if (earlierKeys_.empty())
        for (const LogLine& earlier : ReadLogLines(earlier_)) earlierKeys_.insert(LineKey(earlier));
    return earlierKeys_.count(LineKey(line)) != 0;
}

void UninstallLog::DropKept() {
    for (const KeptFile& kept : keptFiles_) {
        ClearSpecialAttributes(kept.aside);
        // A library still loaded by a running program can be moved but not deleted: it goes
        // when the system starts again.
        if (!::DeleteFileA(kept.aside.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
            ::MoveFileExA(kept.aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    keptFiles_.clear();
    keptValues_.clear();
    registeredBefore_.clear();
    temps_.clear();
    keptSources_.clear();
}

bool UninstallLog::RestoreKept(std::vector<std::string>* notRestored) {
    std::vector<KeptValue> valuesLeft;
    for (auto value = keptValues_.rbegin(); value != keptValues_.rend(); ++value) {
        bool ok;
        if (value->existed) {
            ScopedRegKey k;
            ok = ::RegCreateKeyExA(value->root, value->key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(),
                                   nullptr) == ERROR_SUCCESS &&
                 ::RegSetValueExA(k.get(), value->name.c_str(), 0, value->type,
                                  reinterpret_cast<const BYTE*>(value->data.data()),
                                  static_cast<DWORD>(value->data.size())) == ERROR_SUCCESS;
        } else {
            ScopedRegKey k;
            LONG opened = ::RegOpenKeyExA(value->root, value->key.c_str(), 0, KEY_SET_VALUE, k.put());
            LONG deleted = opened == ERROR_SUCCESS ? ::RegDeleteValueA(k.get(), value->name.c_str()) : opened;
            ok = deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
        }
        if (!ok) valuesLeft.insert(valuesLeft.begin(), *value);
    }
    std::vector<KeptFile> filesLeft;
    for (auto file = keptFiles_.rbegin(); file != keptFiles_.rend(); ++file) {
        // Not moved aside (the installation stopped before), or put back already.
        if (::GetFileAttributesA(file->aside.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        if (MoveIntoPlace(file->aside, file->target)) continue;
        // Held by another program: it goes back when the system starts again, unless the next
        // Setup or the removal puts it back first.
        ::MoveFileExA(file->aside.c_str(), file->target.c_str(), MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
        filesLeft.insert(filesLeft.begin(), *file);
        if (notRestored) notRestored->push_back(file->target);
    }
    std::vector<KeptSource> sourcesLeft;
    for (const KeptSource& source : keptSources_)
        if (!ConfigureSystemDsn(true, source.driver, source.attributes, nullptr)) sourcesLeft.push_back(source);
    std::string system = SystemFolder();
    std::vector<std::string> registrationsLeft;
    for (const std::string& path : registeredBefore_) {
        if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        DWORD code = 1;
        if (system.empty() ||
            !runTool_(RegistrarCommandLine(system, path, "/s"), &code) || code != 0)
            registrationsLeft.push_back(path);
    }
    keptFiles_ = filesLeft;
    keptValues_ = valuesLeft;
    keptSources_ = sourcesLeft;
    registeredBefore_ = registrationsLeft;
    return keptFiles_.empty() && keptValues_.empty() && keptSources_.empty() && registeredBefore_.empty();
}
