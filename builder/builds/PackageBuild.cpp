#include "PackageBuild.h"

#include "BuildFormats.h"
#include "BuildStrings.h"
#include "BuildSupport.h"
#include "CrcList.h"
#include "FileName.h"
#include "IconStamp.h"
#include "InstallTarget.h"
#include "ProjectModel.h"
#include "SettingsArchive.h"
#include "SetupScript.h"
#include "AppTitle.h"
#include "SitePlan.h"
#include "UiLanguage.h"
#include "ZipContainer.h"
#include "ZipException.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <vector>

using formats::ProjectModel;

namespace {

const int kSmartness = CZipContainer::zipsmSafeSmart;  // 7: the builds' smart mode
const DWORD kBufferSize = 65536;

// Thrown to end a build whose failure was already reported on the console.
struct BuildFailed {};

// An embedded program, loaded up front: a build that lacks one ends before writing anything.
struct ProgramBytes {
    const BYTE* data = nullptr;
    DWORD size = 0;
};

bool LoadProgram(IBuildResources& resources, UINT id, ProgramBytes& out) {
    return resources.Program(id, &out.data, &out.size) && out.data && out.size;
}

// The progress dots of the setup-package build, and its stop once Abort was pressed.
class BuildProgress : public CZipProgressCallback {
public:
    BuildProgress(BuildLog& log, const std::atomic<bool>* abort) : log_(log), abort_(abort) {}
    bool OnProgress(int) override {
        log_.Append(".");
        return !Aborted();
    }
    bool Aborted() const { return abort_ && abort_->load(); }

private:
    BuildLog& log_;
    const std::atomic<bool>* abort_;
};

// A memory file holding bytes, positioned at its start, for adding as an entry.
void Fill(CZipMemoryFile& file, const void* data, size_t size) {
    file.SetLength(0);
    if (size) file.Write(data, static_cast<UINT>(size));
    file.SeekToBegin();
}

bool AddBytes(CZipContainer& zip, const void* data, size_t size, const std::string& name) {
    CZipMemoryFile file(kBufferSize);
    Fill(file, data, size);
    return zip.AddEntryFromFile(file, name, -1, kSmartness, kBufferSize);
}

bool AddFile(CZipContainer& zip, const std::string& path, const std::string& name) {
    return zip.AddEntry(path, name, -1, kSmartness, kBufferSize);
}

// Writes the head raw in front of the first entry.
void WriteHead(CZipContainer& zip, const void* data, DWORD size) {
    zip.GetStorage().Write(data, size, false);
}

// The exception that ended a build, for the dialog: the file concerned and the system's own
// text of the failure, or the archive layer's code when the system reported none.
std::string ExceptionMessage(IBuildResources& resources, CException* e) {
    std::string file, cause;
    if (auto* f = dynamic_cast<CFileException*>(e)) {
        file = f->m_strFileName;
        if (f->m_lOsError > 0) cause = SystemErrorText(static_cast<DWORD>(f->m_lOsError));
        if (cause.empty()) cause = BuildText(resources, IDS_DETAIL_ARCHIVE_CODE, {"F" + std::to_string(f->m_cause)});
    } else if (auto* z = dynamic_cast<CZipException*>(e)) {
        file = z->m_szFileName;
        if (z->m_lastError) cause = SystemErrorText(z->m_lastError);
        if (cause.empty()) cause = BuildText(resources, IDS_DETAIL_ARCHIVE_CODE, {std::to_string(z->m_iCause)});
    } else {
        cause = BuildText(resources, IDS_DETAIL_ARCHIVE_CODE, {"?"});
    }
    return BuildText(resources, IDS_BUILD_WRITE_FAILED, {file.empty() ? cause : file + ": " + cause});
}

// Every bitmap the settings text numbered must be packable before anything is written: one
// left out would shift the numbers of every later bitmap against the text.
bool CheckBitmaps(const std::vector<std::string>& bitmaps, BuildLog& log) {
    for (const std::string& path : bitmaps) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            log.Error(IDS_BUILD_ADD_FAILED, path);
            log.Detail(SystemErrorText(error));
            return false;
        }
        CloseHandle(h);
    }
    return true;
}

