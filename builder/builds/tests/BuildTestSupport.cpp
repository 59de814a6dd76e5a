/*
 * Implements the build tests' helpers. RecordingConsole keeps each reported line and counts
 * progress dots, so a test can raise the build's abort flag at a chosen dot. TestResources passes
 * lookups on to the module's own resources unless the id is hidden. ScratchFolder and RemoveTree
 * give each test an empty folder of its own. The file helpers read and write bytes unchanged, and
 * ReadPackage and ReadArchiveBytes read each entry of a package file or an in-memory archive
 * through CZipContainer. SampleProject lays out a small site on disk and returns a project over
 * it.
 */
#include "BuildTestSupport.h"

#include "ZipContainer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

void RecordingConsole::NewLine(const std::string& text) { lines.push_back(text); }

void RecordingConsole::Append(const std::string& text) {
    // Text appended before any NewLine opens a first line instead of being lost.
    if (lines.empty()) lines.emplace_back();
    lines.back() += text;
    // Only an Append of exactly "." counts as a dot. With abortAtDot 3 the flag is raised as the
    // third dot arrives; later dots still count.
    if (text == ".") {
        ++dots;
        if (abortAtDot && dots == abortAtDot) abort = true;
    }
}

std::string RecordingConsole::Text() const {
    std::string all;
    // Every line ends in "\n", the last one included; no lines give an empty string.
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

bool RecordingConsole::HasLine(const std::string& text) const {
    for (const std::string& line : lines)
        if (line == text) return true;
    return false;
}

bool TestResources::Program(UINT id, const BYTE** data, DWORD* size) {
    // A hidden id fails as if the program were not embedded; any other id goes to the module's
    // resources.
    if (hidden.count(id)) return false;
    return module_.Program(id, data, size);
}

ScratchFolder::ScratchFolder() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The name joins the process id and the current test's name, for example
    // "pkb-1234-AbortAtAnyProgressStepKeepsTheOldOutput", so runs and tests do not share a folder.
    // Outside a test the name ends in "x".
    std::string name = std::string("pkb-") + std::to_string(GetCurrentProcessId()) + "-" +
                       (info ? info->name() : "x");
    // A '/' in a test's name would make a subfolder, so it becomes '_'.
    for (char& c : name)
        if (c == '/') c = '_';
    path_ = std::string(temp) + name;
    // A folder of the same name left by an earlier run is removed first, so the test starts empty.
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
    // path_ ends in a backslash so operator/ can append a relative name; the destructor strips it
    // again.
    path_ += "\\";
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_.substr(0, path_.size() - 1)); }

