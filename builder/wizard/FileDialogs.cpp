/*
 * Shows the Windows open and save dialogs or the shell folder browser, and returns the choice as a
 * FileDialogAnswer of full paths. A hook set with SetFileDialogHook answers every AskFile call in
 * place of any dialog. Otherwise kFolder goes to the folder browser and the other kinds go to the
 * open or save dialog. A multiple selection returns a folder and names separated by NULs, which
 * SplitMultiSelection turns into full paths.
 */
#include "FileDialogs.h"

#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>

namespace {

// A function-local static, made on first use. While it is empty, AskFile shows real dialogs.
FileDialogHook& Hook() {
    static FileDialogHook hook;
    return hook;
}

// The dialogs' buffer for a multiple selection, in characters.
const DWORD kManyBufferSize = 32000;

// Filters are written with '|' between parts, and the dialog needs NULs there. For example,
// "Bitmaps|*.bmp|" becomes "Bitmaps", NUL, "*.bmp", NUL, followed by the string's own terminator.
std::string FilterForDialog(std::string filter) {
    std::replace(filter.begin(), filter.end(), '|', '\0');
    return filter;
}

// Once the browser is ready, it preselects the folder passed as lParam, if one was given.
int CALLBACK BrowseStart(HWND hwnd, UINT message, LPARAM, LPARAM folder) {
    if (message == BFFM_INITIALIZED && folder) ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, folder);
    return 0;
}

FileDialogAnswer AskFolder(HWND owner, const FileDialogRequest& request) {
    FileDialogAnswer answer;
    BROWSEINFOA info{};
    char name[MAX_PATH] = {};
    info.hwndOwner = owner;
    info.pszDisplayName = name;
    info.lpszTitle = request.title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = &BrowseStart;
    info.lParam = reinterpret_cast<LPARAM>(request.initialFolder.empty() ? nullptr : request.initialFolder.c_str());
    // Cancelling returns null and leaves the answer at its default result. A choice with no file
    // system path fails SHGetPathFromIDListA and also comes back without kOk. The ID list is freed
    // in both cases.
    LPITEMIDLIST chosen = ::SHBrowseForFolderA(&info);
    if (!chosen) return answer;
    char path[MAX_PATH] = {};
    if (::SHGetPathFromIDListA(chosen, path)) {
        answer.result = FileDialogAnswer::kOk;
        answer.paths.push_back(path);
    }
    ::CoTaskMemFree(chosen);
    return answer;
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) { Hook() = std::move(hook); }

// Reads NUL-separated parts up to the first empty one or the end of the buffer. For example,
// "C:\dir", "a.txt", "b.txt" gives "C:\dir\a.txt" and "C:\dir\b.txt". A single part is already a
// full path and is returned unchanged.
std::vector<std::string> SplitMultiSelection(const char* buffer, size_t size) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (at < size && buffer[at] != '\0') {
        size_t end = at;
        while (end < size && buffer[end] != '\0') ++end;
        parts.emplace_back(buffer + at, end - at);
        at = end + 1;
    }
    if (parts.size() <= 1) return parts;
    std::string folder = parts.front();
    if (folder.back() != '\\') folder += '\\';
    std::vector<std::string> paths;
    for (size_t i = 1; i < parts.size(); ++i) paths.push_back(folder + parts[i]);
    return paths;
}

FileDialogAnswer AskFile(HWND owner, const FileDialogRequest& request) {
    if (Hook()) return Hook()(request);
    if (request.kind == FileDialogRequest::kFolder) return AskFolder(owner, request);

    bool many = request.kind == FileDialogRequest::kOpenMany;
    std::vector<char> buffer(many ? kManyBufferSize : MAX_PATH, '\0');
    // The proposed name is copied only when it fits with room left for the terminator. The
    // zero-filled buffer supplies that terminator.
    if (!many && request.fileName.size() < MAX_PATH) std::copy(request.fileName.begin(), request.fileName.end(), buffer.begin());
    std::string filter = FilterForDialog(request.filter);

    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = request.initialFolder.empty() ? nullptr : request.initialFolder.c_str();
    ofn.lpstrDefExt = request.defaultExt.empty() ? nullptr : request.defaultExt.c_str();
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    FileDialogAnswer answer;
    BOOL ok = FALSE;
    if (request.kind == FileDialogRequest::kSave) {
        if (request.overwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
        ok = ::GetSaveFileNameA(&ofn);
    } else {
        ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | (many ? OFN_ALLOWMULTISELECT : 0);
        ok = ::GetOpenFileNameA(&ofn);
    }
    if (!ok) {
        // A selection that does not fit the buffer is not a shorter list: it is refused.
        if (::CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) answer.result = FileDialogAnswer::kTooMany;
        return answer;
    }
    answer.result = FileDialogAnswer::kOk;
    if (many) {
        answer.paths = SplitMultiSelection(buffer.data(), buffer.size());
    } else {
        answer.paths.push_back(buffer.data());
    }
    return answer;
}
