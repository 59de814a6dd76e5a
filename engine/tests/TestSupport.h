// Small helpers shared by the engine's tests.
#pragma once

#include <windows.h>
#include <string>

namespace enginetest {

// A fresh folder below the system temporary folder, removed with its files at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }  // ends in a backslash
    std::string file(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Deletes a folder and everything in it.
void RemoveTree(const std::string& path);
// The Windows path of the engine library built beside the tests.
std::string EngineDllPath();
// The files (not folders) of a folder whose names do not begin with `except` (any case).
int FileCount(const std::string& folder, const std::string& except = std::string());
// The threads of this process.
int ThreadCount();
// The handles open in this process, found by asking for each handle value in turn (the
// system's own count is not filled in everywhere).
unsigned long HandleCount();

}  // namespace enginetest
