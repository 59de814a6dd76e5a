#include "ProjectFile.h"

#include "TextFile.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <unordered_map>
#include <strings.h>

namespace formats {

namespace {

const char* const kSections[] = {"title", "setup", "server", "buttons", "urls", "files", "install", "odbc"};

// ---- writing ----

class Writer {
public:
    void Section(const char* name) {
        text_ += '[';
        text_ += name;
        text_ += "]\r\n";
    }
    void Text(const std::string& key, const std::string& value) {
        text_ += key;
        text_ += '=';
        text_ += value;
        text_ += "\r\n";
    }
    void Int(const std::string& key, int value) { Text(key, std::to_string(value)); }
    void Flag(const std::string& key, bool value) { Text(key, value ? "1" : "0"); }
    std::string& text() { return text_; }

private:
    std::string text_;
};

std::string Key(const char* name, size_t index, bool threeDigits) {
    char buf[48];
    std::snprintf(buf, sizeof buf, threeDigits ? "%s%03u" : "%s%u", name, static_cast<unsigned>(index));
    return buf;
}

// ---- the keys that hold one value ----

// How a single-valued key is stored. "IfSet" keys are written only when they hold something.
enum class Kind { Text, TextIfSet, Number, Choice, Flag, FlagIfSet };

struct Scalar {
    const char* section;
    const char* key;
    Kind kind;
    const char* textDefault;       // Text kinds: the value of a missing key
    int numberDefault;             // Number, Choice and Flag kinds: the value of a missing key
    int last;                      // Choice: the highest choice (the lowest is 0)
    std::string* (*text)(ProjectModel&);
    int* (*number)(ProjectModel&);
    bool* (*flag)(ProjectModel&);
};

// Every single-valued key, section by section in the order written; the lists of a section
// follow its keys, except the default pages, which come first in [server].
const Scalar kScalars[] = {
    {"title", "name", Kind::Text, "", 0, 0, [](ProjectModel& p) { return &p.settings.title; }, nullptr, nullptr},
    {"title", "urlstyle", Kind::Choice, nullptr, 0, 2, nullptr, [](ProjectModel& p) { return &p.settings.urlType; }, nullptr},
    {"title", "newwindow", Kind::Choice, nullptr, 2, 2, nullptr, [](ProjectModel& p) { return &p.settings.newWindow; }, nullptr},
    {"title", "menu", Kind::Flag, nullptr, 0, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.contextMenu; }},
    {"title", "title", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.titleBar; }},
    {"title", "max", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.maximize; }},
    {"title", "min", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.minimize; }},
    {"title", "status", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.statusBar; }},
    {"title", "resizable", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.resizable; }},
    {"title", "allowfullscreen", Kind::Choice, nullptr, 1, 2, nullptr,
     [](ProjectModel& p) { return &p.settings.allowFullScreen; }, nullptr},
    {"title", "pagetitle", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.pageTitle; }},
    {"title", "savesize", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.saveSize; }},
    {"title", "exitconfirmation", Kind::Flag, nullptr, 0, 0, nullptr, nullptr,
     [](ProjectModel& p) { return &p.settings.exitConfirmation; }},
    {"title", "exittext", Kind::Text, "Do you wish to close application?", 0, 0,
     [](ProjectModel& p) { return &p.settings.exitText; }, nullptr, nullptr},
    {"title", "fixedx", Kind::Number, nullptr, 640, 0, nullptr, [](ProjectModel& p) { return &p.settings.width; }, nullptr},
    {"title", "fixedy", Kind::Number, nullptr, 480, 0, nullptr, [](ProjectModel& p) { return &p.settings.height; }, nullptr},
    {"title", "typex", Kind::Text, "px", 0, 0, [](ProjectModel& p) { return &p.settings.unitX; }, nullptr, nullptr},
    {"title", "typey", Kind::Text, "px", 0, 0, [](ProjectModel& p) { return &p.settings.unitY; }, nullptr, nullptr},
    {"setup", "language", Kind::Choice, nullptr, 3, 3, nullptr, [](ProjectModel& p) { return &p.language; }, nullptr},
    {"setup", "licence", Kind::TextIfSet, "", 0, 0, [](ProjectModel& p) { return &p.licence; }, nullptr, nullptr},
    {"setup", "licence2", Kind::TextIfSet, "", 0, 0, [](ProjectModel& p) { return &p.licence2; }, nullptr, nullptr},
    {"setup", "defaultdir", Kind::Text, "<PROGRAM FILES>\\<PROJECT NAME>\\", 0, 0,
     [](ProjectModel& p) { return &p.defaultDir; }, nullptr, nullptr},
    {"server", "timeout", Kind::Number, nullptr, 90, 0, nullptr, [](ProjectModel& p) { return &p.settings.timeout; }, nullptr},
    {"server", "cache", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.cache; }},
    {"server", "maxfiles", Kind::Text, "", 0, 0, [](ProjectModel& p) { return &p.settings.maxFiles; }, nullptr, nullptr},
    {"server", "maxkbytes", Kind::Text, "", 0, 0, [](ProjectModel& p) { return &p.settings.maxKbytes; }, nullptr, nullptr},
    {"server", "allowui", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.allowUI; }},
    {"urls", "home", Kind::TextIfSet, "", 0, 0, [](ProjectModel& p) { return &p.settings.home; }, nullptr, nullptr},
    {"urls", "offline", Kind::Flag, nullptr, 1, 0, nullptr, nullptr, [](ProjectModel& p) { return &p.settings.offline; }},
    {"files", "localcomponents", Kind::FlagIfSet, nullptr, 0, 0, nullptr, nullptr,
     [](ProjectModel& p) { return &p.localComponents; }},
};

