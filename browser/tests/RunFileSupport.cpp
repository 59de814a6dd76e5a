/*
 * Helpers for tests that build run files and drive the started browser from outside. TempFolder
 * gives each test a uniquely named scratch folder under the temporary path, which RemoveTree
 * clears both on construction and on destruction. MakeRunFile writes the browser image into a new
 * archive's storage, then adds each entry through files staged in such a folder. Process launches
 * a program with TEMP, TMP and ASPTEMP pointed at a chosen folder, so whatever the child leaves
 * there can be listed afterwards. It also lets callers wait for the exit, find visible windows by
 * title and class, read a dialog's statics and close boxes with posted messages.
 */
#include "RunFileSupport.h"

#include "FileVersion.h"
#include "ZipContainer.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace runfile {

namespace {

// Reads the thread's last error, so it must be called right after the failed call, before anything
// else can reset that code.
std::string Win32Error(const char* what) { return std::string(what) + " failed: " + std::to_string(::GetLastError()); }

// State for one EnumWindows pass: the wanted process, title and class (empty means any), and the
// first match, which stays null when no window matches.
struct WindowSearch {
    DWORD pid;
    std::string title, className;
    HWND found = nullptr;
};

// Returning TRUE moves on to the next top-level window; FALSE stops the enumeration once a visible
// window of the process with a matching title and class has been stored.
BOOL CALLBACK FindWindowOf(HWND hwnd, LPARAM lParam) {
    auto* s = reinterpret_cast<WindowSearch*>(lParam);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    if (pid != s->pid || !::IsWindowVisible(hwnd)) return TRUE;
    char text[512] = {}, cls[128] = {};
    ::GetWindowTextA(hwnd, text, sizeof text);
    ::GetClassNameA(hwnd, cls, sizeof cls);
    if (!s->title.empty() && s->title != text) return TRUE;
    if (!s->className.empty() && s->className != cls) return TRUE;
    s->found = hwnd;
    return FALSE;
}

}  // namespace

TempFolder::TempFolder(const std::string& tag) {
    char base[MAX_PATH] = {};
    ::GetTempPathA(sizeof base, base);
    // Joins the tag, the process id and the tick count, for example qmb-site-4120-987654, so that
    // test processes running at the same time never share a folder.
    path_ = std::string(base) + "qmb-" + tag + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(::GetTickCount());
    // Clears any leftover at that path first, so CreateDirectory is not refused because the folder
    // already exists.
    RemoveTree(path_);
    if (!::CreateDirectoryA(path_.c_str(), nullptr)) throw std::runtime_error(Win32Error("CreateDirectory"));
}

// Return values are ignored, so a file still held open by a child stays behind without any error.
TempFolder::~TempFolder() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Reads in 4 KB chunks. A file that cannot be opened gives the same empty string as an empty file,
// and MakeRunFile treats both as a failure.
std::string ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    std::fclose(f);
    return data;
}

// Any attributes count, so this is true for folders as well as files.
bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A missing or unreadable folder gives an empty list, and the tests use an empty list to check
// that a temporary folder was left clean.
std::vector<std::string> ListFolder(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = ::FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = fd.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (::FindNextFileA(h, &fd));
    ::FindClose(h);
    return names;
}

// Works depth-first: a folder's entries go first, then the folder itself. A read-only file gets
// normal attributes so that DeleteFile can remove it. A path that does not exist is a no-op.
void RemoveTree(const std::string& path) {
    DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return;
    if (attr & FILE_ATTRIBUTE_DIRECTORY) {
        for (const std::string& name : ListFolder(path)) RemoveTree(path + "\\" + name);
        ::RemoveDirectoryA(path.c_str());
    } else {
        ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(path.c_str());
    }
}

formats::CheckVersion BrowserVersion() {
    DWORD v[4] = {0, 0, 0, 0};
    ReadFileVersion(QM_BROWSER_EXE, v);
    formats::CheckVersion version;
    version.v1 = v[0];
    version.v4 = v[3];
    return version;
}

