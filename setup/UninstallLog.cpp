/*
 * Reads and writes the uninstall log and keeps the registry records that belong to it. A log is
 * text of tab-separated lines (ReadLogLines, LogLineText); a registry field is a root name
 * followed by a path, taken apart by SplitRegistryKey and SplitRegistryValue. shared_files keeps
 * use counts in the SharedDLLs key. server_stack records, for each set of COM classes, which
 * copies registered them and what served them before, and log_seal keeps a SHA-256 digest of the
 * log under the settings key. UninstallLog turns each step of Setup into a line, keeps replaced
 * files and overwritten values so RestoreKept can put them back or DropKept can discard them, and
 * Write stores the merged log through a temporary file.
 */
#include "UninstallLog.h"

#include "SetupText.h"

#include "ScopedWin.h"

#include <shlobj.h>
#include <wincrypt.h>

#include <algorithm>
#include <cctype>

#include <set>
#include <vector>

namespace {

// kRootNames and kRoots are parallel tables: entry i of one names entry i of the other.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};
const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                       HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};

// Empty parts are kept: "a||b" split at '|' gives "a", "" and "b", and an empty text gives one
// empty part.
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

// Joins parts[from] up to, but not including, parts[to] with backslashes; from == to gives an
// empty string.
std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) {
        if (i > from) s += '\\';
        s += parts[i];
    }
    return s;
}

// Writes in pieces of at most 1 MiB so that each length fits a DWORD. A short write counts as a
// failure.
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

// The predefined root handles differ in their low three bits, in the order of kRootNames; the
// value 7 falls back to the first name.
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

// A line ends at any run of CR and LF characters, so blank lines disappear. Empty fields are
// dropped, so a doubled tab does not shift the fields. Lines left with fewer than a keyword and
// one field are skipped.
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

// The inverse of ReadLogLines for a line whose fields are not empty.
std::string LogLineText(const LogLine& line) {
    std::string text = line.keyword;
    for (const std::string& field : line.fields) text += "\t" + field;
    return text;
}

// "HKEY_LOCAL_MACHINE\SOFTWARE\A" gives the root HKEY_LOCAL_MACHINE and the key "SOFTWARE\A". A
// root name alone, or an unknown root name, returns false.
bool SplitRegistryKey(const std::string& field, HKEY* root, std::string* key) {
    std::vector<std::string> parts = SplitAt(field, '\\');
    if (parts.size() < 2 || !RootKeyFromName(parts[0], root)) return false;
    *key = Join(parts, 1, parts.size());
    return true;
}

// The last part is always the value name: "HKEY_CURRENT_USER\A\B\Name" gives the key "A\B" and the
// value "Name". At least a root, one key part and a name are needed.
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

// Returns 0 when the key or the value is missing or the value is not a REG_DWORD, so 0 means the
// file is not counted.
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

// A count of 0 deletes the value instead of storing a zero.
static bool SetCount(const std::string& path, DWORD count) {
    ScopedRegKey key;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS)
        return false;
    if (count == 0) return ::RegDeleteValueA(key.get(), path.c_str()) == ERROR_SUCCESS;
    return ::RegSetValueExA(key.get(), path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                            sizeof count) == ERROR_SUCCESS;
}

// A file that was already on disk but has no count is taken to have one other use: with
// existedBefore and no value, the count goes 0 → 1 → 2. A failed write returns 0, which a caller
// can tell apart because a stored count is at least 1.
DWORD AddUse(const std::string& path, bool existedBefore) {
    DWORD count = Count(path);
    if (count == 0 && existedBefore) count = 1;
    ++count;
    return SetCount(path, count) ? count : 0;
}

// The count never goes below 0, and at 0 the value is removed. A failed write is ignored; the
// count computed is returned.
DWORD ReleaseUse(const std::string& path) {
    DWORD count = Count(path);
    if (count > 0) --count;
    SetCount(path, count);
    return count;
}

}  // namespace shared_files

// ---------------------------------------------------------------------------------------------

