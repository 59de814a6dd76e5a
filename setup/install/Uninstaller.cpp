#include "Uninstaller.h"

#include "LogSeal.h"
#include "LogTrust.h"
#include "SetupText.h"

#include "ScopedWin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

bool ReadLogText(const std::string& path, std::string* text) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rt"), &std::fclose);
    if (!file) return false;
    text->clear();
    char buffer[16384];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text->append(buffer, count);
    return !std::ferror(file.get());
}

namespace {

void WriteLogText(const std::string& path, const std::string& text) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (file) std::fwrite(text.data(), 1, text.size(), file.get());
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }

// What keeps a removal offered: the programs list's entry and the title's settings key (with the
// maker's key above them), Uninstall itself, and the installation folder with its parents. They
// are undone last, whatever the seal says, so that a removal run again sees the same order.
bool IsFinalLine(const LogLine& line, const std::string& folder, const std::string& title) {
    const std::string& field = line.fields[0];
    if (EqualsNoCase(line.keyword, "CREATEFILE")) return !folder.empty() && EqualsNoCase(field, folder + "\\uninstall.exe");
    if (EqualsNoCase(line.keyword, "CREATEDIR")) return !folder.empty() && IsWithinFolder(folder, field);
    HKEY root = nullptr;
    std::string key, value;
    bool split = EqualsNoCase(line.keyword, "REGISTERKEY") ? SplitRegistryKey(field, &root, &key)
                 : EqualsNoCase(line.keyword, "REGISTERSTRING") || EqualsNoCase(line.keyword, "REGISTERDWORD") ||
                         EqualsNoCase(line.keyword, "REGISTERBINARY")
                     ? SplitRegistryValue(field, &root, &key, &value)
                     : false;
    return split && root == HKEY_LOCAL_MACHINE && !title.empty() &&
           (EqualsNoCase(key, kUninstallRoot + title) || EqualsNoCase(key, kSettingsRoot + title) ||
            EqualsNoCase(key, kMakerKey));
}

const char kProgressValue[] = "RemovalProgress";

}  // namespace

