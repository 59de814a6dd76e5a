// Projects, recent lists, the save prompt and the busy state of a build, driven in-process.
// These tests write the wizard's registry key.
#include "WizardHarness.h"

#include "BuildStrings.h"
#include "PackageBuild.h"
#include "ProjectFile.h"
#include "TextFile.h"

#include <algorithm>

#include <gtest/gtest.h>

using namespace harness;

namespace {

// What `reg query` prints for the wizard's key: name and data of each value.
std::map<std::string, std::string> RegQuery() {
    // The pipe's write end is created inheritable so reg.exe can write its output into it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ::CreatePipe(&readEnd, &writeEnd, &sa, 0);
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    std::string command = std::string("reg.exe query \"HKLM\\") + kWizardKey + "\"";
    std::map<std::string, std::string> values;
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
        ::CloseHandle(readEnd);
        ::CloseHandle(writeEnd);
        // When reg.exe cannot start, the map is empty, so every lookup in a test reads as an
        // absent value.
        return values;
    }
    ::CloseHandle(writeEnd);
    std::string out;
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n) out.append(buffer, n);
    ::WaitForSingleObject(pi.hProcess, 60000);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(readEnd);
    // Lines: "    Name    REG_SZ    Data"
    size_t at = 0;
    // Splits the output at '\n' and drops a trailing '\r', so both CRLF and bare LF line ends give
    // the same lines.
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only REG_SZ lines become entries; the key's header line and blank lines are passed over.
        size_t type = line.find("    REG_SZ    ");
        if (type == std::string::npos) continue;
        size_t name = line.find_first_not_of(' ');
        // The name runs from the first non-blank up to the separator; the data starts 14
        // characters later, the length of four blanks, "REG_SZ" and four blanks.
        values[line.substr(name, type - name)] = line.substr(type + 14);
    }
    return values;
}

// The list holds twenty entries, newest first, and re-adding an entry moves it to the top without
// a second copy.
TEST(RecentList, NewestFirstNoDuplicatesAndTheOldestDropsOffAfterTwenty) {
    ClearWizardKey();
    // Adds app0 through app24, so app24 is newest and app0 through app4 can no longer fit in
    // twenty.
    for (int i = 0; i < 25; ++i) AddToRecentList("Run", "C:\\out\\app" + std::to_string(i) + ".exe");
    AddToRecentList("Run", "C:\\out\\app20.exe");  // already listed: moves to the top, once
    auto values = RegQuery();
    ASSERT_EQ("C:\\out\\app20.exe", values["Run0"]);
    std::vector<std::string> expected = {"C:\\out\\app20.exe"};
    // Builds the expected order: app20 first, then 24, 23, 22, 21 and 19 down to 5, skipping 20,
    // until there are twenty entries.
    for (int i = 24; expected.size() < 20; --i)
        if (i != 20) expected.push_back("C:\\out\\app" + std::to_string(i) + ".exe");
    for (int i = 0; i < 20; ++i) EXPECT_EQ(expected[i], values["Run" + std::to_string(i)]) << i;
    // Twenty entries means Run0 to Run19, so Run20 must not exist.
    EXPECT_EQ(0u, values.count("Run20"));
    // The list read back through the wizard's own code has the same order as the registry values.
    EXPECT_EQ(expected, ReadRecentList("Run"));

    // With fewer than twenty the list grows by one, and the others keep their order.
    ClearWizardKey();
    AddToRecentList("Project", "a.wiz");
    AddToRecentList("Project", "b.wiz");
    // Re-adding a.wiz moves it above b.wiz and does not add a third value.
    AddToRecentList("Project", "a.wiz");
    values = RegQuery();
    EXPECT_EQ("a.wiz", values["Project0"]);
    EXPECT_EQ("b.wiz", values["Project1"]);
    EXPECT_EQ(0u, values.count("Project2"));
}

