#include "InstallEngine.h"

#include "OdbcSetup.h"
#include "SetupStrings.h"
#include "SetupText.h"

#include "FileVersion.h"
#include "InstallTarget.h"
#include "UiLanguage.h"

#include <algorithm>

namespace {

bool FileExists(const std::string& path) {
    DWORD attr = ::GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string WithoutSlash(std::string s) {
    while (EndsWithSlash(s)) s.pop_back();
    return s;
}

}  // namespace

std::string InstallEngine::Resolve(const std::string& text) const {
    formats::PlaceholderValues values;
    values.programDir = WithoutSlash(target_.destination);
    values.systemDir = systemDir_;
    values.windowsDir = windowsDir_;
    std::string resolved = formats::ResolvePlaceholders(text, values);
    // A target may spell its separators "/": the path made and logged is the canonical one.
    std::replace(resolved.begin(), resolved.end(), '/', '\\');
    // A drive root as the installation folder stays a root, never the drive-relative "C:".
    if (resolved.size() == 2 && resolved[1] == ':') resolved += '\\';
    return resolved;
}

std::string InstallEngine::Line(UINT id, const std::string& name, UINT after) const {
    return LoadLangString(id) + name + LoadLangString(after);
}

bool InstallEngine::OnProgress(int bytes) {
    if (totalBytes_ == 0) return true;
    doneBytes_ += static_cast<DWORD>(bytes);
    DWORD64 percent = doneBytes_ * 100 / totalBytes_;
    host_.Progress(percent > 100 ? 100 : static_cast<int>(percent));
    return !host_.AbortRequested();
}

void InstallEngine::ReopenArchive() {
    package_.Close();
    std::string why;
    package_.Open(target_.packagePath, &why);
    package_.Zip().SetCallback(this, cbExtract);
}

void InstallEngine::CountSkipped(WORD n) { OnProgress(static_cast<int>(package_.EntrySize(n))); }

void InstallEngine::CreateFolderPath(const std::string& folder) {
    std::string path = WithoutSlash(folder);
    DWORD attr = ::GetFileAttributesA(path.c_str());
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) return;
    // Each folder is recorded before it is made, parents first.
    IntendFolder(path);
    if (::CreateDirectoryA(path.c_str(), nullptr)) {
        log_.CreateDir(path);
        return;
    }
    // Parents first, each one that this call makes recorded before its children.
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != '\\' && folder[i] != '/') continue;
        std::string prefix = folder.substr(0, i + 1);
        bool network = prefix.compare(0, 2, "\\\\") == 0;
        if (prefix.size() <= 3 || (network && std::count(prefix.begin(), prefix.end(), '\\') <= 4))
            continue;  // a drive root or the server and share of a network path
        if (::GetFileAttributesA(prefix.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        IntendFolder(prefix);
        if (::CreateDirectoryA(prefix.c_str(), nullptr)) log_.CreateDir(prefix);
    }
}

void InstallEngine::IntendFolder(const std::string& folder) { log_.Intend("CREATEDIR\t" + WithSlash(folder)); }

bool InstallEngine::ReadNewVersion(WORD n, const std::string& folder, DWORD version[4]) {
    // A name of its own beside the file it is compared with, noted in the record before it is
    // made: a Setup ended by force while it reads leaves nothing that its roll-back misses.
    const std::string temp = folder + UnusedTemporaryName(folder, "version");
    log_.NoteTemporary(temp);
    bool ok = false;
    try {
        ok = package_.Zip().ExtractEntry(n, folder, false, FileNamePart(temp).c_str());
    } catch (CException* e) {
        e->Delete();
        ReopenArchive();
    }
    if (ok) {
        ClearSpecialAttributes(temp);
        ok = ReadFileVersion(temp.c_str(), version);
    }
    ::DeleteFileA(temp.c_str());
    return ok;
}

bool InstallEngine::ExtractOver(WORD n, const std::string& folder, const std::string& target, bool replacing,
                                Failure* failure) {
    *failure = Failure::none;
    // A new file is written under its own name and deleted again when it fails; a file that
    // replaces another is written beside it and moved over it only when whole, and the one it
    // replaces is kept aside until the installation ends.
    std::string temp = replacing ? folder + UnusedTemporaryName(folder, FileNamePart(target)) : target;
    // Noted before it is made, with the name the file it replaces will be kept under: cut
    // short, the roll-back finds both.
    std::string aside;
    if (replacing)
        aside = log_.PlanReplace(temp, target);
    else
        log_.NoteTemporary(temp);
    bool ok = false;
    try {
        ok = package_.Zip().ExtractEntry(n, folder, false, FileNamePart(temp).c_str());
    } catch (CException* e) {
        *failure = IsDamagedData(e) ? Failure::damaged : Failure::exception;
        e->Delete();
        ReopenArchive();
    }
    if (ok && !replacing) ClearSpecialAttributes(target);
    if (ok && replacing) {
        ClearSpecialAttributes(temp);
        ok = log_.ReplaceFile(temp, target, aside);
    }
    if (!ok) ::DeleteFileA(temp.c_str());
    return ok;
}

