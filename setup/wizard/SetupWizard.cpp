#include "SetupWizard.h"

#include "Administrator.h"
#include "Destination.h"
#include "LogSeal.h"
#include "LogTrust.h"
#include "MachineLock.h"
#include "SetupDialogs.h"
#include "SetupPages.h"
#include "SetupStrings.h"
#include "SetupText.h"
#include "SharedFiles.h"
#include "UndoLog.h"
#include "Uninstaller.h"

#include "UiLanguage.h"

#include "AppTitle.h"
#include "InstallTarget.h"
#include "FileName.h"

#include "ScopedWin.h"

#include <memory>
#include <vector>

SetupWizard::SetupWizard() = default;

std::string SetupWizard::StepCaption(int number) const {
    std::string caption = ReplaceAll(LoadLangString(IDS_STEP_CAPTION), "%s", title_);
    size_t first = caption.find("%d");
    if (first != std::string::npos) caption.replace(first, 2, std::to_string(number));
    size_t second = caption.find("%d");
    if (second != std::string::npos) caption.replace(second, 2, std::to_string(steps_));
    return caption;
}

std::string SetupWizard::LicenceToShow() const {
    if (GetUiLanguage() == kLangPolish) return licence2_.empty() ? licence_ : licence2_;
    return licence_.empty() ? licence2_ : licence_;
}

bool SetupWizard::Start(const std::string& packagePath) {
    if (!IsAdministrator() && !SetupQuestion(LoadLangString(IDS_NOT_ADMIN))) return false;
    packagePath_ = packagePath;
    SetupPackage package;
    SetupScript script;
    std::string why;
    // Everything Setup can check is checked here, before anything on the machine changes.
    // A title the builds would refuse (the browser's own name among them, which a script
    // without a title falls back to) is no package of theirs. Every entry's data is read
    // once: a damaged entry is found here rather than half-way through the installation.
    if (!package.Open(packagePath, &why) || !package.ReadScript(&script, &why) || !package.CheckScript(script, &why) ||
        !formats::CheckApplicationName(script.Get("setup", "title", "Quillmarsh"), &why) || !package.CheckData(&why)) {
        SetupMessage(LoadLangString(IDS_SETUP_CORRUPTED), 32513 /* IDI_HAND */);
        return false;
    }
    script_ = script;
    title_ = script_.Get("setup", "title", "Quillmarsh");
    installDir_ = script_.Get("setup", "installdir", "");
    languageChoice_ = script_.GetInt("setup", "language", 3);
    if (languageChoice_ == 0 || languageChoice_ == 1) {
        LANGID language = languageChoice_ == 0 ? kLangEnglish : kLangPolish;
        SetUiLanguage(language);
        ::SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
    } else if (languageChoice_ == 2 || languageChoice_ == 3) {
        SetUiLanguage(LANGIDFROMLCID(::GetThreadLocale()));
    }
    requiredBytes_ = 0;
    for (WORD i = 0; i + 1 < package.Count(); ++i) requiredBytes_ += package.EntrySize(i);
    installedFiles_.clear();
    installedFolders_.clear();
    for (int n = 0; script_.Has("files", "file" + std::to_string(n)); ++n)
        installedFiles_.emplace_back(script_.Get("files", "file" + std::to_string(n)),
                                     ExtractedFileName(package.Zip(), static_cast<WORD>(n)));
    for (int n = 0; script_.Has("files", "dir" + std::to_string(n)); ++n)
        installedFolders_.push_back(script_.Get("files", "dir" + std::to_string(n)));
    licence_ = package.ReadLicence(script_.GetInt("setup", "licence", 0));
    licence2_ = package.ReadLicence(script_.GetInt("setup", "licence2", 0));
    package.Close();
    steps_ = licence_.empty() && licence2_.empty() ? 4 : 5;
    return true;
}

bool SetupWizard::FinishUnfinishedFirst() {
    // An earlier Setup of this title that ended before its installation was complete or rolled
    // back is finished first: where the programs list has it, and in the folder Setup offers.
    std::string listed = ListedFolder();
    if (!listed.empty() && (!FinishStoppedRemoval(listed) || !FinishUnfinishedIn(listed))) return false;
    std::string offered = NormalizeDestination(ProposedFolder(installDir_, title_, ProgramFilesFolder()), nullptr);
    return offered.empty() || FinishUnfinishedIn(offered);
}

