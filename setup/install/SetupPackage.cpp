#include "SetupPackage.h"

#include "SetupText.h"

#include "AppTitle.h"
#include "InstallTarget.h"

#include "FileName.h"
#include "ScopedWin.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace {

DWORD ReadLe32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

}  // namespace

bool IsDamagedData(const CException* e) {
    const auto* zip = dynamic_cast<const CZipException*>(e);
    if (!zip) return false;
    switch (zip->m_iCause) {
    case CZipException::badZipFile:
    case CZipException::badCrc:
    case CZipException::streamEnd:
    case CZipException::needDict:
    case CZipException::streamError:
    case CZipException::dataError:
    case CZipException::versionError:
        return true;
    default:
        return false;
    }
}

std::string ExtractedFileName(const CZipContainer& zip, WORD index) {
    CZipEntryHeader header;
    if (!zip.GetFileInfo(header, index) || header.IsDirectory()) return std::string();
    std::string predicted = zip.PredictExtractedName(header.m_szFileName, std::string(), false);
    return predicted.find_first_of("\\/") == std::string::npos ? predicted : std::string();
}

std::string OwnModulePath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::string();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool SetupPackage::Open(const std::string& path, std::string* why) {
    Close();
    path_ = path;
    try {
        zip_.Open(path, CZipContainer::zipOpenReadOnly);
    } catch (CException* e) {
        if (why) *why = "not an archive: " + e->GetErrorText();
        e->Delete();
        zip_.Close(CZipContainer::closeAfterException);
        return false;
    }
    if (!CheckEntries(why)) {
        Close();
        return false;
    }
    return true;
}

void SetupPackage::Close() {
    if (!zip_.IsClosed()) {
        try {
            zip_.Close();
        } catch (CException* e) {
            e->Delete();
            zip_.Close(CZipContainer::closeAfterException);
        }
    }
}

DWORD64 SetupPackage::EntrySize(WORD index) const {
    CZipEntryHeader header;
    return zip_.GetFileInfo(header, index) ? header.m_uUncomprSize : 0;
}

bool SetupPackage::CheckEntries(std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (zip_.GetCount() < 1) return fail("no entries");
    ScopedHandle file(::CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!file) return fail("cannot open");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return fail("no size");
    const auto& dir = zip_.GetCentralDirectory();
    unsigned long long before = dir.m_info.bytesBefore;
    unsigned long long directoryStart = before + dir.m_info.offset;
    if (directoryStart > static_cast<unsigned long long>(size.QuadPart)) return fail("directory beyond the end");
    for (WORD i = 0; i < zip_.GetCount(); ++i) {
        const CZipEntryHeader& h = *dir[i];
        unsigned long long at = before + h.m_uOffset;
        if (at + CZipEntryHeader::kLocalFixedSize > directoryStart) return fail("header beyond the data");
        LARGE_INTEGER move{};
        move.QuadPart = static_cast<LONGLONG>(at);
        BYTE local[CZipEntryHeader::kLocalFixedSize];
        DWORD got = 0;
        if (!::SetFilePointerEx(file.get(), move, nullptr, FILE_BEGIN) ||
            !::ReadFile(file.get(), local, sizeof local, &got, nullptr) || got != sizeof local)
            return fail("header unreadable");
        if (ReadLe32(local) != CZipEntryHeader::kLocalSignature) return fail("bad local header");
        if (ReadLe16(local + 8) != h.m_uMethod) return fail("method differs");
        unsigned long long end = at + CZipEntryHeader::kLocalFixedSize + ReadLe16(local + 26) + ReadLe16(local + 28) +
                                 static_cast<unsigned long long>(h.m_uComprSize);
        if (end > directoryStart) return fail("data beyond the directory");
        if (h.m_uMethod != 0 && h.m_uMethod != 8) return fail("unknown method");
    }
    return CheckNames(file.get(), before, directoryStart, dir.m_info.size, why);
}