// Reports the bitmaps of the settings archive as they are packed: "Adding %s..." when one
// starts and " done" once it is in; a failure names the bitmap it stopped at (string 31) or,
// before any bitmap, the settings entries (string 5). Every bitmap was checked before, so a
// failure here ends the build: a bitmap left out would shift the numbers of the later ones.
class BitmapReport {
public:
    explicit BitmapReport(BuildLog& log) : log_(log) {}
    std::function<void(const std::string&)> Callback() {
        return [this](const std::string& bitmap) {
            Done();
            current_ = BareName(bitmap);
            log_.Line(IDS_BUILD_ADDING, current_);
        };
    }
    // On failure the line names the entry it stopped at; the archive layer's own words are not
    // the user's language.
    void Finish(bool ok) {
        if (ok) {
            Done();
            return;
        }
        if (current_.empty())
            log_.Error(IDS_BUILD_INI_ADD_FAILED);
        else
            log_.Error(IDS_BUILD_ADD_FAILED, current_);
        throw BuildFailed();
    }

private:
    void Done() {
        if (!current_.empty()) log_.Append(IDS_BUILD_DONE);
    }
    BuildLog& log_;
    std::string current_;
};

// A project never loaded or saved has no folder to take its relative paths from: rather than
// from whatever folder the program was started in, the build refuses them before writing.
void RefuseUnresolvedPaths(const ProjectModel& project, BuildLog& log) {
    std::vector<std::string> relative = formats::UnresolvedPaths(project);
    if (relative.empty()) return;
    for (const std::string& path : relative) {
        log.Error(IDS_BUILD_ADD_FAILED, path);
        log.Detail(IDS_DETAIL_SAVE_FIRST);
    }
    throw BuildFailed();
}

// A numbered list of the project file that was read only up to a gap would leave the items
// after it out of the output without a word: the build refuses, naming each such list, before
// it writes anything. The run file carries the toolbar, the predefined pages and the CRC list
// of the Files items; the setup package also the installers and the data sources.
void RefuseUnreadItems(const ProjectModel& project, BuildLog& log, bool setup) {
    std::vector<const formats::UnreadItems*> refused;
    for (const formats::UnreadItems& u : project.unread)
        if (setup || u.section == "buttons" || u.section == "urls" || u.section == "files") refused.push_back(&u);
    if (refused.empty()) return;
    log.Error(IDS_BUILD_UNREAD);
    for (const formats::UnreadItems* u : refused) log.Detail(UnreadItemsText(log.resources(), *u));
    throw BuildFailed();
}

// True for a file that a build of ours wrote: a program with an archive behind it whose first
// entry is a run file's settings text or whose last is a setup package's script.
bool IsBuiltPackage(const std::string& path) {
    char head[2] = {};
    DWORD read = 0;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool program = ReadFile(h, head, sizeof head, &read, nullptr) && read == 2 && head[0] == 'M' && head[1] == 'Z';
    CloseHandle(h);
    if (!program) return false;
    CZipContainer zip;
    bool package = false;
    try {
        zip.Open(path, CZipContainer::zipOpenReadOnly);
        CZipEntryHeader first, last;
        WORD count = zip.GetCount();
        package = count > 0 && zip.GetFileInfo(first, 0) && zip.GetFileInfo(last, static_cast<WORD>(count - 1)) &&
                  (first.m_szFileName == formats::kRunFileSettingsEntry || last.m_szFileName == ".index");
        zip.Close();
    } catch (CException* e) {
        e->Delete();
        package = false;
    }
    if (!zip.IsClosed()) zip.Close(CZipContainer::closeAfterException);
    return package;
}

// Before any work: the destination's folder must exist, and the destination must not be a file
// the build reads or the project holds, however it is spelled (case, a short name, "." and
// "..", "/"): the one rule of the same place (framework/FileName.h) decides.
void RefuseDestination(const BuildRequest& request, const ProjectModel& project, BuildLog& log) {
    std::string destination = FullPath(request.destination);
    size_t slash = destination.find_last_of('\\');
    std::string folder = slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        log.Error(IDS_BUILD_NO_FOLDER, folder.empty() ? request.destination : folder);
        throw BuildFailed();
    }
    if (GetFileAttributesA(destination.c_str()) == INVALID_FILE_ATTRIBUTES) return;  // nothing there yet: no input
    // The folders the destination lies in, for the folder items.
    std::vector<std::string> above;
    for (std::string up = destination; (slash = up.find_last_of('\\')) != std::string::npos && slash > 0;) {
        up.erase(slash);
        if (up.size() < 2 || up.back() == ':') break;
        above.push_back(up);
    }
    auto refuse = [&](UINT detail, const std::string& input) {
        log.Error(IDS_BUILD_DESTINATION_INPUT, request.destination);
        log.Line(detail, input);
        throw BuildFailed();
    };
    auto check = [&](UINT detail, const std::string& input) {
        if (!input.empty() && SamePlace(input, destination)) refuse(detail, input);
    };
    check(IDS_INPUT_PROJECT, request.projectFile);
    for (const formats::FileItem& item : project.files) {
        if (item.path.empty()) continue;
        if (SamePlace(item.path, destination)) refuse(IDS_INPUT_ITEM, item.path);
        // A destination in a folder item is left out of the walk, so the output of an earlier
        // build there is replaced like any output; any other file there is the site's.
        for (const std::string& folder : above)
            if (SamePlace(item.path, folder) && !IsBuiltPackage(destination)) refuse(IDS_INPUT_IN_FOLDER, item.path);
    }
    check(IDS_INPUT_LICENCE, project.licence);
    check(IDS_INPUT_LICENCE, project.licence2);
    for (const std::string& icon : project.icons) check(IDS_INPUT_ICON, icon);
    for (const formats::ToolbarButton& b : project.settings.buttons)
        for (const std::string* bitmap : {&b.bitmap, &b.bitmapOver, &b.bitmapPressed, &b.bitmapDisabled})
            if (formats::IsCustomButtonValue(*bitmap)) check(IDS_INPUT_BITMAP, *bitmap);
}

