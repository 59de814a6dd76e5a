// Test support of the builds: a console that records what a build reports (and can press
// Abort at a chosen progress dot), a resource provider that can hide embedded programs, a
// scratch folder, and a reader of the packages written.
#pragma once

#include "PackageBuild.h"
#include "ProjectModel.h"

#include <windows.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

class RecordingConsole : public IBuildConsole {
public:
    void NewLine(const std::string& text) override;
    void Append(const std::string& text) override;
    void ShowError(const std::string& message) override { errors.push_back(message); }

    // The whole console as text, lines joined by "\n".
    std::string Text() const;
    bool HasLine(const std::string& text) const;
    std::string LastLine() const { return lines.empty() ? std::string() : lines.back(); }
    // Forgets everything, for the next build; abortAtDot as given.
    void Reset(int abortAt = 0) {
        lines.clear();
        errors.clear();
        dots = 0;
        abortAtDot = abortAt;
        abort = false;
    }

    std::vector<std::string> lines;
    std::vector<std::string> errors;
    int dots = 0;
    // When not 0, the Abort button is pressed as the dot of this number arrives.
    int abortAtDot = 0;
    std::atomic<bool> abort{false};
};

// The test program's own resources (build messages and embedded programs), less the programs
// a test hides.
class TestResources : public IBuildResources {
public:
    bool Program(UINT id, const BYTE** data, DWORD* size) override;
    std::string Text(UINT id) override { return module_.Text(id); }
    std::set<UINT> hidden;

private:
    CModuleBuildResources module_;
};

// A folder of the test's own under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }  // ends in "\"
    std::string operator/(const std::string& relative) const { return path_ + relative; }

private:
    std::string path_;
};

void RemoveTree(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
// Names of the files of a folder (no subfolders).
std::vector<std::string> FilesIn(const std::string& folder);

// One entry of a package, read back with the archive layer.
struct PackageEntry {
    std::string name;
    std::string data;
};
// Entries of the archive in `path` (a package, or an archive held in `bytes`); false when it
// cannot be read.
bool ReadPackage(const std::string& path, std::vector<PackageEntry>& entries, DWORD* headSize = nullptr);
bool ReadArchiveBytes(const std::string& bytes, std::vector<PackageEntry>& entries);

// The embedded program of this test program by id.
std::string EmbeddedProgram(UINT id);

// A small project over a site in `root`: site\default.asp, site\img\logo.gif, site\lib\tool.dll
// (flagged for registration), site\readme.txt and, as its own item, extra\readme.txt; the
// site folder flagged for CRC; a button with two custom bitmaps.
formats::ProjectModel SampleProject(const std::string& root);