RemovalProgress::RemovalProgress(const std::string& title, const std::string& digest) : digest_(digest) {
    // An empty title would name the programs list's own key.
    if (title.empty()) return;
    key_ = kUninstallRoot + title;
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return;
    char value[256] = {};
    DWORD size = sizeof value - 1, type = 0;
    if (::RegQueryValueExA(key.get(), kProgressValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return;
    // "<digest> <count>": a count of another log's removal says nothing about this one.
    std::string text(value);
    size_t blank = text.find(' ');
    if (blank == std::string::npos || text.substr(0, blank) != digest_) return;
    found_ = true;
    done_ = static_cast<size_t>(std::strtoul(text.c_str() + blank + 1, nullptr, 10));
}

void RemovalProgress::Set(size_t count) {
    if (key_.empty()) return;
    // Opened, never made: once the entry is gone, there is nothing left to offer again.
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return;
    std::string text = digest_ + " " + std::to_string(count);
    ::RegSetValueExA(key.get(), kProgressValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>(text.size() + 1));
}

void RemovalProgress::Clear() {
    if (key_.empty()) return;
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS)
        ::RegDeleteValueA(key.get(), kProgressValue);
}

bool ProcessLog(const std::string& logPath, const std::string& title, const LogUndoer::Reporter& report,
                Removal* outcome) {
    if (outcome) *outcome = Removal::notComplete;
    // A Setup ended before its installation was complete or rolled back left its record beside
    // the log: the earlier installation comes back first, then it is removed.
    bool rolledBack = false;
    if (IsCanonicalPath(logPath)) {
        std::vector<std::string> left, kept;
        std::string folder = FolderPart(logPath);
        Unfinished unfinished = FinishUnfinished(folder, title, &left, &kept);
        if (unfinished == Unfinished::rolledBack) {
            report({true, kUnfinishedUndone, folder});
            rolledBack = true;
        }
        for (const std::string& path : kept) report({true, kFolderKept, path});
        if (unfinished == Unfinished::notWhole) {
            // Nothing is removed, and the removal never says that it completed.
            for (const std::string& item : left) report({false, kNotYetPutBack, item});
            report({false, kRemovalWaits, folder});
            return false;
        }
    }
    std::string text;
    if (!ReadLogText(logPath, &text)) {
        // A first installation cut short has no log yet: rolled back, nothing of it is left.
        if (rolledBack && ::GetFileAttributesA(logPath.c_str()) == INVALID_FILE_ATTRIBUTES) {
            report({true, 18, std::string()});
            if (outcome) *outcome = Removal::completed;
            return true;
        }
        report({false, 1, logPath});
        return false;
    }
    // The installation is the folder that holds the log; a log path that is not absolute and
    // canonical names no installation, and then no file or folder line is trusted.
    std::string folder = IsCanonicalPath(logPath) ? FolderPart(logPath) : std::string();
    bool sealed = log_seal::Matches(title, logPath, text);
    LogTrust trust(folder, title, LogTrust::SystemLinkFolders(), sealed);
    std::vector<LogLine> lines = ReadLogLines(text);
    // While a line of the installation's own files is refused, the removal cannot be whole:
    // the entry in the programs list, Uninstall and a log of what stayed remain, so that it
    // can be tried again, and the user is told so.
    std::vector<bool> refused(lines.size(), false);
    bool whole = true;
    for (size_t i = 0; i < lines.size(); ++i) {
        int message = 0;
        refused[i] = LogTrust::IsFileLine(lines[i]) && !trust.Allows(lines[i], &message);
        if (refused[i] && trust.IsOwnFileLine(lines[i])) whole = false;
    }
    // Everything else first, then the keys that keep the removal offered, then the log,
    // Uninstall and the folders: a removal ended by force is still in the programs list, with
    // its log, and the next one goes on where it stopped.
    std::string installation = folder;
    while (EndsWithSlash(installation) && installation.size() > 3) installation.pop_back();
    std::vector<LogLine> head, tail;
    std::vector<LogLine> keys;
    for (const LogLine& line : LogUndoer::Order(lines)) {
        if (!IsFinalLine(line, installation, title))
            head.push_back(line);
        else if (LogTrust::IsFileLine(line))
            tail.push_back(line);
        else
            keys.push_back(line);
    }
    head.insert(head.end(), keys.begin(), keys.end());
    RemovalProgress progress(title, log_seal::Digest(logPath, text));
    const size_t done = std::min(progress.Done(), head.size() + tail.size());
    if (progress.Found())
        report({true, kRemovalResumed, logPath});
    else
        progress.Set(0);  // before the first change: a run cut at once is known as one
    LogUndoer undoer(report);
    undoer.SetTrust(&trust);
    if (!whole) undoer.SetKeep([&](const LogLine& line) { return trust.IsRetryLine(line); });
    undoer.SetProgress(progress.Found(), done, [&progress](size_t count) { progress.Set(count); });
    bool ok = undoer.UndoInOrder(head);
    if (whole) undoer.DeleteQuietly(logPath);
    ok = undoer.UndoInOrder(tail, head.size()) && ok;
    if (whole) {
        // The seal goes with the log (and with its key, when Setup made that key).
        log_seal::Remove(title);
    } else {
        std::string kept;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!refused[i] && !trust.IsRetryLine(lines[i])) continue;
            kept += LogLineText(lines[i]) + "\n";
        }
        WriteLogText(logPath, ReplaceAll(kept, "\n", "\r\n"));
        // What stayed of a sealed log is all Setup's: sealed again, the next removal or
        // installation trusts it as it did the whole.
        if (sealed && !log_seal::Store(title, logPath, kept)) report({false, kRetryLogNotSealed, logPath});
        report({false, kRemovalNotWhole, logPath});
        ok = false;
    }
    // Ended: a removal run again starts from the beginning of what is left.
    progress.Clear();
    const bool atStart = !undoer.AtStart().empty();
    report({true, atStart ? kCompletesAtStart : 18, std::string()});
    if (outcome) *outcome = !ok ? Removal::notComplete : atStart ? Removal::atNextStart : Removal::completed;
    return ok && !atStart;
}