// A url the browser could not take safely is refused before anything is written, naming it.
void RefuseOverlongUrl(const ProjectModel& project, BuildLog& log, IBuildResources& resources) {
    formats::SettingsUrl url;
    if (!formats::FindOverlongUrl(project.settings, &url)) return;
    log.Line(OverlongUrlMessage(resources, url));
    log.CountError();
    throw BuildFailed();
}

// The head of a run file: the browser with the project's first icon stamped into a copy of
// it. A stamp that fails is reported and the browser's own icon kept.
std::vector<BYTE> RunFileHead(const ProgramBytes& browser, const ProjectModel& project, BuildLog& log) {
    std::vector<BYTE> head(browser.data, browser.data + browser.size);
    if (project.icons.empty()) return head;
    std::string reason;
    ScratchFile copy("exe");
    HANDLE h = copy.path().empty() ? INVALID_HANDLE_VALUE
                                   : CreateFileA(copy.path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        log.Error(IDS_BUILD_RUN_EXE_FAILED);
        throw BuildFailed();
    }
    DWORD written = 0;
    bool ok = WriteFile(h, browser.data, browser.size, &written, nullptr) && written == browser.size;
    CloseHandle(h);
    if (!ok) {
        log.Error(IDS_BUILD_RUN_EXE_FAILED);
        throw BuildFailed();
    }
    const std::string& icon = project.icons.front();
    if (!StampIcon(copy.path(), icon, reason)) {
        // Said in the user's words: the icon file is missing, is no usable icon, or the
        // program's resources could not be rewritten (the stamp's reason is the format's).
        log.LeftOut(IDS_BUILD_ICON_FAILED, std::string(), icon);
        std::vector<IcoImage> images;
        if (GetFileAttributesA(icon.c_str()) == INVALID_FILE_ATTRIBUTES)
            log.Detail(IDS_DETAIL_MISSING, {icon});
        else if (!ReadIcoFile(icon, images, reason))
            log.Detail(IDS_DETAIL_ICON_UNUSABLE, {icon});
        else
            log.Detail(IDS_DETAIL_ICON_PROGRAM);
        return head;
    }
    CFile stamped;
    if (!stamped.Open(copy.path().c_str(), CFile::modeRead | CFile::shareDenyWrite)) {
        log.LeftOut(IDS_BUILD_ICON_FAILED, std::string(), icon);
        return head;
    }
    try {
        std::vector<BYTE> bytes(stamped.GetLength());
        if (!bytes.empty() && stamped.Read(bytes.data(), static_cast<UINT>(bytes.size())) == bytes.size())
            head.swap(bytes);
        else
            log.LeftOut(IDS_BUILD_ICON_FAILED, std::string(), icon);
    } catch (CException* e) {
        log.LeftOut(IDS_BUILD_ICON_FAILED, std::string(), icon);
        log.Detail(ExceptionMessage(log.resources(), e));
        e->Delete();
    }
    return head;
}

}  // namespace

bool CModuleBuildResources::Program(UINT id, const BYTE** data, DWORD* size) {
    HMODULE module = module_ ? module_ : GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), "EXE");
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return false;
    *data = static_cast<const BYTE*>(bytes);
    *size = SizeofResource(module, found);
    return true;
}

std::string CModuleBuildResources::Text(UINT id) { return LoadLangString(id); }