void RemoveTree(const std::string& path) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            std::string child = path + "\\" + name;
            // Attributes are reset first, since a read-only file or folder cannot be deleted.
            SetFileAttributesA(child.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Folder links are removed as links and never entered, so nothing outside the tree is
            // deleted through them.
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveTree(child);
            else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryA(child.c_str());
            else
                DeleteFileA(child.c_str());
        } while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    // The folder itself goes last, once it is empty; for a path that names nothing, each call
    // simply fails.
    RemoveDirectoryA(path.c_str());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    // trunc replaces the old content whole, so a shorter write leaves no tail of the previous
    // bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    std::string base = folder;
    // The backslash is added only when missing, so "C:\out" and "C:\out\" list the same files.
    if (!base.empty() && base.back() != '\\') base += "\\";
    HANDLE h = FindFirstFileA((base + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

namespace {

bool ReadAll(CZipContainer& zip, std::vector<PackageEntry>& entries) {
    entries.clear();
    // Entries are read in archive order, so entries[i] is entry i of the archive.
    for (WORD i = 0; i < zip.GetCount(); ++i) {
        CZipEntryHeader header;
        // One entry whose header cannot be read or that cannot be opened fails the whole read.
        if (!zip.GetFileInfo(header, i) || !zip.OpenEntry(i)) return false;
        PackageEntry entry;
        entry.name = header.m_szFileName;
        char buffer[65536];
        DWORD n;
        while ((n = zip.ReadEntry(buffer, sizeof buffer)) > 0) entry.data.append(buffer, n);
        // Only a CloseFile result of 1 counts as a whole entry read.
        if (zip.CloseFile() != 1) return false;
        entries.push_back(entry);
    }
    return true;
}

}  // namespace

namespace {

// Opens an archive with `open`, reads every entry and, when asked, where the head ends.
bool ReadWith(const std::function<void(CZipContainer&)>& open, std::vector<PackageEntry>& entries,
              DWORD* headSize) {
    CZipContainer zip;
    try {
        open(zip);
        bool ok = ReadAll(zip, entries);
        // Offsets count from the start of the file: the first entry starts where the head ends.
        CZipEntryHeader first;
        // An archive with no entries reports a head size of 0.
        if (headSize) *headSize = zip.GetCount() && zip.GetFileInfo(first, 0) ? first.m_uOffset : 0;
        zip.Close();
        return ok;
    } catch (CException* e) {
        e->Delete();
        zip.Close(CZipContainer::closeAfterException);
        return false;
    }
}

}  // namespace

bool ReadPackage(const std::string& path, std::vector<PackageEntry>& entries, DWORD* headSize) {
    return ReadWith([&](CZipContainer& zip) { zip.Open(path, CZipContainer::zipOpenReadOnly); }, entries, headSize);
}

bool ReadArchiveBytes(const std::string& bytes, std::vector<PackageEntry>& entries) {
    // The bytes are copied into a memory file and rewound so the archive is read from its start;
    // no head size is asked for.
    CZipMemoryFile memory;
    memory.Write(bytes.data(), static_cast<UINT>(bytes.size()));
    memory.SeekToBegin();
    return ReadWith([&](CZipContainer& zip) { zip.OpenOnFile(memory, CZipContainer::zipOpenReadOnly); }, entries,
                    nullptr);
}

std::string EmbeddedProgram(UINT id) {
    CModuleBuildResources resources;
    const BYTE* data = nullptr;
    DWORD size = 0;
    // An id the module does not hold gives an empty string.
    if (!resources.Program(id, &data, &size)) return std::string();
    return std::string(reinterpret_cast<const char*>(data), size);
}

formats::ProjectModel SampleProject(const std::string& root) {
    // root must end in a backslash, as ScratchFolder::path does, since names are appended to it
    // directly.
    std::string site = root + "site";
    CreateDirectoryA(site.c_str(), nullptr);
    CreateDirectoryA((site + "\\img").c_str(), nullptr);
    CreateDirectoryA((site + "\\lib").c_str(), nullptr);
    CreateDirectoryA((root + "extra").c_str(), nullptr);
    CreateDirectoryA((root + "art").c_str(), nullptr);
    WriteFileBytes(site + "\\default.asp", "<% Response.Write \"home\" %>\r\n<p>Hello</p>\r\n");
    WriteFileBytes(site + "\\img\\logo.gif", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14));
    WriteFileBytes(site + "\\lib\\tool.dll", std::string(3000, 'D'));
    WriteFileBytes(site + "\\readme.txt", "site readme\r\n");
    WriteFileBytes(root + "extra\\readme.txt", "extra readme, another file of the same name\r\n");
    WriteFileBytes(root + "art\\home.bmp", std::string("BM") + std::string(200, '\x11'));
    WriteFileBytes(root + "art\\home_over.bmp", std::string("BM") + std::string(200, '\x22'));

    formats::ProjectModel project;
    project.settings.title = "Sample App";
    project.settings.home = "default.asp";
    formats::ToolbarButton home = formats::DefaultButton("HOME");
    home.bitmap = root + "art\\home.bmp";
    home.bitmapOver = root + "art\\home_over.bmp";
    project.settings.buttons.push_back(home);
    project.settings.buttons.push_back(formats::DefaultButton("BACK"));
    formats::FileItem siteItem;
    // The trailing backslash makes the item the folder itself; the site walk strips it before
    // looking the folder up.
    siteItem.path = site + "\\";
    siteItem.target = "<PROGRAM DIR>\\";
    // The CRC and registration flags of the folder item hold for each file under it; the setup
    // test expects only tool.dll to be registered.
    siteItem.crc = true;
    siteItem.registerFile = true;
    project.files.push_back(siteItem);
    formats::FileItem extra;
    // A second readme.txt, as its own item, gives the package two entries of the same name under
    // different targets.
    extra.path = root + "extra\\readme.txt";
    extra.target = "<PROGRAM DIR>\\docs\\";
    project.files.push_back(extra);
    return project;
}
