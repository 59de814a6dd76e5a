#include "Uninstaller.h"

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

bool ProcessLog(const std::string& logPath, const std::string& title, const LogUndoer::Reporter& report) {
    std::string text;
    if (!ReadLogText(logPath, &text)) {
        report({false, 1, logPath});
        return false;
    }
    ::DeleteFileA(logPath.c_str());
    // The installation is the folder that holds the log; a log path that is not absolute and
    // canonical names no installation, and then no file or folder line is trusted.
    std::string folder = IsCanonicalPath(logPath) ? FolderPart(logPath) : std::string();
    LogTrust trust(folder, title, LogTrust::SystemLinkFolders());
    LogUndoer undoer(report);
    undoer.SetTrust(&trust);
    bool ok = undoer.Undo(text);
    report({true, 18, std::string()});
    return ok;
}