bool SetupPackage::CheckNames(HANDLE file, unsigned long long before, unsigned long long directoryStart, DWORD size,
                              std::string* why) {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    // The names as stored, byte for byte: the archive layer extracts under the local header's
    // name, while everything Setup checks reads the directory's.
    std::string directory(size, '\0');
    LARGE_INTEGER move{};
    move.QuadPart = static_cast<LONGLONG>(directoryStart);
    DWORD got = 0;
    if (size && (!::SetFilePointerEx(file, move, nullptr, FILE_BEGIN) ||
                 !::ReadFile(file, &directory[0], size, &got, nullptr) || got != size))
        return fail("directory unreadable");
    const BYTE* p = reinterpret_cast<const BYTE*>(directory.data());
    size_t at = 0;
    // Each entry once: a second record of one entry would shift every later entry against the
    // script's numbers.
    std::set<DWORD> offsets;
    for (WORD i = 0; i < zip_.GetCount(); ++i) {
        if (at + CZipEntryHeader::kCentralFixedSize > directory.size() || ReadLe32(p + at) != 0x02014B50)
            return fail("directory record unreadable");
        WORD nameLength = ReadLe16(p + at + 28);
        size_t next = at + CZipEntryHeader::kCentralFixedSize + nameLength + ReadLe16(p + at + 30) + ReadLe16(p + at + 32);
        if (next > directory.size()) return fail("directory record beyond the directory");
        std::string name = directory.substr(at + CZipEntryHeader::kCentralFixedSize, nameLength);
        if (!offsets.insert(ReadLe32(p + at + 42)).second)
            return fail("entry " + std::to_string(i) + ": a second record of an earlier entry");
        move.QuadPart = static_cast<LONGLONG>(before + ReadLe32(p + at + 42));
        BYTE local[CZipEntryHeader::kLocalFixedSize];
        if (!::SetFilePointerEx(file, move, nullptr, FILE_BEGIN) ||
            !::ReadFile(file, local, sizeof local, &got, nullptr) || got != sizeof local ||
            ReadLe32(local) != CZipEntryHeader::kLocalSignature || ReadLe16(local + 26) != nameLength)
            return fail("entry " + std::to_string(i) + ": local name differs");
        std::string localName(nameLength, '\0');
        if (nameLength && (!::ReadFile(file, &localName[0], nameLength, &got, nullptr) || got != nameLength))
            return fail("entry " + std::to_string(i) + ": local name unreadable");
        if (localName != name) return fail("entry " + std::to_string(i) + ": local name differs");
        at = next;
    }
    return true;
}

bool SetupPackage::CheckData(std::string* why) {
    std::vector<char> buffer(65536);
    for (WORD i = 0; i < zip_.GetCount(); ++i) {
        CZipEntryHeader header;
        if (!zip_.GetFileInfo(header, i) || header.IsDirectory()) continue;
        bool whole = false;
        try {
            if (zip_.OpenEntry(i)) {
                DWORD total = 0, got = 0;
                while ((got = zip_.ReadEntry(buffer.data(), static_cast<DWORD>(buffer.size()))) > 0) total += got;
                // 1: the data ended where the header says, with the CRC it names.
                whole = zip_.CloseFile() == 1 && total == header.m_uUncomprSize;
            }
        } catch (CException* e) {
            e->Delete();
            zip_.Close(CZipContainer::closeAfterException);
        }
        if (!whole) {
            if (why) *why = "entry " + std::to_string(i) + ": data damaged";
            return false;
        }
    }
    return true;
}

bool SetupPackage::ReadEntry(WORD index, std::string* data, DWORD maxBytes, bool* damaged) {
    data->clear();
    if (damaged) *damaged = false;
    CZipEntryHeader header;
    if (!zip_.GetFileInfo(header, index) || header.m_uUncomprSize > maxBytes) return false;
    try {
        if (!zip_.OpenEntry(index)) return false;
        data->resize(header.m_uUncomprSize);
        DWORD got = header.m_uUncomprSize ? zip_.ReadEntry(&(*data)[0], header.m_uUncomprSize) : 0;
        data->resize(got);
        if (zip_.CloseFile() != 1 || got != header.m_uUncomprSize) {
            // Less data than the header promised.
            if (damaged) *damaged = true;
            data->clear();
            return false;
        }
        return true;
    } catch (CException* e) {
        if (damaged) *damaged = IsDamagedData(e);
        e->Delete();
        data->clear();
        std::string path = path_;
        zip_.Close(CZipContainer::closeAfterException);
        // Reopened so that the caller can go on reading other entries.
        try {
            zip_.Open(path, CZipContainer::zipOpenReadOnly);
        } catch (CException* again) {
            again->Delete();
            zip_.Close(CZipContainer::closeAfterException);
        }
        return false;
    }
}

bool SetupPackage::ReadScript(SetupScript* script, std::string* why) {
    WORD last = static_cast<WORD>(zip_.GetCount() - 1);
    CZipEntryHeader header;
    if (!zip_.GetFileInfo(header, last) || header.m_szFileName != ".index") {
        if (why) *why = "last entry is not .index";
        return false;
    }
    std::string text;
    if (!ReadEntry(last, &text) || text.empty()) {
        if (why) *why = "script unreadable or empty";
        return false;
    }
    // The builds write the script as 8-bit text: one that holds a NUL byte (UTF-16, or any
    // other data) would read as an empty script.
    if (text.find('\0') != std::string::npos) {
        if (why) *why = "script is not text";
        return false;
    }
    *script = SetupScript(std::move(text));
    return true;
}

