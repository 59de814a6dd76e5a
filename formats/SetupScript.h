// The setup script: the last entry ".index" of a setup package, which tells the installer
// what to do with the entries before it. 8-bit INI text, lines "key=value" ending in CR LF:
//
//   [setup]    title, language, installdir
//   [files]    dir%d (folders to create), file%d (the target folder of entry %d),
//              register%d=1 (register entry %d after extraction)
//   [install]  file%d, message%d: extra installers by list position
//   [odbc]     attrib%d, driver%d: data sources by list position
//   [shell]    icon: the program file the shortcuts point to
//   [setup]    licence, licence2, exe, rti: entry indexes of the agreements, the browser and
//              the run-time archive (a second section of the same name)
//
// The builder writes it with SetupScriptWriter while it packs; Setup reads it once with
// SetupScriptText and asks the result. One parser decides what a header, a key and a value are:
// a header is a line that starts with "[", so a "[" inside a value or a folder name never
// starts a section; names and keys are case-sensitive; every section of a name is searched in
// file order and the first match wins; numbered lists end at the first absent number, not at
// the first empty value.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace formats {

// Placeholders of targets, the install folder and the shortcut target.
extern const char kProgramDirPlaceholder[];   // "<PROGRAM DIR>"
extern const char kSystemDirPlaceholder[];    // "<SYSTEM DIR>"
extern const char kWindowsDirPlaceholder[];   // "<WINDOWS DIR>"
extern const char kProgramFilesPlaceholder[]; // "<PROGRAM FILES>"
extern const char kProjectNamePlaceholder[];  // "<PROJECT NAME>"

// What the placeholders stand for; an empty value leaves its placeholder as it is.
struct PlaceholderValues {
    std::string programDir;    // the chosen installation folder, no trailing backslash
    std::string systemDir;
    std::string windowsDir;
    std::string programFiles;
    std::string projectName;   // the application title
};

// Replaces every placeholder of text in one pass: a replacement is never scanned again.
std::string ResolvePlaceholders(const std::string& text, const PlaceholderValues& values);

// True for a file the installer registers when its Files item asks for it: the extension is
// ".dll", ".ocx" or ".wsc" in any case.
bool IsRegistrableFile(const std::string& fileName);

// Builds the script in the order the builder packs. Every method that names an entry takes the
// next entry index (the count of entries added so far) and raises it, so the builder calls it
// only after the entry was added. A value holding CR or LF cannot be written: the writer then
// records the fault, writes nothing more and ok() turns false.
class SetupScriptWriter {
public:
    struct Install { std::string exe; std::string message; };
    struct DataSource { std::string driver; std::string attributes; };

    // "[setup]" title, language, installdir, then "[files]".
    void Begin(const std::string& title, int language, const std::string& installDir);
    // "dir%d=" with the folder counter (its own numbering, from 0).
    void Folder(const std::string& target);
    // "file%d=" target for the next entry, and "register%d=1" when registerAfter.
    void File(const std::string& target, bool registerAfter);
    // "[install]", "[odbc]", "[shell]" and the second "[setup]" header.
    void Lists(const std::vector<Install>& installs, const std::vector<DataSource>& dataSources,
               const std::string& applicationName);
    // "licence=%d", "licence2=%d", "exe=%d", "rti=%d" with the next entry index.
    void Licence();
    void Licence2();
    void Exe();
    void Rti();

    int nextEntry() const { return entry_; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The key whose value held a line break, when !ok().
    const std::string& errorKey() const { return errorKey_; }
    const std::string& text() const { return text_; }

private:
    void Line(const std::string& key, const std::string& value);
    void Header(const char* name);
    void EntryLine(const char* key);

    std::string text_;
    std::string error_;
    std::string errorKey_;
    int entry_ = 0;
    int folder_ = 0;
};

// One file line of [files]: entry index = its position in SetupScript::files.
struct ScriptFile {
    std::string target;           // as written, placeholders unresolved
    bool registerAfter = false;   // register%d is a non-zero number
};

struct ScriptInstall {
    std::string exe;              // as written, relative to the setup program's folder
    std::string message;          // empty: run without asking
};

struct ScriptDataSource {
    std::string driver;
    std::string attributes;       // "\0"-separated as written, placeholders unresolved
};

// Everything Setup reads from the script. Entry indexes are -1 when the key is absent or its
// value is not a number.
struct SetupScript {
    std::string title = "Quillmarsh";
    std::string installDir;
    int language = 3;
    int licence = -1;
    int licence2 = -1;
    int exe = -1;
    int rti = -1;
    int unicows = -1;                 // entry of the resource-update library; never written by the wizard
    std::vector<int> icons;           // icon1, icon2, ... until the first absent or zero value
    std::vector<std::string> dirs;    // dir0, dir1, ...
    std::vector<ScriptFile> files;    // file0, file1, ...
    std::vector<ScriptInstall> installs;
    std::vector<ScriptDataSource> dataSources;
    std::string shellIcon;            // [shell] icon
};

// The script parsed once, with the lookup that Setup's ReadSetting makes.
class SetupScriptText {
public:
    SetupScriptText() = default;
    explicit SetupScriptText(const std::string& text) { Parse(text); }

    // Replaces what was parsed before.
    void Parse(const std::string& text);
    // Reads and parses the script file at path; false with the reason when it cannot be read
    // (nothing is then known: every lookup gives its default).
    bool Load(const std::string& path, std::string* why);

    // The value of key in the first section named section (in file order) that has it; false
    // when no section has it.
    bool Find(const std::string& section, const std::string& key, std::string* value) const;
    // The value, or def when absent.
    std::string Value(const std::string& section, const std::string& key, const std::string& def) const;
    // The leading decimal number of the value (blanks, a sign, digits; 0 without digits), or
    // def when absent.
    int Int(const std::string& section, const std::string& key, int def) const;

    // The whole script as Setup uses it.
    SetupScript Script() const;

private:
    std::map<std::string, std::string> values_;  // section + '\n' + key -> first value
};

}  // namespace formats
