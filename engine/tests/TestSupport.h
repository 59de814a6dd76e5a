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

}  // namespace enginetest
