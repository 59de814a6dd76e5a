/*
 * Keeps a journal of what Setup changes, so that a run that stops can be rolled back.
 * RollbackJournal appends records to a file without buffering them in this program. UninstallLog
 * writes a whole snapshot when it opens the journal, then appends single records as it keeps more.
 * LoadJournal rebuilds that state from disk, where a final "C" record marks a finished run, and
 * Confine then drops every record that the LogTrust and the sealed log do not vouch for.
 * SaveJournal rewrites the snapshot in place through a second file, or deletes it when nothing is
 * left to undo.
 */
#include "RollbackJournal.h"

#include "LogSeal.h"
#include "LogTrust.h"
#include "SetupText.h"
#include "UninstallLog.h"

#include "FileName.h"
#include "OdbcAttributes.h"

#include "ScopedWin.h"

#include <cctype>
#include <set>
#include <vector>

// Close comes first so that a reopened journal never keeps the earlier handle. CREATE_ALWAYS
// empties any journal already at path, and FILE_SHARE_READ lets others read the file while it is
// written, but not write to it.
bool RollbackJournal::Open(const std::string& path, DWORD* error) {
    Close();
    path_ = path;
    file_ = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    // error gets 0 on success, otherwise the code GetLastError gives right after CreateFileA
    // fails.
    if (error) *error = IsOpen() ? 0 : ::GetLastError();
    return IsOpen();
}

bool RollbackJournal::Append(const std::string& lines) {
    if (!IsOpen()) return false;
    DWORD written = 0;
    // Each write goes straight to the system, not to a buffer of this program: a program ended
    // by force loses nothing it wrote.
    return ::WriteFile(file_, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr) &&
           written == lines.size();
}

// Flushed before closing, so the records reach the disk and not only the system's cache. file_ is
// reset in every case, so a second Close does nothing and IsOpen reports false.
void RollbackJournal::Close() {
    if (IsOpen()) {
        ::FlushFileBuffers(file_);
        ::CloseHandle(file_);
    }
    file_ = INVALID_HANDLE_VALUE;
}

// The path stays set after Discard; deleting a journal that is already gone simply fails.
void RollbackJournal::Discard() {
    Close();
    if (!path_.empty()) ::DeleteFileA(path_.c_str());
}

// ---------------------------------------------------------------------------------------------

namespace {

const char kHex[] = "0123456789abcdef";

// Each byte becomes two lowercase digits, high half first: 0x4F gives "4f". Data holding tabs,
// newlines or NULs therefore fits in one tab-separated field.
std::string ToHex(const std::string& data) {
    std::string hex;
    for (unsigned char c : data) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

// Reads the lowercase digits ToHex writes; an odd last character is dropped, so "4f0" gives the
// single byte 0x4F.
std::string FromHex(const std::string& hex) {
    std::string data;
    auto digit = [](char c) { return c >= 'a' ? c - 'a' + 10 : c - '0'; };
    for (size_t i = 0; i + 1 < hex.size(); i += 2) data += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    return data;
}

// The DSN pair of a data source's attribute text, in one letter case.
std::string SourceName(const std::string& attributes) {
    // The list holds NUL-separated pairs. The first "DSN=" pair with a non-empty name wins, so
    // "DSN=Sales" gives "sales"; with no such pair the result is empty.
    std::string list = formats::OdbcAttributeList(attributes);
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\0', at);
        if (end == std::string::npos) end = list.size();
        std::string pair = list.substr(at, end - at);
        if (pair.size() > 4 && _strnicmp(pair.c_str(), "DSN=", 4) == 0) {
            std::string name = pair.substr(4);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return name;
        }
        at = end + 1;
    }
    return std::string();
}

}  // namespace

// Fields are root\key, name, type and data, separated by tabs. The type is written in decimal, or
// as "-" when the value did not exist; LoadJournal accepts the record only with exactly these five
// fields.
std::string UninstallLog::ValueRecord(const KeptValue& value) {
    return "V\t" + std::string(RootKeyName(value.root)) + "\\" + value.key + "\t" + value.name + "\t" +
           (value.existed ? std::to_string(value.type) : std::string("-")) + "\t" + ToHex(value.data) + "\n";
}

