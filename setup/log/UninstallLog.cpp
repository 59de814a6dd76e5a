#include "UninstallLog.h"

#include "LogTrust.h"
#include "OdbcSetup.h"
#include "SetupText.h"

#include "OdbcAttributes.h"

#include "ScopedWin.h"

#include <shlobj.h>
#include <wincrypt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <set>
#include <vector>

namespace {

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};
const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                       HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) {
        if (i > from) s += '\\';
        s += parts[i];
    }
    return s;
}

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

const char* RootKeyName(HKEY root) {
    ULONG_PTR bits = reinterpret_cast<ULONG_PTR>(root) & 7;
    return kRootNames[bits < 7 ? bits : 0];
}

bool RootKeyFromName(const std::string& name, HKEY* root) {
    for (int i = 0; i < 7; ++i) {
        if (_stricmp(name.c_str(), kRootNames[i]) == 0) {
            *root = kRoots[i];
            return true;
        }
    }
    return false;
}

std::vector<LogLine> ReadLogLines(const std::string& text) {
    std::vector<LogLine> lines;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(i, end - i);
        i = text.find_first_not_of("\r\n", end);
        if (i == std::string::npos) i = text.size();
        std::vector<std::string> fields;
        for (const std::string& f : SplitAt(line, '\t'))
            if (!f.empty()) fields.push_back(f);
        if (fields.size() < 2) continue;
        LogLine entry;
        entry.keyword = fields[0];
        entry.fields.assign(fields.begin() + 1, fields.end());
        lines.push_back(std::move(entry));
    }
    return lines;
}

std::string LogLineText(const LogLine& line) {
    std::string text = line.keyword;
    for (const std::string& field : line.fields) text += "\t" + field;
    return text;
}

bool SplitRegistryKey(const std::string& field, HKEY* root, std::string* key) {
    std::vector<std::string> parts = SplitAt(field, '\\');
    if (parts.size() < 2 || !RootKeyFromName(parts[0], root)) return false;
    *key = Join(parts, 1, parts.size());
    return true;
}

bool SplitRegistryValue(const std::string& field, HKEY* root, std::string* key, std::string* value) {
    std::vector<std::string> parts = SplitAt(field, '\\');
    if (parts.size() < 3 || !RootKeyFromName(parts[0], root)) return false;
    *key = Join(parts, 1, parts.size() - 1);
    *value = parts.back();
    return true;
}

// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------

namespace server_stack {

const char kKey[] = "SOFTWARE\\Dovrane\\<Registered servers>";

namespace {

bool SameFile(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

bool Holds(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& entry : list)
        if (SameFile(entry, item)) return true;
    return false;
}

std::vector<std::string> ReadList(HKEY key, const char* name) {
    std::vector<char> text(32768, '\0');
    DWORD size = static_cast<DWORD>(text.size() - 1), type = 0;
    std::vector<std::string> list;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return list;
    for (const std::string& item : SplitAt(text.data(), '|'))
        if (!item.empty()) list.push_back(item);
    return list;
}

bool WriteList(HKEY key, const char* name, const std::vector<std::string>& list) {
    std::string text;
    for (const std::string& item : list) text += (text.empty() ? "" : "|") + item;
    return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The classes that component serves now, the lowest first.
std::set<std::string> ServedBy(const std::string& component) {
    std::set<std::string> classes;
    for (const auto& entry : ClassServers())
        if (SameFile(entry.second, component)) classes.insert(entry.first);
    return classes;
}

// The name of the stack that holds component; empty when none does.
std::string StackOf(const std::string& component) {
    ScopedRegKey stacks;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, stacks.put()) != ERROR_SUCCESS) return std::string();
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        LONG result = ::RegEnumKeyExA(stacks.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) return std::string();
        ScopedRegKey stack;
        if (result == ERROR_SUCCESS &&
            ::RegOpenKeyExA(stacks.get(), name, 0, KEY_QUERY_VALUE, stack.put()) == ERROR_SUCCESS &&
            Holds(ReadList(stack.get(), "Copies"), component))
            return name;
    }
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::vector<std::pair<std::string, std::string>> ClassServers() {
    std::vector<std::pair<std::string, std::string>> servers;
    ScopedRegKey classes;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, classes.put()) != ERROR_SUCCESS) return servers;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        LONG result = ::RegEnumKeyExA(classes.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS) continue;
        ScopedRegKey server;
        if (::RegOpenKeyExA(classes.get(), (std::string(name) + "\\InprocServer32").c_str(), 0, KEY_QUERY_VALUE,
                            server.put()) != ERROR_SUCCESS)
            continue;
        char path[MAX_PATH * 2] = {};
        DWORD size = sizeof path - 1, type = 0;
        if (::RegQueryValueExA(server.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path), &size) ==
                ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ) && path[0])
            servers.emplace_back(name, path);
    }
    return servers;
}