// The fields of a toolbar button besides its name, with their keys; each is written only
// when it holds a value of its own (IsCustomButtonValue).
const std::pair<const char*, std::string ToolbarButton::*> kButtonFields[] = {
    {"url", &ToolbarButton::url},
    {"bitmap", &ToolbarButton::bitmap},
    {"bitmapu", &ToolbarButton::bitmapOver},
    {"bitmapd", &ToolbarButton::bitmapPressed},
    {"bitmapx", &ToolbarButton::bitmapDisabled},
};

void WriteScalars(Writer& w, const ProjectModel& project, const char* section) {
    // The accessors hand out mutable fields; writing only reads them.
    ProjectModel& p = const_cast<ProjectModel&>(project);
    for (const Scalar& k : kScalars) {
        if (strcmp(k.section, section) != 0) continue;
        switch (k.kind) {
            case Kind::TextIfSet:
                if (k.text(p)->empty()) break;
                // fall through
            case Kind::Text: w.Text(k.key, *k.text(p)); break;
            case Kind::Number:
            case Kind::Choice: w.Int(k.key, *k.number(p)); break;
            case Kind::FlagIfSet:
                if (!*k.flag(p)) break;
                // fall through
            case Kind::Flag: w.Flag(k.key, *k.flag(p)); break;
        }
    }
}

// ---- reading ----

struct Value {
    std::string text;
    int line = 0;
    bool used = false;
};

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string LineRef(int line) { return " (line " + std::to_string(line) + ")"; }

// The keys of each section, looked up without regard to case; every lookup marks its key, so
// that what no field asked for can be reported afterwards.
class Sections {
public:
    bool Parse(const std::string& text, std::string* why);

    // Text of the key, or nullptr when absent.
    const Value* Find(const char* section, const std::string& key) {
        auto s = map_.find(section);
        if (s == map_.end()) return nullptr;
        auto k = s->second.find(Lower(key));
        if (k == s->second.end()) return nullptr;
        k->second.used = true;
        return &k->second;
    }
    bool Has(const char* section, const std::string& key) {
        auto s = map_.find(section);
        return s != map_.end() && s->second.count(Lower(key)) != 0;
    }
    std::string Text(const char* section, const std::string& key, const std::string& def) {
        const Value* v = Find(section, key);
        return v ? v->text : def;
    }
    // The highest n of the keys prefix<n> of the section (n written plainly, 1 to 99999); 0
    // when there is none.
    size_t HighestNumber(const char* section, const std::string& prefix) const;
    bool Int(const char* section, const std::string& key, int def, int* out, std::string* why);
    bool Flag(const char* section, const std::string& key, bool def, bool* out, std::string* why);
    // The first key that no lookup asked for.
    bool CheckAllUsed(std::string* why) const;

private:
    std::map<std::string, std::unordered_map<std::string, Value>> map_;  // section -> lower-case key -> value
    std::unordered_map<std::string, std::string> spelling_;            // "section/lower key" -> key as written
};

