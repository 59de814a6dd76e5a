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

class UninstallLog {
public:
    // Runs the registration tool; replaced by tests. Returns false when it cannot be started.
    using ToolRunner = std::function<bool(const std::string& commandLine, DWORD* exitCode)>;

    UninstallLog();

    const std::string& Text() const { return text_; }
    bool Succeeded() const { return succeeded_; }
    bool Empty() const { return text_.empty(); }
    void Clear() { text_.clear(); succeeded_ = true; }
    void SetToolRunner(ToolRunner runner) { runTool_ = std::move(runner); }

    // Recording only: the caller made the change.
    int CreateDir(const std::string& folder);
    int CreateFile(const std::string& path);
    int CreateDsn(const std::string& driver, const std::string& attributes);
    // A file outside the installation folder: one use is added to its shared count and the
    // use is recorded, with "register" when Uninstall is to unregister it at its last use.
    int SharedFile(const std::string& path, bool existedBefore, bool registered);

    // Runs "regsvr32 "path" /s"; records REGISTERFILE when it returned 0 and the file was not
    // one kept under the version rule (or a shared file, which its SHAREDFILE line covers).
    // 1 no system folder, 7 the tool failed.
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

    // Writes the log to path: an existing log there (an earlier installation into the same
    // folder) keeps its lines, and the new lines that it does not hold already follow them.
    // The text goes to a temporary file beside path, every write and the close are checked,
    // and only a complete file replaces path. False (with the system error) on failure, and
    // nothing at path changed.
    bool Write(const std::string& path, DWORD* error = nullptr) const;

    // The text a log at path would hold after Write (the merge alone).
    std::string Merged(const std::string& existing) const;

    // A line as it is (tests, and lines merged from elsewhere).
    void Add(const std::string& line) { text_ += line + "\n"; }

private:
    std::string text_;
    bool succeeded_ = true;
    ToolRunner runTool_;
};