// A project with values on several pages, saved by the project file code.
std::string SaveSample(const std::string& folder, const char* name) {
    // Fills the Application, Buttons, Files and ODBC pages, so one load can be checked on each of
    // them.
    ProjectModel p = NewProject();
    p.settings.title = name;
    p.settings.width = 1024;
    p.settings.buttons = {formats::DefaultButton("HOME")};
    p.files = {{"C:\\site\\index.asp", "<PROGRAM DIR>\\", false, true}};
    // The Odbc page later shows this source by its DESCRIPTION, "Orders".
    p.dataSources = {{"shop", "Microsoft Access Driver (*.mdb)", "DSN=shop\\0DESCRIPTION=Orders\\0\\0"}};
    std::string path = folder + name + ".wiz";
    std::string why;
    // EXPECT rather than ASSERT, so the path is returned even when the save fails and the caller's
    // checks report what follows.
    EXPECT_TRUE(formats::SaveProject(path, p, &why)) << why;
    return path;
}

// Loading through the Projects page's first recent entry must update pages already created, not
// only pages opened later.
TEST(ProjectsPage, ALoadFromTheRecentListRefreshesEveryOpenPage) {
    ClearWizardKey();
    std::string folder = MakeTestFolder("load");
    std::string path = SaveSample(folder, "Shop");
    WriteWizardValue("Project0", path);
    Wizard w;
    std::string name, width, odbcLine, caption;
    int files = 0, toolbar = 0;
    w.Run({[&] {
        // The Application page is shown before the load so its controls exist; the load must then
        // refresh them in place.
        w.sheet->SetActivePage(CPackwrightPropertySheet::kApplication);  // open before the load
        w.sheet->SetActivePage(CPackwrightPropertySheet::kProjects);
        Command(w.sheet->ProjectsPage(), ID_RECENT_FIRST);
        caption = w.sheet->GetWindowText();
        name = TextOf(w.sheet->ApplicationPage(), IDC_APP_NAME);
        width = TextOf(w.sheet->ApplicationPage(), IDC_APP_WIDTH);
        files = ListCount(w.sheet->FilesPage(), IDC_FILES_LIST);
        toolbar = ListCount(w.sheet->ButtonsPage(), IDC_BTN_SELECTED);
        odbcLine = ListText(w.sheet->OdbcPage(), IDC_ODBC_LIST, 0);
    }});
    EXPECT_EQ("Shop", name);
    EXPECT_EQ("1024", width);
    EXPECT_EQ(1, files);
    EXPECT_EQ(1, toolbar);
    EXPECT_EQ("Orders", odbcLine);
    // After a load the caption is the sheet caption, a colon and the project's file name.
    EXPECT_EQ(LoadLangString(IDS_SHEET_CAPTION) + ": Shop.wiz", caption);
    // A freshly loaded project counts as unmodified.
    EXPECT_FALSE(w.context.modified);
    // The loaded project stays first in the recent list.
    EXPECT_EQ(path, ReadWizardValue("Project0"));
}