InstallEngine::FileResult InstallEngine::InstallFile(int n) {
    WORD entry = static_cast<WORD>(n);
    std::string raw = script_.Get("files", "file" + std::to_string(n));
    // Every file outside the installation, in the system folders or in a folder of its own,
    // is counted in the system's shared list and goes with its last use.
    bool shared = !formats::IsInstallationTarget(raw);
    long registerIt = script_.GetInt("files", "register" + std::to_string(n), 0);
    std::string folder = WithSlash(Resolve(WithSlash(raw)));
    std::string name = ExtractedFileName(package_.Zip(), entry);
    std::string target = folder + name;
    bool existed = FileExists(target);
    bool replacedByVersion = false;
    bool decided = false;

    auto keepExisting = [&](UINT reason) {
        host_.Console(Line(IDS_FILE_QUOTE, name, reason));
        if (shared) log_.SharedFile(target, true, registerIt != 0);
        return FileResult::next;
    };

    DWORD oldVersion[4] = {}, newVersion[4] = {};
    if (existed && ReadFileVersion(target.c_str(), oldVersion) && ReadNewVersion(entry, folder, newVersion)) {
        int order = CompareVersions(oldVersion, newVersion);
        if (order > 0) return keepExisting(IDS_NEWER_INSTALLED);
        if (order == 0 && shared) return keepExisting(IDS_SAME_INSTALLED);
        replacedByVersion = true;
        decided = true;
    }
    if (existed && !decided && !overwriteAll_) {
        int answer = skipAll_ ? kAnswerSkipAll : host_.AskOverwrite(target);
        if (answer == kAnswerOverwriteAll) overwriteAll_ = true;
        if (answer == kAnswerAbort) {
            host_.Console(LoadLangString(IDS_ABORTED_BY_USER));
            return FileResult::abort;
        }
        if (answer == kAnswerNo || answer == kAnswerSkipAll) {
            if (answer == kAnswerSkipAll) skipAll_ = true;
            CountSkipped(entry);
            return keepExisting(IDS_NOT_OVERWRITTEN);
        }
    }

    CreateFolderPath(folder);
    for (;;) {
        Failure failure = Failure::none;
        if (ExtractOver(entry, folder, target, existed, &failure)) break;
        if (failure != Failure::none && host_.AbortRequested()) {
            host_.Console(LoadLangString(IDS_INSTALL_ABORTED));
            return FileResult::abort;
        }
        // No retry mends damaged data: the package is damaged, and the installation stops.
        if (failure == Failure::damaged) {
            damaged_ = true;
            host_.Console(Line(IDS_ARROW_FILE_QUOTE, name, IDS_CANNOT_BE_CREATED));
            host_.Console(LoadLangString(IDS_INSTALL_ABORTED));
            return FileResult::abort;
        }
        int answer = host_.AskRetry(Line(IDS_CANNOT_CREATE_RETRY, name, IDS_CANNOT_CREATE_RETRY_END));
        if (answer == kAnswerYes) continue;
        if (answer == kAnswerAbort) {
            host_.Console(LoadLangString(IDS_ABORTED_BY_USER));
            return FileResult::abort;
        }
        // No: the user wants the rest; the end names this file as not installed.
        host_.Console(Line(IDS_ARROW_FILE_QUOTE, name, IDS_CANNOT_BE_CREATED));
        notInstalled_.push_back(target);
        return FileResult::next;
    }
    if (shared)
        log_.SharedFile(target, existed, registerIt != 0);
    else if (!replacedByVersion)
        log_.CreateFile(target);
    host_.Console(Line(IDS_FILE_QUOTE, name, IDS_EXTRACTED));
    if (registerIt) {
        // A shared file's registration goes with its last use, which its own line covers.
        if (log_.RegisterFile(target, replacedByVersion, !shared) == 0) {
            host_.Console("File '" + name + LoadLangString(IDS_REGISTERED));
        } else {
            host_.Console(Line(IDS_ARROW_FILE_QUOTE, name, IDS_CANNOT_REGISTER));
            StepFailed(IDS_STEP_REGISTRATION, target);
        }
    }
    return FileResult::next;
}

void InstallEngine::RunExtraInstallers() {
    for (int n = 0;; ++n) {
        std::string path = script_.Get("install", "file" + std::to_string(n));
        if (path.empty()) break;
        std::string message = script_.Get("install", "message" + std::to_string(n));
        if (!message.empty() && !host_.AskYesNo(message)) continue;
        // Paths are written relative to the folder that holds the package.
        bool absolute = (path.size() > 1 && path[1] == ':') || path.compare(0, 2, "\\\\") == 0;
        std::string program = absolute ? path : target_.setupFolder + path;
        host_.HideWindow(true);
        DWORD code = 0;
        // An extra installer that is a Setup of ours runs under this Setup's lock.
        bool started = RunAndWaitWith(QuotedCommandLine(program), &code, target_.lendLock);
        host_.HideWindow(false);
        if (!started) host_.Console(LoadWithArg(IDS_CANNOT_START, program));
        // An installer that asks for a restart has done its work.
        if (!started || (code != 0 && code != ERROR_SUCCESS_REBOOT_REQUIRED && code != ERROR_SUCCESS_REBOOT_INITIATED))
            StepFailed(IDS_STEP_EXTRA, program);
    }
}