namespace server_stack {

// Each subkey is one stack, named after the lowest class its component served when it was first
// pushed. It holds "Copies", the paths that registered those classes, oldest first, and "Before",
// what served them before the first copy.
const char kKey[] = "SOFTWARE\\Dovrane\\<Registered servers>";

namespace {

bool SameFile(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

bool Holds(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& entry : list)
        if (SameFile(entry, item)) return true;
    return false;
}

// Reads a '|'-joined REG_SZ of at most 32767 bytes, keeping one byte for the terminating NUL. A
// missing value, a value of another type, or one too long for the buffer gives an empty list, and
// empty items are dropped.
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

// An empty list is written as an empty string; the value is not deleted.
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
    // The loop ends only at ERROR_NO_MORE_ITEMS. A subkey that cannot be enumerated or opened is
    // passed over and the next index is tried.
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

// Lists every CLSID whose InprocServer32 default value is a non-empty string, as (class, server
// path) pairs. RegisterFile takes this snapshot before it registers, so Push can see what each
// class had before.
std::vector<std::pair<std::string, std::string>> ClassServers() {
    std::vector<std::pair<std::string, std::string>> servers;
    ScopedRegKey classes;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, classes.put()) != ERROR_SUCCESS) return servers;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        LONG result = ::RegEnumKeyExA(classes.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // Entries that fail to enumerate, such as names longer than the buffer, are skipped.
        if (result != ERROR_SUCCESS) continue;
        ScopedRegKey server;
        if (::RegOpenKeyExA(classes.get(), (std::string(name) + "\\InprocServer32").c_str(), 0, KEY_QUERY_VALUE,
                            server.put()) != ERROR_SUCCESS)
            continue;
        // The buffer keeps its last byte as a NUL. REG_EXPAND_SZ paths are kept unexpanded.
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

// Only the classes the component serves after registering count. prior collects, once each, the
// other servers those classes had in before. For example, if before maps class X to old.dll and
// new.dll now serves X, a new stack gets Copies [new.dll] and Before [old.dll]. The component
// moves to the top of Copies, and an earlier entry for it is removed. The result is false when it
// serves no class or the stack cannot be written.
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

// Removes the component from its stack and fills next with what should serve its classes after it:
// the newest remaining copy, or, when no copy is left, every earlier server still on disk. next
// stays empty when the component no longer serves its classes. The result is true when no stack
// holds it or the stack cannot be opened; otherwise it is whether the component still serves its
// classes.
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
    // The registration is checked live; when the classes have moved to another server, nothing is
    // proposed in next.
    bool registered = Serves(component);
    if (registered) {
        if (!copies.empty())
            next->push_back(copies.back());
        else
            for (const std::string& server : base)
                if (Exists(server)) next->push_back(server);
    }
    // While copies remain, the stack keeps its shortened list and its Before value unchanged.
    if (!copies.empty()) {
        WriteList(stack.get(), "Copies", copies);
        return registered;
    }
    // The handle is closed before the key is deleted. The parent key of all stacks is then removed
    // only when it has no subkeys and no values left; its counts start at 1, so a failed query
    // keeps it.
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

// Hashes the lower-cased path, a newline and the text, and returns the digest as 64 lowercase hex
// digits, or an empty string on any CryptoAPI failure. Because the path is part of the hashed
// data, the same text at another path gives a different digest.
std::string Digest(const std::string& logPath, const std::string& text) {
    // The path in one letter case: Windows names the same file in any.
    std::string path = logPath;
    for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string data = path + '\n' + text;
    HCRYPTPROV provider = 0;
    // PROV_RSA_AES is the provider type that offers SHA-256, and CRYPT_VERIFYCONTEXT needs no key
    // container.
    if (!::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return std::string();
    std::string digest;
    HCRYPTHASH hash = 0;
    if (::CryptCreateHash(provider, kSha256, 0, 0, &hash)) {
        BYTE value[32];
        DWORD size = sizeof value;
        if (::CryptHashData(hash, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0) &&
            ::CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0)) {
            static const char kHex[] = "0123456789abcdef";
            // Each byte becomes two hex digits, high nibble first: 0x3a gives "3a".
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

// The settings key of the title is opened, not created, so the seal is stored only when that key
// exists. *error receives the registry result, or NTE_FAIL when no digest could be made.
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

// A missing key, a missing or non-string value, or a failed digest all give false. The buffer
// holds 127 characters and a NUL, which is room for the 64 digits.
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

// A missing key or value is ignored.
void Remove(const std::string& title) {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kSettingsRoot + title).c_str(), 0, KEY_SET_VALUE, key.put()) ==
        ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), kValue);
}

}  // namespace log_seal

// ---------------------------------------------------------------------------------------------

UninstallLog::UninstallLog() : runTool_(&RunAndWait) {}

// Folders are recorded with a trailing separator, which IsCanonicalPath accepts.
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

// Parses earlier_ again on each call. The path is compared case-insensitively with the first field
// of each SHAREDFILE line.
bool UninstallLog::CountedEarlier(const std::string& path) const {
    for (const LogLine& line : ReadLogLines(earlier_))
        if (_stricmp(line.keyword.c_str(), "SHAREDFILE") == 0 && _stricmp(line.fields[0].c_str(), path.c_str()) == 0)
            return true;
    return false;
}

