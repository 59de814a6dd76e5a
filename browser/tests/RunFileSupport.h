// Run files for tests: a copy of Quillmarsh.exe with an archive appended (made with the zip
// layer), a site beside it, and the started program watched from outside: its windows, its
// message boxes, its exit, and what it left in its own temporary folder.
#pragma once

#include "SettingsText.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace runfile {

// A folder of its own under the test process's temporary folder, removed with everything in
// it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Names of the entries of a folder (files and folders, without "." and "..").
std::vector<std::string> ListFolder(const std::string& folder);
void RemoveTree(const std::string& path);

// Numbers 1 and 4 of the browser program's version.
formats::CheckVersion BrowserVersion();
// The settings text for the values, with check codes for the given version.
std::string SettingsText(const formats::BrowserSettings& settings, formats::CheckVersion version);

struct Entry {
    std::string name;
    std::string data;
};
// A 24-bit .bmp file of one colour with a black diagonal line, w x h.
std::string BmpFile(int w, int h, COLORREF colour);

// Writes the browser's image followed by an archive of the entries (in order) to path.
void MakeRunFile(const std::string& path, const std::vector<Entry>& entries,
                 const std::string& image = QM_BROWSER_EXE);

// Registers (or unregisters) the engine library with regsvr32; true on success.
bool RegisterEngine(bool registerIt);

// A started program.
class Process {
public:
    // Starts program with the arguments; TEMP, TMP and ASPTEMP point into tempFolder. argv0,
    // when given, is the program's name on its command line instead of its quoted path.
    Process(const std::string& program, const std::string& args, const std::string& tempFolder,
            const std::string& argv0 = std::string(), const std::string& currentFolder = std::string());
    ~Process();
    bool Started() const { return info_.hProcess != nullptr; }
    DWORD Id() const { return info_.dwProcessId; }
    // True when the process ended within ms; its exit code then in *code.
    bool Wait(DWORD ms, DWORD* code);

    // A visible top-level window of the process whose title matches (empty: any) and whose
    // class matches (empty: any), waited for up to ms; null when none came.
    HWND WaitForWindow(const std::string& title, const std::string& className, DWORD ms);
    // The texts of a dialog's static children (a message box's message).
    static std::string DialogText(HWND dialog);

private:
    PROCESS_INFORMATION info_{};
};

// Closes a message box (or any dialog) as its default button would.
void CloseBox(HWND box);

}  // namespace runfile
