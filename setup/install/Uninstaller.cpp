#include "Uninstaller.h"

#include "LogSeal.h"
#include "LogTrust.h"
#include "SetupText.h"

#include <cstdio>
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

}  // namespace

bool ProcessLog(const std::string& logPath, const std::string& title, const LogUndoer::Reporter& report) {
    // A Setup ended before its installation was complete or rolled back left its record beside
    // the log: the earlier installation comes back first, then it is removed.
    if (IsCanonicalPath(logPath)) {
        std::vector<std::string> left;
        std::string folder = FolderPart(logPath);
        Unfinished outcome = FinishUnfinished(folder, title, &left);
        if (outcome == Unfinished::rolledBack) report({true, kUnfinishedUndone, folder});
        if (outcome == Unfinished::notWhole) {
            for (const std::string& file : left) report({false, kNotYetPutBack, file});
            report({true, 18, std::string()});
            return false;
        }
    }
    std::string text;
    if (!ReadLogText(logPath, &text)) {
        report({false, 1, logPath});
        return false;
    }
    ::DeleteFileA(logPath.c_str());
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
    LogUndoer undoer(report);
    undoer.SetTrust(&trust);
    if (!whole) undoer.SetKeep([&](const LogLine& line) { return trust.IsRetryLine(line); });
    bool ok = undoer.Undo(lines);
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
    report({true, 18, std::string()});
    return ok;
}