void InstallEngine::CreateDataSources() {
    for (int n = 0;; ++n) {
        std::string driver = script_.Get("odbc", "driver" + std::to_string(n));
        if (driver.empty()) break;
        std::string attributes = script_.Get("odbc", "attrib" + std::to_string(n));
        if (attributes.empty()) continue;
        attributes = Resolve(attributes);
        // A source the earlier installation made is kept as it was, should this one stop.
        log_.KeepDataSource(driver, attributes);
        log_.Intend("CREATEDSN\t" + driver + "\t" + attributes);
        std::string error;
        if (ConfigureSystemDsn(true, driver, attributes, &error)) {
            log_.CreateDsn(driver, attributes);
        } else {
            host_.ShowError(error, LoadLangString(IDS_ODBC_ERROR));
            std::string name = DataSourceName(attributes);
            StepFailed(IDS_STEP_SOURCE, name.empty() ? driver : name);
        }
    }
}

void InstallEngine::StepFailed(UINT id, const std::string& what) { failedSteps_.push_back(LoadWithArg(id, what)); }

void InstallEngine::WriteValue(const std::string& key, const std::string& name, const std::string& text) {
    if (log_.RegisterString(HKEY_LOCAL_MACHINE, key, name, text) != 0)
        StepFailed(IDS_STEP_VALUE, std::string(RootKeyName(HKEY_LOCAL_MACHINE)) + "\\" + key + "\\" + name);
}

void InstallEngine::WriteRegistry() {
    // A key that cannot be made fails each of its values, which name it.
    std::string uninstallKey = kUninstallRoot + target_.title;
    log_.RegisterKey(HKEY_LOCAL_MACHINE, uninstallKey);
    WriteValue(uninstallKey, "DisplayName", target_.title);
    WriteValue(uninstallKey, "UninstallString", UninstallCommand(target_.destination, target_.title));
    std::string settingsKey = kSettingsRoot + target_.title;
    log_.RegisterKey(HKEY_LOCAL_MACHINE, settingsKey);
    WriteValue(settingsKey, "InstallDir", target_.setupFolder);
    WriteValue(settingsKey, "Language", target_.language == kLangPolish ? "Polski" : "English");
}

HRESULT InstallEngine::Install(const InstallTarget& target) {
    target_ = target;
    overwriteAll_ = skipAll_ = damaged_ = false;
    notInstalled_.clear();
    failedSteps_.clear();
    host_.Console(LoadLangString(IDS_INSTALL_STARTED));
    systemDir_ = target.systemDir.empty() ? SystemFolder() : target.systemDir;
    windowsDir_ = target.windowsDir.empty() ? WindowsFolder() : target.windowsDir;
    std::string why;
    if (!package_.Open(target_.packagePath, &why)) {
        host_.Console(LoadLangString(IDS_INSTALL_ABORTED));
        return E_FAIL;
    }
    package_.Zip().SetCallback(this, cbExtract);
    doneBytes_ = totalBytes_ = 0;
    for (int i = 0; script_.Has("files", "file" + std::to_string(i)); ++i)
        totalBytes_ += package_.EntrySize(static_cast<WORD>(i));

    for (int i = 0; script_.Has("files", "dir" + std::to_string(i)); ++i) {
        std::string folder = WithoutSlash(Resolve(script_.Get("files", "dir" + std::to_string(i))));
        if (::GetFileAttributesA(folder.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        IntendFolder(folder);
        if (::CreateDirectoryA(folder.c_str(), nullptr)) log_.CreateDir(folder);
    }
    for (int i = 0; script_.Has("files", "file" + std::to_string(i)); ++i) {
        if (InstallFile(i) == FileResult::abort) {
            package_.Close();
            return E_FAIL;
        }
    }
    package_.Close();
    RunExtraInstallers();
    CreateDataSources();
    WriteRegistry();
    if (notInstalled_.empty() && failedSteps_.empty()) host_.Console(LoadLangString(IDS_INSTALL_COMPLETED));
    // Never "completed" over a file that is not there or a step that failed.
    if (!notInstalled_.empty()) {
        host_.Console(LoadLangString(IDS_INSTALL_INCOMPLETE));
        for (const std::string& path : notInstalled_) host_.Console("   " + path);
    }
    if (!failedSteps_.empty()) {
        host_.Console(LoadLangString(IDS_STEPS_FAILED_LINE));
        for (const std::string& step : failedSteps_) host_.Console("   " + step);
    }
    return S_OK;
}