bool Serves(const std::string& component) { return !ServedBy(component).empty(); }

bool Push(const std::string& component, const std::vector<std::pair<std::string, std::string>>& before) {
    std::set<std::string> classes = ServedBy(component);
    if (classes.empty()) return false;
    std::vector<std::string> prior;
    for (const auto& entry : before)
        if (classes.count(entry.first) && !SameFile(entry.second, component) && !Holds(prior, entry.second))
            prior.push_back(entry.second);
    ScopedRegKey stack;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kKey) + "\\" + *classes.begin()).c_str(), 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, stack.put(), nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<std::string> copies = ReadList(stack.get(), "Copies"), base = ReadList(stack.get(), "Before");
    // What the classes had before the first copy is what the removal of the last gives back.
    if (copies.empty()) base = prior;
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [&](const std::string& copy) { return SameFile(copy, component); }),
                 copies.end());
    copies.push_back(component);
    return WriteList(stack.get(), "Before", base) && WriteList(stack.get(), "Copies", copies);
}

bool Pop(const std::string& component, std::vector<std::string>* next) {
    next->clear();
    std::string name = StackOf(component);
    // A component of no stack is unregistered as it always was.
    if (name.empty()) return true;
    std::string path = std::string(kKey) + "\\" + name;
    ScopedRegKey stack;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, stack.put()) !=
        ERROR_SUCCESS)
        return true;
    std::vector<std::string> copies, base = ReadList(stack.get(), "Before");
    // Copies whose files are gone are no longer installed.
    for (const std::string& copy : ReadList(stack.get(), "Copies"))
        if (!SameFile(copy, component) && Exists(copy)) copies.push_back(copy);
    bool registered = Serves(component);
    if (registered) {
        if (!copies.empty())
            next->push_back(copies.back());
        else
            for (const std::string& server : base)
                if (Exists(server)) next->push_back(server);
    }
    if (!copies.empty()) {
        WriteList(stack.get(), "Copies", copies);
        return registered;
    }
    stack.reset();
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    ScopedRegKey stacks;
    DWORD subkeys = 1, values = 1;
    bool empty = ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, stacks.put()) == ERROR_SUCCESS &&
                 ::RegQueryInfoKeyA(stacks.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                    nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                 subkeys == 0 && values == 0;
    stacks.reset();
    if (empty) ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey);
    return registered;
}

}  // namespace server_stack

// ---------------------------------------------------------------------------------------------