bool Sections::Parse(const std::string& text, std::string* why) {
    if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'))) {
        *why = "the file is UTF-16 text, not a project file";
        return false;
    }
    if (text.find('\0') != std::string::npos) {
        *why = "the file holds NUL bytes: it is not a project file";
        return false;
    }
    if (!text.empty() && text.back() != '\n') {
        *why = "the file ends inside a line: it is cut short";
        return false;
    }
    std::string section;
    int line = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.size() > kMaxProjectLine) {
            *why = "a line is longer than " + std::to_string(kMaxProjectLine) + " characters" + LineRef(line);
            return false;
        }
        for (unsigned char c : l) {
            if (c < 0x20 && c != '\t') {
                *why = "a line holds a control character" + LineRef(line);
                return false;
            }
        }
        size_t first = l.find_first_not_of(" \t");
        if (first == std::string::npos) continue;  // blank line
        if (l[first] == '[') {
            size_t last = l.find_last_not_of(" \t");
            if (l[last] != ']') {
                *why = "a section header without its closing bracket" + LineRef(line);
                return false;
            }
            section = Lower(l.substr(first + 1, last - first - 1));
            bool known = false;
            for (const char* s : kSections) known = known || section == s;
            if (!known) {
                *why = "unknown section [" + l.substr(first + 1, last - first - 1) + "]" + LineRef(line);
                return false;
            }
            map_[section];
            continue;
        }
        size_t eq = l.find('=');
        if (first != 0 || eq == std::string::npos || eq == 0) {
            *why = "a line that is neither a section header nor a key=value line" + LineRef(line);
            return false;
        }
        if (section.empty()) {
            *why = "a key before the first section" + LineRef(line);
            return false;
        }
        std::string key = l.substr(0, eq);
        Value& v = map_[section][Lower(key)];
        if (v.line != 0) {
            *why = "the key " + key + " of [" + section + "] stands twice (lines " + std::to_string(v.line) + " and " +
                   std::to_string(line) + ")";
            return false;
        }
        v.text = l.substr(eq + 1);
        v.line = line;
        spelling_[section + "/" + Lower(key)] = key;
    }
    return true;
}