// A refused build becomes an exception that carries the builder's error, so a test stops here
// instead of packing an invalid text.
std::string SettingsText(const formats::BrowserSettings& settings, formats::CheckVersion version) {
    formats::SettingsTextResult r = formats::BuildSettingsText(settings, version);
    if (!r.ok) throw std::runtime_error("settings text refused: " + r.error);
    return r.text;
}

std::string BmpFile(int w, int h, COLORREF colour) {
    // Each row is padded to a multiple of four bytes: w=5 gives 15 bytes, rounded up to 16, while
    // w=4 gives exactly 12.
    int stride = (w * 3 + 3) & ~3;
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    // The total size is both headers plus the padded rows. biSizeImage stays 0, which uncompressed
    // bitmaps allow.
    file.bfSize = file.bfOffBits + stride * h;
    info.biSize = sizeof info;
    info.biWidth = w;
    // A positive height stores the rows bottom-up, so the x==y diagonal starts at the bottom-left
    // corner of the picture.
    info.biHeight = h;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string data(reinterpret_cast<const char*>(&file), sizeof file);
    data.append(reinterpret_cast<const char*>(&info), sizeof info);
    for (int y = 0; y < h; ++y) {
        std::string row(stride, '\0');
        for (int x = 0; x < w; ++x) {
            // A pixel is black where x equals y. In a non-square image the line stops at the
            // shorter side.
            COLORREF c = x == y ? RGB(0, 0, 0) : colour;
            // Written as blue, green, red, the byte order of 24-bit bitmap pixels.
            row[x * 3] = static_cast<char>(GetBValue(c));
            row[x * 3 + 1] = static_cast<char>(GetGValue(c));
            row[x * 3 + 2] = static_cast<char>(GetRValue(c));
        }
        data += row;
    }
    return data;
}

void MakeRunFile(const std::string& path, const std::vector<Entry>& entries, const std::string& image) {
    // The image is read before the archive is opened, so a missing image fails before any output
    // file exists.
    std::string head = ReadFile(image);
    if (head.empty()) throw std::runtime_error("cannot read " + image);
    // AddEntry takes a file path, so each entry is first written as a real file. The staging
    // folder removes those copies when the function returns or throws.
    TempFolder staging("entries");
    CZipContainer zip;
    try {
        zip.Open(path, CZipContainer::zipCreate);
        // The image goes into the storage before any entry, so the archive follows the executable
        // inside the same file.
        zip.GetStorage().Write(head.data(), static_cast<DWORD>(head.size()), false);
        for (const Entry& e : entries) {
            std::string file = staging / e.name;
            WriteFile(file, e.data);
            if (!zip.AddEntry(file, e.name)) throw std::runtime_error("cannot add " + e.name);
        }
        zip.Close();
    } catch (CException* e) {
        std::string text = e->GetErrorText();
        e->Delete();
        zip.Close(CZipContainer::closeAfterException);
        throw std::runtime_error("archive: " + text);
    }
}

bool RegisterEngine(bool registerIt) {
    // regsvr32 loads the engine, whose start tidies the working folders it finds in its
    // temporary folder: give it one of its own, away from other tests' folders.
    TempFolder temp("regsvr32");
    char system[MAX_PATH] = {};
    ::GetSystemDirectoryA(system, sizeof system);
    // Runs regsvr32 silently on the quoted engine path, adding /u to unregister. The temp folder
    // becomes the child's TEMP, TMP and ASPTEMP.
    Process p(std::string(system) + "\\regsvr32.exe",
              std::string("/s ") + (registerIt ? "" : "/u ") + "\"" + QM_ENGINE_DLL + "\"", temp.Path());
    // Starts at 1, so a process that never started or never ended gives false. Only exit code 0
    // counts as success.
    DWORD code = 1;
    return p.Started() && p.Wait(60000, &code) && code == 0;
}