TEST(ProjectsPage, AFileThatIsNotAProjectLeavesTheProjectAsItWasAndSaysSo) {
    ClearWizardKey();
    std::string folder = MakeTestFolder("bad");
    // The length 19 keeps the NUL inside the text: 9 for "[title]\r\n", 6 for "name=x", 1 for the
    // NUL and 3 for "y\r\n". A plain literal would stop at the NUL.
    WriteTextFile(folder + "bad.wiz", std::string("[title]\r\nname=x\0y\r\n", 19));
    WriteWizardValue("Project0", folder + "bad.wiz");
    Wizard w;
    // A copy of the project before the attempt, compared after it to prove a failed load changes
    // nothing.
    ProjectModel before = w.context.project;
    ShownDialog shown;
    w.Run({[&] { Command(w.sheet->ProjectsPage(), ID_RECENT_FIRST); },
           [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_TRUE(before == w.context.project);
    // Position 0 means the message starts with the load-failed text.
    EXPECT_EQ(0u, shown.text.find(LoadLangString(IDS_LOAD_FAILED))) << shown.text;
    // More than two characters past that text means the reason follows it.
    EXPECT_GT(shown.text.size(), LoadLangString(IDS_LOAD_FAILED).size() + 2);  // with the reason
}

// A project written by hand, with an unknown key and no line end after its last line, loads;
// the message says which line was passed over, and the project takes the file's folder.
TEST(ProjectsPage, AHandWrittenProjectLoadsAndTheLinesPassedOverAreNamed) {
    ClearWizardKey();
    std::string folder = MakeTestFolder("hand");
    WriteTextFile(folder + "hand.wiz", "[title]\r\nname=Hand\r\ncolour=red\r\n[files]\r\npath001=index.asp");
    WriteWizardValue("Project0", folder + "hand.wiz");
    Wizard w;
    ShownDialog shown;
    w.Run({[&] { Command(w.sheet->ProjectsPage(), ID_RECENT_FIRST); },
           [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_EQ("Hand", w.context.project.settings.title);
    ASSERT_EQ(1u, w.context.project.files.size());
    EXPECT_EQ("index.asp", w.context.project.files[0].path);
    // The project's folder is derived from the path of the file it was loaded from.
    EXPECT_EQ(formats::ProjectFolderOf(folder + "hand.wiz"), w.context.project.folder);
    // A load that passed lines over still succeeds, but it shows a notes message that starts with
    // the load-notes text.
    EXPECT_EQ(0u, shown.text.find(LoadLangString(IDS_LOAD_NOTES))) << shown.text;
    EXPECT_NE(std::string::npos, shown.text.find("line 3: ignored: colour in [title]")) << shown.text;
}

// Closing with unsaved edits: the answers to the save prompt and what each leaves.
TEST(ProjectsPage, SavePromptOnClose) {
    // One row per answer: closed is whether the wizard window is gone afterwards, modifiedAfter is
    // the modified flag left behind, and saved is whether the target file exists.
    struct Case {
        const char* what;
        int answer;                              // IDYES or IDNO
        FileDialogAnswer::Result saveDialog;     // when Yes
        bool closed, modifiedAfter, saved;
    } cases[] = {
        {"No closes without saving", IDNO, FileDialogAnswer::kCancel, true, false, false},
        {"Yes then Cancel keeps the edits and the wizard", IDYES, FileDialogAnswer::kCancel, false, true, false},
        {"Yes then a file saves and closes", IDYES, FileDialogAnswer::kOk, true, false, true},
    };
    std::string folder = MakeTestFolder("prompt");
    for (const Case& c : cases) {
        ClearWizardKey();
        std::string target = folder + "saved.wiz";
        ::DeleteFileA(target.c_str());
        Wizard w;
        // The save dialog must propose myproj.wiz; its answer is this case's, OK with the target
        // path or Cancel.
        SetFileDialogHook([&](const FileDialogRequest& r) {
            EXPECT_EQ("myproj.wiz", r.fileName);
            return FileDialogAnswer{c.saveDialog, {target}};
        });
        ShownDialog question;
        bool open = false;
        INT_PTR result = w.Run({[&] {
                                    Type(w.sheet->ApplicationPage(), IDC_APP_NAME, "Edited");
                                    // Besides typing into the control, the model and the modified
                                    // flag are set directly, so the prompt appears whatever the
                                    // page does with the typed text.
                                    w.context.project.settings.title = "Edited";
                                    w.context.modified = true;
                                    ::SendMessageA(::GetDlgItem(w.sheet->hwnd(), IDC_SHEET_CLOSE), BM_CLICK, 0, 0);
                                },
                                [&] { question = AnswerDialog(w.sheet->hwnd(), c.answer); },
                                [&] { open = w.sheet->hwnd() != nullptr; }});
        (void)result;
        EXPECT_EQ(LoadLangString(IDS_SAVE_QUESTION), question.text) << c.what;
        EXPECT_EQ(!c.closed, open) << c.what;
        EXPECT_EQ(c.modifiedAfter, w.context.modified) << c.what;
        // No answer changes the edited title in memory.
        EXPECT_EQ("Edited", w.context.project.settings.title) << c.what;
        EXPECT_EQ(c.saved, ::GetFileAttributesA(target.c_str()) != INVALID_FILE_ATTRIBUTES) << c.what;
        // A saved project's relative paths are those of the folder it was saved in.
        EXPECT_EQ(c.saved ? formats::ProjectFolderOf(target) : std::string(), w.context.project.folder) << c.what;
    }
}

// A load asks first too; Yes and then Cancel in the save dialog abandons the load.
TEST(ProjectsPage, YesThenCancelBeforeALoadKeepsTheEditedProject) {
    ClearWizardKey();
    std::string folder = MakeTestFolder("loadprompt");
    WriteWizardValue("Project0", SaveSample(folder, "Other"));
    Wizard w;
    // Every save dialog is cancelled, so a Yes can never complete a save.
    SetFileDialogHook([](const FileDialogRequest&) { return FileDialogAnswer{FileDialogAnswer::kCancel, {}}; });
    ShownDialog question;
    w.Run({[&] {
               w.context.project.settings.title = "Edited";
               w.context.modified = true;
               // With unsaved edits, the load first asks whether to save.
               Command(w.sheet->ProjectsPage(), ID_RECENT_FIRST);
           },
           [&] { question = AnswerDialog(w.sheet->hwnd(), IDYES); }});
    EXPECT_EQ(LoadLangString(IDS_SAVE_QUESTION), question.text);
    // Cancelling the save also cancels the load, so the edited project stays in place and is still
    // marked modified.
    EXPECT_EQ("Edited", w.context.project.settings.title);
    EXPECT_TRUE(w.context.modified);
}

TEST(ProjectsPage, LanguageButtonWritesTheValueForTheNextStart) {
    ClearWizardKey();
    // Starts in English, so the English button is hidden and only the other language can be
    // chosen.
    Wizard w(kLangEnglish);
    ShownDialog shown;
    bool englishVisible = true;
    w.Run({[&] {
               englishVisible = ::IsWindowVisible(Item(w.sheet->ProjectsPage(), IDC_PROJ_ENGLISH)) != 0;
               Click(w.sheet->ProjectsPage(), IDC_PROJ_POLSKI);
           },
           [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_FALSE(englishVisible);
    // The choice is only stored for the next start; the running wizard keeps its language and says
    // a restart is needed.
    EXPECT_EQ("Polski", ReadWizardValue("Language"));
    EXPECT_EQ(LoadLangString(IDS_RESTART), shown.text);
}

TEST(BuildPage, RunFileNames) {
    struct Case {
        const char* appName;
        const char* proposed;
    } proposals[] = {{"Garden Shop", "Garden Shop.exe"}, {"", "app.exe"}, {"QuillMarsh", "app.exe"}};
    for (const Case& c : proposals) EXPECT_EQ(c.proposed, ProposedRunFileName(c.appName));
    struct Name {
        const char* path;
        bool forbidden;
    } names[] = {{"C:\\out\\quillmarsh", true}, {"C:\\out\\Quillmarsh.exe", true}, {"C:\\out\\QUILLMARSH.EXE", true},
                 {"C:\\out\\quillmarsh2.exe", false}, {"C:\\quillmarsh\\shop.exe", false}};
    for (const Name& n : names) EXPECT_EQ(n.forbidden, IsForbiddenRunFileName(n.path)) << n.path;
}

// While a build runs: no way to another page or out of the wizard, the system Close aborts,
// and recent-list commands start nothing.
TEST(BuildPage, WhileBusyTheWizardCannotBeLeftAndCloseAborts) {
    ClearWizardKey();
    std::string folder = MakeTestFolder("busy");
    std::string other = SaveSample(folder, "Other");
    WriteWizardValue("Project0", other);
    WriteWizardValue("Run0", folder + "first.exe");
    Wizard w;
    // Counts calls to the runner; the second build started from inside the runner must not raise
    // it.
    int builds = 0;
    struct Seen {
        bool tabs, back, next, close, abortFlag, stayed, stillOpen;
        std::string lastLine;
    } seen{};
    // The runner takes the place of the real build and makes its checks while the wizard is busy.
    w.sheet->BuildPage().SetBuildRunner([&](BuildKind, const std::string&, WizardContext& c, COutputWnd& console) {
        ++builds;
        HWND sheet = w.sheet->hwnd();
        // While busy, the tabs and the Back, Next and Close buttons are all disabled.
        seen.tabs = ::IsWindowEnabled(w.sheet->GetTabControl()) != 0;
        seen.back = ::IsWindowEnabled(::GetDlgItem(sheet, IDC_SHEET_BACK)) != 0;
        seen.next = ::IsWindowEnabled(::GetDlgItem(sheet, IDC_SHEET_NEXT)) != 0;
        seen.close = ::IsWindowEnabled(::GetDlgItem(sheet, IDC_SHEET_CLOSE)) != 0;
        console.AddLine("Generating application run file...");
        ::SendMessageA(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
        // Read right after SC_CLOSE to show the flag was set synchronously.
        seen.abortFlag = c.abort;
        // The console may cut a long line into pieces; together they are the line.
        for (int i = 0; i < console.GetLineCount(); ++i) seen.lastLine += console.GetLine(i);
        Command(w.sheet->ProjectsPage(), ID_RECENT_FIRST);  // load: ignored
        Command(w.sheet->BuildPage(), ID_RECENT_FIRST);     // a second build: ignored
        // A page change during the build is refused, so the Build page stays active.
        w.sheet->SetActivePage(CPackwrightPropertySheet::kProjects);
        seen.stayed = w.sheet->GetActiveIndex() == CPackwrightPropertySheet::kBuild;
        seen.stillOpen = w.sheet->hwnd() != nullptr;
        // The runner reports success after the abort; the abort text still has to appear in the
        // console.
        return true;
    });
    bool closeAfter = false, tabsAfter = false;
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kBuild);
        // Starts the one build; every check made during it is taken inside the runner.
        Command(w.sheet->BuildPage(), ID_RECENT_FIRST);
        closeAfter = ::IsWindowEnabled(::GetDlgItem(w.sheet->hwnd(), IDC_SHEET_CLOSE)) != 0;
        tabsAfter = ::IsWindowEnabled(w.sheet->GetTabControl()) != 0;
    }});
    EXPECT_EQ(1, builds);
    EXPECT_FALSE(seen.tabs);
    EXPECT_FALSE(seen.back);
    EXPECT_FALSE(seen.next);
    EXPECT_FALSE(seen.close);
    EXPECT_TRUE(seen.abortFlag);
    // The abort text is appended to the line in progress rather than written as a new line.
    EXPECT_EQ("Generating application run file..." + LoadLangString(IDS_ABORTED), seen.lastLine);
    EXPECT_TRUE(seen.stayed);
    EXPECT_TRUE(seen.stillOpen);
    // The load tried during the build never happened, so the sample project's title was not taken
    // over.
    EXPECT_NE("Other", w.context.project.settings.title);
    // Once the build returns, Close and the tabs are enabled again and the busy flag is cleared.
    EXPECT_TRUE(closeAfter);
    EXPECT_TRUE(tabsAfter);
    EXPECT_FALSE(w.context.busy);
}

TEST(BuildPage, ASetupBuildRefusesAFilesItemWithoutTarget) {
    ClearWizardKey();
    WriteWizardValue("Setup0", "C:\\out\\Setup.exe");
    Wizard w;
    w.context.project.settings.title = "Shop";
    // The second item's target is a single blank, which the setup build must refuse.
    w.context.project.files = {{"C:\\site\\index.asp", "<PROGRAM DIR>\\", false, false}, {"C:\\site\\a.asp", " ", false, false}};
    int builds = 0;
    // Counts the calls and always reports success; zero calls proves the refusal came before any
    // build.
    w.sheet->BuildPage().SetBuildRunner([&](BuildKind, const std::string&, WizardContext&, COutputWnd&) { return ++builds > 0; });
    ShownDialog shown;
    w.Run({[&] {
               w.sheet->SetActivePage(CPackwrightPropertySheet::kBuild);
               // The second recent command of the Build page builds the setup package recorded as
               // Setup0.
               Command(w.sheet->BuildPage(), ID_RECENT_SECOND);
           },
           [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_EQ(0, builds);
    // The refusal message names the offending item by its source path.
    EXPECT_NE(std::string::npos, shown.text.find("C:\\site\\a.asp")) << shown.text;
}

TEST(BuildPage, ASetupBuildFromTheRecentListChecksTheNameFirst) {
    ClearWizardKey();
    WriteWizardValue("Setup0", "C:\\out\\Setup.exe");
    Wizard w;
    // A title the setup build refuses by name.
    w.context.project.settings.title = "con";
    int builds = 0;
    w.sheet->BuildPage().SetBuildRunner([&](BuildKind, const std::string&, WizardContext&, COutputWnd&) { return ++builds > 0; });
    ShownDialog shown;
    int pageAfter = -1;
    w.Run({[&] {
               w.sheet->SetActivePage(CPackwrightPropertySheet::kBuild);
               // The name is checked before building, even when the build comes from a recent-list
               // entry.
               Command(w.sheet->BuildPage(), ID_RECENT_SECOND);
               pageAfter = w.sheet->GetActiveIndex();
           },
           [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_EQ(0, builds);
    EXPECT_EQ(LoadLangString(IDS_NAME_INVALID), shown.text);
    // After refusing the name, the wizard moves to the Application page, where the name is
    // entered.
    EXPECT_EQ(CPackwrightPropertySheet::kApplication, pageAfter);
}

std::string ReadWholeFile(const std::string& path) {
    std::string text, why;
    // The reason is dropped; an unreadable file gives an empty string.
    formats::ReadWholeFile(path, &text, &why);
    return text;
}

// The Build page refuses, through the builds themselves, the project's own file as a run
// file's destination and a title whose program file would replace Uninstall's: the console
// names both in the wizard's language, and nothing is written.
TEST(BuildPage, RefusesTheProjectFileAsDestinationAndATitleClashingWithUninstall) {
    // Each language has its own key, folder and wizard, so the messages of both languages are
    // checked separately.
    for (LANGID language : {kLangEnglish, kLangPolish}) {
        // Tags every failure inside this iteration with its language.
        SCOPED_TRACE(language);
        ClearWizardKey();
        std::string folder = MakeTestFolder(language == kLangEnglish ? "refusals-en" : "refusals-pl");
        WriteTextFile(folder + "index.asp", "<% Response.Write 1 %>");
        ProjectModel p = NewProject();
        p.settings.title = "Uninstall";
        p.files = {{"index.asp", "<PROGRAM DIR>\\", false, false}};
        std::string project = folder + "shop.wiz", why;
        // Saved through the project code, so the bytes read next are the project as the wizard
        // writes it.
        ASSERT_TRUE(formats::SaveProject(project, p, &why)) << why;
        std::string bytes = ReadWholeFile(project);
        // The project file spelled in capitals and with a ".." on the way.
        std::string spelled = folder + "sub\\..\\SHOP.WIZ";
        WriteWizardValue("Run0", spelled);
        WriteWizardValue("Setup0", folder + "Setup.exe");
        Wizard w(language);
        // The console cuts a long line at a blank into pieces: compared without blanks.
        auto blankless = [](std::string text) {
            text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
            return text;
        };
        std::string console;
        w.Run({[&] {
            // An ASSERT inside the lambda only returns from the lambda, skipping the builds of
            // this step.
            ASSERT_TRUE(w.sheet->ProjectsPage().LoadFrom(project, false));
            w.sheet->SetActivePage(CPackwrightPropertySheet::kBuild);
            // The run file build goes to Run0, the project file itself.
            Command(w.sheet->BuildPage(), ID_RECENT_FIRST);
            // The setup package build goes to Setup0 with the title Uninstall.
            Command(w.sheet->BuildPage(), ID_RECENT_SECOND);
            COutputWnd& output = w.sheet->BuildPage().Console();
            for (int i = 0; i < output.GetLineCount(); ++i) console += blankless(output.GetLine(i));
        }});
        // Puts the argument in place of the first %s of the language's text, as the console should
        // show it.
        auto text = [](UINT id, const std::string& arg) {
            std::string t = LoadLangString(id);
            return t.replace(t.find("%s"), 2, arg);
        };
        // Four messages: the run file refusal and the project path it names, then the title clash
        // and the program file name it names.
        for (const std::string& expected :
             {text(IDS_BUILD_DESTINATION_INPUT, spelled), text(IDS_INPUT_PROJECT, project),
              text(IDS_BUILD_TITLE_CLASH, "Uninstall.exe"), text(IDS_CLASH_UNINSTALL, "uninstall.exe")})
            EXPECT_NE(std::string::npos, console.find(blankless(expected))) << expected << "\n" << console;
        // The project file is unchanged byte for byte, so neither refusal wrote over it.
        EXPECT_EQ(bytes, ReadWholeFile(project));
        // The refused setup build left no package behind.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((folder + "Setup.exe").c_str()));
    }
}

// A project whose [files] numbers have a gap: the load says which items it did not read, and
// both builds of the Build page refuse it, naming them, in the wizard's language, with the
// project file and the destination as they were.
TEST(BuildPage, AProjectWithAGapSaysWhatWasNotReadAndIsNotBuilt) {
    for (LANGID language : {kLangEnglish, kLangPolish}) {
        SCOPED_TRACE(language);
        ClearWizardKey();
        std::string folder = MakeTestFolder(language == kLangEnglish ? "gap-en" : "gap-pl");
        WriteTextFile(folder + "index.asp", "<% Response.Write 1 %>");
        WriteTextFile(folder + "style.css", "body {}");
        std::string project = folder + "gap.wiz";
        // path002 is missing, so the load keeps only item 001.
        WriteTextFile(project, "[title]\r\nname=Shop\r\n[files]\r\npath001=index.asp\r\ntarget001=<PROGRAM DIR>\\\r\n"
                               "path003=style.css\r\ntarget003=<PROGRAM DIR>\\\r\n");
        // Kept to prove afterwards that nothing rewrote the project.
        std::string bytes = ReadWholeFile(project);
        WriteWizardValue("Project0", project);
        WriteWizardValue("Run0", folder + "Shop.exe");
        WriteWizardValue("Setup0", folder + "Setup.exe");
        Wizard w(language);
        ShownDialog shown;
        std::string console;
        // Three steps: load, answer the unread-items message, then run both builds and collect the
        // console.
        w.Run({[&] { Command(w.sheet->ProjectsPage(), ID_RECENT_FIRST); },
               [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); },
               [&] {
                   w.sheet->SetActivePage(CPackwrightPropertySheet::kBuild);
                   Command(w.sheet->BuildPage(), ID_RECENT_FIRST);
                   Command(w.sheet->BuildPage(), ID_RECENT_SECOND);
                   COutputWnd& output = w.sheet->BuildPage().Console();
                   // Lines are joined with '\n'; the comparison below removes these together with
                   // the blanks.
                   for (int i = 0; i < output.GetLineCount(); ++i) console += output.GetLine(i) + "\n";
               }});
        ASSERT_EQ(1u, w.context.project.files.size());
        CModuleBuildResources resources;
        // Builds the same unread-items text the wizard showed, from the first unread record of the
        // project.
        std::string unread = UnreadItemsText(resources, w.context.project.unread.at(0));
        // The text names the missing path002 and the 003 numbering that was passed over.
        EXPECT_NE(std::string::npos, unread.find("path002")) << unread;
        EXPECT_NE(std::string::npos, unread.find("003")) << unread;
        // The load message starts with the load-unread text and contains the same list.
        EXPECT_EQ(0u, shown.text.find(LoadLangString(IDS_LOAD_UNREAD))) << shown.text;
        EXPECT_NE(std::string::npos, shown.text.find(unread)) << shown.text;
        // Both builds: the refusal and the list, in the console's lines (a long line may be cut
        // at a blank into two).
        auto blankless = [](std::string text) {
            text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }), text.end());
            return text;
        };
        std::string refusal = blankless(LoadLangString(IDS_BUILD_UNREAD));
        size_t first = blankless(console).find(refusal);
        EXPECT_NE(std::string::npos, first) << console;
        // Searching again past the first hit proves both builds gave the refusal, not only one.
        EXPECT_NE(std::string::npos, blankless(console).find(refusal, first + 1)) << console;
        EXPECT_NE(std::string::npos, blankless(console).find(blankless(unread))) << console;
        EXPECT_EQ(bytes, ReadWholeFile(project));
        // Neither the run file nor the setup package was written.
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((folder + "Shop.exe").c_str()));
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((folder + "Setup.exe").c_str()));
    }
}

}  // namespace