size_t Sections::HighestNumber(const char* section, const std::string& prefix) const {
    size_t highest = 0;
    auto s = map_.find(section);
    if (s == map_.end()) return 0;
    for (const auto& k : s->second) {
        const std::string& key = k.first;
        size_t digits = key.size() - prefix.size();
        if (key.compare(0, prefix.size(), prefix) != 0 || digits == 0 || digits > 5 || key[prefix.size()] == '0' ||
            key.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        highest = std::max(highest, static_cast<size_t>(std::stoul(key.substr(prefix.size()))));
    }
    return highest;
}

bool Sections::Int(const char* section, const std::string& key, int def, int* out, std::string* why) {
    const Value* v = Find(section, key);
    if (!v) {
        *out = def;
        return true;
    }
    const std::string& t = v->text;
    size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
    long long n = 0;
    bool digits = i < t.size();
    for (; i < t.size() && digits; ++i) {
        digits = t[i] >= '0' && t[i] <= '9';
        n = n * 10 + (t[i] - '0');
        if (n > 0x7FFFFFFFLL) digits = false;
    }
    if (!digits) {
        *why = "the value of " + key + " in [" + section + "] is not a number" + LineRef(v->line);
        return false;
    }
    *out = static_cast<int>(t[0] == '-' ? -n : n);
    return true;
}

bool Sections::Flag(const char* section, const std::string& key, bool def, bool* out, std::string* why) {
    const Value* v = Find(section, key);
    if (!v) {
        *out = def;
        return true;
    }
    if (v->text != "0" && v->text != "1") {
        *why = "the value of " + key + " in [" + section + "] is not 0 or 1" + LineRef(v->line);
        return false;
    }
    *out = v->text == "1";
    return true;
}

bool Sections::CheckAllUsed(std::string* why) const {
    // The earliest line that no field asked for.
    const Value* first = nullptr;
    std::string where;
    for (const auto& s : map_)
        for (const auto& k : s.second)
            if (!k.second.used && (!first || k.second.line < first->line)) {
                first = &k.second;
                where = "unexpected key " + spelling_.at(s.first + "/" + k.first) + " in [" + s.first + "]";
            }
    if (!first) return true;
    *why = where + LineRef(first->line);
    return false;
}

bool ReadScalars(Sections& s, ProjectModel& p, const char* section, std::string* why) {
    for (const Scalar& k : kScalars) {
        if (strcmp(k.section, section) != 0) continue;
        switch (k.kind) {
            case Kind::Text:
            case Kind::TextIfSet: *k.text(p) = s.Text(section, k.key, k.textDefault); break;
            case Kind::Number:
                if (!s.Int(section, k.key, k.numberDefault, k.number(p), why)) return false;
                break;
            case Kind::Choice: {
                int* value = k.number(p);
                if (!s.Int(section, k.key, k.numberDefault, value, why)) return false;
                if (*value < 0 || *value > k.last) {
                    *why = "the value of " + std::string(k.key) + " in [" + section + "] is " + std::to_string(*value) +
                           ", not a choice from 0 to " + std::to_string(k.last) + LineRef(s.Find(section, k.key)->line);
                    return false;
                }
                break;
            }
            case Kind::Flag:
            case Kind::FlagIfSet:
                if (!s.Flag(section, k.key, k.numberDefault != 0, k.flag(p), why)) return false;
                break;
        }
    }
    return true;
}

// A list item's key that the writer always writes: absent means the file was cut or edited.
bool Required(Sections& s, const char* section, const std::string& key, std::string* out, std::string* why) {
    const Value* v = s.Find(section, key);
    if (!v) {
        *why = "the list item of [" + std::string(section) + "] lacks its key " + key;
        return false;
    }
    *out = v->text;
    return true;
}

bool ReadProject(Sections& s, ProjectModel& p, std::string* why) {
    p.settings.defaultPages.clear();
    p.settings.buttons.clear();
    p.settings.predefinedPages.clear();
    if (!ReadScalars(s, p, "title", why) || !ReadScalars(s, p, "setup", why)) return false;

    // Default pages: a writer that left out the empty ones kept the others' numbers, so a
    // missing number stands for an empty page, not for the end of the list.
    const char* sv = "server";
    for (size_t i = 1, n = s.HighestNumber(sv, "defaultpage"); i <= n; ++i)
        p.settings.defaultPages.push_back(s.Text(sv, Key("defaultpage", i, false), ""));
    if (!ReadScalars(s, p, sv, why)) return false;

    const char* sb = "buttons";
    for (size_t b = 1; s.Has(sb, Key("button", b, false)); ++b) {
        const Value* name = s.Find(sb, Key("button", b, false));
        if (!IsButtonKind(name->text)) {
            *why = "unknown button name \"" + name->text + "\"" + LineRef(name->line);
            return false;
        }
        ToolbarButton button = DefaultButton(name->text);
        for (const auto& field : kButtonFields) {
            std::string v = s.Text(sb, Key(field.first, b, false), "");
            if (!v.empty()) button.*field.second = v;  // an empty field keeps its kind's default
        }
        p.settings.buttons.push_back(button);
    }

    const char* su2 = "urls";
    if (!ReadScalars(s, p, su2, why)) return false;
    for (size_t i = 1; s.Has(su2, Key("app", i, true)); ++i) {
        PredefinedPage page;
        page.name = s.Text(su2, Key("app", i, true), "");
        if (!Required(s, su2, Key("url", i, true), &page.url, why)) return false;
        p.settings.predefinedPages.push_back(page);
    }

    const char* sf = "files";
    if (!ReadScalars(s, p, sf, why)) return false;
    for (size_t i = 1; s.Has(sf, Key("path", i, true)); ++i) {
        FileItem item;
        item.path = s.Text(sf, Key("path", i, true), "");
        if (!Required(s, sf, Key("target", i, true), &item.target, why) ||
            !s.Flag(sf, Key("register", i, true), false, &item.registerFile, why) ||
            !s.Flag(sf, Key("crc", i, true), false, &item.crc, why))
            return false;
        p.files.push_back(item);
    }

    const char* si = "install";
    for (size_t i = 1; s.Has(si, Key("exe", i, true)); ++i) {
        InstallItem item;
        item.exe = s.Text(si, Key("exe", i, true), "");
        item.message = s.Text(si, Key("message", i, true), "");
        p.installs.push_back(item);
    }

    const char* so = "odbc";
    for (size_t i = 1; s.Has(so, Key("dsn", i, true)); ++i) {
        OdbcItem item;
        item.dsn = s.Text(so, Key("dsn", i, true), "");
        if (!Required(s, so, Key("driver", i, true), &item.driver, why) ||
            !Required(s, so, Key("attrib", i, true), &item.attributes, why))
            return false;
        p.dataSources.push_back(item);
    }
    return s.CheckAllUsed(why) && CheckProject(p, why);
}

}  // namespace

