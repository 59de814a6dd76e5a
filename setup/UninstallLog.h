// The uninstall log: the recorder through which Setup makes and records each change, the
// log's reading rules (shared with Uninstall and with Setup's own roll-back), and the checked
// writing of "uninstall.log".
//
// Lines: keyword, TAB, one or two fields separated by TAB, line end. Fields are raw text.
// Besides the keywords every reader knows, the log holds "SHAREDFILE" lines for files that
// live outside the installation folder and are counted in the system's shared-file list;
// a reader that does not know the keyword skips the line and so leaves the shared file alone.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// The maker's key in HKLM, and the root of each application's settings key (root + title).
constexpr char kMakerKey[] = "SOFTWARE\\Dovrane";
constexpr char kSettingsRoot[] = "SOFTWARE\\Dovrane\\";

// Root key names by the handle's low three bits.
const char* RootKeyName(HKEY root);
// The root of a name, in any letter case; false for an unknown name.
bool RootKeyFromName(const std::string& name, HKEY* root);

// One line of a log as the reader takes it.
struct LogLine {
    std::string keyword;              // field 1, as written
    std::vector<std::string> fields;  // the fields after the keyword (at least one)
};
// Splits log text into its lines, in file order: runs of CR and LF end lines, runs of TAB
// separate fields, empty fields vanish, lines with fewer than two fields are dropped.
std::vector<LogLine> ReadLogLines(const std::string& text);

// "ROOT\key\path": false with fewer than two parts or an unknown root.
bool SplitRegistryKey(const std::string& field, HKEY* root, std::string* key);
// "ROOT\key\path\value" (a trailing "\" names the default value): false with fewer than three
// parts or an unknown root.
bool SplitRegistryValue(const std::string& field, HKEY* root, std::string* key, std::string* value);

// The system's shared-file counts (HKLM ...\SharedDLLs, one DWORD per full path).
namespace shared_files {
extern const char kKey[];
DWORD Count(const std::string& path);
// Adds one use; a file that exists without a count was put there by someone who did not
// count it, so it starts with that one use. Returns the new count (0 on failure).
DWORD AddUse(const std::string& path, bool existedBefore);
// Takes one use away; the value is deleted at zero. Returns the count left.
DWORD ReleaseUse(const std::string& path);
}  // namespace shared_files

// The servers that classes had before Setup registered a component over them. Registering a
// component points its classes at the installed copy; were they registered from elsewhere
// before (the engine library of the wizard's folder, of another installation), removing the
// component must give them back. The first installation that replaced a server remembers it,
// by the component's path, in HKLM "SOFTWARE\Dovrane\<Replaced servers>" (a name no title can
// have); the removal that unregisters the component registers the remembered servers again.
namespace replaced_servers {
extern const char kKey[];
// Every class of HKEY_CLASSES_ROOT\CLSID with its in-process server's path.
std::vector<std::pair<std::string, std::string>> ClassServers();
// After component was registered: the servers that classes now served by it had before
// (from the snapshot taken before), joined by "|"; empty when it replaced none.
std::string Replaced(const std::string& component, const std::vector<std::pair<std::string, std::string>>& before);
// Remembers them for component unless they are remembered already.
void Remember(const std::string& component, const std::string& servers);
// The servers remembered for component, forgotten once read; the key goes when empty.
std::vector<std::string> TakeBack(const std::string& component);
}  // namespace replaced_servers

// The seal of an installation's log: a digest of the log's path and text that Setup keeps in
// the machine's registry (value "LogSeal" of HKLM "SOFTWARE\Dovrane\" + title), where a user
// who can write the installation's folder cannot write. A log that matches its seal holds only
// lines Setup wrote; any other log is trusted only with what cannot reach beyond the
// installation.
namespace log_seal {
extern const char kValue[];
std::string Digest(const std::string& logPath, const std::string& text);
bool Store(const std::string& title, const std::string& logPath, const std::string& text);
bool Matches(const std::string& title, const std::string& logPath, const std::string& text);
void Remove(const std::string& title);
}  // namespace log_seal

class UninstallLog {
public:
    // Runs the registration tool; replaced by tests. Returns false when it cannot be started.
    using ToolRunner = std::function<bool(const std::string& commandLine, DWORD* exitCode)>;

    UninstallLog();

    const std::string& Text() const { return text_; }
    bool Succeeded() const { return succeeded_; }
    bool Empty() const { return text_.empty(); }
    void Clear() { text_.clear(); succeeded_ = true; }
    // The log of an earlier installation into the same folder that Setup vouches for (its seal
    // matches): its lines are kept, and a shared file it counted is not counted again.
    void SetEarlierLog(const std::string& text) { earlier_ = text; }
    void SetToolRunner(ToolRunner runner) { runTool_ = std::move(runner); }

    // Recording only: the caller made the change.
    int CreateDir(const std::string& folder);
    int CreateFile(const std::string& path);
    int CreateDsn(const std::string& driver, const std::string& attributes);
    // A file outside the installation folder: one use is added to its shared count and the
    // use is recorded, with "register" when Uninstall is to unregister it at its last use. An
    // installation holds one use: a file the earlier log counted is neither counted nor
    // recorded again (that log's line stays).
    int SharedFile(const std::string& path, bool existedBefore, bool registered);

    // Runs "regsvr32 "path" /s"; records REGISTERFILE when it returned 0 and the file was not
    // one kept under the version rule (or a shared file, which its SHAREDFILE line covers).
    // Servers that the registration replaced are remembered (replaced_servers) when its
    // removal is to unregister it. 1 no system folder, 7 the tool failed.
    int RegisterFile(const std::string& path, bool replacedByVersion, bool recordIt = true);
    // Creates the key level by level and records only the levels this call created, parents
    // first, so that removing them never takes a key that existed before. 8 on failure.
    int RegisterKey(HKEY root, const std::string& key);
    // 9 when the key cannot be opened, 8 when the value cannot be written.
    int RegisterString(HKEY root, const std::string& key, const std::string& name, const std::string& text);
    // A shortcut, recorded only when it was saved. 10 when the link object cannot be made,
    // 11 when it cannot be saved.
    int ShellIcon(const std::string& target, const std::string& workingFolder, const std::string& linkPath,
                  const std::string& description, const std::string& arguments = std::string());

    // Writes the log to path: the earlier log's lines, then the new lines it does not hold
    // already. Whatever else is at path is replaced: a package never writes the log, and lines
    // Setup cannot vouch for are never merged. The text goes to a temporary file beside path,
    // every write and the close are checked, and only a complete file replaces path. False
    // (with the system error) on failure, and nothing at path changed.
    bool Write(const std::string& path, DWORD* error = nullptr) const;

    // The text Write writes (the merge alone), as a reader in text mode gets it back.
    std::string Merged() const;

    // A line as it is (tests, and lines merged from elsewhere).
    void Add(const std::string& line) { text_ += line + "\n"; }

private:
    bool CountedEarlier(const std::string& path) const;

    std::string text_;
    std::string earlier_;
    bool succeeded_ = true;
    ToolRunner runTool_;
};