// A file the earlier log already counted is neither counted again nor logged again. Otherwise the
// count is raised before the line is added, so every logged SHAREDFILE has a use to release. A
// registered file gets a third field, "register".
int UninstallLog::SharedFile(const std::string& path, bool existedBefore, bool registered) {
    if (CountedEarlier(path)) return 0;
    if (!shared_files::AddUse(path, existedBefore)) {
        succeeded_ = false;
        return 8;
    }
    Add("SHAREDFILE\t" + path + (registered ? "\tregister" : ""));
    return 0;
}

// Runs regsvr32 /s from the system folder on the path, after taking a ClassServers snapshot so
// Push can see what the classes had before. It returns 1 when the system folder is unknown and 7
// when the tool cannot run or exits with a nonzero code; both set succeeded_ to false.
int UninstallLog::RegisterFile(const std::string& path, bool replacedByVersion, bool recordIt) {
    std::string system = SystemFolder();
    if (system.empty()) {
        succeeded_ = false;
        return 1;
    }
    // A shared file's registration is undone at its last use whatever the version rule did.
    bool undone = !recordIt || !replacedByVersion;
    std::vector<std::pair<std::string, std::string>> before = server_stack::ClassServers();
    DWORD code = 1;
    if (!runTool_(QuotedCommandLine(WithSlash(system) + "regsvr32.exe", "\"" + path + "\" /s"), &code) || code != 0) {
        succeeded_ = false;
        return 7;
    }
    // Registered from this path before (its classes served from it, or the earlier log
    // registered it): should the installation stop, the file it replaced comes back and is
    // registered again.
    bool registeredEarlier = InEarlierLog({"REGISTERFILE", {path}}) || InEarlierLog({"SHAREDFILE", {path, "register"}});
    // The snapshot counts as an earlier registration when any class was already served from this
    // exact path.
    for (const auto& entry : before)
        registeredEarlier = registeredEarlier || _stricmp(entry.second.c_str(), path.c_str()) == 0;
    if (registeredEarlier) registeredBefore_.push_back(path);
    if (undone && server_stack::Serves(path)) {
        // The maker's key holds the record: made here, it is logged here, and its removal
        // waits until the record is gone.
        RegisterKey(HKEY_LOCAL_MACHINE, kMakerKey);
        server_stack::Push(path, before);
    }
    // A REGISTERFILE line is added only when recordIt is set and replacedByVersion is not.
    if (!replacedByVersion && recordIt) Add("REGISTERFILE\t" + path);
    return 0;
}

// Creates the key one level at a time so it can see which levels are new (REG_CREATED_NEW_KEY).
// Only those levels are logged, parent first: for "SOFTWARE\A\B", when "SOFTWARE\A" already
// existed, only "SOFTWARE\A\B" is logged. A key made only of separators fails with 8.
int UninstallLog::RegisterKey(HKEY root, const std::string& key) {
    std::vector<std::string> parts = SplitAt(key, '\\');
    std::string path;
    std::vector<std::string> created;
    for (const std::string& part : parts) {
        // Empty parts are skipped, so "A\\B" creates "A\B".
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

// The key must already exist: it is opened, not created, and a failure returns 9.
int UninstallLog::RegisterString(HKEY root, const std::string& key, const std::string& name,
                                 const std::string& text) {
    ScopedRegKey k;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, k.put()) != ERROR_SUCCESS) {
        succeeded_ = false;
        return 9;
    }
    // A value that was there before is kept, to be written back should the installation stop.
    DWORD type = 0, size = 0;
    // The first query asks only for the size; the second reads the data with that size, and the
    // saved type and bytes are what RestoreKept writes back.
    if (::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (::RegQueryValueExA(k.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(size ? &data[0] : nullptr),
                               &size) == ERROR_SUCCESS) {
            data.resize(size);
            keptValues_.push_back({root, key, name, type, data});
        }
    }
    // The string is written with its terminating NUL, as REG_SZ requires.
    if (::RegSetValueExA(k.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
        succeeded_ = false;
        return 8;
    }
    // The line is root\key\name, which SplitRegistryValue takes apart again at the last separator.
    Add("REGISTERSTRING\t" + std::string(RootKeyName(root)) + "\\" + key + "\\" + name);
    return 0;
}

// Builds a shell link object and saves it through IPersistFile. IPersistFile takes a wide path, so
// linkPath is converted from the ANSI code page. It returns 10 when the link object or its
// IPersistFile cannot be had, and 11 when the save fails or no file appears.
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
    // n counts the terminating NUL, so the wide buffer holds the whole path.
    int n = ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, nullptr, 0);
    std::wstring wide(n > 0 ? n : 1, L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, &wide[0], n);
    // The whole path goes to the link object, however long; a link is recorded only once it
    // is on disk under that path.
    if (n <= 0 || FAILED(file->Save(wide.c_str(), TRUE))) return 11;
    // The save must leave a file, not a folder, under that path before the line is logged.
    DWORD attr = ::GetFileAttributesW(wide.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return 11;
    Add("SHELLICON\t" + linkPath);
    return 0;
}