std::string UnreadItemsText(IBuildResources& resources, const formats::UnreadItems& unread) {
    if (unread.missingKey.empty()) {
        std::string keys;
        for (const std::string& key : unread.otherWidth) keys += (keys.empty() ? "" : ", ") + key;
        return BuildText(resources, IDS_OTHER_WIDTH_ITEMS, {unread.section, keys, unread.width});
    }
    std::string after;
    for (const std::string& number : unread.after) after += (after.empty() ? "" : ", ") + number;
    return BuildText(resources, IDS_UNREAD_ITEMS, {unread.section, unread.missingKey, after});
}

std::string OverlongUrlMessage(IBuildResources& resources, const formats::SettingsUrl& url) {
    auto put = [](std::string text, const char* spec, const std::string& value) {
        size_t at = text.find(spec);
        return at == std::string::npos ? text : text.replace(at, 2, value);
    };
    std::string which = url.kind == formats::SettingsUrl::kHome ? resources.Text(IDS_URL_HOME)
                        : put(resources.Text(url.kind == formats::SettingsUrl::kButton ? IDS_URL_BUTTON : IDS_URL_PAGE),
                              "%s", std::to_string(url.number) + " (" + url.name + ")");
    return put(put(resources.Text(IDS_BUILD_URL_TOO_LONG), "%s", which), "%u", std::to_string(formats::kMaxSettingsUrl));
}


bool IsForbiddenRunFileName(const std::string& path) {
    std::string name = BareName(path);
    // The file system drops trailing dots and blanks, so "quillmarsh.exe. " is quillmarsh.exe.
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    size_t dot = name.find_last_of('.');
    std::string title = dot == std::string::npos ? name : name.substr(0, dot);
    return EqualNoCase(title, "quillmarsh");
}

std::string ProposedRunFileName(const std::string& applicationName) {
    if (applicationName.empty() || EqualNoCase(applicationName, "quillmarsh")) return "app.exe";
    return applicationName + ".exe";
}

BuildOutcome BuildRunFile(const BuildRequest& request) {
    BuildLog log(*request.console, *request.resources);
    const ProjectModel project = formats::WithResolvedPaths(*request.project);
    BuildOutcome outcome;
    if (IsForbiddenRunFileName(request.destination)) {
        log.Error(IDS_BUILD_FORBIDDEN_NAME);
        outcome.errors = log.errors();
        return outcome;
    }
    log.Line(IDS_BUILD_RUN_START);
    PendingOutput output(request.destination);
    CZipContainer zip;
    try {
        // Everything that can fail without writing is settled first.
        RefuseUnreadItems(project, log, false);
        RefuseUnresolvedPaths(project, log);
        RefuseDestination(request, project, log);
        RefuseOverlongUrl(project, log, *request.resources);
        std::string reason;
        BuildSettings settings;
        if (!MakeSettingsText(project, settings, log, reason)) {
            log.Error(IDS_BUILD_RUN_INI_FAILED);
            log.Detail(reason);
            throw BuildFailed();
        }
        if (!CheckBitmaps(settings.bitmaps, log)) throw BuildFailed();
        ProgramBytes browser;
        if (!LoadProgram(*request.resources, kBrowserProgram, browser)) {
            log.Error(IDS_BUILD_RUN_EXE_FAILED);
            throw BuildFailed();
        }
        SitePlan plan = PlanSite(project, {FullPath(request.destination)});
        std::string crc, unreadable;
        if (!MakeCrcList(project, plan.excludedPaths, log, crc, unreadable, reason)) {
            log.Error(IDS_BUILD_CRC_UNREADABLE, unreadable);
            log.Detail(reason);
            throw BuildFailed();
        }
        if (!output.Create(log, reason)) {
            log.Error(IDS_BUILD_RUN_OPEN_FAILED);
            log.Detail(reason);
            throw BuildFailed();
        }
        std::vector<BYTE> head = RunFileHead(browser, project, log);

        zip.Open(output.temporary(), CZipContainer::zipCreate);
        WriteHead(zip, head.data(), static_cast<DWORD>(head.size()));
        BitmapReport report(log);
        std::string why;
        bool added = formats::AddSettingsEntries(zip, formats::kRunFileSettingsEntry, settings.text, crc,
                                                 settings.bitmaps, &why, report.Callback());
        report.Finish(added);
        zip.Close();
        if (!output.Commit(log, reason)) {
            log.Error(IDS_BUILD_RUN_OPEN_FAILED);
            log.Detail(reason);
            throw BuildFailed();
        }
        log.Saved();
        outcome.saved = true;
    } catch (BuildFailed&) {
        zip.Close(CZipContainer::closeAfterException);
    } catch (CException* e) {
        zip.Close(CZipContainer::closeAfterException);
        log.CountError();
        log.ShowError(ExceptionMessage(*request.resources, e));
        e->Delete();
    } catch (std::bad_alloc&) {
        zip.Close(CZipContainer::closeAfterException);
        log.CountError();
        log.ShowError(log.Text(IDS_BUILD_NO_MEMORY));
    }
    outcome.errors = log.errors();
    return outcome;
}

