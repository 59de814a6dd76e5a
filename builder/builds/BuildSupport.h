// What both builds stand on: the message log over the console, the output file that appears
// only when complete, the identity of a file whatever its spelling, and small path helpers.
#pragma once

#include "PackageBuild.h"

#include <windows.h>

#include <string>
#include <vector>

// The console with the message texts: lines by string id, formatted with one argument, and
// the count of errors reported on the way.
class BuildLog {
public:
    BuildLog(IBuildConsole& console, IBuildResources& resources) : console_(console), resources_(resources) {}

    IBuildResources& resources() { return resources_; }
    std::string Text(UINT id) { return resources_.Text(id); }
    // The text of id with its one "%s", "%d" or "%u" replaced by arg.
    std::string Text(UINT id, const std::string& arg) { return BuildText(resources_, id, {arg}); }
    // The text of id with its arguments (BuildText).
    std::string Format(UINT id, const std::vector<std::string>& args) { return BuildText(resources_, id, args); }
    void Line(const std::string& text) { console_.NewLine(text); }
    void Line(UINT id) { console_.NewLine(Text(id)); }
    void Line(UINT id, const std::string& arg) { console_.NewLine(Text(id, arg)); }
    void Append(const std::string& text) { console_.Append(text); }
    void Append(UINT id) { console_.Append(Text(id)); }
    // An error line that the build goes on after; it is counted for the closing line.
    void Error(UINT id, const std::string& arg = std::string()) {
        Line(arg.empty() ? Text(id) : Text(id, arg));
        ++errors_;
    }
    // An error line for something the output will lack: besides the error line, it is named
    // again under the closing line, so that an output saved with errors says what it lacks.
    void LeftOut(UINT id, const std::string& arg, const std::string& what) {
        Error(id, arg);
        leftOut_.push_back(what);
    }
    // A line of detail (the reason behind the error line before it).
    void Detail(const std::string& text) { console_.NewLine("  " + text); }
    void Detail(UINT id, const std::vector<std::string>& args = {}) { Detail(Format(id, args)); }
    void ShowError(const std::string& message) { console_.ShowError(message); }
    int errors() const { return errors_; }
    void CountError() { ++errors_; }
    // The closing line of a saved output: "File saved." or "File saved with errors: n.", then
    // one line for each thing the output lacks.
    void Saved();

private:
    IBuildConsole& console_;
    IBuildResources& resources_;
    int errors_ = 0;
    std::vector<std::string> leftOut_;
};

// The identity of a file on its volume: two spellings of one file ("..", "/", another case,
// a short name) have the same identity.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool valid = false;
    bool operator==(const FileIdentity& o) const {
        return valid && o.valid && volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
};
FileIdentity IdentityOf(const std::string& path);

// The build's output: a temporary file created beside the destination, which Commit renames
// over the destination. Until then the destination is untouched; a PendingOutput that was
// not committed deletes its temporary file.
class PendingOutput {
public:
    explicit PendingOutput(const std::string& destination) : destination_(destination) {}
    ~PendingOutput() { Discard(); }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    // Creates the temporary file; false with the reason in the log's language (no folder, no
    // right to write there, the destination is a folder).
    bool Create(BuildLog& log, std::string& reason);
    // Replaces the destination by the finished temporary file; false with the reason, the
    // temporary file then deleted and the destination as it was.
    bool Commit(BuildLog& log, std::string& reason);
    void Discard();
    const std::string& temporary() const { return temporary_; }

private:
    std::string destination_;
    std::string temporary_;
};

// A temporary file of the system's temporary folder, deleted with the object.
class ScratchFile {
public:
    explicit ScratchFile(const char* prefix);
    ~ScratchFile() {
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const std::string& path() const { return path_; }  // empty when none could be made

private:
    std::string path_;
};

// Full path (".." resolved, "/" turned into "\"); the input when it cannot be resolved.
std::string FullPath(const std::string& path);
// The name after the last "\" or "/".
std::string BareName(const std::string& path);
// target + "\" (unless target ends in one) + name.
std::string JoinTarget(const std::string& target, const std::string& name);
bool EqualNoCase(const std::string& a, const std::string& b);
// The extension with its dot, as written ("" when none).
std::string Extension(const std::string& name);
