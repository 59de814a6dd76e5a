/*
 * Turns log text into LogLine records and back, and splits a line's registry field into a root
 * handle and a key path (and value name). ReadLogLines and LogLineText are the two directions of
 * one line format, and the registry splitters look up the root in the same name table that
 * RootKeyName reads from.
 */
#include "LogLines.h"

#include "SetupText.h"

#include <string>
#include <vector>

namespace {

const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"};
const HKEY kRoots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                       HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA};

std::string Join(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string s;
    for (size_t i = from; i < to; ++i) {
        // The backslash goes only between parts, so from == to gives an empty string.
        if (i > from) s += '\\';
        s += parts[i];
    }
    return s;
}

}  // namespace

const char* RootKeyName(HKEY root) {
    // The predefined root handles differ only in their low three bits, so those bits index the
    // table: HKEY_LOCAL_MACHINE gives 2 and so "HKEY_LOCAL_MACHINE"; a handle whose bits are 7
    // falls back to index 0.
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
        // Skipping the whole run of CR and LF makes blank lines vanish: "A\r\n\r\nB" yields the
        // lines A and B.
        i = text.find_first_not_of("\r\n", end);
        if (i == std::string::npos) i = text.size();
        std::vector<std::string> fields;
        for (const std::string& f : SplitAt(line, '\t'))
            if (!f.empty()) fields.push_back(f);
        // A keyword with no field after it is dropped; because empty fields were removed first,
        // "CREATEFILE\t\tC:\x" still counts as two fields.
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