namespace log_seal {

const char kValue[] = "LogSeal";

namespace {
// CALG_SHA_256, which the toolchain's headers offer only for newer system versions.
const ALG_ID kSha256 = ALG_CLASS_HASH | ALG_TYPE_ANY | 12;
}  // namespace

std::string Digest(const std::string& logPath, const std::string& text) {
    // The path in one letter case: Windows names the same file in any.
    std::string path = logPath;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string data = path + '\n' + text;
    HCRYPTPROV provider = 0;
    if (!::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return std::string();
    std::string digest;
    HCRYPTHASH hash = 0;
    if (::CryptCreateHash(provider, kSha256, 0, 0, &hash)) {
        BYTE value[32];
        DWORD size = sizeof value;
        if (::CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
            ::CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) {
            static const char kHex[] = "0123456789abcdef";
            for (DWORD i = 0; i < size; ++i) {
                digest += kHex[value[i] >> 4];
                digest += kHex[value[i] & 15];
            }
        }
        ::CryptDestroyHash(hash);
    }
    ::CryptReleaseContext(provider, 0);
    return digest;
}

bool Store(const std::string& title, const std::string& logPath, const std::string& text, DWORD* error) {
    std::string digest = Digest(logPath, text);
    ScopedRegKey key;
    LONG result = digest.empty() ? NTE_FAIL
                                 : ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_SET_VALUE,
                                                   key.put());
    if (result == ERROR_SUCCESS)
        result = ::RegSetValueExA(key.get(), kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(digest.c_str()),
                                  static_cast<DWORD>(digest.size() + 1));
    if (error) *error = static_cast<DWORD>(result);
    return result == ERROR_SUCCESS;
}

bool Matches(const std::string& title, const std::string& logPath, const std::string& text) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        ERROR_SUCCESS)
        return false;
    char stored[128] = {};
    DWORD size = sizeof stored - 1, type = 0;
    if (::RegQueryValueExA(key.get(), kValue, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    std::string digest = Digest(logPath, text);
    return !digest.empty() && digest == stored;
}

void Remove(const std::string& title) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_SET_VALUE, key.put()) ==
        ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), kValue);
}

}  // namespace log_seal

// ---------------------------------------------------------------------------------------------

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
        if (_stricmp(line.keyword.c_str(), "SHAREDFILE") == 0 && _stricmp(line.fields[0].c_str(), path.c_str()) == 0)
            return true;
    return false;
}

int UninstallLog::SharedFile(const std::string& path, bool existedBefore, bool registered) {
    if (CountedEarlier(path)) return 0;
    if (!shared_files::AddUse(path, existedBefore)) {
        succeeded_ = false;
        return 8;
    }
    Add("SHAREDFILE\t" + path + (registered ? "\tregister" : ""));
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
        registeredEarlier = registeredEarlier || _stricmp(entry.second.c_str(), path.c_str()) == 0;
    if (registeredEarlier) {
        registeredBefore_.push_back(path);
        Journal("R\t" + path + "\n");
    }
    if (!replacedByVersion && recordIt) Intend("REGISTERFILE\t" + path);
    DWORD code = 1;
    if (!runTool_(QuotedCommandLine(WithSlash(system) + "regsvr32.exe", "\"" + path + "\" /s"), &code) || code != 0) {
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

int UninstallLog::RegisterString(HKEY root, const std::string& key, const std::string& name,
                                 const std::string& text) {
    ScopedRegKey k;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, k.put()) != ERROR_SUCCESS) {
        succeeded_ = false;
        return 9;
    }
    // A value that was there before is kept, to be written back should the installation stop.
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(size ? &data[0] : nullptr),
                               &size) == ERROR_SUCCESS) {
            data.resize(size);
            keptValues_.push_back({root, key, name, type, data});
            Journal(ValueRecord(keptValues_.back()));
        }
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
std::string LineKey(const LogLine& line) {
    std::string key = line.keyword;
    for (const std::string& field : line.fields) key += '\t' + field;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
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
            !runTool_(QuotedCommandLine(WithSlash(system) + "regsvr32.exe", "\"" + path + "\" /s"), &code) || code != 0)
            registrationsLeft.push_back(path);
    }
    keptFiles_ = filesLeft;
    keptValues_ = valuesLeft;
    keptSources_ = sourcesLeft;
    registeredBefore_ = registrationsLeft;
    return keptFiles_.empty() && keptValues_.empty() && keptSources_.empty() && registeredBefore_.empty();
}

// ---------------------------------------------------------------------------------------------

namespace {

const char kHex[] = "0123456789abcdef";

std::string ToHex(const std::string& data) {
    std::string hex;
    for (unsigned char c : data) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

std::string FromHex(const std::string& hex) {
    std::string data;
    auto digit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) data += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    return data;
}

// The DSN pair of a data source's attribute text, in one letter case.
std::string SourceName(const std::string& attributes) {
    std::string list = formats::OdbcAttributeList(attributes);
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\0', at);
        if (end == std::string::npos) end = list.size();
        std::string pair = list.substr(at, end - at);
        if (pair.size() > 4 && _strnicmp(pair.c_str(), "DSN=", 4) == 0) {
            std::string name = pair.substr(4);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return name;
        }
        at = end + 1;
    }
    return std::string();
}

}  // namespace