// The earlier log comes first, then this run's lines; each distinct line is kept once, in the
// order first seen (exact, case-sensitive text), and ends with "\n". Because CR and LF both end a
// line and empty lines are skipped, CRLF text merges the same as LF text.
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

// Writes the merged log to a temporary file in the target's folder and then moves it over path, so
// a failed write leaves the old log in place. Lines end in CRLF on disk. Any failure deletes the
// temporary file and reports a Win32 code through error.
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
    // GetTempFileNameA creates the file itself; "." is used when path has no folder part.
    if (!::GetTempFileNameA(folder.empty() ? "." : folder.c_str(), "ulg", 0, temp)) {
        temp[0] = 0;
        return fail(::GetLastError());
    }
    {
        HANDLE h = ::CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fail(::GetLastError());
        // The data is flushed to disk before the file is moved into place.
        bool ok = WriteAll(h, disk) && ::FlushFileBuffers(h);
        // The error code is read before CloseHandle, which could change it.
        DWORD code = ::GetLastError();
        if (!::CloseHandle(h) && ok) {
            ok = false;
            code = ::GetLastError();
        }
        // ERROR_WRITE_FAULT is reported when a failure left no code.
        if (!ok) return fail(code ? code : ERROR_WRITE_FAULT);
    }
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
    if (!::MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail(::GetLastError());
    return true;
}

// A missing target is simply moved into place. Otherwise the target is moved aside to an unused
// name in its own folder and from takes its place; the pair is kept so RestoreKept can move it
// back or DropKept can delete it. When the second move fails, the set-aside file is moved back.
bool UninstallLog::ReplaceFile(const std::string& from, const std::string& target) {
    if (::GetFileAttributesA(target.c_str()) == INVALID_FILE_ATTRIBUTES) return MoveIntoPlace(from, target);
    std::string folder = FolderPart(target);
    std::string aside = WithSlash(folder) + UnusedTemporaryName(folder, FileNamePart(target));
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
    // Lower-cased after joining, so the keyword and the fields all compare without regard to
    // letter case.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

}  // namespace

// earlierKeys_ is filled from earlier_ on first use. The whole line must match, so {"SHAREDFILE",
// {path, "register"}} matches only a line that has that third field.
bool UninstallLog::InEarlierLog(const LogLine& line) const {
    if (earlierKeys_.empty())
        for (const LogLine& earlier : ReadLogLines(earlier_)) earlierKeys_.insert(LineKey(earlier));
    return earlierKeys_.count(LineKey(line)) != 0;
}

// Commits the run: set-aside files are deleted and all three records are cleared, so a later
// RestoreKept has nothing to put back.
void UninstallLog::DropKept() {
    for (const KeptFile& kept : keptFiles_) {
        ClearSpecialAttributes(kept.aside);
        // A library still loaded by a running program can be moved but not deleted: it goes
        // when the system starts again.
        if (!::DeleteFileA(kept.aside.c_str()))
            ::MoveFileExA(kept.aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    keptFiles_.clear();
    keptValues_.clear();
    registeredBefore_.clear();
}

// Works newest first: overwritten values, then set-aside files, then files registered from their
// paths before are registered again. It keeps going after a failure, returns false if any step
// failed, and clears the records either way.
bool UninstallLog::RestoreKept() {
    bool ok = true;
    for (auto value = keptValues_.rbegin(); value != keptValues_.rend(); ++value) {
        ScopedRegKey k;
        // RegCreateKeyExA also recreates a key removed in the meantime; the saved type and bytes
        // are written back unchanged.
        ok = ::RegCreateKeyExA(value->root, value->key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, k.put(),
                               nullptr) == ERROR_SUCCESS &&
             ::RegSetValueExA(k.get(), value->name.c_str(), 0, value->type,
                              reinterpret_cast<const BYTE*>(value->data.data()),
                              static_cast<DWORD>(value->data.size())) == ERROR_SUCCESS &&
             ok;
    }
    for (auto file = keptFiles_.rbegin(); file != keptFiles_.rend(); ++file)
        ok = MoveIntoPlace(file->aside, file->target) && ok;
    std::string system = SystemFolder();
    for (const std::string& path : registeredBefore_) {
        // A path no longer on disk is skipped and does not count as a failure.
        if (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        DWORD code = 1;
        ok = !system.empty() &&
             runTool_(QuotedCommandLine(WithSlash(system) + "regsvr32.exe", "\"" + path + "\" /s"), &code) &&
             code == 0 && ok;
    }
    keptFiles_.clear();
    keptValues_.clear();
    registeredBefore_.clear();
    return ok;
}