Process::Process(const std::string& program, const std::string& args, const std::string& tempFolder,
                 const std::string& argv0, const std::string& currentFolder) {
    // The child's environment: ours with its temporary folders moved.
    std::string env;
    char* block = ::GetEnvironmentStringsA();
    // Walks the block one NUL-terminated string at a time. Names are compared in upper case up to
    // '=', so any existing temporary variable is dropped whatever its case, and the child sees
    // only the ones added below.
    for (const char* p = block; *p; p += std::strlen(p) + 1) {
        std::string var = p;
        std::string upper = var.substr(0, var.find('='));
        for (char& c : upper) c = static_cast<char>(::toupper(static_cast<unsigned char>(c)));
        if (upper == "TEMP" || upper == "TMP" || upper == "ASPTEMP") continue;
        env += var;
        env += '\0';
    }
    ::FreeEnvironmentStringsA(block);
    for (const char* name : {"TEMP", "TMP", "ASPTEMP"}) {
        env += std::string(name) + "=" + tempFolder;
        env += '\0';
    }
    // The extra NUL ends the whole block, as CreateProcess requires for an ANSI environment.
    env += '\0';
    // Without argv0, the command line starts with the quoted program path. With argv0, the program
    // given still runs, but its command line names it by argv0, for example a bare file name.
    std::string command = (argv0.empty() ? "\"" + program + "\"" : argv0) + (args.empty() ? "" : " " + args);
    // CreateProcessA may write into the command line, so it gets a writable copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // On failure info_ is zeroed, so Started() is false and the destructor does nothing.
    if (!::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, env.data(),
                          currentFolder.empty() ? nullptr : currentFolder.c_str(), &si, &info_))
        info_ = PROCESS_INFORMATION{};
}

Process::~Process() {
    if (!info_.hProcess) return;
    // A child still running is killed with code 99 and given up to ten seconds to end, so a failed
    // test does not leave programs behind.
    if (::WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
        ::TerminateProcess(info_.hProcess, 99);
        ::WaitForSingleObject(info_.hProcess, 10000);
    }
    ::CloseHandle(info_.hProcess);
    ::CloseHandle(info_.hThread);
}

bool Process::Wait(DWORD ms, DWORD* code) {
    // Gives false when the process never started or is still running after ms. The exit code is
    // read only after the process has ended.
    if (!info_.hProcess || ::WaitForSingleObject(info_.hProcess, ms) != WAIT_OBJECT_0) return false;
    if (code) ::GetExitCodeProcess(info_.hProcess, code);
    return true;
}

HWND Process::WaitForWindow(const std::string& title, const std::string& className, DWORD ms) {
    DWORD start = ::GetTickCount();
    for (;;) {
        // A fresh search is made on each pass, so no earlier result is reused.
        WindowSearch search{info_.dwProcessId, title, className};
        ::EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&search));
        if (search.found) return search.found;
        // Stops once ms has passed or the process has ended, so a child that died returns null at
        // once instead of after the whole wait. The unsigned subtraction still works when the tick
        // count wraps around.
        if (::GetTickCount() - start > ms || ::WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
        ::Sleep(50);
    }
}

std::string Process::DialogText(HWND dialog) {
    std::string text;
    // Visits only the direct children, in z-order. Static texts are joined with newlines, and no
    // newline is added before an empty text: "a", "", "b" gives "a\nb".
    for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char cls[64] = {}, buf[1024] = {};
        ::GetClassNameA(child, cls, sizeof cls);
        if (::lstrcmpiA(cls, "Static") != 0) continue;
        ::GetWindowTextA(child, buf, sizeof buf);
        if (!text.empty() && buf[0]) text += "\n";
        text += buf;
    }
    return text;
}

// Both messages are posted rather than sent, so this thread never blocks on another process's
// dialog. WM_CLOSE follows in case the command leaves the box open.
void CloseBox(HWND box) {
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ::PostMessageA(box, WM_CLOSE, 0, 0);
}

}  // namespace runfile