std::string SetupWizard::FileListText(const std::vector<std::string>& files, const char* lineBreak) {
    // A long list is cut: the message must fit on the screen.
    const size_t kShown = 12;
    std::string list;
    for (size_t i = 0; i < files.size() && i < kShown; ++i) list += lineBreak + files[i];
    if (files.size() > kShown)
        list += lineBreak + ReplaceAll(LoadLangString(IDS_AND_MORE), "%d", std::to_string(files.size() - kShown));
    return list;
}

std::string SetupWizard::KeptFoldersText(const std::vector<std::string>& folders) {
    if (folders.empty()) return std::string();
    return "\n\n" + ReplaceAll(LoadLangString(IDS_FOLDERS_KEPT), "%s", FileListText(folders));
}

std::string SetupWizard::NotRestoredText(const std::vector<std::string>& files) {
    return ReplaceAll(LoadLangString(IDS_NOT_RESTORED), "%s", FileListText(files));
}

bool SetupWizard::FinishStoppedRemoval(const std::string& folder, CWnd* parent) {
    // A removal of the title that was ended by force goes on first, as its next run from the
    // programs list would: installed over, its log would pass on as the earlier installation's
    // lines whose counts the removal has given back already.
    std::string log = WithSlash(folder) + "uninstall.log", text;
    if (!ReadLogText(log, &text) || !RemovalProgress(title_, log_seal::Digest(log, text)).Found()) return true;
    Removal outcome = Removal::notComplete;
    ProcessLog(log, title_, [](const UndoReport&) {}, &outcome);
    const bool finished = outcome != Removal::notComplete;
    SetupMessage(ReplaceAll(LoadLangString(finished ? IDS_REMOVAL_FINISHED : IDS_REMOVAL_NOT_FINISHED), "%s", title_),
                 finished ? 32516 : 32515, kSetupCaption, parent);
    return finished;
}

bool SetupWizard::FinishUnfinishedIn(const std::string& folder, CWnd* parent) {
    std::vector<std::string> left, kept;
    Unfinished outcome = FinishUnfinished(folder, title_, &left, &kept);
    if (outcome == Unfinished::rolledBack)
        SetupMessage(ReplaceAll(LoadLangString(IDS_UNFINISHED_UNDONE), "%s", title_) + KeptFoldersText(kept), 32516,
                     kSetupCaption, parent);
    if (outcome != Unfinished::notWhole) return true;
    SetupMessage(NotRestoredText(left), 32515, kSetupCaption, parent);
    return false;
}

void SetupWizard::RunSteps() {
    enum Step { intro, licence, folder, install, icons, end };
    Step step = intro;
    while (step != end) {
        INT_PTR result = 2;
        switch (step) {
        case intro: {
            auto page = std::make_unique<CSetupIntroPage>(*this);
            result = page->DoModal();
            step = result == 2 || result < 0 ? end : result == IDC_LANGUAGE_CHANGED ? intro : HasLicence() ? licence : folder;
            break;
        }
        case licence: {
            auto page = std::make_unique<CSetupLicencePage>(*this);
            result = page->DoModal();
            step = result == 2 || result < 0 ? end : folder;
            break;
        }
        case folder: {
            auto page = std::make_unique<CSetupDestinationPage>(*this);
            result = page->DoModal();
            step = result == 2 || result < 0 ? end : result == IDC_BACK ? licence : install;
            break;
        }
        case install: {
            auto page = std::make_unique<CSetupInstallPage>(*this);
            result = page->DoModal();
            step = result == 2 || result < 0 ? end : result == IDC_BACK ? folder : icons;
            break;
        }
        case icons: {
            auto page = std::make_unique<CSetupIconsPage>(*this);
            page->DoModal();
            step = end;
            break;
        }
        case end:
            break;
        }
    }
    if (!finished_) RollBack();
}

std::string SetupWizard::OverlongPath(const std::string& folder) const {
    const formats::PlaceholderFolders folders{folder, SystemFolder(), WindowsFolder()};
    std::string longest;
    auto consider = [&](const std::string& path, bool fits) {
        if (!fits && path.size() > longest.size()) longest = path;
    };
    for (const auto& file : installedFiles_) {
        std::string path = formats::InstalledPath(file.first, file.second, folders);
        consider(path, formats::FileFitsPathLimit(path));
    }
    for (const std::string& dir : installedFolders_) {
        std::string path = formats::InstalledPath(dir, std::string(), folders);
        consider(path, formats::FolderFitsPathLimit(path));
    }
    return longest;
}

