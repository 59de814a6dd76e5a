#include "ProjectFile.h"

#include "TextFile.h"

#include <cstdio>
#include <map>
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
    bool Int(const char* section, const std::string& key, int def, int* out, std::string* why);
    bool Flag(const char* section, const std::string& key, bool def, bool* out, std::string* why);
    // The first key that no lookup asked for.
    bool CheckAllUsed(std::string* why) const;

private:
    std::map<std::string, std::map<std::string, Value>> map_;   // section -> lower-case key -> value
    std::map<std::string, std::string> spelling_;               // "section/lower key" -> key as written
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

// A choice read as a number and kept only when it lies in 0..last.
bool Choice(Sections& s, const char* section, const char* key, int def, int last, int* out, std::string* why) {
    if (!s.Int(section, key, def, out, why)) return false;
    if (*out >= 0 && *out <= last) return true;
    *why = "the value of " + std::string(key) + " in [" + section + "] is " + std::to_string(*out) +
           ", not a choice from 0 to " + std::to_string(last) + LineRef(s.Find(section, key)->line);
    return false;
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
    const char* t = "title";
    p.settings.title = s.Text(t, "name", "");
    if (!Choice(s, t, "urlstyle", 0, 2, &p.settings.urlType, why) || !Choice(s, t, "newwindow", 2, 2, &p.settings.newWindow, why) ||
        !s.Flag(t, "menu", false, &p.settings.contextMenu, why) || !s.Flag(t, "title", true, &p.settings.titleBar, why) ||
        !s.Flag(t, "max", true, &p.settings.maximize, why) || !s.Flag(t, "min", true, &p.settings.minimize, why) ||
        !s.Flag(t, "status", true, &p.settings.statusBar, why) || !s.Flag(t, "resizable", true, &p.settings.resizable, why) ||
        !Choice(s, t, "allowfullscreen", 1, 2, &p.settings.allowFullScreen, why) ||
        !s.Flag(t, "pagetitle", true, &p.settings.pageTitle, why) || !s.Flag(t, "savesize", true, &p.settings.saveSize, why) ||
        !s.Flag(t, "exitconfirmation", false, &p.settings.exitConfirmation, why))
        return false;
    p.settings.exitText = s.Text(t, "exittext", "Do you wish to close application?");
    if (!s.Int(t, "fixedx", 640, &p.settings.width, why) || !s.Int(t, "fixedy", 480, &p.settings.height, why)) return false;
    p.settings.unitX = s.Text(t, "typex", "px");
    p.settings.unitY = s.Text(t, "typey", "px");

    const char* su = "setup";
    if (!Choice(s, su, "language", 3, 3, &p.language, why)) return false;
    p.licence = s.Text(su, "licence", "");
    p.licence2 = s.Text(su, "licence2", "");
    p.defaultDir = s.Text(su, "defaultdir", "<PROGRAM FILES>\\<PROJECT NAME>\\");

    const char* sv = "server";
    for (size_t i = 0; s.Has(sv, Key("defaultpage", i + 1, false)); ++i)
        p.settings.defaultPages.push_back(s.Text(sv, Key("defaultpage", i + 1, false), ""));
    if (!s.Int(sv, "timeout", 90, &p.settings.timeout, why) || !s.Flag(sv, "cache", true, &p.settings.cache, why) ||
        !s.Flag(sv, "allowui", true, &p.settings.allowUI, why))
        return false;
    p.settings.maxFiles = s.Text(sv, "maxfiles", "");
    p.settings.maxKbytes = s.Text(sv, "maxkbytes", "");

    const char* sb = "buttons";
    for (size_t b = 1; s.Has(sb, Key("button", b, false)); ++b) {
        const Value* name = s.Find(sb, Key("button", b, false));
        if (!IsButtonKind(name->text)) {
            *why = "unknown button name \"" + name->text + "\"" + LineRef(name->line);
            return false;
        }
        ToolbarButton button = DefaultButton(name->text);
        auto take = [&](const char* key, std::string& field) {
            std::string v = s.Text(sb, Key(key, b, false), "");
            if (!v.empty()) field = v;
        };
        take("url", button.url);
        take("bitmap", button.bitmap);
        take("bitmapu", button.bitmapOver);
        take("bitmapd", button.bitmapPressed);
        take("bitmapx", button.bitmapDisabled);
        p.settings.buttons.push_back(button);
    }

    const char* su2 = "urls";
    p.settings.home = s.Text(su2, "home", "");
    if (!s.Flag(su2, "offline", true, &p.settings.offline, why)) return false;
    for (size_t i = 1; s.Has(su2, Key("app", i, true)); ++i) {
        PredefinedPage page;
        page.name = s.Text(su2, Key("app", i, true), "");
        if (!Required(s, su2, Key("url", i, true), &page.url, why)) return false;
        p.settings.predefinedPages.push_back(page);
    }

    const char* sf = "files";
    if (!s.Flag(sf, "localcomponents", false, &p.localComponents, why)) return false;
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
    w.Text("name", p.settings.title);
    w.Int("urlstyle", p.settings.urlType);
    w.Int("newwindow", p.settings.newWindow);
    w.Flag("menu", p.settings.contextMenu);
    w.Flag("title", p.settings.titleBar);
    w.Flag("max", p.settings.maximize);
    w.Flag("min", p.settings.minimize);
    w.Flag("status", p.settings.statusBar);
    w.Flag("resizable", p.settings.resizable);
    w.Int("allowfullscreen", p.settings.allowFullScreen);
    w.Flag("pagetitle", p.settings.pageTitle);
    w.Flag("savesize", p.settings.saveSize);
    w.Flag("exitconfirmation", p.settings.exitConfirmation);
    w.Text("exittext", p.settings.exitText);
    w.Int("fixedx", p.settings.width);
    w.Int("fixedy", p.settings.height);
    w.Text("typex", p.settings.unitX);
    w.Text("typey", p.settings.unitY);

    w.Section("setup");
    w.Int("language", p.language);
    if (!p.licence.empty()) w.Text("licence", p.licence);
    if (!p.licence2.empty()) w.Text("licence2", p.licence2);
    w.Text("defaultdir", p.defaultDir);

    w.Section("server");
    for (size_t i = 0; i < p.settings.defaultPages.size(); ++i) w.Text(Key("defaultpage", i + 1, false), p.settings.defaultPages[i]);
    w.Int("timeout", p.settings.timeout);
    w.Flag("cache", p.settings.cache);
    w.Text("maxfiles", p.settings.maxFiles);
    w.Text("maxkbytes", p.settings.maxKbytes);
    w.Flag("allowui", p.settings.allowUI);

    w.Section("buttons");
    for (size_t i = 0; i < p.settings.buttons.size(); ++i) {
        const ToolbarButton& b = p.settings.buttons[i];
        w.Text(Key("button", i + 1, false), b.name);
        const std::pair<const char*, const std::string*> fields[] = {{"url", &b.url},
                                                                     {"bitmap", &b.bitmap},
                                                                     {"bitmapu", &b.bitmapOver},
                                                                     {"bitmapd", &b.bitmapPressed},
                                                                     {"bitmapx", &b.bitmapDisabled}};
        for (const auto& f : fields)
            if (IsCustomButtonValue(*f.second)) w.Text(Key(f.first, i + 1, false), *f.second);
    }

    w.Section("urls");
    if (!p.settings.home.empty()) w.Text("home", p.settings.home);
    w.Flag("offline", p.settings.offline);
    for (size_t i = 0; i < p.settings.predefinedPages.size(); ++i) {
        w.Text(Key("url", i + 1, true), p.settings.predefinedPages[i].url);
        w.Text(Key("app", i + 1, true), p.settings.predefinedPages[i].name);
    }

    w.Section("files");
    if (p.localComponents) w.Text("localcomponents", "1");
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