namespace {

// The setup-package build's state between its steps.
class SetupBuild {
public:
    SetupBuild(const BuildRequest& request, BuildLog& log)
        : request_(request), project_(formats::WithResolvedPaths(*request.project)), log_(log), progress_(log, request.abort) {}

    void Run();
    // After a failure: the archive is let go and the temporary output deleted.
    void Abandon();

private:
    void Prepare();
    void RefuseUninstallableSite();
    void RefuseProgramFileClash();
    void PackSite();
    void PackFile(const SiteStep& step);
    void PackPrograms();
    void PackLicence(const std::string& path, const char* name, bool english);
    void PackRunTimeArchive();
    void PackScript();
    void CheckAbort() {
        if (progress_.Aborted()) CZipException::Throw(CZipException::abortedSafely, output_->temporary());
    }
    template <class Add>
    bool Entry(Add add) {
        CheckAbort();
        return add();
    }

    const BuildRequest& request_;
    const ProjectModel project_;  // its paths absolute, from the project's folder
    BuildLog& log_;
    BuildProgress progress_;
    std::unique_ptr<PendingOutput> output_;
    CZipContainer zip_;
    formats::SetupScriptWriter script_;
    BuildSettings settings_;
    std::string crc_;
    SitePlan plan_;
    ProgramBytes setup_, browser_, engine_, uninstall_;
};

void SetupBuild::Prepare() {
    RefuseUnreadItems(project_, log_, true);
    RefuseUnresolvedPaths(project_, log_);
    RefuseDestination(request_, project_, log_);
    std::string reason;
    if (!formats::CheckApplicationName(project_.settings.title, &reason)) {
        // Which of the name's rules it breaks, in the user's words.
        log_.Error(IDS_BUILD_BAD_NAME);
        if (!formats::CheckApplicationTitle(project_.settings.title, &reason))
            log_.Detail(IDS_DETAIL_NAME_CHARACTERS);
        else if (project_.settings.title.size() > formats::kMaxApplicationName)
            log_.Detail(IDS_DETAIL_NAME_TOO_LONG, {std::to_string(formats::kMaxApplicationName)});
        else
            log_.Detail(IDS_DETAIL_NAME_BROWSER);
        throw BuildFailed();
    }
    RefuseOverlongUrl(project_, log_, *request_.resources);
    // The programs the package carries: without any of them it cannot install.
    struct Need {
        UINT id;
        ProgramBytes* bytes;
        UINT message;
    } needs[] = {
        {kSetupProgram, &setup_, IDS_BUILD_HEADER_FAILED},
        {kBrowserProgram, &browser_, IDS_BUILD_BROWSER_FAILED},
        {kEngineLibrary, &engine_, IDS_BUILD_UNINSTALL_FAILED},
        {kUninstallProgram, &uninstall_, IDS_BUILD_UNINSTALL_FAILED},
    };
    for (const Need& need : needs) {
        if (!LoadProgram(*request_.resources, need.id, *need.bytes)) {
            log_.Error(need.message);
            throw BuildFailed();
        }
    }
    if (!MakeSettingsText(project_, settings_, log_, reason)) {
        log_.Error(IDS_BUILD_SETUP_INI_FAILED);
        log_.Detail(reason);
        throw BuildFailed();
    }
    if (!CheckBitmaps(settings_.bitmaps, log_)) throw BuildFailed();

    // What Setup would refuse is refused here, before anything is written.
    std::string item;
    UINT problem = 0;
    if (FindItemSetupRefuses(project_, &item, &problem)) {
        log_.Error(IDS_BUILD_NOT_INSTALLABLE, item);
        log_.Detail(log_.Text(problem));
        throw BuildFailed();
    }

    // The site is walked and measured before anything is written.
    std::string destination = FullPath(request_.destination);
    plan_ = PlanSite(project_, {destination});
    for (const SiteStep& step : plan_.steps) {
        if (step.kind == SiteStep::kFile && formats::IsInstallLogName(step.name)) {
            log_.Error(IDS_BUILD_NOT_INSTALLABLE, step.path);
            log_.Detail(log_.Text(IDS_TARGET_LOG_NAME));
            throw BuildFailed();
        }
    }
    RefuseUninstallableSite();
    RefuseProgramFileClash();
    unsigned long entries = plan_.files + 7;  // uninstall, engine, two licences, browser, .rti, .index
    unsigned long long bytes = plan_.bound + setup_.size + 22;
    bytes += EntryBound(uninstall_.size, 13) + EntryBound(engine_.size, 13) + EntryBound(browser_.size, 15);
    for (const std::string* licence : {&project_.licence, &project_.licence2}) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!licence->empty() && GetFileAttributesExA(licence->c_str(), GetFileExInfoStandard, &data))
            bytes += EntryBound((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow, 9);
    }
    unsigned long long rti = 22 + EntryBound(settings_.text.size(), project_.settings.title.size() + 4);
    for (const std::string& bitmap : settings_.bitmaps) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (GetFileAttributesExA(bitmap.c_str(), GetFileExInfoStandard, &data))
            rti += EntryBound((static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                              BareName(bitmap).size());
    }
    bytes += EntryBound(rti, 4) + EntryBound(64 * 1024 + 256ull * plan_.steps.size(), 6);
    if (entries > kMaxPackageEntries) {
        log_.Line(log_.Format(IDS_BUILD_TOO_MANY_ENTRIES, {std::to_string(entries), std::to_string(kMaxPackageEntries)}));
        log_.CountError();
        throw BuildFailed();
    }
    if (bytes > kMaxPackageBytes) {
        char text[64];
        std::snprintf(text, sizeof text, "%llu", bytes);
        log_.Error(IDS_BUILD_TOO_LARGE, text);
        throw BuildFailed();
    }
}