std::string UninstallLog::ValueRecord(const KeptValue& value) {
    return "V\t" + std::string(RootKeyName(value.root)) + "\\" + value.key + "\t" + value.name + "\t" +
           (value.existed ? std::to_string(value.type) : std::string("-")) + "\t" + ToHex(value.data) + "\n";
}

std::string UninstallLog::JournalText() const {
    std::string text;
    for (const LogLine& line : ReadLogLines(earlier_)) text += "E\t" + LogLineText(line) + "\n";
    for (const LogLine& line : ReadLogLines(text_)) text += "L\t" + LogLineText(line) + "\n";
    for (const KeptFile& kept : keptFiles_) text += "K\t" + kept.target + "\t" + kept.aside + "\n";
    for (const std::string& temp : temps_) text += "T\t" + temp + "\n";
    for (const KeptSource& source : keptSources_) text += "D\t" + source.driver + "\t" + source.attributes + "\n";
    for (const std::string& path : registeredBefore_) text += "R\t" + path + "\n";
    for (const KeptValue& value : keptValues_) text += ValueRecord(value);
    return text;
}

bool UninstallLog::OpenJournal(const std::string& path, DWORD* error) {
    if (!journal_.Open(path, error)) return false;
    journaled_.clear();
    for (const LogLine& line : ReadLogLines(text_)) journaled_.insert(LogLineText(line));
    return journal_.Append(JournalText());
}

bool UninstallLog::LoadJournal(const std::string& path, bool* complete) {
    std::string text;
    {
        ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        char buffer[65536];
        DWORD n = 0;
        while (::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    }
    Reset();
    *complete = false;
    journal_.SetPath(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A record cut short by the end of its writer was never acted upon.
        if (end == std::string::npos) break;
        std::vector<std::string> f = SplitAt(text.substr(at, end - at), '\t');
        at = end + 1;
        const std::string& kind = f[0];
        auto payload = [&f] {
            std::string p;
            for (size_t i = 1; i < f.size(); ++i) p += (i > 1 ? "\t" : "") + f[i];
            return p;
        };
        if (kind == "E" && f.size() >= 3) {
            earlier_ += payload() + "\n";
        } else if (kind == "L" && f.size() >= 3) {
            text_ += payload() + "\n";
        } else if (kind == "K" && f.size() == 3) {
            keptFiles_.push_back({f[1], f[2]});
        } else if (kind == "T" && f.size() == 2) {
            temps_.push_back(f[1]);
        } else if (kind == "R" && f.size() == 2) {
            registeredBefore_.push_back(f[1]);
        } else if (kind == "D" && f.size() == 3) {
            keptSources_.push_back({f[1], f[2]});
        } else if (kind == "V" && f.size() == 5) {
            KeptValue value{};
            size_t slash = f[1].find('\\');
            if (slash == std::string::npos || !RootKeyFromName(f[1].substr(0, slash), &value.root)) continue;
            value.key = f[1].substr(slash + 1);
            value.name = f[2];
            value.existed = f[3] != "-";
            value.type = value.existed ? static_cast<DWORD>(std::strtoul(f[3].c_str(), nullptr, 10)) : 0;
            value.data = FromHex(f[4]);
            keptValues_.push_back(value);
        } else if (kind == "C") {
            *complete = true;
        }
    }
    return true;
}

void UninstallLog::NoteTemporary(const std::string& path) {
    temps_.push_back(path);
    covered_.insert(path);
    Journal("T\t" + path + "\n");
}

void UninstallLog::KeepValue(HKEY root, const std::string& key, const std::string& name) {
    KeptValue value{root, key, name, REG_NONE, std::string(), false};
    ScopedRegKey k;
    DWORD type = 0, size = 0;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, k.put()) == ERROR_SUCCESS &&
        ::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(size ? &data[0] : nullptr),
                               &size) == ERROR_SUCCESS) {
            data.resize(size);
            value = {root, key, name, type, data, true};
        }
    }
    keptValues_.push_back(value);
    Journal(ValueRecord(value));
}