// The records come in a fixed order: the H header, then E for earlier log lines, L for current
// lines, and K, T, D, R and V. LoadJournal takes the header only from the file's first line.
std::string UninstallLog::JournalText() const {
    std::string text = "H\t" + title_ + "\n";
    for (const LogLine& line : ReadLogLines(earlier_)) text += "E\t" + LogLineText(line) + "\n";
    for (const LogLine& line : ReadLogLines(text_)) text += "L\t" + LogLineText(line) + "\n";
    for (const KeptFile& kept : keptFiles_) text += "K\t" + kept.target + "\t" + kept.aside + "\n";
    for (const std::string& temp : temps_) text += "T\t" + temp + "\n";
    for (const KeptSource& source : keptSources_) text += "D\t" + source.driver + "\t" + source.attributes + "\n";
    for (const std::string& path : registeredBefore_) text += "R\t" + path + "\n";
    for (const KeptValue& value : keptValues_) text += ValueRecord(value);
    return text;
}

// title_ is set before JournalText runs, so the H record carries it. journaled_ is refilled with
// the text of each current line the snapshot is about to hold.
bool UninstallLog::OpenJournal(const std::string& path, const std::string& title, DWORD* error) {
    if (!journal_.Open(path, error)) return false;
    title_ = title;
    journaled_.clear();
    for (const LogLine& line : ReadLogLines(text_)) journaled_.insert(LogLineText(line));
    return journal_.Append(JournalText());
}

// The whole file is read before any state changes, so a journal that cannot be opened leaves the
// object as it was. The file is shared for writing because a writer may still hold it open. Any
// readable file returns true, an empty one included, with *complete left false.
bool UninstallLog::LoadJournal(const std::string& path, bool* complete, std::string* title) {
    std::string text;
    {
        ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        char buffer[65536];
        DWORD n = 0;
        while (::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    }
    // Reset clears the journal path too, so the path is set after it; SaveJournal later rewrites
    // the journal at this path.
    Reset();
    *complete = false;
    title->clear();
    journal_.SetPath(path);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A record cut short by the end of its writer was never acted upon.
        if (end == std::string::npos) break;
        std::vector<std::string> f = SplitAt(text.substr(at, end - at), '\t');
        const size_t lineStart = at;
        at = end + 1;
        // A record of an unknown kind, or with the wrong number of fields, is ignored.
        const std::string& kind = f[0];
        auto payload = [&f] {
            std::string p;
            for (size_t i = 1; i < f.size(); ++i) p += (i > 1 ? "\t" : "") + f[i];
            return p;
        };
        // The header counts only as the file's first record, so a title appearing later cannot
        // replace it.
        if (kind == "H" && f.size() == 2 && lineStart == 0) {
            *title = title_ = f[1];
        } else if (kind == "E" && f.size() >= 3) {
            // E and L records join the fields after the kind again with tabs, rebuilding the log
            // line's text.
            earlier_ += payload() + "\n";
        } else if (kind == "L" && f.size() >= 3) {
            text_ += payload() + "\n";
        } else if (kind == "K" && f.size() == 3) {
            keptFiles_.push_back({f[1], f[2]});
        } else if (kind == "T" && f.size() == 2) {
            temps_.push_back(f[1]);
        } else if (kind == "R" && f.size() == 2) {
            registeredBefore_.push_back(f[1]);
        } else if (kind == "D" && f.size() == 3) {
            keptSources_.push_back({f[1], f[2]});
        } else if (kind == "V" && f.size() == 5) {
            KeptValue value{};
            size_t slash = f[1].find('\\');
            // A record naming an unknown root is skipped whole; at has already moved past it.
            if (slash == std::string::npos || !RootKeyFromName(f[1].substr(0, slash), &value.root)) continue;
            value.key = f[1].substr(slash + 1);
            value.name = f[2];
            // "-" marks a value that did not exist; its type stays 0, and its data comes from an
            // empty hex field.
            value.existed = f[3] != "-";
            value.type = value.existed ? static_cast<DWORD>(std::strtoul(f[3].c_str(), nullptr, 10)) : 0;
            value.data = FromHex(f[4]);
            keptValues_.push_back(value);
        } else if (kind == "C") {
            *complete = true;
        }
    }
    return true;
}

// A temporary is marked in covered_ as well as listed. Its record is appended at once, so a run
// that stops still knows to remove the file.
void UninstallLog::NoteTemporary(const std::string& path) {
    temps_.push_back(path);
    covered_.insert(path);
    Journal("T\t" + path + "\n");
}

// Saves the value's present state before Setup changes it. When the key or value cannot be read,
// it is kept as not existing, with type REG_NONE and no data.
void UninstallLog::KeepValue(HKEY root, const std::string& key, const std::string& name) {
    KeptValue value{root, key, name, REG_NONE, std::string(), false};
    ScopedRegKey k;
    DWORD type = 0;
    std::string data;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, k.put()) == ERROR_SUCCESS &&
        ReadValue(k.get(), name, &type, &data))
        value = {root, key, name, type, data, true};
    keptValues_.push_back(value);
    Journal(ValueRecord(value));
}

