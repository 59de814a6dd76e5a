/*
 * Writes the setup script while a package is built and reads it back for Setup. SetupScriptWriter
 * appends lines to one buffer and keeps two counters: entry_ for package entries and folder_ for
 * dir keys. The first value holding a line break or NUL stops all later writing. SetupScriptText
 * parses the text once into a map keyed by section and key that keeps each first value, and
 * Script() assembles the numbered lists from it.
 */
#include "SetupScript.h"

#include "TextFile.h"

#include <cstring>
#include <strings.h>

namespace formats {

const char kProgramDirPlaceholder[] = "<PROGRAM DIR>";
const char kSystemDirPlaceholder[] = "<SYSTEM DIR>";
const char kWindowsDirPlaceholder[] = "<WINDOWS DIR>";
const char kProgramFilesPlaceholder[] = "<PROGRAM FILES>";
const char kProjectNamePlaceholder[] = "<PROJECT NAME>";

// Placeholders match case-sensitively and only where a "<" starts. For example, "<PROGRAM
// DIR>\app.exe" with programDir "C:\App" becomes "C:\App\app.exe", and with programDir empty it
// stays as written.
std::string ResolvePlaceholders(const std::string& text, const PlaceholderValues& values) {
    const std::pair<const char*, const std::string*> table[] = {
        {kProgramDirPlaceholder, &values.programDir},     {kSystemDirPlaceholder, &values.systemDir},
        {kWindowsDirPlaceholder, &values.windowsDir},     {kProgramFilesPlaceholder, &values.programFiles},
        {kProjectNamePlaceholder, &values.projectName}};
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        if (text[i] == '<') {
            for (const auto& t : table) {
                size_t n = strlen(t.first);
                // When fewer characters remain than the placeholder has, compare checks the
                // shorter tail, which never matches, so a "<" near the end is copied unchanged.
                if (!t.second->empty() && text.compare(i, n, t.first) == 0) {
                    out += *t.second;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

bool IsRegistrableFile(const std::string& fileName) {
    size_t dot = fileName.find_last_of('.');
    // The last dot must lie in the last path component: "lib.d\x" gives false, while ".DLL" alone
    // gives true.
    if (dot == std::string::npos || fileName.find_first_of("\\/", dot) != std::string::npos) return false;
    const char* ext = fileName.c_str() + dot;
    return strcasecmp(ext, ".dll") == 0 || strcasecmp(ext, ".ocx") == 0 || strcasecmp(ext, ".wsc") == 0;
}

// ---- writer ----

void SetupScriptWriter::Header(const char* name) {
    if (!ok()) return;
    text_ += '[';
    text_ += name;
    text_ += "]\r\n";
}

void SetupScriptWriter::Line(const std::string& key, const std::string& value) {
    if (!ok()) return;
    // NUL is refused as well as CR and LF. Once error_ is set, every later Header or Line returns
    // at once, so error() keeps the first fault and text() ends before it.
    if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
        error_ = "the value of " + key + " holds a line break";
        errorKey_ = key;
        return;
    }
    text_ += key;
    text_ += '=';
    text_ += value;
    text_ += "\r\n";
}

void SetupScriptWriter::EntryLine(const char* key) {
    Line(key, std::to_string(entry_));
    // The index rises only after a written line, so a refused line does not use up a number.
    if (ok()) ++entry_;
}

void SetupScriptWriter::Begin(const std::string& title, int language, const std::string& installDir) {
    Header("setup");
    Line("title", title);
    Line("language", std::to_string(language));
    Line("installdir", installDir);
    Header("files");
}

void SetupScriptWriter::Folder(const std::string& target) {
    Line("dir" + std::to_string(folder_), target);
    if (ok()) ++folder_;
}

void SetupScriptWriter::File(const std::string& target, bool registerAfter) {
    // file%d and register%d share one index, which rises once per file whatever registerAfter is.
    std::string n = std::to_string(entry_);
    Line("file" + n, target);
    if (registerAfter) Line("register" + n, "1");
    if (ok()) ++entry_;
}

void SetupScriptWriter::Lists(const std::vector<Install>& installs, const std::vector<DataSource>& dataSources,
                              const std::string& applicationName) {
    Header("install");
    // [install] and [odbc] numbers are list positions from 0, independent of entry_; an empty
    // message writes no message key.
    for (size_t i = 0; i < installs.size(); ++i) {
        Line("file" + std::to_string(i), installs[i].exe);
        if (!installs[i].message.empty()) Line("message" + std::to_string(i), installs[i].message);
    }
    Header("odbc");
    for (size_t i = 0; i < dataSources.size(); ++i) {
        Line("attrib" + std::to_string(i), dataSources[i].attributes);
        Line("driver" + std::to_string(i), dataSources[i].driver);
    }
    Header("shell");
    Line("icon", std::string(kProgramDirPlaceholder) + "\\" + applicationName + ".exe");
    // The second [setup] header stays open for Licence, Licence2, Exe and Rti, which are called
    // after Lists.
    Header("setup");
}

void SetupScriptWriter::Licence() { EntryLine("licence"); }
void SetupScriptWriter::Licence2() { EntryLine("licence2"); }
void SetupScriptWriter::Exe() { EntryLine("exe"); }
void SetupScriptWriter::Rti() { EntryLine("rti"); }

// ---- reader ----

namespace {

// A parsed line never contains LF, so this separator keeps two different section and key pairs
// from sharing a slot.
std::string Slot(const std::string& section, const std::string& key) { return section + '\n' + key; }

// atoi's reading: blanks, an optional sign, digits. False when no digit follows.
bool LeadingNumber(const std::string& text, int* out) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return false;
    bool negative = false;
    // For example, "  -12abc" gives -12 and "+7" gives 7, while "-" or "x" gives false and leaves
    // out untouched.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (n <= 0x7FFFFFFFLL) n = n * 10 + (text[i] - '0');
    if (n > 0x7FFFFFFFLL) n = 0x7FFFFFFFLL;
    *out = static_cast<int>(negative ? -n : n);
    return true;
}

}  // namespace

void SetupScriptText::Parse(const std::string& text) {
    values_.clear();
    std::string section;
    bool inSection = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A header must start in the first column. Lines before the first header and lines without
        // "=" are skipped. Keys and values are not trimmed, and a value keeps any further "=".
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            section = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            inSection = true;
            continue;
        }
        size_t eq = line.find('=');
        if (!inSection || eq == std::string::npos) continue;
        values_.emplace(Slot(section, line.substr(0, eq)), line.substr(eq + 1));  // the first one stays
    }
}

bool SetupScriptText::Load(const std::string& path, std::string* why) {
    std::string text;
    // Cleared before reading, so a failed load leaves no values from an earlier parse.
    values_.clear();
    if (!ReadWholeFile(path, &text, why)) return false;
    Parse(text);
    return true;
}

bool SetupScriptText::Find(const std::string& section, const std::string& key, std::string* value) const {
    auto it = values_.find(Slot(section, key));
    if (it == values_.end()) return false;
    if (value) *value = it->second;
    return true;
}

std::string SetupScriptText::Value(const std::string& section, const std::string& key, const std::string& def) const {
    std::string v;
    return Find(section, key, &v) ? v : def;
}

int SetupScriptText::Int(const std::string& section, const std::string& key, int def) const {
    std::string v;
    if (!Find(section, key, &v)) return def;
    int n = 0;
    // A present value without digits yields 0, not def.
    LeadingNumber(v, &n);
    return n;
}

SetupScript SetupScriptText::Script() const {
    SetupScript s;
    s.title = Value("setup", "title", "Quillmarsh");
    s.installDir = Value("setup", "installdir", "");
    s.language = Int("setup", "language", 3);
    auto entry = [&](const char* key) {
        std::string v;
        int n = -1;
        // Negative and non-numeric values become -1, the same as absent ones.
        if (!Find("setup", key, &v) || !LeadingNumber(v, &n) || n < 0) return -1;
        return n;
    };
    s.licence = entry("licence");
    s.licence2 = entry("licence2");
    s.exe = entry("exe");
    s.rti = entry("rti");
    s.unicows = entry("unicows");
    for (int n = 1;; ++n) {
        int index = entry(("icon" + std::to_string(n)).c_str());
        // The icon list starts at icon1 and ends at the first absent, non-numeric, negative or
        // zero value.
        if (index <= 0) break;
        s.icons.push_back(index);
    }
    std::string v;
    // Each list ends at the first absent number; an empty value still counts as a member.
    for (int n = 0; Find("files", "dir" + std::to_string(n), &v); ++n) s.dirs.push_back(v);
    for (int n = 0; Find("files", "file" + std::to_string(n), &v); ++n) {
        ScriptFile f;
        f.target = v;
        // register%d is looked up by each file's own index; a value such as "1x" counts as
        // registered.
        f.registerAfter = Int("files", "register" + std::to_string(n), 0) != 0;
        s.files.push_back(f);
    }
    for (int n = 0; Find("install", "file" + std::to_string(n), &v); ++n) {
        ScriptInstall i;
        i.exe = v;
        i.message = Value("install", "message" + std::to_string(n), "");
        s.installs.push_back(i);
    }
    for (int n = 0; Find("odbc", "driver" + std::to_string(n), &v); ++n) {
        ScriptDataSource d;
        d.driver = v;
        d.attributes = Value("odbc", "attrib" + std::to_string(n), "");
        s.dataSources.push_back(d);
    }
    s.shellIcon = Value("shell", "icon", "");
    return s;
}

}  // namespace formats