void UninstallLog::KeepDataSource(const std::string& driver, const std::string& attributes) {
    std::string name = SourceName(attributes);
    if (name.empty()) return;
    for (const LogLine& line : ReadLogLines(earlier_)) {
        if (_stricmp(line.keyword.c_str(), "CREATEDSN") != 0 || line.fields.size() < 2) continue;
        if (SourceName(line.fields[1]) != name) continue;
        // The same source made the same way needs nothing to come back.
        if (_stricmp(line.fields[0].c_str(), driver.c_str()) == 0 && line.fields[1] == attributes) return;
        keptSources_.push_back({line.fields[0], line.fields[1]});
        Journal("D\t" + line.fields[0] + "\t" + line.fields[1] + "\n");
        return;
    }
}

void UninstallLog::Commit() { Journal("C\n"); }

void UninstallLog::RemoveTemporaries(std::vector<std::string>* left) {
    std::vector<std::string> remaining;
    for (auto temp = temps_.rbegin(); temp != temps_.rend(); ++temp) {
        DWORD attr = ::GetFileAttributesA(temp->c_str());
        if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) continue;
        ClearSpecialAttributes(*temp);
        if (::DeleteFileA(temp->c_str())) continue;
        ::MoveFileExA(temp->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        remaining.insert(remaining.begin(), *temp);
        if (left) left->push_back(*temp);
    }
    temps_ = remaining;
}

void UninstallLog::KeepLines(const std::vector<LogLine>& lines) {
    text_.clear();
    for (const LogLine& line : lines) text_ += LogLineText(line) + "\n";
}

void UninstallLog::SaveJournal() {
    std::string path = journal_.Path();
    journal_.Close();
    if (path.empty()) return;
    if (Empty() && !HasKept()) {
        ::DeleteFileA(path.c_str());
        return;
    }
    // Written anew beside the record and moved over it only when whole.
    std::string temp = path + ".new";
    RollbackJournal fresh;
    bool ok = fresh.Open(temp) && fresh.Append(JournalText());
    fresh.Close();
    if (!ok || !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ::DeleteFileA(temp.c_str());
}

void UninstallLog::Reset() {
    covered_.clear();
    journal_.Close();
    journal_.SetPath(std::string());
    journaled_.clear();
    text_.clear();
    earlier_.clear();
    earlierKeys_.clear();
    succeeded_ = true;
    keptFiles_.clear();
    keptValues_.clear();
    registeredBefore_.clear();
    temps_.clear();
    keptSources_.clear();
}

void UninstallLog::Confine(const std::string& folder, const LogTrust& trust) {
    auto inside = [&folder](const std::string& path) { return IsCanonicalPath(path) && IsWithinFolder(path, folder); };
    std::vector<KeptFile> files;
    for (const KeptFile& kept : keptFiles_)
        if (inside(kept.target) && inside(kept.aside) && _stricmp(FolderPart(kept.target).c_str(),
                                                                  FolderPart(kept.aside).c_str()) == 0 &&
            FileNamePart(kept.aside).compare(0, 1, "~") == 0)
            files.push_back(kept);
    keptFiles_ = files;
    std::vector<std::string> temps, registrations;
    for (const std::string& temp : temps_)
        if (inside(temp)) temps.push_back(temp);
    temps_ = temps;
    for (const std::string& path : registeredBefore_)
        if (inside(path)) registrations.push_back(path);
    registeredBefore_ = registrations;
    std::vector<KeptValue> values;
    for (const KeptValue& value : keptValues_)
        if (trust.IsOwnKey(value.root, value.key)) values.push_back(value);
    keptValues_ = values;
    std::vector<KeptSource> sources;
    for (const KeptSource& source : keptSources_)
        if (InEarlierLog({"CREATEDSN", {source.driver, source.attributes}})) sources.push_back(source);
    keptSources_ = sources;
}