// Only a source whose DSN name an earlier CREATEDSN line used is kept, and the first such line
// decides, matching the name in any letter case. If that line made the source with the same driver
// and attributes, nothing is recorded. A source without a name keeps nothing.
void UninstallLog::KeepDataSource(const std::string& driver, const std::string& attributes) {
    std::string name = SourceName(attributes);
    if (name.empty()) return;
    for (const LogLine& line : ReadLogLines(earlier_)) {
        if (_stricmp(line.keyword.c_str(), "CREATEDSN") != 0 || line.fields.size() < 2) continue;
        if (SourceName(line.fields[1]) != name) continue;
        // The same source made the same way needs nothing to come back.
        if (_stricmp(line.fields[0].c_str(), driver.c_str()) == 0 && line.fields[1] == attributes) return;
        keptSources_.push_back({line.fields[0], line.fields[1]});
        Journal("D\t" + line.fields[0] + "\t" + line.fields[1] + "\n");
        return;
    }
}

// This "C" record is what LoadJournal reports as complete.
void UninstallLog::Commit() { Journal("C\n"); }

// Walks the temporaries newest first, dropping any that is gone or is a folder. One that cannot be
// deleted is scheduled for deletion at the next start and stays listed. Inserting at the front
// while walking backwards keeps the remaining ones in their original order.
void UninstallLog::RemoveTemporaries(std::vector<std::string>* left) {
    std::vector<std::string> remaining;
    for (auto temp = temps_.rbegin(); temp != temps_.rend(); ++temp) {
        DWORD attr = ::GetFileAttributesA(temp->c_str());
        if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) continue;
        ClearSpecialAttributes(*temp);
        if (::DeleteFileA(temp->c_str())) continue;
        ::MoveFileExA(temp->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        remaining.insert(remaining.begin(), *temp);
        if (left) left->push_back(*temp);
    }
    temps_ = remaining;
}

// Replaces the current lines whole; earlier_ and the kept records are untouched.
void UninstallLog::KeepLines(const std::vector<LogLine>& lines) {
    text_.clear();
    for (const LogLine& line : lines) text_ += LogLineText(line) + "\n";
}

