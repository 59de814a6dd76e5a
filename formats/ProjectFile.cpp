#include "ProjectFile.h"

#include "TextFile.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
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

// A project file is read as leniently as the wizard's own reader always read it: each key is
// looked up once, the first of two equal keys wins, a key with blanks before it is not found,
// a number is its leading decimal digits, a missing key takes its default, and lines no field
// asks for are passed over. Every line passed over or read differently from what it says is
// noted for the user. Only a file that is not text, or a value the project cannot hold, is
// refused.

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

bool KnownSection(const std::string& lowerName) {
    for (const char* s : kSections)
        if (lowerName == s) return true;
    return false;
}

// The keys of each known section, looked up without regard to case; every lookup marks its
// key, so that what no field asked for can be noted afterwards.
class Sections {
public:
    explicit Sections(std::vector<std::pair<int, std::string>>& notes) : notes_(notes) {}

    bool Parse(const std::string& text, std::string* why);

    // The key's value, or nullptr when absent.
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
    // The value's leading decimal number (LeadingNumber), noted when the value says more.
    bool Int(const char* section, const std::string& key, int def, int* out, std::string* why);
    bool Flag(const char* section, const std::string& key, bool def, bool* out, std::string* why);
    void Note(int line, const std::string& text) { notes_.push_back({line, text}); }
    // A list read up to its first missing number: the numbers above it that any of the list's
    // keys (prefixes, numbered as threeDigits says) still holds are not read. They are marked
    // as looked at, since the record says what became of them, and kept in *unread. So are the
    // keys of the list numbered in another width (path03 or path0002 where the list writes
    // path001), which no number of the list reads.
    void RecordGap(const char* section, const std::vector<const char*>& prefixes, size_t missing, bool threeDigits,
                   std::vector<UnreadItems>* unread);
    // Notes every key that no lookup asked for.
    void NoteUnused();

private:
    std::map<std::string, std::unordered_map<std::string, Value>> map_;  // section -> lower-case key -> value
    std::unordered_map<std::string, std::string> spelling_;            // "section/lower key" -> key as written
    std::vector<std::pair<int, std::string>>& notes_;  // line, text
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
    std::string section;          // lower case; empty before the first header
    bool sectionKnown = false;
    size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // an editor's UTF-8 mark
    for (int line = 1; pos < text.size(); ++line) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();  // a last line without its line end
        std::string l = text.substr(pos, end - pos);
        pos = end + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.size() > kMaxProjectLine) {
            *why = "a line is longer than " + std::to_string(kMaxProjectLine) + " characters" + LineRef(line);
            return false;
        }
        size_t cr = l.find('\r');
        for (size_t i = 0; i < l.size() && i < cr; ++i) {
            unsigned char c = static_cast<unsigned char>(l[i]);
            if (c < 0x20 && c != '\t') {
                *why = "a line holds a control character: the file is not a project file" + LineRef(line);
                return false;
            }
        }
        if (cr != std::string::npos) {
            Note(line, "the text after a carriage return is ignored");
            l.erase(cr);
        }
        size_t first = l.find_first_not_of(" \t");
        if (first == std::string::npos) continue;  // blank line
        if (l[first] == '[') {
            size_t close = l.find(']', first);
            if (close == std::string::npos) {
                Note(line, "ignored: a section header without its closing bracket");
                continue;
            }
            std::string name = l.substr(first + 1, close - first - 1);
            section = Lower(name);
            sectionKnown = KnownSection(section);
            if (!sectionKnown) Note(line, "unknown section [" + name + "]: its lines are ignored");
            continue;
        }
        if (!sectionKnown && !section.empty()) continue;  // noted with its header
        size_t eq = l.find('=');
        if (eq == std::string::npos || eq == first) {
            Note(line, "ignored: not a key=value line");
            continue;
        }
        if (first != 0) {
            Note(line, "ignored: a key with blanks before it is not read");
            continue;
        }
        if (section.empty()) {
            Note(line, "ignored: a key before the first section");
            continue;
        }
        std::string key = l.substr(0, eq);
        Value& v = map_[section][Lower(key)];
        if (v.line != 0) {
            Note(line, "ignored: " + key + " stands a second time in [" + section + "] (first on line " +
                           std::to_string(v.line) + ")");
            continue;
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

void Sections::RecordGap(const char* section, const std::vector<const char*>& prefixes, size_t missing,
                         bool threeDigits, std::vector<UnreadItems>* unread) {
    auto s = map_.find(section);
    if (s == map_.end()) return;
    std::set<size_t> after;
    for (auto& k : s->second) {
        const std::string& key = k.first;
        for (const char* prefix : prefixes) {
            size_t length = std::strlen(prefix);
            if (key.size() <= length || key.size() > length + 6 || key.compare(0, length, prefix) != 0 ||
                key.find_first_not_of("0123456789", length) != std::string::npos)
                continue;
            size_t number = std::stoul(key.substr(length));
            // Only a key written as the list writes it (button4, path004) is one of its items.
            if (number <= missing || Key(prefix, number, threeDigits) != key) continue;
            after.insert(number);
            k.second.used = true;
        }
    }
    if (!after.empty()) {
        UnreadItems record;
        record.section = section;
        record.missingKey = Key(prefixes.front(), missing, threeDigits);
        for (size_t number : after) record.after.push_back(Key("", number, threeDigits));
        unread->push_back(record);
    }
    // A key of the list's prefix and digits that is not the list's spelling of its number.
    std::vector<std::string> otherWidth;
    for (auto& k : s->second) {
        const std::string& key = k.first;
        for (const char* prefix : prefixes) {
            const size_t length = std::strlen(prefix);
            if (key.size() <= length || key.compare(0, length, prefix) != 0 ||
                key.find_first_not_of("0123456789", length) != std::string::npos)
                continue;
            // Compared by their digits: a number too long for any count is in another width too.
            const std::string digits = key.substr(length);
            const size_t significant = digits.find_first_not_of('0');
            const std::string number = significant == std::string::npos ? "0" : digits.substr(significant);
            if (number.size() <= 5 && Key(prefix, std::stoul(number), threeDigits) == key) continue;
            otherWidth.push_back(spelling_.at(std::string(section) + "/" + key));
            k.second.used = true;
        }
    }
    if (otherWidth.empty()) return;
    std::sort(otherWidth.begin(), otherWidth.end(), [](const std::string& a, const std::string& b) {
        return Lower(a) != Lower(b) ? Lower(a) < Lower(b) : a < b;
    });
    UnreadItems record;
    record.section = section;
    record.otherWidth = otherWidth;
    record.width = Key(prefixes.front(), 1, threeDigits);
    unread->push_back(record);
}

// The value's leading decimal number as atoi reads it (blanks, a sign, digits; 0 without
// digits). False for a number beyond 32 bits, which no field can hold.
bool LeadingNumber(const Value& v, const char* section, const std::string& key, int* out, std::string* why) {
    const std::string& t = v.text;
    size_t i = t.find_first_not_of(" \t");
    if (i == std::string::npos) i = t.size();
    bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    long long n = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && n <= 0x80000000LL; ++i) n = n * 10 + (t[i] - '0');
    if (n > (negative ? 0x80000000LL : 0x7FFFFFFFLL)) {
        *why = "the value of " + key + " in [" + section + "] is too large for a number" + LineRef(v.line);
        return false;
    }
    *out = static_cast<int>(negative ? -n : n);
    return true;
}