std::string SetupPackage::ReadLicence(long index) {
    if (index <= 0 || index >= zip_.GetCount()) return std::string();
    std::string text;
    if (!ReadEntry(static_cast<WORD>(index), &text)) return std::string();
    size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

bool SetupPackage::CheckScript(const SetupScript& script, std::string* why) const {
    auto fail = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    WORD payload = static_cast<WORD>(zip_.GetCount() - 1);
    // The builds end every line of the script: one that ends inside a line was cut short, and
    // what it lost (a file item, a whole section) cannot be told.
    if (script.Text().empty() || script.Text().back() != '\n') return fail("the script is cut short");
    // Every package the builds make installs files (Uninstall among them): a script that
    // names none is not one of theirs.
    if (!script.Has("files", "file0")) return fail("the script names no files");
    std::vector<std::string> rootFiles;
    // Two items that install one file (the same target and name, whatever the case or the
    // slashes) would install one over the other: a site file named like uninstall.exe, or a
    // directory whose records are shifted against the script.
    std::map<std::wstring, int> installed;
    const formats::PlaceholderFolders shortest;
    int files = 0;
    for (int n = 0; script.Has("files", "file" + std::to_string(n)); ++n, ++files) {
        std::string key = "file" + std::to_string(n);
        if (n >= payload) return fail(key + " names no entry");
        std::string name = ExtractedFileName(zip_, static_cast<WORD>(n));
        if (name.empty()) return fail("entry " + std::to_string(n) + " has no usable name");
        // The name as stored (after any folder part, which Setup does not use) must be one
        // Windows creates as written: the archive layer would make another of it.
        CZipEntryHeader header;
        std::string stored = zip_.GetFileInfo(header, static_cast<WORD>(n)) ? header.m_szFileName : std::string();
        stored = stored.substr(stored.find_last_of("\\/") == std::string::npos ? 0 : stored.find_last_of("\\/") + 1);
        if (stored != name || !IsUsablePathPart(name) || name.find('\x7F') != std::string::npos)
            return fail("entry " + std::to_string(n) + " has a name Windows cannot create");
        if (formats::IsInstallLogName(name)) return fail("entry " + std::to_string(n) + " would be the log");
        std::string target = script.Get("files", key);
        if (formats::CheckInstallTarget(target) != formats::TargetProblem::none)
            return fail(key + " is no target Setup installs to");
        std::string path = formats::InstalledPath(target, name, shortest);
        if (!formats::FileFitsPathLimit(path)) return fail(key + ": its path is too long in any installation folder");
        auto added = installed.emplace(formats::InstalledPathKey(path), n);
        if (!added.second)
            return fail(key + " installs the same file as file" + std::to_string(added.first->second));
        while (EndsWithSlash(target)) target.pop_back();
        if (_stricmp(target.c_str(), formats::kProgramDirPlaceholder) == 0) rootFiles.push_back(name);
    }
    // The program file, written last, must not take the place of a file the installation has
    // at its root (uninstall.exe above all).
    if (!formats::CheckProgramFileClash(script.Get("setup", "title", "Quillmarsh"), rootFiles, why)) return false;
    for (int n = 0; script.Has("files", "dir" + std::to_string(n)); ++n) {
        std::string key = "dir" + std::to_string(n);
        if (formats::CheckInstallTarget(script.Get("files", key)) != formats::TargetProblem::none ||
            !formats::FolderFitsPathLimit(formats::InstalledPath(script.Get("files", key), std::string(), shortest)))
            return fail(key + " is no folder Setup makes");
    }
    // Entries the last step reads: the browser, the run-time archive, the resource-update
    // library and the icons offered for the program. 0 (or missing) names none.
    // The script's items and the package's entries match one to one: the files first, then
    // each entry the last step reads named by one key. An entry nothing names, or one named
    // twice, is a directory that does not belong to this script.
    std::vector<int> named(payload, 0);
    std::vector<bool> icon(payload, false);
    for (int n = 0; n < files; ++n) ++named[n];
    for (const char* key : {"licence", "licence2", "exe", "rti", "unicows"}) {
        long index = script.GetInt("setup", key, 0);
        if (index < 0 || index >= payload) return fail(std::string(key) + " names no entry");
        if (index > 0) ++named[index];
    }
    for (int n = 1;; ++n) {
        long index = script.GetInt("setup", "icon" + std::to_string(n), 0);
        if (index == 0) break;
        if (index < 0 || index >= payload) return fail("icon" + std::to_string(n) + " names no entry");
        icon[index] = true;  // an icon may come from any entry, or be one of its own
    }
    for (WORD i = 0; i < payload; ++i)
        if (named[i] > 1 || (named[i] == 0 && !icon[i]))
            return fail("entry " + std::to_string(i) + " is named by " + std::to_string(named[i]) + " items of the script");
    return true;
}