void UninstallLog::SaveJournal() {
    std::string path = journal_.Path();
    journal_.Close();
    if (path.empty()) return;
    // A journal with no lines and nothing kept is deleted instead of rewritten.
    if (Empty() && !HasKept()) {
        ::DeleteFileA(path.c_str());
        return;
    }
    // Written anew beside the record and moved over it only when whole.
    std::string temp = path + ".new";
    RollbackJournal fresh;
    bool ok = fresh.Open(temp) && fresh.Append(JournalText());
    fresh.Close();
    // When writing or the move fails, the old journal stays as it was and only the ".new" file is
    // deleted.
    if (!ok || !::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        ::DeleteFileA(temp.c_str());
}

// Returns to a fresh log: every record list, the title and the journal path are cleared, and
// succeeded_ is set to true again.
void UninstallLog::Reset() {
    covered_.clear();
    journal_.Close();
    journal_.SetPath(std::string());
    journaled_.clear();
    title_.clear();
    text_.clear();
    earlier_.clear();
    earlierKeys_.clear();
    succeeded_ = true;
    keptFiles_.clear();
    keptValues_.clear();
    registeredBefore_.clear();
    temps_.clear();
    keptSources_.clear();
}

namespace {

// A line as a key that ignores the letter case of its text.
std::string LowerLine(const LogLine& line) {
    std::string key = LogLineText(line);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

// The values Setup writes into the title's own keys, with the data it writes: a record read from
// disk may put one back only as Setup would have written it (RollbackJournal.h).
bool SetupWouldWrite(const std::string& folder, const std::string& title, const std::string& key,
                     const std::string& name, DWORD type, const std::string& data) {
    // text stops at the first NUL, so string holds only for REG_SZ data made of one string and one
    // terminator: "English" stored as 8 bytes passes, "English\0x\0" does not.
    const std::string text = data.c_str();
    const bool string = type == REG_SZ && data.size() == text.size() + 1;
    // Under the Uninstall key only DisplayName and UninstallString can match; any other key is
    // checked as the settings key.
    if (_stricmp(key.c_str(), (kUninstallRoot + title).c_str()) == 0) {
        if (_stricmp(name.c_str(), "DisplayName") == 0) return string && text == title;
        if (_stricmp(name.c_str(), "UninstallString") == 0)
            return string && _stricmp(text.c_str(), UninstallCommand(folder, title).c_str()) == 0;
        return false;
    }
    if (_stricmp(name.c_str(), "Language") == 0) return string && (text == "English" || text == "Polski");
    if (_stricmp(name.c_str(), "InstallDir") == 0) return string && IsCanonicalPath(text) && EndsWithSlash(text);
    return false;
}

// Confine drops a kept value with any other name. The seal value is listed here, but
// SetupWouldWrite matches it under no key, so it survives only as a value that did not exist.
bool SetupWrites(const std::string& name) {
    for (const char* own : {"DisplayName", "UninstallString", "Language", "InstallDir", log_seal::kValue})
        if (_stricmp(name.c_str(), own) == 0) return true;
    return false;
}

// A folder of the application's links that is what it says, not a link to another folder.
bool IsPlainFolder(const std::string& folder) {
    // A folder that does not exist counts as plain.
    DWORD attr = ::GetFileAttributesA(folder.c_str());
    return attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

// Returns true when anything is left to undo. message only fills the parameter Allows needs; its
// value is not read here.
bool UninstallLog::Confine(const std::string& folder, const std::string& title, const LogTrust& trust,
                           const std::string& sealedLog) {
    int message = 0;
    // A file the record may delete or move: one a log line could name, or one of the
    // application's own links in a folder that leads nowhere else.
    auto mayTouch = [&](const std::string& path) {
        // A path counts if a CREATEFILE line naming it would pass, or if it is one of the
        // application's links (a SHELLICON line) whose folder is no reparse point.
        if (trust.Allows({"CREATEFILE", {path}}, &message)) return true;
        return trust.Allows({"SHELLICON", {path}}, &message) && IsPlainFolder(FolderPart(path));
    };
    // An aside is a "~" name beside its target, in a folder that passed with the target.
    std::vector<KeptFile> files;
    for (const KeptFile& kept : keptFiles_) {
        const std::string name = FileNamePart(kept.aside);
        if (mayTouch(kept.target) && IsCanonicalPath(kept.aside) && name.size() > 1 && name[0] == '~' &&
            FoldedForComparison(FolderPart(kept.target)) == FoldedForComparison(FolderPart(kept.aside)))
            files.push_back(kept);
    }
    keptFiles_ = files;
    std::vector<std::string> temps, registrations;
    for (const std::string& temp : temps_)
        if (mayTouch(temp)) temps.push_back(temp);
    temps_ = temps;
    // What the machine does outside the installation's files only the sealed log vouches for.
    std::set<std::string> vouched;
    // Lines are compared in lowercase, so a record matches its sealed line whatever its letter
    // case. With no sealed lines, no registration or data source passes.
    for (const LogLine& line : ReadLogLines(sealedLog)) vouched.insert(LowerLine(line));
    // A registration stays only when it is allowed and the sealed log holds it, either as
    // REGISTERFILE or as SHAREDFILE with "register".
    for (const std::string& path : registeredBefore_)
        if (trust.Allows({"REGISTERFILE", {path}}, &message) &&
            (vouched.count(LowerLine({"REGISTERFILE", {path}})) ||
             vouched.count(LowerLine({"SHAREDFILE", {path, "register"}}))))
            registrations.push_back(path);
    registeredBefore_ = registrations;
    std::vector<KeptValue> values;
    for (const KeptValue& value : keptValues_) {
        if (!trust.IsOwnKey(value.root, value.key) || !SetupWrites(value.name)) continue;
        // A record of a missing value passes on its key and name alone; one that existed must hold
        // exactly what Setup would write.
        if (!value.existed || SetupWouldWrite(folder, title, value.key, value.name, value.type, value.data))
            values.push_back(value);
    }
    keptValues_ = values;
    std::vector<KeptSource> sources;
    for (const KeptSource& source : keptSources_)
        if (vouched.count(LowerLine({"CREATEDSN", {source.driver, source.attributes}}))) sources.push_back(source);
    keptSources_ = sources;
    return !Empty() || HasKept();
}

// Gives one name for each kept value, registration and data source, in that order; kept files and
// temporaries get no name.
std::vector<std::string> UninstallLog::KeptNames() const {
    std::vector<std::string> names;
    for (const KeptValue& value : keptValues_)
        names.push_back(std::string(RootKeyName(value.root)) + "\\" + value.key + "\\" + value.name);
    for (const std::string& path : registeredBefore_) names.push_back(path);
    for (const KeptSource& source : keptSources_) names.push_back(source.driver + ": " + source.attributes);
    return names;
}
