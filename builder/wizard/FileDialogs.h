// The file and folder dialogs of the wizard's pages. Every dialog goes through AskFile, which
// tests replace with scripted answers (SetFileDialogHook), so that pages can be driven without
// a person.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct FileDialogRequest {
    enum Kind { kOpen, kOpenMany, kSave, kFolder };
    Kind kind = kOpen;
    std::string filter;        // "Text|*.txt|All|*.*||", as the string table holds it
    std::string defaultExt;    // without the dot
    std::string fileName;      // proposed name (save)
    std::string initialFolder;
    std::string title;         // the folder browser's text
    bool overwritePrompt = false;
};

struct FileDialogAnswer {
    enum Result { kCancel, kOk, kTooMany };
    Result result = kCancel;
    std::vector<std::string> paths;  // full paths; one unless the request was kOpenMany
};

// Shows the dialog (or asks the hook) as a child of owner.
FileDialogAnswer AskFile(HWND owner, const FileDialogRequest& request);

using FileDialogHook = std::function<FileDialogAnswer(const FileDialogRequest&)>;
// Replaces the dialogs by hook; an empty hook brings the real dialogs back.
void SetFileDialogHook(FileDialogHook hook);

// The paths an open-file dialog with multiple selection gave back in buffer: a single full
// path, or a folder followed by the names chosen in it, each ended by a NUL, the list by two.
std::vector<std::string> SplitMultiSelection(const char* buffer, size_t size);