// What Setup would refuse in the walked site is refused here, naming the file or folder: a name
// Windows cannot create as written, a path too long in any installation folder, and two files
// (or a file and one the package brings itself, Uninstall's program above all) that would be
// installed as one file, one over the other.
void SetupBuild::RefuseUninstallableSite() {
    const formats::PlaceholderFolders shortest;
    auto refuse = [&](const std::string& path, const std::string& why) {
        log_.Error(IDS_BUILD_NOT_INSTALLABLE, path);
        log_.Detail(why);
        throw BuildFailed();
    };
    // The files the package installs itself, under the keys of the paths they take.
    std::map<std::wstring, std::string> installed;
    const char* engineTarget = project_.localComponents ? formats::kProgramDirPlaceholder : formats::kSystemDirPlaceholder;
    installed[formats::InstalledPathKey(formats::InstalledPath(formats::kProgramDirPlaceholder, "uninstall.exe", shortest))] =
        "uninstall.exe";
    installed[formats::InstalledPathKey(formats::InstalledPath(engineTarget, "Fennoway2.dll", shortest))] =
        "Fennoway2.dll";
    for (const SiteStep& step : plan_.steps) {
        if (step.kind != SiteStep::kFile && step.kind != SiteStep::kFolder) continue;
        if (!IsUsablePathPart(step.name) || step.name.find('\x7F') != std::string::npos)
            refuse(step.path, log_.Text(IDS_TARGET_BAD_NAME));
        if (step.kind == SiteStep::kFolder) {
            if (!formats::FolderFitsPathLimit(formats::InstalledPath(step.target, std::string(), shortest)))
                refuse(step.path, log_.Text(IDS_TARGET_TOO_LONG));
            continue;
        }
        std::string path = formats::InstalledPath(step.target, step.name, shortest);
        if (!formats::FileFitsPathLimit(path)) refuse(step.path, log_.Text(IDS_TARGET_TOO_LONG));
        auto added = installed.emplace(formats::InstalledPathKey(path), step.path);
        if (!added.second) refuse(step.path, log_.Text(IDS_TARGET_SAME_FILE, added.first->second));
    }
}

// Setup writes the program file "<title>.exe" at the installation's root last: a file of the
// same name installed there before (Uninstall's program, a site file or folder) would be
// replaced by it or would stop it.
void SetupBuild::RefuseProgramFileClash() {
    auto atRoot = [](std::string target) {
        while (!target.empty() && (target.back() == '\\' || target.back() == '/')) target.pop_back();
        return target == formats::kProgramDirPlaceholder;
    };
    std::vector<std::string> names;
    std::vector<std::string> paths;
    for (const SiteStep& step : plan_.steps) {
        bool root = false;
        if (step.kind == SiteStep::kFile) root = atRoot(step.target);
        if (step.kind == SiteStep::kFolder)
            root = atRoot(step.target.substr(0, step.target.size() - std::min(step.target.size(), step.name.size())));
        if (!root) continue;
        names.push_back(step.name);
        paths.push_back(step.path);
    }
    const std::string& title = project_.settings.title;
    std::string clash = formats::ClashingRootFile(title, names);
    if (clash.empty()) return;
    log_.Error(IDS_BUILD_TITLE_CLASH, title + ".exe");
    auto found = std::find(names.begin(), names.end(), clash);
    if (found == names.end())
        log_.Line(IDS_CLASH_UNINSTALL, clash);
    else
        log_.Line(IDS_CLASH_SITE_FILE, paths[found - names.begin()]);
    throw BuildFailed();
}