std::string FormatProject(const ProjectModel& p) {
    Writer w;
    w.Section("title");
    WriteScalars(w, p, "title");
    w.Section("setup");
    WriteScalars(w, p, "setup");
    w.Section("server");
    for (size_t i = 0; i < p.settings.defaultPages.size(); ++i)
        w.Text(Key("defaultpage", i + 1, false), p.settings.defaultPages[i]);
    WriteScalars(w, p, "server");

    w.Section("buttons");
    for (size_t i = 0; i < p.settings.buttons.size(); ++i) {
        const ToolbarButton& b = p.settings.buttons[i];
        w.Text(Key("button", i + 1, false), b.name);
        for (const auto& field : kButtonFields)
            if (IsCustomButtonValue(b.*field.second)) w.Text(Key(field.first, i + 1, false), b.*field.second);
    }

    w.Section("urls");
    WriteScalars(w, p, "urls");
    for (size_t i = 0; i < p.settings.predefinedPages.size(); ++i) {
        w.Text(Key("url", i + 1, true), p.settings.predefinedPages[i].url);
        w.Text(Key("app", i + 1, true), p.settings.predefinedPages[i].name);
    }

    w.Section("files");
    WriteScalars(w, p, "files");
    for (size_t i = 0; i < p.files.size(); ++i) {
        const FileItem& f = p.files[i];
        w.Text(Key("path", i + 1, true), f.path);
        w.Text(Key("target", i + 1, true), f.target);
        if (f.registerFile) w.Text(Key("register", i + 1, true), "1");
        if (f.crc) w.Text(Key("crc", i + 1, true), "1");
    }

    w.Section("install");
    for (size_t i = 0; i < p.installs.size(); ++i) {
        if (!p.installs[i].message.empty()) w.Text(Key("message", i + 1, true), p.installs[i].message);
        w.Text(Key("exe", i + 1, true), p.installs[i].exe);
    }

    w.Section("odbc");
    for (size_t i = 0; i < p.dataSources.size(); ++i) {
        w.Text(Key("dsn", i + 1, true), p.dataSources[i].dsn);
        w.Text(Key("driver", i + 1, true), p.dataSources[i].driver);
        w.Text(Key("attrib", i + 1, true), p.dataSources[i].attributes);
    }
    return std::move(w.text());
}

bool ParseProject(const std::string& text, ProjectModel* project, std::string* why) {
    std::string reason;
    Sections sections;
    ProjectModel loaded;
    if (!sections.Parse(text, &reason) || !ReadProject(sections, loaded, &reason)) {
        if (why) *why = reason;
        return false;
    }
    // What the file does not keep stays as the pages have it.
    loaded.splashBitmap = project->splashBitmap;
    loaded.encryptAsp = project->encryptAsp;
    loaded.icons = project->icons;
    *project = std::move(loaded);
    return true;
}

bool LoadProject(const std::string& path, ProjectModel* project, std::string* why) {
    std::string text;
    if (!ReadWholeFile(path, &text, why, 16u << 20)) return false;
    return ParseProject(text, project, why);
}

bool SaveProject(const std::string& path, const ProjectModel& project, std::string* why) {
    if (!CheckProject(project, why)) return false;
    return WriteFileReplacing(path, FormatProject(project), why);
}

}  // namespace formats
