// The lines of an uninstall log as every reader takes them, and the registry names they hold.
//
// Lines: keyword, TAB, one or two fields separated by TAB, line end. Fields are raw text.
// Besides the keywords every reader knows, the log holds "SHAREDFILE" lines for files that
// live outside the installation folder and are counted in the system's shared-file list;
// a reader that does not know the keyword skips the line and so leaves the shared file alone.
#pragma once

#include <windows.h>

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
// A line as written again: its keyword and fields joined by TAB, without the line end.
std::string LogLineText(const LogLine& line);

// "ROOT\key\path": false with fewer than two parts or an unknown root.
bool SplitRegistryKey(const std::string& field, HKEY* root, std::string* key);
// "ROOT\key\path\value" (a trailing "\" names the default value): false with fewer than three
// parts or an unknown root.
bool SplitRegistryValue(const std::string& field, HKEY* root, std::string* key, std::string* value);
