// Paths split into their parts, and the few file-system operations the archive layer needs.
#pragma once

#include <windows.h>
#include <ctime>
#include <string>

// A path as prefix ("\\", "\\?\" or "\\?\UNC\"), drive, directory, title and extension.
class CZipPathParts {
public:
    CZipPathParts() = default;
    explicit CZipPathParts(const std::string& path) { SetFullPath(path); }

    void SetFullPath(const std::string& path);
    std::string GetFilePath() const;  // prefix, drive and directory; no file name
    std::string GetFileName() const;  // title and extension
    std::string GetFullPath() const;
    std::string GetNoDrive() const;  // directory and file name, without prefix and drive

    std::string m_szPrefix, m_szDrive, m_szDirectory, m_szFileTitle, m_szFileExt;
};

namespace ZipPlatform {

// Free bytes on the disk of path, clamped to 32 bits; 0 on failure.
DWORD GetDeviceFreeSpace(const std::string& path);
bool GetFileSize(const std::string& path, DWORD& size);
// A new empty temporary file in hintDir (when its disk has room), else in the system's
// temporary folder or the current folder; empty when there is no room anywhere.
std::string GetTmpFileName(const std::string& hintDir = std::string(), DWORD bytesNeeded = 0);
bool GetFileAttr(const std::string& path, DWORD& attr);
bool SetFileAttr(const std::string& path, DWORD attr);
bool GetFileModTime(const std::string& path, time_t& t);
// Modification time t (-1: now), access time now.
bool SetFileModTime(const std::string& path, time_t t);
// The same through the handle of a file open for writing: no second open of the file.
bool SetFileModTime(HANDLE file, time_t t);
bool ChangeDirectory(const std::string& path);
// 0 absent, -1 a directory, 1 a file.
int FileExists(const std::string& path);
bool IsDriveRemovable(const std::string& path);
bool SetVolLabel(const std::string& path, const std::string& label);
void AnsiOem(std::string& text, bool toOem);
// A UTF-8 name in the ANSI code page: each character the code page cannot hold (and each
// byte that is not UTF-8) becomes "_", never a look-alike letter.
std::string Utf8ToAnsi(const std::string& text);
bool RemoveFile(const std::string& path, bool throwOnFailure = true);
bool RenameFile(const std::string& oldPath, const std::string& newPath, bool throwOnFailure = true);
bool CreateDirectory(const std::string& path);
// Creates path and every missing parent; true also for an existing folder or a drive root.
bool ForceDirectory(const std::string& path);

}  // namespace ZipPlatform