bool Sections::Int(const char* section, const std::string& key, int def, int* out, std::string* why) {
    const Value* v = Find(section, key);
    if (!v) {
        *out = def;
        return true;
    }
    if (!LeadingNumber(*v, section, key, out, why)) return false;
    if (v->text != std::to_string(*out)) Note(v->line, key + "=" + v->text + " is read as " + std::to_string(*out));
    return true;
}

bool Sections::Flag(const char* section, const std::string& key, bool def, bool* out, std::string* why) {
    const Value* v = Find(section, key);
    if (!v) {
        *out = def;
        return true;
    }
    int n = 0;
    if (!LeadingNumber(*v, section, key, &n, why)) return false;
    *out = n != 0;
    if (v->text != "0" && v->text != "1") Note(v->line, key + "=" + v->text + " is read as " + (*out ? "1" : "0"));
    return true;
}

void Sections::NoteUnused() {
    for (const auto& s : map_)
        for (const auto& k : s.second)
            if (!k.second.used)
                Note(k.second.line, "ignored: " + spelling_.at(s.first + "/" + k.first) + " in [" + s.first +
                                        "] is no key of a project");
}

void ReadScalars(Sections& s, ProjectModel& p, const char* section, std::string* why, bool* ok) {
    for (const Scalar& k : kScalars) {
        if (!*ok) return;
        if (strcmp(k.section, section) != 0) continue;
        switch (k.kind) {
            case Kind::Text:
            case Kind::TextIfSet: *k.text(p) = s.Text(section, k.key, k.textDefault); break;
            case Kind::Number: *ok = s.Int(section, k.key, k.numberDefault, k.number(p), why); break;
            case Kind::Choice: {
                int* value = k.number(p);
                *ok = s.Int(section, k.key, k.numberDefault, value, why);
                if (*ok && (*value < 0 || *value > k.last)) {
                    s.Note(s.Find(section, k.key)->line, std::string(k.key) + "=" + std::to_string(*value) +
                                                             " is no choice from 0 to " + std::to_string(k.last) +
                                                             ": " + std::to_string(k.numberDefault) + " is taken");
                    *value = k.numberDefault;
                }
                break;
            }
            case Kind::Flag:
            case Kind::FlagIfSet: *ok = s.Flag(section, k.key, k.numberDefault != 0, k.flag(p), why); break;
        }
    }
}