void SetupBuild::Run() {
    log_.Line(IDS_BUILD_SETUP_START);
    Prepare();

    // The CRC list is made from the entries as they are packed: each file is read once, and
    // the list holds the CRC of exactly the bytes the package carries. A CRC-flagged item that
    // is missing ends the build before anything is written.
    log_.Line(IDS_BUILD_HEADER);
    log_.Append(IDS_BUILD_DONE);
    log_.Line(IDS_BUILD_CONFIGURATION);
    for (const SiteStep& step : plan_.steps) {
        if (step.kind == SiteStep::kMissing && step.crc) {
            log_.Error(IDS_BUILD_CRC_UNREADABLE, step.path);
            log_.Detail(IDS_DETAIL_MISSING, {step.path});
            throw BuildFailed();
        }
    }
    log_.Append(IDS_BUILD_DONE);
    std::string reason;
    output_.reset(new PendingOutput(request_.destination));
    if (!output_->Create(log_, reason)) {
        log_.Error(IDS_BUILD_SETUP_OPEN_FAILED);
        log_.Detail(reason);
        throw BuildFailed();
    }
    zip_.Open(output_->temporary(), CZipContainer::zipCreate);
    zip_.SetCallback(&progress_);
    WriteHead(zip_, setup_.data, setup_.size);

    log_.Line(IDS_BUILD_DATA_FILES);
    script_.Begin(project_.settings.title, project_.language, project_.defaultDir);
    PackSite();
    log_.Line(IDS_BUILD_PROGRAM_FILES);
    PackPrograms();
    PackRunTimeArchive();
    PackScript();
    zip_.Close();
    if (!output_->Commit(log_, reason)) {
        log_.Error(IDS_BUILD_SETUP_OPEN_FAILED);
        log_.Detail(reason);
        throw BuildFailed();
    }
    log_.Saved();
}

void SetupBuild::Abandon() {
    zip_.Close(CZipContainer::closeAfterException);
    output_.reset();
}

void SetupBuild::PackSite() {
    ScratchFile scrambled("Asp");
    for (const SiteStep& step : plan_.steps) {
        switch (step.kind) {
        case SiteStep::kMissing:
        case SiteStep::kFolderLink:
            log_.LeftOut(IDS_BUILD_ADD_FAILED, step.path, step.path);
            log_.Line(std::string());
            break;
        case SiteStep::kFolder:
            script_.Folder(step.target);
            break;
        case SiteStep::kFile: {
            CheckAbort();
            log_.Line(IDS_BUILD_ADDING, step.name);
            std::string source = step.path;
            if (step.scramble) {
                log_.Append(IDS_BUILD_ENCODING);
                std::string reason;
                if (scrambled.path().empty() || !ScramblePage(step.path, scrambled.path(), log_, reason)) {
                    // Nothing is packed for a page that could not be scrambled: packing the
                    // scratch file would put the previous page under this page's name.
                    log_.LeftOut(IDS_BUILD_ADD_FAILED, step.name, step.path);
                    if (!reason.empty()) log_.Detail(reason);
                    break;
                }
                source = scrambled.path();
            }
            bool listed = step.crc && !step.scramble;
            if (!AddFile(zip_, source, step.name)) {
                // A site must not ship with a file the engine would silently not check.
                if (listed) {
                    log_.Error(IDS_BUILD_CRC_UNREADABLE, step.path);
                    throw BuildFailed();
                }
                log_.LeftOut(IDS_BUILD_ADD_FAILED, step.name, step.path);
                break;
            }
            log_.Append(IDS_BUILD_DONE);
            if (listed) {
                CZipEntryHeader header;
                zip_.GetFileInfo(header, static_cast<WORD>(zip_.GetCount() - 1));
                crc_ += formats::CrcListLine(step.target, step.name, header.m_uCrc32);
            }
            script_.File(step.target, step.registerFile);
            break;
        }
        }
    }
}

