/*
 * Records, per group of COM classes, which copies of an in-process server were registered and what
 * served those classes before. Removing one copy can then restore the right registration. A caller
 * snapshots the CLSID to InprocServer32 paths with ClassServers before registering, and Push
 * compares that snapshot with what the component now serves and puts it on top of its stack.
 * Before unregistering, Pop takes the component off, says whether it must be unregistered and what
 * to register next, and deletes records left empty. Paths are always compared after
 * FoldedForComparison.
 */
#include "ServerStack.h"

#include "SetupText.h"

#include "FileName.h"
#include "ScopedWin.h"

#include <algorithm>
#include <set>

std::string RegistrarCommandLine(const std::string& systemFolder, const std::string& path,
                                 const std::string& switches) {
    // The path is quoted so spaces survive, and the switches follow after one space, as in
    // "\"C:\App\x.dll\" /s".
    return QuotedCommandLine(WithSlash(systemFolder) + "regsvr32.exe", "\"" + path + "\" " + switches);
}

namespace server_stack {

const char kKey[] = "SOFTWARE\\Dovrane\\<Registered servers>";

namespace {

bool SameFile(const std::string& a, const std::string& b) { return FoldedForComparison(a) == FoldedForComparison(b); }

bool Holds(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& entry : list)
        if (SameFile(entry, item)) return true;
    return false;
}

std::vector<std::string> ReadList(HKEY key, const char* name) {
    // One character is kept back so the text always ends in a terminator. A value that is missing,
    // too long or not REG_SZ reads as an empty list.
    std::vector<char> text(32768, '\0');
    DWORD size = static_cast<DWORD>(text.size() - 1), type = 0;
    std::vector<std::string> list;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return list;
    // Empty items, from "||" or a leading "|", are dropped.
    for (const std::string& item : SplitAt(text.data(), '|'))
        if (!item.empty()) list.push_back(item);
    return list;
}

bool WriteList(HKEY key, const char* name, const std::vector<std::string>& list) {
    std::string text;
    // Items are joined with "|" between them. An empty list writes an empty string rather than
    // deleting the value.
    for (const std::string& item : list) text += (text.empty() ? "" : "|") + item;
    return ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

// The classes that component serves now, the lowest first.
std::set<std::string> ServedBy(const std::string& component) {
    std::set<std::string> classes;
    // std::set orders the class names bytewise; Push names the stack after begin(), the lowest.
    for (const auto& entry : ClassServers())
        if (SameFile(entry.second, component)) classes.insert(entry.first);
    return classes;
}

// The name of the stack that holds component; empty when none does.
std::string StackOf(const std::string& component) {
    ScopedRegKey stacks;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, stacks.put()) != ERROR_SUCCESS) return std::string();
    char name[256];
    // Enumerates until some stack's Copies list holds the component. A key that fails to enumerate
    // or open is passed over.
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
        // Only in-process servers count. The path is the key's default value, kept as written;
        // REG_EXPAND_SZ variables are not expanded, and empty paths are skipped.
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
    // prior holds the distinct other servers the snapshot had for these classes. For example,
    // classes A and B both served by C:\Old\x.dll give prior {C:\Old\x.dll}.
    for (const auto& entry : before)
        if (classes.count(entry.first) && !SameFile(entry.second, component) && !Holds(prior, entry.second))
            prior.push_back(entry.second);
    ScopedRegKey stack;
    // RegCreateKeyEx opens the stack when it already exists, so a later copy joins the same
    // record.
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kKey) + "\\" + *classes.begin()).c_str(), 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, stack.put(), nullptr) != ERROR_SUCCESS)
        return false;
    std::vector<std::string> copies = ReadList(stack.get(), "Copies"), base = ReadList(stack.get(), "Before");
    // What the classes had before the first copy is what the removal of the last gives back.
    if (copies.empty()) base = prior;
    // A component pushed again moves to the top, and each copy appears once in the list.
    copies.erase(std::remove_if(copies.begin(), copies.end(),
                                [&](const std::string& copy) { return SameFile(copy, component); }),
                 copies.end());
    copies.push_back(component);
    // Before is written first; if that write fails, Copies is left untouched.
    return WriteList(stack.get(), "Before", base) && WriteList(stack.get(), "Copies", copies);
}

bool Pop(const std::string& component, std::vector<std::string>* next) {
    next->clear();
    std::string name = StackOf(component);
    // A component of no stack is unregistered as it always was.
    if (name.empty()) return true;
    std::string path = std::string(kKey) + "\\" + name;
    ScopedRegKey stack;
    // A stack that cannot be opened is treated like no stack: the component is unregistered.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, stack.put()) !=
        ERROR_SUCCESS)
        return true;
    std::vector<std::string> copies, base = ReadList(stack.get(), "Before");
    // Copies whose files are gone are no longer installed.
    for (const std::string& copy : ReadList(stack.get(), "Copies"))
        if (!SameFile(copy, component) && Exists(copy)) copies.push_back(copy);
    // A component no longer serving any class, because another copy has taken over, needs no
    // unregistering and names no successor.
    bool registered = Serves(component);
    if (registered) {
        // The newest remaining copy wins. With none left, each earlier server whose file still
        // exists is named. For example, Copies [A,B,C] popping C, with B's file deleted, gives
        // next [A].
        if (!copies.empty())
            next->push_back(copies.back());
        else
            for (const std::string& server : base)
                if (Exists(server)) next->push_back(server);
    }
    // Copies remain, so the record stays, and Before is kept for the last removal.
    if (!copies.empty()) {
        WriteList(stack.get(), "Copies", copies);
        return registered;
    }
    // The handle is closed before its key is deleted. The parent key goes too once it has neither
    // stacks nor values; the counts start at 1 so that a failed query keeps it.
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
