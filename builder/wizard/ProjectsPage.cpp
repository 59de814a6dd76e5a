// The Projects page.
#include "FileVersion.h"
#include "PackageBuild.h"
#include "ProjectFile.h"
#include "PropertySheet.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "WizardRegistry.h"
#include "res/wizard_resource.h"

#include <cstdio>
#include <ctime>

using namespace formats;

namespace {

// The name of the recent-projects list; slot i is read under "Project" followed by i.
const char kProjectList[] = "Project";

// "1.1.22.1" from the program's own version resource, and the day it was linked.
std::string VersionText() {
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    DWORD v[4] = {};
    std::string text = LoadLangString(IDS_BUILD_VERSION);
    // The version numbers are appended only when the resource could be read.
    if (ReadFileVersion(path, v)) text += std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
    // The running program's module handle is its image base, from which e_lfanew leads to the NT
    // headers and the linker's time stamp.
    auto* base = reinterpret_cast<const BYTE*>(::GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    // TimeDateStamp counts seconds, so gmtime turns it into a UTC day; tm_year counts from 1900
    // and tm_mon from 0.
    time_t stamp = static_cast<time_t>(nt->FileHeader.TimeDateStamp);
    if (const tm* day = std::gmtime(&stamp)) {
        char date[32];
        std::snprintf(date, sizeof date, "%04d.%02d.%02d", day->tm_year + 1900, day->tm_mon + 1, day->tm_mday);
        text += "\r\n" + LoadLangString(IDS_BUILD_DATE) + date;
    }
    return text;
}

// The message after a load that left items out or passed over lines: first the lists whose
// items after a gap were not read, then the first dozen notes and how many more there are.
std::string LoadNotesText(const std::vector<formats::UnreadItems>& unread, const std::vector<std::string>& notes) {
    // With 15 notes, 12 are listed and the "more" line reports 3.
    const size_t shown = 12;
    std::string text;
    if (!unread.empty()) {
        CModuleBuildResources resources;
        text = LoadLangString(IDS_LOAD_UNREAD);
        for (const formats::UnreadItems& u : unread) text += "\r\n" + UnreadItemsText(resources, u);
        // With unread lists but no notes, the notes heading is left out.
        if (notes.empty()) return text;
        text += "\r\n\r\n";
    }
    text += LoadLangString(IDS_LOAD_NOTES);
    for (size_t i = 0; i < notes.size() && i < shown; ++i) text += "\r\n" + notes[i];
    if (notes.size() > shown) {
        char more[128];
        std::snprintf(more, sizeof more, LoadLangString(IDS_LOAD_NOTES_MORE).c_str(), static_cast<int>(notes.size() - shown));
        text += "\r\n";
        text += more;
    }
    return text;
}

}  // namespace

CPackwrightLogoPage::CPackwrightLogoPage(WizardContext& context)
    : CWizardPage(context, IDD_PROJECTS_LARGE, IDD_PROJECTS_SMALL) {}

CPackwrightPropertySheet* CPackwrightLogoPage::Sheet() const {
    // Null when the page's sheet is not a CPackwrightPropertySheet, which is why callers check it
    // before touching the caption.
    return dynamic_cast<CPackwrightPropertySheet*>(GetSheet());
}

BOOL CPackwrightLogoPage::OnInitDialog() {
    SetUpBitmapButton(load_, IDC_PROJ_LOAD, IDB_LOAD, IDB_LOAD_PRESSED);
    SetUpBitmapButton(save_, IDC_PROJ_SAVE, IDB_SAVE, IDB_SAVE_PRESSED);
    SetUpBitmapButton(polski_, IDC_PROJ_POLSKI, IDB_POLSKI, IDB_POLSKI_PRESSED);
    SetUpBitmapButton(english_, IDC_PROJ_ENGLISH, IDB_ENGLISH, IDB_ENGLISH_PRESSED);
    heading_.SubclassDlgItem(IDC_PROJ_HEADING, hwnd());
    // The button offers the language that is not the current one.
    bool polish = GetUiLanguage() == kLangPolish;
    ::ShowWindow(polski_.hwnd(), polish ? SW_HIDE : SW_SHOW);
    ::ShowWindow(english_.hwnd(), polish ? SW_SHOW : SW_HIDE);
    SetText(IDC_PROJ_VERSION, VersionText());

    OnCommand(IDC_PROJ_LOAD, [this] { OnLoad(); });
    OnCommand(IDC_PROJ_SAVE, [this] { OnSave(); });
    OnCommand(IDC_PROJ_POLSKI, [this] { OnLanguage("Polski"); });
    OnCommand(IDC_PROJ_ENGLISH, [this] { OnLanguage("English"); });
    OnMessage(WM_CONTEXTMENU, [this](WPARAM w, LPARAM l) {
        // The coordinates go through short because screen positions on other monitors can be
        // negative.
        OnRecentMenu(reinterpret_cast<HWND>(w), static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
        return 0;
    });
    // Each recent slot i gets two commands: the one from ID_RECENT_FIRST loads that project, and
    // the one from ID_RECENT_SECOND saves the current project to that path.
    for (int i = 0; i < RECENT_COUNT; ++i) {
        OnCommand(ID_RECENT_FIRST + i, [this, i] {
            if (Context().busy) return;
            std::string path = ReadWizardValue((kProjectList + std::to_string(i)).c_str());
            // An empty slot or a refused save prompt leaves the current project in place.
            if (path.empty() || !SavePrompt()) return;
            LoadFrom(path, true);
        });
        OnCommand(ID_RECENT_SECOND + i, [this, i] {
            if (Context().busy) return;
            std::string path = ReadWizardValue((kProjectList + std::to_string(i)).c_str());
            if (!path.empty()) SaveTo(path, true);
        });
    }
    return CWizardPage::OnInitDialog();
}

bool CPackwrightLogoPage::SavePrompt() {
    if (!Context().modified) return true;
    CQuestionDlg question(LoadLangString(IDS_SAVE_QUESTION), LoadLangString(IDS_SAVE_TITLE), GetSheet());
    if (question.DoModal() == IDYES) return OnSave();  // a cancelled or failed save keeps the edits
    // Any answer but Yes clears the modified flag, so the action goes on and the edits are not
    // asked about again.
    Context().modified = false;
    return true;
}

bool CPackwrightLogoPage::LoadFrom(const std::string& path, bool report) {
    CPackwrightPropertySheet* sheet = Sheet();
    std::string caption = sheet ? sheet->GetWindowText() : std::string();
    if (sheet) sheet->SetTitle(LoadLangString(IDS_LOADING));
    // The load works on a copy, so a failed load leaves the current project as it was.
    ProjectModel loaded = Context().project;
    std::string why;
    std::vector<std::string> notes;
    if (!LoadProject(path, &loaded, &why, &notes)) {
        // On failure the old caption comes back; on success ShowCaption replaces it.
        if (sheet) sheet->SetTitle(caption);
        if (report) ShowMessage(LoadLangString(IDS_LOAD_FAILED) + "\r\n" + why, IDS_WIZARD_TITLE);
        return false;
    }
    Context().project = loaded;
    Context().projectFile = path;
    Context().modified = false;
    AddToRecentList(kProjectList, path);
    if (sheet) {
        sheet->ShowCaption(FileNameOf(path));
        sheet->RefreshPages();
    }
    // Notes and unread lists are reported only after a successful load.
    if (report && (!notes.empty() || !loaded.unread.empty()))
        ShowMessage(LoadNotesText(loaded.unread, notes), IDS_WIZARD_TITLE, 32516 /* IDI_ASTERISK */);
    return true;
}

bool CPackwrightLogoPage::SaveTo(const std::string& path, bool report) {
    CPackwrightPropertySheet* sheet = Sheet();
    std::string caption = sheet ? sheet->GetWindowText() : std::string();
    if (sheet) sheet->SetTitle(LoadLangString(IDS_SAVING));
    std::string why;
    if (!SaveProject(path, Context().project, &why)) {
        if (sheet) sheet->SetTitle(caption);
        if (report) ShowMessage(LoadLangString(IDS_SAVE_FAILED) + "\r\n" + why, IDS_WIZARD_TITLE);
        return false;
    }
    Context().projectFile = path;
    // The project's relative paths are now those of the folder it was saved in, and its file
    // holds no more than the wizard shows: what the load did not read, and said so, is gone.
    Context().project.folder = ProjectFolderOf(path);
    Context().project.unread.clear();
    Context().modified = false;
    AddToRecentList(kProjectList, path);
    if (sheet) sheet->ShowCaption(FileNameOf(path));
    return true;
}

void CPackwrightLogoPage::OnLoad() {
    // A running build or a refused save prompt stops the load before any dialog appears.
    if (Context().busy || !SavePrompt()) return;
    FileDialogRequest request;
    request.filter = LoadLangString(IDS_FILTER_PROJECTS);
    FileDialogAnswer answer = Ask(request);
    if (answer.result == FileDialogAnswer::kOk) LoadFrom(answer.paths.front(), true);
}

bool CPackwrightLogoPage::OnSave() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.filter = LoadLangString(IDS_FILTER_PROJECTS);
    request.defaultExt = "wiz";
    const std::string& path = Context().projectFile;
    // A project that was never saved is proposed as "myproj.wiz"; otherwise the dialog starts with
    // its current name and folder.
    request.fileName = path.empty() ? "myproj.wiz" : FileNameOf(path);
    request.initialFolder = FolderOf(path);
    request.overwritePrompt = true;
    FileDialogAnswer answer = Ask(request);
    // SaveTo runs only when the dialog answers OK.
    return answer.result == FileDialogAnswer::kOk && SaveTo(answer.paths.front(), true);
}

void CPackwrightLogoPage::OnRecentMenu(HWND button, int x, int y) {
    // A right-click on any other control shows no menu.
    UINT first = 0;
    if (button == GetDlgItem(IDC_PROJ_LOAD)) {
        first = ID_RECENT_FIRST;
    } else if (button == GetDlgItem(IDC_PROJ_SAVE)) {
        first = ID_RECENT_SECOND;
    } else {
        return;
    }
    ShowRecentMenu(kProjectList, first, x, y);
}

void CPackwrightLogoPage::OnLanguage(const char* name) {
    // The language is only stored here; InitInstance reads it at the next start, hence the restart
    // message.
    WriteWizardValue("Language", name);
    ShowMessage(LoadLangString(IDS_RESTART), IDS_WIZARD_TITLE, 32516 /* IDI_ASTERISK */);
}