std::string SetupWizard::ListedFolder() const {
    std::string command;
    {
        ScopedRegKey key;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (kUninstallRoot + title_).c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
            ERROR_SUCCESS)
            return std::string();
        char value[2048] = {};
        DWORD size = sizeof value - 1, type = 0;
        if (::RegQueryValueExA(key.get(), "UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return std::string();
        command = value;
    }
    // "uninstall.exe" "title" "log": the third quoted item is the log.
    std::vector<std::string> items;
    for (size_t open = command.find('"'); open != std::string::npos; open = command.find('"', open + 1)) {
        size_t close = command.find('"', open + 1);
        if (close == std::string::npos) break;
        items.push_back(command.substr(open + 1, close - open - 1));
        open = close;
    }
    if (items.size() != 3) return std::string();
    std::string folder = FolderPart(items[2]);
    while (EndsWithSlash(folder) && folder.size() > 3) folder.pop_back();
    return folder;
}

std::string SetupWizard::OtherInstallation(const std::string& folder) const {
    std::string other = ListedFolder();
    // The same folder however either is spelled (a short name, another case) is no other.
    if (other.empty() || SamePlace(other, folder)) return std::string();
    std::string log = WithSlash(other) + "uninstall.log";
    DWORD attr = ::GetFileAttributesA(log.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY) ? other : std::string();
}

void SetupWizard::TakeEarlierLog() {
    std::string path = WithSlash(destination) + "uninstall.log", text;
    if (!ReadLogText(path, &text)) text.clear();
    // A log Setup cannot vouch for (made before the seal, a seal that failed to store) passes
    // on what Uninstall would undo from it anyway, and nothing more.
    log_.SetEarlierLog(log_seal::Matches(title_, path, text) ? text : StrictLines(path, title_, text));
}

void SetupWizard::OpenJournal() {
    // Without the record the installation still runs; only a Setup ended by force could not be
    // rolled back afterwards.
    log_.OpenJournal(WithSlash(destination) + kJournalName, title_);
}

bool SetupWizard::Finish(DWORD* error, bool* sealed) {
    finished_ = true;
    std::string folder = WithSlash(destination), path = folder + "uninstall.log";
    *sealed = false;
    // The log and its seal replace the earlier ones as changes of their own: cut short before the
    // record says the installation is complete, the roll-back puts the earlier ones back.
    std::string temp = folder + UnusedTemporaryName(folder, "uninstall.log");
    log_.NoteTemporary(temp);
    bool written = log_.Write(temp, error);
    if (written && !log_.ReplaceFile(temp, path)) {
        if (error) *error = ::GetLastError();
        ::DeleteFileA(temp.c_str());
        written = false;
    }
    if (written) {
        log_.KeepValue(HKEY_LOCAL_MACHINE, kSettingsRoot + title_, log_seal::kValue);
        *sealed = log_seal::Store(title_, path, log_.Merged(), error);
    }
    log_.Commit();
    // The log and its seal vouch for the shared counts now.
    counted_uses::Forget(destination);
    // What the installation replaced is not needed any more.
    log_.DropKept();
    log_.DiscardJournal();
    return written;
}

bool SetupWizard::RollBack(CWnd* parent) {
    if (log_.Empty() && !log_.HasKept()) {
        log_.DiscardJournal();
        return true;
    }
    std::vector<std::string> left, kept;
    if (RollBackInstallation(log_, &left, nullptr, &kept)) {
        if (!kept.empty()) SetupMessage(KeptFoldersText(kept).substr(2), 32516, kSetupCaption, parent);
        return true;
    }
    // The record on disk keeps what is left for the next Setup or the removal.
    log_.Reset();
    SetupMessage(NotRestoredText(left), 32515, kSetupCaption, parent);
    return false;
}

int SetupWizard::Run(const std::string& packagePath) {
    if (!Start(packagePath)) return 1;
    // One Setup or Uninstall at a time on the machine, held from here (nothing has changed
    // yet) to Setup's end: a second one says so, in the package's language, and ends.
    // A Setup that another Setup started as its extra installer runs under that one's lock, which
    // its parent lent it for as long as it runs.
    if (!lock_.TryTake() && !lock_.LentToThisProcess()) {
        SetupMessage(LoadLangString(IDS_ANOTHER_RUNNING), 32515 /* IDI_EXCLAMATION */);
        return 1;
    }
    if (!FinishUnfinishedFirst()) return 1;
    RunSteps();
    return completed ? 0 : 1;
}