void SetupBuild::PackPrograms() {
    struct Program {
        const ProgramBytes& bytes;
        const char* name;
        std::string target;
        bool registerAfter;
    } programs[] = {
        {uninstall_, "uninstall.exe", formats::kProgramDirPlaceholder, false},
        {engine_, "Fennoway2.dll", project_.localComponents ? formats::kProgramDirPlaceholder : formats::kSystemDirPlaceholder, true},
    };
    for (const Program& p : programs) {
        CheckAbort();
        if (!AddBytes(zip_, p.bytes.data, p.bytes.size, p.name)) {
            log_.Error(IDS_BUILD_UNINSTALL_FAILED);
            log_.Line(std::string());
            throw BuildFailed();
        }
        script_.File(p.target, p.registerAfter);
    }

    std::vector<formats::SetupScriptWriter::Install> installs;
    for (const formats::InstallItem& item : project_.installs) installs.push_back({item.exe, item.message});
    std::vector<formats::SetupScriptWriter::DataSource> sources;
    for (const formats::OdbcItem& item : project_.dataSources) sources.push_back({item.driver, item.attributes});
    script_.Lists(installs, sources, project_.settings.title);

    PackLicence(project_.licence, ".licence", true);
    PackLicence(project_.licence2, ".licence2", false);

    CheckAbort();
    if (!AddBytes(zip_, browser_.data, browser_.size, ".Quillmarsh.exe")) {
        log_.Error(IDS_BUILD_BROWSER_FAILED);
        throw BuildFailed();
    }
    script_.Exe();
}

void SetupBuild::PackLicence(const std::string& path, const char* name, bool english) {
    if (path.empty()) return;
    CheckAbort();
    if (!AddFile(zip_, path, name)) {
        log_.LeftOut(IDS_BUILD_LICENCE_FAILED, std::string(), path);
        return;
    }
    if (english)
        script_.Licence();
    else
        script_.Licence2();
}

void SetupBuild::PackRunTimeArchive() {
    if (!settings_.bitmaps.empty()) log_.Line(std::string());
    BitmapReport report(log_);
    std::string bytes, why;
    bool built = formats::BuildRuntimeArchive(project_.settings.title, settings_.text, crc_, settings_.bitmaps,
                                              &bytes, &why, report.Callback());
    report.Finish(built);
    if (!settings_.bitmaps.empty()) log_.Line(IDS_BUILD_CONTINUE_PROGRAMS);
    CheckAbort();
    if (!AddBytes(zip_, bytes.data(), bytes.size(), formats::kRuntimeArchiveEntry)) {
        log_.Error(IDS_BUILD_BROWSER_FAILED);
        throw BuildFailed();
    }
    script_.Rti();
}

void SetupBuild::PackScript() {
    if (!script_.ok()) {
        log_.Error(IDS_BUILD_INDEX_FAILED);
        log_.Detail(IDS_DETAIL_LINE_BREAK, {script_.errorKey()});
        throw BuildFailed();
    }
    CheckAbort();
    if (!AddBytes(zip_, script_.text().data(), script_.text().size(), ".index")) {
        log_.Error(IDS_BUILD_INDEX_FAILED);
        throw BuildFailed();
    }
    log_.Append(IDS_BUILD_DONE);
}

}  // namespace

bool FindItemSetupRefuses(const ProjectModel& project, std::string* path, UINT* reason) {
    for (const formats::FileItem& item : project.files) {
        *path = item.path;
        switch (formats::CheckInstallTarget(item.target)) {
        case formats::TargetProblem::none:
            break;
        case formats::TargetProblem::empty:
            *reason = IDS_TARGET_EMPTY;
            return true;
        case formats::TargetProblem::unknownRoot:
            *reason = IDS_TARGET_UNKNOWN_ROOT;
            return true;
        case formats::TargetProblem::badPart:
            *reason = IDS_TARGET_BAD_PART;
            return true;
        }
        if (formats::IsInstallLogName(BareName(item.path))) {
            *reason = IDS_TARGET_LOG_NAME;
            return true;
        }
    }
    return false;
}

BuildOutcome BuildSetupPackage(const BuildRequest& request) {
    BuildLog log(*request.console, *request.resources);
    BuildOutcome outcome;
    SetupBuild build(request, log);
    try {
        build.Run();
        outcome.saved = true;
    } catch (BuildFailed&) {
        build.Abandon();
    } catch (CException* e) {
        build.Abandon();
        log.CountError();
        // An abort was asked for: the console already says so, no error box follows it.
        if (!(request.abort && request.abort->load())) log.ShowError(ExceptionMessage(*request.resources, e));
        e->Delete();
    } catch (std::bad_alloc&) {
        build.Abandon();
        log.CountError();
        log.ShowError(log.Text(IDS_BUILD_NO_MEMORY));
    }
    outcome.errors = log.errors();
    return outcome;
}