// A size unit the window cannot take gives way to its default.
void ReadUnit(Sections& s, const char* key, std::string* unit) {
    if (*unit == "px" || *unit == "dbu" || *unit == "perc") return;
    s.Note(s.Find("title", key)->line, std::string(key) + "=" + *unit + " is no unit (px, dbu, perc): px is taken");
    *unit = "px";
}

bool ReadProject(Sections& s, ProjectModel& p, std::string* why) {
    p.settings.defaultPages.clear();
    p.settings.buttons.clear();
    p.settings.predefinedPages.clear();
    bool ok = true;
    ReadScalars(s, p, "title", why, &ok);
    ReadScalars(s, p, "setup", why, &ok);
    if (!ok) return false;
    ReadUnit(s, "typex", &p.settings.unitX);
    ReadUnit(s, "typey", &p.settings.unitY);

    // Default pages: a writer that left out the empty ones kept the others' numbers, so a
    // missing number stands for an empty page, not for the end of the list.
    const char* sv = "server";
    for (size_t i = 1, n = s.HighestNumber(sv, "defaultpage"); i <= n; ++i)
        p.settings.defaultPages.push_back(s.Text(sv, Key("defaultpage", i, false), ""));
    ReadScalars(s, p, sv, why, &ok);

    const char* sb = "buttons";
    size_t b = 1;
    for (; ok && s.Has(sb, Key("button", b, false)); ++b) {
        const Value* name = s.Find(sb, Key("button", b, false));
        std::vector<const Value*> fields;
        for (const auto& field : kButtonFields) fields.push_back(s.Find(sb, Key(field.first, b, false)));
        if (!IsButtonKind(name->text)) {
            s.Note(name->line, "ignored: \"" + name->text + "\" is no button");
            continue;
        }
        ToolbarButton button = DefaultButton(name->text);
        for (size_t f = 0; f < fields.size(); ++f)
            if (fields[f] && !fields[f]->text.empty()) button.*kButtonFields[f].second = fields[f]->text;  // empty: the kind's default
        p.settings.buttons.push_back(button);
    }
    if (ok) s.RecordGap(sb, {"button", "url", "bitmap", "bitmapu", "bitmapd", "bitmapx"}, b, false, &p.unread);

    const char* su = "urls";
    ReadScalars(s, p, su, why, &ok);
    size_t u = 1;
    for (; s.Has(su, Key("app", u, true)); ++u)
        p.settings.predefinedPages.push_back({s.Text(su, Key("app", u, true), ""), s.Text(su, Key("url", u, true), "")});
    s.RecordGap(su, {"app", "url"}, u, true, &p.unread);

    const char* sf = "files";
    ReadScalars(s, p, sf, why, &ok);
    size_t f = 1;
    for (; ok && s.Has(sf, Key("path", f, true)); ++f) {
        FileItem item;
        item.path = s.Text(sf, Key("path", f, true), "");
        item.target = s.Text(sf, Key("target", f, true), "");
        ok = s.Flag(sf, Key("register", f, true), false, &item.registerFile, why) &&
             s.Flag(sf, Key("crc", f, true), false, &item.crc, why);
        p.files.push_back(item);
    }
    if (!ok) return false;
    s.RecordGap(sf, {"path", "target", "register", "crc"}, f, true, &p.unread);

    const char* si = "install";
    size_t e = 1;
    for (; s.Has(si, Key("exe", e, true)); ++e)
        p.installs.push_back({s.Text(si, Key("exe", e, true), ""), s.Text(si, Key("message", e, true), "")});
    s.RecordGap(si, {"exe", "message"}, e, true, &p.unread);

    const char* so = "odbc";
    size_t d = 1;
    for (; s.Has(so, Key("dsn", d, true)); ++d)
        p.dataSources.push_back({s.Text(so, Key("dsn", d, true), ""), s.Text(so, Key("driver", d, true), ""),
                                 s.Text(so, Key("attrib", d, true), "")});
    s.RecordGap(so, {"dsn", "driver", "attrib"}, d, true, &p.unread);
    s.NoteUnused();
    return CheckProject(p, why);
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

bool ParseProject(const std::string& text, ProjectModel* project, std::string* why, std::vector<std::string>* notes) {
    std::string reason;
    std::vector<std::pair<int, std::string>> noted;
    Sections sections(noted);
    ProjectModel loaded;
    if (!sections.Parse(text, &reason) || !ReadProject(sections, loaded, &reason)) {
        if (why) *why = reason;
        return false;
    }
    if (notes) {
        std::stable_sort(noted.begin(), noted.end(),
                         [](const std::pair<int, std::string>& a, const std::pair<int, std::string>& b) { return a.first < b.first; });
        notes->clear();
        for (const auto& n : noted) notes->push_back("line " + std::to_string(n.first) + ": " + n.second);
    }
    // What the file does not keep stays as the pages have it.
    loaded.splashBitmap = project->splashBitmap;
    loaded.encryptAsp = project->encryptAsp;
    loaded.icons = project->icons;
    loaded.folder = project->folder;
    *project = std::move(loaded);
    return true;
}

bool LoadProject(const std::string& path, ProjectModel* project, std::string* why, std::vector<std::string>* notes) {
    std::string text;
    if (!ReadWholeFile(path, &text, why, 16u << 20) || !ParseProject(text, project, why, notes)) return false;
    project->folder = ProjectFolderOf(path);
    return true;
}

std::string ProjectFolderOf(const std::string& path) {
    char buffer[MAX_PATH * 4];
    char* name = nullptr;
    DWORD n = ::GetFullPathNameA(path.c_str(), sizeof buffer, buffer, &name);
    if (n == 0 || n >= sizeof buffer) return std::string();
    std::string full(buffer, n);
    return name ? full.substr(0, name - buffer) : full;
}

bool SaveProject(const std::string& path, const ProjectModel& project, std::string* why) {
    if (!CheckProject(project, why)) return false;
    return WriteFileReplacing(path, FormatProject(project), why);
}

}  // namespace formats
