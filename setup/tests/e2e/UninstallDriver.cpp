// Drives the real Setup.exe and Uninstall.exe from a second process, as a person would. The
// calling script (uninstall_e2e.sh) takes the snapshots of the prefix between the commands.
//
//   uninstall_driver install <package> <title> <folder> en|pl <how>
//       how: finish, root-first (a drive root typed first, refused; then the folder), reinstall
//       (over an installation: Overwrite All), reinstall-cancel (the same, then Cancel and Exit
//       Setup on the last step), elsewhere (an installation of the title in another folder
//       refused at the Destination step, then Exit Setup), damaged (the damaged-package
//       message at once, and no step), starts (the first step, then Exit Setup), abort-run (Cancel and
//       Exit Setup while the installation runs), abort-overwrite (Abort in the overwrite
//       question), cancel-icons (Cancel and Exit Setup on the last step), together (started
//       beside another Setup: prints "outcome: installed" after finish, or "outcome: busy"
//       after the message that another installation is running), retry-no (No at the retry
//       question over default.asp and over the program file: the last message names both,
//       Setup ends with 1),
//       reinstall-short (a reinstallation with the folder typed by its short name), hold (the
//       first step shown, and Setup left running on it), shorter (the folder refused as one
//       that makes a path too long, then C:\\S),
//       held-abort (a reinstallation while another program holds the program file, and then
//       the new pages too: Abort in the retry question on the last step; the message must name
//       the pages not put back), reinstall-killed (a reinstallation that the calling script
//       ends by force), reinstall-killed-end and first-killed-end (a reinstallation, or a first
//       installation, ended by force here once its Install step is done), odbc-killed (ended by force here while Setup shows a data
//       source's error), steps-failed (the errors shown while installing answered OK; the last
//       message names the steps that failed, Setup ends with 1); recovered-<how>: Setup first
//       says it rolled back an installation left unfinished; late-recovered-<how>: it says so
//       once the folder is chosen; removed-<how>: Setup first says it finished a removal that
//       was stopped; child-setup (the package's extra installer is another package's Setup: its
//       first step must show, and it is left there; the last message names it as a step that
//       failed)
//   uninstall_driver remove <title> en|pl [--temp=<folder>] [--allow=<failure line>]...
//                    [--expect=<line>]... [--hold=<file>]... [--pending=<path>]... [--code=<n>]
//       "uninstaller --remove <title>", Yes, waits for the end of the removal (its Close enabled
//       again), Close; every line must be undone, but for the failures allowed, and the lines
//       expected reported; the files held are held open by this process (without sharing
//       deletion) through the removal; the paths pending and the temporary copy must be deleted
//       at the next system start, in that order; Uninstall must end with n (0)
//   uninstall_driver remove-start <title>
//       the programs list's removal, Yes, and its progress window shown: the removal goes on,
//       for the calling script to end by force
//   uninstall_driver restart
//       what the system does at its next start with the moves recorded for it: each is made,
//       and the list emptied
//   uninstall_driver remove-busy <title>
//       the programs list's removal while another Setup runs: Uninstall's message that one
//       runs, OK, and its end without a question
//   uninstall_driver engine present|absent|at=<path>
//       whether the system engine library is registered and creates its objects, or whether
//       the engine is registered from path
//   uninstall_driver retitle <package> <Setup.exe> <title> <new package>
//       the package again, with Setup.exe at its head and the title in its script changed (a
//       package the builds would refuse)
//   uninstall_driver refused <package>
//       Setup refuses the package at its start with "Setup file corrupted": no step is shown
//   uninstall_driver warm
//       shows a window once: wine records its display in the registry at the first window
//       of a prefix, which must come before the first photograph
//   uninstall_driver process <folder of Uninstall.exe>
//       Uninstall.exe's own behaviour on an installation made by hand
#include "DriveWindows.h"
#include "TestPackage.h"

#include "SetupPackage.h"
#include "SetupText.h"
#include "res/uninstall_resource.h"

#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Setup's controls.
const int kNext = 1022, kInstall = 1023, kAgree = 1014, kFolder = 1001, kQuestionText = 1026, kExitText = 1061,
          kDesktopBox = 1046, kMenuBox = 1047, kOverwriteAll = 4, kSkipAll = 3;

struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
    ~Process() {
        if (handle) ::CloseHandle(handle);
    }
};

bool Start(const std::string& commandLine, Process* process, const char* folder = nullptr) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    if (!::CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) return false;
    ::CloseHandle(pi.hThread);
    process->handle = pi.hProcess;
    process->id = pi.dwProcessId;
    return true;
}

// Waits for the process's end (two minutes: the machine may be busy); its exit code, or
// -1000 when it did not end (it is then ended).
int WaitEnd(HANDLE process, const std::string& what) {
    bool ended = ::WaitForSingleObject(process, 120000) == WAIT_OBJECT_0;
    Check(ended, what + " ended");
    if (!ended) {
        ::TerminateProcess(process, 1);
        return -1000;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    return static_cast<int>(code);
}

// The process of a window, to wait for.
HANDLE ProcessOf(HWND window) {
    DWORD id = 0;
    ::GetWindowThreadProcessId(window, &id);
    return id ? ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id) : nullptr;
}

std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n - 1 : 0);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    std::string narrow(text.size() * 4 + 1, '\0');
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], static_cast<int>(narrow.size()), nullptr,
                                  nullptr);
    narrow.resize(n > 0 ? n - 1 : 0);
    return narrow;
}

// ---- Setup --------------------------------------------------------------------------------

// What Setup says when another Setup or Uninstall is running.
const wchar_t kAnotherRunningEn[] =
    L"Another installation or removal is running on this computer. Setup ends without changing anything: start it "
    L"again when the other one has finished.";
const wchar_t kAnotherRunningPl[] =
    L"Na tym komputerze trwa inna instalacja lub deinstalacja. Program instalacyjny ko\x0144\x0063zy prac\x0119 bez "
    L"\x017C\x0061dnych zmian: uruchom go ponownie, gdy tamta si\x0119 zako\x0144\x0063zy.";

// Opens a file as another program holding it would (no sharing of writes or deletion).
HANDLE Hold(const std::string& path) {
    HANDLE held = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    Check(held != INVALID_HANDLE_VALUE, "held open: " + path);
    return held;
}

int Install(const std::string& package, const std::string& title, const std::string& folder, bool polish,
            const std::string& given) {
    // "recovered-<how>": Setup first says that it rolled back an installation left unfinished;
    // "late-recovered-<how>": it says so once the folder is chosen (a first installation, which
    // the programs list does not name, left in a folder other than the one Setup offers);
    // "removed-<how>": Setup first says that it finished a removal that was stopped.
    const bool late = given.compare(0, 5, "late-") == 0;
    const std::string rest = late ? given.substr(5) : given;
    const bool recovered = rest.compare(0, 10, "recovered-") == 0;
    const bool removed = rest.compare(0, 8, "removed-") == 0;
    const std::string how = recovered ? rest.substr(10) : removed ? rest.substr(8) : rest;
    const std::string f = folder + "\\";
    // The program file of the earlier installation, held by another program all along.
    std::vector<HANDLE> held;
    if (how == "held-abort") held.push_back(Hold(f + title + ".exe"));
    Process setup;
    if (!Start("\"" + package + "\"", &setup, "C:\\")) {
        Check(false, "Setup starts");
        return Finish();
    }
    auto caption = [&](int n) {
        return polish ? "Instalacja " + title + ": krok " + std::to_string(n) + " z 5"
                      : title + " Setup: step " + std::to_string(n) + " of 5";
    };
    auto exitSetup = [&](HWND step) {
        Press(step, IDCANCEL);
        Press(WaitFor(setup.id, "", {IDOK, IDCANCEL, kExitText}), IDOK);
    };
    // Waits for Setup's message, checks its text and presses OK.
    auto message = [&](const std::wstring& text, const std::string& what) {
        HWND shown = WaitFor(setup.id, "", {IDOK, kQuestionText});
        if (shown) Check(TextW(::GetDlgItem(shown, kQuestionText)) == text, what);
        Press(shown, IDOK);
    };
    auto undoneMessage = [&] {
        message(polish ? L"Niedokończona instalacja '" + Widen(title) +
                             L"' została cofnięta: to, co zmieniła, jest takie jak przedtem."
                       : L"An installation of '" + Widen(title) +
                             L"' that did not finish has been undone: what it had changed is as it was before.",
                "an unfinished installation is rolled back first, and Setup says so");
    };
    if (recovered && !late) undoneMessage();
    if (removed)
        message(polish ? L"Przerwana deinstalacja '" + Widen(title) + L"' została najpierw dokończona."
                       : L"A removal of '" + Widen(title) + L"' that was stopped before its end has been finished first.",
                "a removal that was stopped is finished first, and Setup says so");
    if (how == "starts") {
        HWND intro = WaitFor(setup.id, caption(1), {kNext});
        Check(intro != nullptr, "the first step");
        if (intro) exitSetup(intro);
        WaitEnd(setup.handle, "Setup");
        return Finish();
    }
    if (how == "hold") {
        // Left on its first step, holding the machine's lock, for the calling script.
        Check(WaitFor(setup.id, caption(1), {kNext}) != nullptr, "the first step, left open");
        return Finish();
    }
    if (how == "damaged") {
        message(polish ? L"Plik instalacyjny jest uszkodzony" : L"Setup file corrupted", "the damaged-package message");
        WaitEnd(setup.handle, "Setup");
        Check(FindNow(setup.id, caption(1), {kNext}) == nullptr, "no step after the message");
        return Finish();
    }
    if (how == "together") {
        // Started beside another Setup: whichever takes the machine's lock first installs,
        // the other says that an installation is running and ends without a step.
        HWND intro = nullptr, busy = nullptr;
        for (int waited = 0; waited < 120000 && !intro && !busy; waited += 100) {
            intro = FindNow(setup.id, caption(1), {kNext});
            busy = FindNow(setup.id, "", {IDOK, kQuestionText});
            if (!intro && !busy) ::Sleep(100);
        }
        Check(intro || busy, "the first step or the message that another Setup runs");
        if (busy) {
            const std::wstring text = TextW(::GetDlgItem(busy, kQuestionText));
            Check(text == (polish ? kAnotherRunningPl : kAnotherRunningEn), "the message: " + Narrow(text));
            Press(busy, IDOK);
            Check(WaitEnd(setup.handle, "Setup") == 1, "Setup's exit code after the message");
            Check(FindNow(setup.id, caption(1), {kNext}) == nullptr, "no step after the message");
            std::printf("outcome: busy\n");
            return Finish();
        }
        std::printf("outcome: installed\n");
    }
    Press(WaitFor(setup.id, caption(1), {kNext}), kNext);
    HWND licence = WaitFor(setup.id, caption(2), {kAgree});
    if (licence) ::SendMessageA(::GetDlgItem(licence, kAgree), BM_CLICK, 0, 0);
    Press(licence, kNext);
    HWND destination = WaitFor(setup.id, caption(3), {kFolder});
    if (how == "root-first" && destination) {
        // A drive root is no installation folder: the step says so and stays.
        ::SendMessageA(::GetDlgItem(destination, kFolder), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("C:\\"));
        Press(destination, kNext);
        HWND refused = WaitFor(setup.id, "", {IDOK, kQuestionText});
        if (refused)
            Check(Text(::GetDlgItem(refused, kQuestionText)).compare(0, 12, "A drive root") == 0,
                  "a drive root is refused with its message");
        Press(refused, IDOK);
    }
    std::string typed = folder;
    if (how == "reinstall-short") {
        // The installation's folder typed by its short name: the same place as the folder
        // the programs list names, not an installation elsewhere.
        char shortName[MAX_PATH] = {};
        const bool named = ::GetShortPathNameA(folder.c_str(), shortName, MAX_PATH) != 0;
        Check(named && folder != shortName, std::string("the folder's short name: ") + shortName);
        if (shortName[0]) typed = shortName;
    }
    if (destination)
        ::SendMessageA(::GetDlgItem(destination, kFolder), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
    Press(destination, kNext);
    if (recovered && late) undoneMessage();
    if (how == "shorter") {
        // A path of the installation too long in this folder: the step names the longest and
        // stays; a shorter folder goes on.
        HWND refused = WaitFor(setup.id, "", {IDOK, kQuestionText});
        const std::string said = refused ? Text(::GetDlgItem(refused, kQuestionText)) : std::string();
        const std::string start = "In this folder the installation would make a path longer than Windows allows: " +
                                  WithSlash(folder) + std::string(236, 'd') + "\\shop.mdb. Choose a shorter folder.";
        Check(said == start, "the folder is refused, naming the longest path: " + said);
        Press(refused, IDOK);
        if (destination)
            ::SendMessageA(::GetDlgItem(destination, kFolder), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("C:\\S"));
        Press(destination, kNext);
    }
    if (how == "elsewhere") {
        HWND refused = WaitFor(setup.id, "", {IDOK, kQuestionText});
        const std::string expected = "'" + title + "' is already installed in C:\\Apps\\" + title + ".";
        if (refused)
            Check(Text(::GetDlgItem(refused, kQuestionText)).compare(0, expected.size(), expected) == 0,
                  "an installation elsewhere is refused with its message: " + Text(::GetDlgItem(refused, kQuestionText)));
        Press(refused, IDOK);
        exitSetup(destination);
        WaitEnd(setup.handle, "Setup");
        return Finish();
    }
    // A missing folder, or one that is not empty: Setup asks whether to go on.
    Press(WaitFor(setup.id, "", {IDYES, IDNO, kQuestionText}), IDYES);
    HWND install = WaitFor(setup.id, caption(4), {kInstall});
    Press(install, kInstall);
    if (how == "abort-run") {
        // Queued behind Install: handled at the installation's first report, while it runs.
        exitSetup(install);
    } else if (how == "abort-overwrite") {
        HWND overwrite = WaitFor(setup.id, "", {kOverwriteAll, kSkipAll, kQuestionText});
        Press(overwrite, IDCANCEL);
    }
    if (how == "abort-run" || how == "abort-overwrite") {
        // "Installation failed", after the undo; then Setup is left.
        Press(WaitFor(setup.id, "", {IDOK, kQuestionText}), IDOK);
        Check(!::IsWindowVisible(::GetDlgItem(install, kNext)), "no Next after an aborted installation");
        exitSetup(install);
        WaitEnd(setup.handle, "Setup");
        return Finish();
    }
    // Until Next shows, every overwrite question of a reinstallation gets Overwrite All.
    const bool reinstall = how.compare(0, 9, "reinstall") == 0 || how == "held-abort";
    const bool killed = how == "killed" || how == "reinstall-killed";
    bool next = false;
    // The retry question ("Cannot create file ...") gets No where the test asks for it.
    std::string retried;
    std::vector<std::string> errors;
    bool childSeen = false;
    for (int waited = 0; waited < 180000 && install && !next; waited += 100) {
        if (HWND overwrite = FindNow(setup.id, "", {kOverwriteAll, kSkipAll, kQuestionText})) {
            Check(reinstall, "an overwrite question only in a reinstallation");
            Press(overwrite, kOverwriteAll);
        } else if (HWND retry = FindNow(setup.id, "", {IDYES, IDNO, IDCANCEL, kQuestionText})) {
            // The overwrite question has these buttons too: one shown since the look above is
            // answered at the next turn, and one just answered loses its controls as it goes: a
            // window is the retry question only while it stays, without Overwrite All.
            ::Sleep(200);
            if (!::IsWindow(retry) || !::IsWindowVisible(retry) || ::GetDlgItem(retry, kOverwriteAll)) continue;
            retried = Text(::GetDlgItem(retry, kQuestionText));
            Check(how == "retry-no" && retried == "Cannot create file 'default.asp'. Do you wish to retry?",
                  "the retry question: " + retried);
            Press(retry, IDNO);
        }
        if (how == "child-setup" && !childSeen) {
            // The extra installer, a Setup of ours started while this one holds the machine's
            // lock: its first step shows (it runs under its parent's lock), and it is left there.
            if (HWND child = FindNow(0, "Garden Setup: step 1 of 5", {kNext})) {
                childSeen = true;
                DWORD childId = 0;
                ::GetWindowThreadProcessId(child, &childId);
                Press(child, IDCANCEL);
                Press(WaitFor(childId, "", {IDOK, IDCANCEL, kExitText}), IDOK);
            }
            HWND busy = FindNow(0, "", {IDOK, kQuestionText});
            DWORD busyId = 0;
            if (busy) ::GetWindowThreadProcessId(busy, &busyId);
            if (busy && busyId != setup.id) {
                Check(false, "the extra installer runs: " + Text(::GetDlgItem(busy, kQuestionText)));
                childSeen = true;
                Press(busy, IDOK);
            }
        }
        if (HWND box = FindNow(setup.id, "", {IDOK, kQuestionText})) {
            // A step that failed while the installation goes on (a data source whose driver
            // is missing): ended here by force, or OK.
            errors.push_back(Text(::GetDlgItem(box, kQuestionText)));
            Check(how == "steps-failed" || how == "odbc-killed", "a message while installing: " + errors.back());
            if (how == "odbc-killed") {
                ::TerminateProcess(setup.handle, 9);
                Check(WaitEnd(setup.handle, "Setup") == 9, "Setup ended by force at the data source's error");
                return Finish();
            }
            Press(box, IDOK);
            ::Sleep(200);
        }
        next = ::IsWindowVisible(::GetDlgItem(install, kNext)) != FALSE;
        // Ended by force from outside (killed, reinstall-killed): nothing more to answer.
        if (::WaitForSingleObject(setup.handle, 0) == WAIT_OBJECT_0) break;
        ::Sleep(killed ? 20 : 100);
    }
    if (killed) {
        // The calling script ends Setup at its chosen moment; should the installation be over
        // by then, Setup waits on its last steps until it is ended.
        Check(::WaitForSingleObject(setup.handle, 180000) == WAIT_OBJECT_0, "Setup ended from outside");
        return Finish();
    }
    Check(next, "the installation ended with Next");
    if (how == "reinstall-killed-end" || how == "first-killed-end") {
        // Ended by force with everything of the run recorded: files, values, data sources,
        // registrations.
        ::TerminateProcess(setup.handle, 9);
        Check(WaitEnd(setup.handle, "Setup") == 9, "Setup ended by force on its last steps");
        return Finish();
    }
    if (how == "held-abort") {
        // The new pages are held too: the roll-back cannot put the earlier ones back now.
        for (const char* page : {"site\\default.asp", "site\\img\\logo.gif"}) held.push_back(Hold(f + page));
        Press(install, kNext);
        HWND icons = WaitFor(setup.id, caption(5), {kDesktopBox, kMenuBox});
        Press(icons, kNext);
        // The program file cannot take the held one's place: Abort.
        HWND retry = WaitFor(setup.id, "", {IDYES, IDNO, IDCANCEL, kQuestionText});
        if (retry) {
            Check(::GetDlgItem(retry, kOverwriteAll) == nullptr, "the retry question");
            Check(Text(::GetDlgItem(retry, kQuestionText)).find(title + ".exe") != std::string::npos,
                  "the retry question names the program file");
        }
        Press(retry, IDCANCEL);
        HWND shown = WaitFor(setup.id, "", {IDOK, kQuestionText});
        std::string text = shown ? Text(::GetDlgItem(shown, kQuestionText)) : std::string();
        std::printf("--- the message\n%s\n---\n", text.c_str());
        Check(text.find("undone") == std::string::npos || text.find("could not be undone whole") != std::string::npos,
              "never \"undone\" while files are not as they were");
        Check(text.find("could not be undone whole") != std::string::npos, "Setup says the roll-back is not whole");
        for (const char* page : {"site\\default.asp", "site\\img\\logo.gif"})
            Check(text.find(f + page) != std::string::npos, std::string("the message names ") + page);
        Press(shown, IDOK);
        Check(WaitEnd(setup.handle, "Setup") == 1, "Setup's exit code: the installation did not complete");
        // What could not be put back goes back at the next system start.
        HKEY key = nullptr;
        char moves[65536] = {};
        DWORD size = sizeof moves - 2;
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                        &key);
        ::RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(moves), &size);
        if (key) ::RegCloseKey(key);
        std::string pending(moves, size);
        Check(pending.find("!\\??\\" + f + "site\\default.asp") != std::string::npos,
              "the earlier default.asp is moved back at the next system start");
        Check(::GetFileAttributesA((f + "uninstall.undo").c_str()) != INVALID_FILE_ATTRIBUTES,
              "the record of what is left stays beside the log");
        for (HANDLE h : held) ::CloseHandle(h);
        return Finish();
    }
    Press(install, kNext);
    HWND icons = WaitFor(setup.id, caption(5), {kDesktopBox, kMenuBox});
    if (how == "cancel-icons" || how == "reinstall-cancel") {
        exitSetup(icons);
        WaitEnd(setup.handle, "Setup");
        return Finish();
    }
    Press(icons, kNext);
    if (how == "retry-no") {
        // The program file cannot be made either: No again. The files left out are named at
        // the end, and the installation is not called complete.
        Check(!retried.empty(), "the retry question was asked");
        HWND again = WaitFor(setup.id, "", {IDYES, IDNO, IDCANCEL, kQuestionText});
        if (again)
            Check(Text(::GetDlgItem(again, kQuestionText)) ==
                      "Cannot create file '" + title + ".exe'. Do you wish to retry?",
                  "the retry question of the program file: " + Text(::GetDlgItem(again, kQuestionText)));
        Press(again, IDNO);
        message(Widen("The program has been installed, but not completely. These files have not been installed:\r\n" +
                      WithSlash(folder) + "site\\default.asp\r\n" + WithSlash(folder) + title + ".exe"),
                "the final message names the files not installed");
        Check(WaitEnd(setup.handle, "Setup") == 1, "Setup's exit code after an installation that is not whole");
    } else if (how == "steps-failed" || how == "child-setup") {
        // Each step that failed is named at the end in place of the success text.
        std::vector<std::string> steps = {"Library not registered: " + f + "broken.dll",
                                          "Extra installer failed: C:\\pkg\\bad-installer.exe",
                                          "Data source not made: ShopAbsent"};
        if (how == "child-setup") steps = {"Extra installer failed: C:\\pkg\\Garden Setup.exe"};
        Check(how == "child-setup" ? childSeen : !errors.empty(),
              how == "child-setup" ? "the extra installer showed its first step" : "the data source's error was shown");
        HWND shown = WaitFor(setup.id, "", {IDOK, kQuestionText});
        const std::string text = shown ? Text(::GetDlgItem(shown, kQuestionText)) : std::string();
        std::printf("--- the final message\n%s\n---\n", text.c_str());
        Check(text.compare(0, 55, "The program has been installed, but these steps failed:") == 0,
              "the final message says that steps failed");
        for (const std::string& step : steps)
            Check(text.find("\r\n" + step) != std::string::npos, "the final message names " + step);
        Press(shown, IDOK);
        Check(WaitEnd(setup.handle, "Setup") == 1, "Setup's exit code after steps that failed");
    } else {
        message(polish ? L"Instalacja zakończona pomyślnie." : L"Installation completed successfully.",
                "the final message");
        Check(WaitEnd(setup.handle, "Setup") == 0, "Setup's exit code");
        // Installed where it was, as the folder is spelled long.
        if (how == "reinstall-short")
            Check(RegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title,
                           "UninstallString")
                          .find("\"" + WithSlash(folder) + "uninstall.exe\"") == 0,
                  "the programs list names the folder long");
    }
    Check(RegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title,
                   "DisplayName") == title,
          "the programs list holds " + title);
    return Finish();
}

int Retitle(const std::string& package, const std::string& setup, const std::string& title, const std::string& out) {
    SetupPackage source;
    SetupScript script;
    if (!source.Open(package) || !source.ReadScript(&script)) {
        Check(false, "the package opens");
        return Finish();
    }
    std::vector<PackageItem> items;
    for (WORD i = 0; i + 1 < source.Count(); ++i) {
        CZipEntryHeader header;
        std::string data;
        Check(source.Zip().GetFileInfo(header, i) && source.ReadEntry(i, &data, 256u << 20),
              "entry " + std::to_string(i) + " read");
        items.push_back({header.m_szFileName, data});
    }
    source.Close();
    std::string old = "title=" + script.Get("setup", "title") + "\r\n", text = script.Text();
    size_t at = text.find(old);
    Check(at != std::string::npos, "the script names its title");
    if (at != std::string::npos) text.replace(at, old.size(), "title=" + title + "\r\n");
    Check(BuildPackage(out, ReadWhole(setup), items, text), "the package titled " + title + " built");
    return Finish();
}

// Setup shows its message and ends; a step shown instead is a failure (and Setup is left).
int Refused(const std::string& package) {
    Process setup;
    if (!Start("\"" + package + "\"", &setup, "C:\\")) {
        Check(false, "Setup starts");
        return Finish();
    }
    HWND message = nullptr, step = nullptr;
    for (int waited = 0; waited < 120000 && !message && !step; waited += 100) {
        message = FindNow(setup.id, "", {IDOK, kQuestionText});
        step = FindNow(setup.id, "", {kNext});
        ::Sleep(100);
    }
    Check(message && !step, "Setup refuses the package before its first step");
    if (message) {
        Check(Text(::GetDlgItem(message, kQuestionText)) == "Setup file corrupted", "the message: Setup file corrupted");
        Press(message, IDOK);
    }
    if (step) {
        Press(step, IDCANCEL);
        Press(WaitFor(setup.id, "", {IDOK, IDCANCEL, kExitText}), IDOK);
    }
    WaitEnd(setup.handle, "Setup");
    return Finish();
}

// ---- Uninstall ----------------------------------------------------------------------------

const wchar_t kCompletedEn[] = L"Uninstallation completed.";
const wchar_t kNextStartEn[] =
    L"Uninstallation not complete: what is named above as deleted at the next system start goes then.";
// Uninstall's exit code when what it could not delete goes at the next system start.
const int kCompletesAtStart = 3010;
const wchar_t kCompletedPl[] = L"Deinstalacja zakończona.";

// The console's text without the line ends that cut long lines (each report starts a line): a
// line cut after a path separator goes on at once, one cut at a blank (which the cut took) after
// a blank.
std::wstring Joined(const std::wstring& text) {
    std::wstring joined;
    bool cut = false;
    for (wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            cut = !joined.empty() && joined.back() != L'\\' && joined.back() != L'/';
            continue;
        }
        if (cut) joined += L' ';
        cut = false;
        joined += c;
    }
    return joined;
}

// Waits for the progress window of title, then for the end of its removal: its Close button,
// disabled while the removal runs, is enabled again (the words of the report play no part); gives
// the window and the console's text, which must end with ends when given.
HWND WaitForRemoval(const std::string& title, const std::wstring& ends, std::wstring* console) {
    HWND window = WaitFor(0, "Uninstall " + title, {IDCANCEL, IDC_CONSOLE});
    bool ended = false;
    for (int waited = 0; window && waited < 180000 && !ended; waited += 100) {
        ended = ::IsWindowEnabled(::GetDlgItem(window, IDCANCEL)) != FALSE;
        if (!ended) ::Sleep(100);
    }
    if (window) *console = TextW(::GetDlgItem(window, IDC_CONSOLE));
    const std::wstring joined = Joined(*console);
    Check(ended, "the removal of " + title + " ended (Close enabled again)");
    if (!ends.empty())
        Check(joined.size() >= ends.size() && joined.compare(joined.size() - ends.size(), ends.size(), ends) == 0,
              "the report of " + title + " ends with " + Narrow(ends) + "; its console:\n" + Narrow(*console));
    return window;
}

// Presses Close (or the title bar's close button) and waits for the program's end with code.
void Close(HWND window, const std::string& what, bool titleBar = false, int code = 0) {
    HANDLE process = ProcessOf(window);
    if (titleBar)
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    else
        Press(window, IDCANCEL);
    if (process) {
        const int ended = WaitEnd(process, what);
        Check(ended == code, what + " ends with " + std::to_string(code) + " (" + std::to_string(ended) + ")");
        ::CloseHandle(process);
    }
}

const wchar_t kSessionManager[] = L"System\\CurrentControlSet\\Control\\Session Manager";

// The moves the system makes at its next start (PendingFileRenameOperations), source and
// destination in turn, without the "\??\" prefix; an empty destination deletes the source.
std::vector<std::pair<std::string, std::string>> PendingMoves() {
    std::vector<std::pair<std::string, std::string>> moves;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return moves;
    DWORD type = 0, size = 0;
    std::wstring data;
    if (::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        size > 0) {
        data.assign(size / sizeof(wchar_t) + 1, L'\0');
        ::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                           &size);
        data.resize(size / sizeof(wchar_t));
    }
    ::RegCloseKey(key);
    std::vector<std::string> entries;
    for (size_t at = 0; at < data.size();) {
        size_t end = data.find(L'\0', at);
        if (end == std::wstring::npos) end = data.size();
        std::string entry = Narrow(data.substr(at, end - at));
        if (!entry.empty() && entry[0] == '!') entry.erase(0, 1);
        if (entry.compare(0, 4, "\\??\\") == 0) entry.erase(0, 4);
        entries.push_back(entry);
        at = end + 1;
    }
    for (size_t i = 0; i + 1 < entries.size(); i += 2)
        if (!entries[i].empty()) moves.push_back({entries[i], entries[i + 1]});
    return moves;
}

std::string WithoutSlash(std::string path) {
    while (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

bool IsWithin(const std::string& path, const std::string& folder) {
    const std::string f = WithoutSlash(folder) + "\\";
    return _strnicmp((WithoutSlash(path) + "\\").c_str(), f.c_str(), f.size()) == 0;
}

// The system's next start as far as the moves recorded for it go: each is made in turn (a file
// or an empty folder deleted, or a file moved), and the list is emptied.
int Restart() {
    for (const auto& move : PendingMoves()) {
        const DWORD attributes = ::GetFileAttributesA(move.first.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        const bool done = move.second.empty()
                              ? (folder ? ::RemoveDirectoryA(move.first.c_str()) : ::DeleteFileA(move.first.c_str()))
                              : ::MoveFileExA(move.first.c_str(), move.second.c_str(), MOVEFILE_REPLACE_EXISTING);
        std::printf("at the start: %s %s%s%s\n", move.second.empty() ? "delete" : "move", move.first.c_str(),
                    move.second.empty() ? "" : " to ", move.second.c_str());
        Check(done, "the move at the start: " + move.first);
    }
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegDeleteValueW(key, L"PendingFileRenameOperations");
        ::RegCloseKey(key);
    }
    return Finish();
}

// Every path of paths is to be deleted at the next start, in their order (a file before the
// folders that hold it).
void CheckPending(const std::vector<std::string>& paths) {
    const auto moves = PendingMoves();
    size_t last = 0;
    bool inOrder = true;
    for (const std::string& path : paths) {
        size_t found = moves.size();
        for (size_t i = 0; i < moves.size() && found == moves.size(); ++i)
            if (moves[i].second.empty() && _stricmp(WithoutSlash(moves[i].first).c_str(), WithoutSlash(path).c_str()) == 0)
                found = i;
        Check(found < moves.size(), "deleted at the next start: " + path);
        if (found < moves.size()) {
            inOrder = inOrder && found >= last;
            last = found;
        }
    }
    Check(inOrder, "the deletions at the next start come in order, each file before its folders");
}

std::string TempFolder() {
    char temp[MAX_PATH + 1] = {};
    ::GetTempPathA(MAX_PATH, temp);
    return temp;
}

// An own temporary folder for the programs started from here (created when missing).
void UseTempFolder(const std::string& folder) {
    std::string path;
    for (size_t at = 0; (at = folder.find('\\', at + 1)) != std::string::npos;)
        ::CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
    ::CreateDirectoryA(folder.c_str(), nullptr);
    ::SetEnvironmentVariableA("TEMP", folder.c_str());
    ::SetEnvironmentVariableA("TMP", folder.c_str());
}

// The programs list's removal while a Setup runs: Uninstall says that another installation or
// removal is running, before it asks anything, and ends.
int RemoveBusy(const std::string& title) {
    Process uninstaller;
    if (!Start("uninstaller.exe --remove \"" + title + "\"", &uninstaller)) {
        Check(false, "the programs list's uninstaller starts");
        return Finish();
    }
    HWND message = nullptr, question = nullptr;
    for (int waited = 0; waited < 120000 && !message && !question; waited += 100) {
        message = FindNow(0, "Uninstall", {IDOK, IDC_TEXT});
        question = FindNow(0, "Uninstall", {IDYES, IDNO, IDC_TEXT});
        if (!message && !question) ::Sleep(100);
    }
    Check(message && !question, "Uninstall says that another runs, and asks nothing");
    if (message) {
        Check(Text(::GetDlgItem(message, IDC_TEXT)) ==
                  "Another installation or removal is running on this computer. Uninstall ends without changing "
                  "anything: start it again when the other one has finished.",
              "the message: " + Text(::GetDlgItem(message, IDC_TEXT)));
        HANDLE removal = ProcessOf(message);
        Press(message, IDOK);
        if (removal) {
            Check(WaitEnd(removal, "Uninstall") == -1, "Uninstall ends with -1");
            ::CloseHandle(removal);
        }
    }
    if (question) Press(question, IDNO);
    WaitEnd(uninstaller.handle, "the programs list's uninstaller");
    return Finish();
}

// How a removal is to go: the failures allowed, the lines expected, the files another program
// holds through it, the deletions expected at the next start, and Uninstall's exit code.
struct RemoveOptions {
    bool polish = false;
    std::string temp;
    std::vector<std::string> allowed, expected, held, pending;
    int code = 0;
};

int Remove(const std::string& title, const RemoveOptions& options) {
    if (!options.temp.empty()) UseTempFolder(options.temp);
    std::vector<HANDLE> held;
    for (const std::string& path : options.held) held.push_back(Hold(path));
    Process uninstaller;
    if (!Start("uninstaller.exe --remove \"" + title + "\"", &uninstaller)) {
        Check(false, "the programs list's uninstaller starts");
        return Finish();
    }
    const char* caption = options.polish ? "Deinstalacja" : "Uninstall";
    HWND confirm = WaitFor(0, caption, {IDYES, IDNO, IDC_TEXT});
    if (confirm) {
        std::wstring expected = options.polish
                                    ? L"Czy na pewno chcesz usunąć '" + Widen(title) + L"' z komputera?"
                                    : L"Are you sure you want to remove '" + Widen(title) + L"' from your computer?";
        Check(TextW(::GetDlgItem(confirm, IDC_TEXT)) == expected, "the confirmation names " + title);
    }
    Press(confirm, IDYES);
    std::wstring console;
    // A removal ends with its completion line, but one that completes at the next start, which
    // says so instead.
    const bool nextStart = options.code == kCompletesAtStart;
    HWND window = WaitForRemoval(
        title, nextStart ? std::wstring() : std::wstring(options.polish ? kCompletedPl : kCompletedEn), &console);
    std::printf("--- the console\n%s---\n", Narrow(console).c_str());
    std::wstring rest = Joined(console);
    for (const std::string& line : options.expected)
        Check(rest.find(Widen(line)) != std::wstring::npos, "reported: " + line);
    for (const std::string& line : options.allowed) {
        std::wstring failure = Widen(line);
        size_t at = rest.find(failure);
        Check(at != std::wstring::npos, "the failure reported: " + line);
        if (at != std::wstring::npos) rest.erase(at, failure.size());
    }
    Check(rest.find(L"-> ") == std::wstring::npos, "every other line undone without a failure");
    if (nextStart)
        Check(rest.find(options.polish ? kCompletedPl : kCompletedEn) == std::wstring::npos,
              "no completion line for a removal that completes at the next start");
    std::string copy = TempFolder() + "_uninstall.exe";
    if (!options.temp.empty())
        Check(_stricmp(TempFolder().c_str(), (options.temp + "\\").c_str()) == 0, "the temporary folder " + options.temp);
    Check(::GetFileAttributesA(copy.c_str()) != INVALID_FILE_ATTRIBUTES, "the removal ran from " + copy);
    Close(window, "the removal", false, options.code);
    WaitEnd(uninstaller.handle, "the programs list's uninstaller");
    // The copy cannot delete its own file: it goes at the next start too.
    CheckPending({copy});
    CheckPending(options.pending);
    for (HANDLE h : held)
        if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    return Finish();
}

// The programs list's removal, Yes, and the progress window shown: the removal runs on, for the
// calling script to end by force.
int RemoveStart(const std::string& title) {
    Process uninstaller;
    if (!Start("uninstaller.exe --remove \"" + title + "\"", &uninstaller)) {
        Check(false, "the programs list's uninstaller starts");
        return Finish();
    }
    Press(WaitFor(0, "Uninstall", {IDYES, IDNO, IDC_TEXT}), IDYES);
    Check(WaitFor(0, "Uninstall " + title, {IDC_CONSOLE}) != nullptr, "the removal of " + title + " runs");
    return Finish();
}

// ---- the system engine library --------------------------------------------------------------

int Engine(bool present, const std::string& server) {
    ::CoInitialize(nullptr);
    CLSID clsid{};
    bool known = SUCCEEDED(::CLSIDFromProgID(L"Fennoway2.Response", &clsid));
    IUnknown* object = nullptr;
    bool creates = known && SUCCEEDED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                         reinterpret_cast<void**>(&object)));
    if (object) object->Release();
    if (!server.empty()) {
        // Registered from a folder of its own: served from there, whatever was installed.
        wchar_t text[64] = {};
        ::StringFromGUID2(clsid, text, 64);
        std::string key = "CLSID\\" + Narrow(text) + "\\InprocServer32";
        std::string registered = RegValue(HKEY_CLASSES_ROOT, key, "");
        Check(known && creates, "the engine is registered and creates its objects");
        Check(_stricmp(registered.c_str(), server.c_str()) == 0, "the engine is served from " + server +
                                                                      " (registered: " + registered + ")");
        ::CoUninitialize();
        return Finish();
    }
    bool file = ::GetFileAttributesA((SystemFolder() + "\\Fennoway2.dll").c_str()) != INVALID_FILE_ATTRIBUTES;
    if (present) {
        Check(file, "the engine library is in the system folder");
        Check(known && creates, "the engine library is registered and creates its objects");
    } else {
        Check(!file, "the engine library is gone from the system folder");
        Check(!known, "the engine's classes are unregistered");
    }
    ::CoUninitialize();
    return Finish();
}

// ---- Uninstall.exe on an installation made by hand ------------------------------------------

void SetString(const std::string& key, const char* name, const std::string& value) {
    HKEY k = nullptr;
    ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    ::RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
    ::RegCloseKey(k);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int ProcessLevel(const std::string& built) {
    const std::string program = ReadWhole(WithSlash(built) + "Uninstall.exe");
    Check(!program.empty(), "Uninstall.exe to test");

    // One argument, and none: the information dialog only, and the end with 0.
    for (const std::string& arguments : {std::string(" \"Shop\""), std::string()}) {
        ::CreateDirectoryA("C:\\QmInfo", nullptr);
        WriteWhole("C:\\QmInfo\\uninstall.exe", program);
        Process info;
        Start("\"C:\\QmInfo\\uninstall.exe\"" + arguments, &info);
        HWND dialog = WaitFor(info.id, "Uninstall", {IDOK, IDC_TEXT});
        if (dialog)
            Check(Text(::GetDlgItem(dialog, IDC_TEXT)) ==
                      "You can uninstall application using 'Add or Remove Programs' system feature.",
                  "the information dialog's text (arguments:" + arguments + ")");
        Check(FindNow(info.id, "", {IDYES, IDNO}) == nullptr, "no confirmation with fewer than two arguments");
        Press(dialog, IDOK);
        Check(WaitEnd(info.handle, "the information dialog") == 0, "ends with 0 after the information dialog");
    }

    // An installation: its files and folders, a folder where the user added a file, a file
    // that stays open, its keys and its log. The temporary folder holds blanks.
    const std::string title = "Qm Hand Shop", folder = "C:\\QmApps\\Hand Shop", temp = "C:\\QmTemp dir\\t m p";
    const std::string f = folder + "\\";
    ::CreateDirectoryA("C:\\QmApps", nullptr);
    // A path longer than a line of the report, with blanks in its folders' names.
    const std::string deep = "pictures of the garden\\roses-climbing-and-rambling-by-colour\\";
    const std::string longFile = f + deep + "deep-red-rambler-in-the-june-sun-over-the-arch.jpg";
    for (const std::string& sub : {std::string(), std::string("\\pages"), std::string("\\data"),
                                   std::string("\\pictures of the garden"), "\\" + deep})
        ::CreateDirectoryA((folder + sub).c_str(), nullptr);
    WriteWhole(f + "uninstall.exe", program);
    WriteWhole(longFile, "j");
    WriteWhole(f + "pages\\a.asp", "a");
    WriteWhole(f + "data\\shop.mdb", "d");
    WriteWhole(f + "data\\mine.txt", "the user's own file");
    WriteWhole(f + "locked.txt", "open");
    const std::string uninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title,
                      settingsKey = "SOFTWARE\\Dovrane\\" + title;
    SetString(uninstallKey, "DisplayName", title);
    SetString(settingsKey, "Language", "English");
    const std::string hk = "HKEY_LOCAL_MACHINE\\";
    WriteWhole(f + "uninstall.log", "CREATEDIR\t" + f + "\r\nCREATEDIR\t" + f + "pages\\\r\nCREATEDIR\t" + f +
                                        "data\\\r\nCREATEFILE\t" + f + "pages\\a.asp\r\nCREATEFILE\t" + f +
                                        "data\\shop.mdb\r\nCREATEFILE\t" + f + "locked.txt\r\nCREATEFILE\t" + f +
                                        "uninstall.exe\r\nCREATEDIR\t" + f + "pictures of the garden\\\r\nCREATEDIR\t" + f +
                                        deep + "\r\nCREATEFILE\t" + longFile + "\r\nREGISTERKEY\t" + hk + uninstallKey +
                                        "\r\nREGISTERSTRING\t" + hk + uninstallKey + "\\DisplayName\r\nREGISTERKEY\t" +
                                        hk + settingsKey + "\r\nREGISTERSTRING\t" + hk + settingsKey + "\\Language\r\n");
    HANDLE locked = ::CreateFileA((f + "locked.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    Check(locked != INVALID_HANDLE_VALUE, "a file of the installation held open");
    UseTempFolder(temp);
    const std::string arguments = " \"" + title + "\" \"" + f + "uninstall.log\"";

    Process installed;
    Start("\"" + f + "uninstall.exe\"" + arguments, &installed);
    HWND confirm = WaitFor(installed.id, "Uninstall", {IDYES, IDNO, IDC_TEXT});
    Press(confirm, IDYES);
    Check(WaitEnd(installed.handle, "the installed Uninstall") == 0, "the installed copy ends with 0 after the start");
    std::wstring console;
    HWND window = WaitForRemoval(title, kNextStartEn, &console);
    std::printf("--- the console\n%s---\n", Narrow(console).c_str());
    std::wstring text = Joined(console);
    auto has = [&](const std::string& line) { return text.find(Widen(line)) != std::wstring::npos; };
    Check(Exists(temp + "\\_uninstall.exe"), "the copy runs from a temporary folder with blanks");
    Check(has("Delete file: " + f + "pages\\a.asp"), "the arguments reach the copy whole: the log is read");
    Check(has("-> Cannot remove folder (no access or not empty): " + f + "data\\"),
          "a folder with the user's file gives message 3 with its path");
    Check(ReadWhole(f + "data\\mine.txt") == "the user's own file", "the user's file stays");
    // A file another program holds goes at the next system start, and the report says so in
    // place of the completion; the folders that hold it and something of the user's stay.
    Check(has("-> Deleted at the next system start (held by another program now): " + f + "locked.txt"),
          "the open file is named as deleted at the next start");
    Check(Exists(f + "locked.txt"), "the open file stays until then");
    Check(has("-> Cannot remove folder (no access or not empty): " + f), "the folder with the user's file stays");
    CheckPending({f + "locked.txt"});
    for (const auto& move : PendingMoves())
        Check(!IsWithin(move.first, f + "data"), "nothing of the user's goes at the next start: " + move.first);
    Check(!Exists(f + "pages") && !Exists(f + "data\\shop.mdb") && !Exists(f + "uninstall.exe") &&
              !Exists(f + "uninstall.log"),
          "the rest is removed");
    Check(RegValue(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName") == "<missing>" &&
              RegValue(HKEY_LOCAL_MACHINE, settingsKey, "Language") == "<missing>",
          "the keys are removed");
    Check(!has("Uninstallation completed."), "no completion while a file waits for the next start");
    // The long path's report is made of whole lines: each piece but the last ends after a path
    // separator, none in the middle of a name nor at a blank inside the path.
    {
        const std::wstring report = Widen("Delete file: " + longFile);
        std::vector<std::wstring> lines;
        for (size_t start = 0, end; (end = console.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
            lines.push_back(console.substr(start, end - start));
        // Its first line: the one the report starts with.
        size_t first = 0;
        auto starts = [&](const std::wstring& line) {
            return line.size() > 13 && report.compare(0, line.size(), line) == 0;
        };
        while (first < lines.size() && !starts(lines[first])) ++first;
        std::wstring joined;
        std::vector<std::wstring> pieces;
        for (size_t i = first; i < lines.size() && joined.size() < report.size(); ++i) {
            pieces.push_back(lines[i]);
            joined += lines[i];
        }
        Check(joined == report && pieces.size() > 1, "the long path is reported across lines: " + Narrow(joined));
        bool whole = true;
        for (size_t i = 0; i + 1 < pieces.size(); ++i) whole = whole && !pieces[i].empty() && pieces[i].back() == L'\\';
        Check(whole, "each line of the long path ends after a separator");
        Check(!Exists(longFile), "the long path's file is removed");
    }

    // A second copy started while the first still shows its report: the removal holds the
    // machine's lock to its end, so the second says that another removal runs, before it asks
    // anything, and ends with -1.
    ::CreateDirectoryA("C:\\QmSecond", nullptr);
    WriteWhole("C:\\QmSecond\\uninstall.exe", program);
    Process second;
    Start("\"C:\\QmSecond\\uninstall.exe\"" + arguments, &second);
    HWND stop = WaitFor(second.id, "Uninstall", {IDOK, IDC_TEXT});
    if (stop)
        Check(Text(::GetDlgItem(stop, IDC_TEXT)) ==
                  "Another installation or removal is running on this computer. Uninstall ends without changing "
                  "anything: start it again when the other one has finished.",
              "a second copy while one runs: the message that another removal runs: " +
                  Text(::GetDlgItem(stop, IDC_TEXT)));
    Press(stop, IDOK);
    Check(WaitEnd(second.handle, "the second copy") == -1, "the second copy ends with -1");
    // Not complete, at the next start either (the user's file stays): the failure code.
    Close(window, "the removal", false, 1);
    ::CloseHandle(locked);

    // Run again once the first has ended: the log is gone, message 1 and no completion line.
    Process again;
    Start("\"" + temp + "\\_uninstall.exe\"" + arguments, &again);
    // Started from the temporary folder it asks nothing: the report comes at once.
    HWND rerun = WaitForRemoval(title, Widen("-> Cannot open log file: " + f + "uninstall.log"), &console);
    Check(Joined(console).find(kCompletedEn) == std::wstring::npos, "no completion line without a log");
    Close(rerun, "the second run closed from its title bar", true, 1);
    Check(ReadWhole(f + "data\\mine.txt") == "the user's own file", "the user's file still stays");
    return Finish();
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "install" && argc == 7)
        return Install(argv[2], argv[3], argv[4], std::strcmp(argv[5], "pl") == 0, argv[6]);
    if (command == "remove" && argc >= 4) {
        RemoveOptions options;
        options.polish = std::strcmp(argv[3], "pl") == 0;
        for (int i = 4; i < argc; ++i) {
            const std::string option = argv[i];
            auto value = [&](const char* name, std::string* to) {
                const size_t n = std::strlen(name);
                if (option.compare(0, n, name) != 0) return false;
                *to = option.substr(n);
                return true;
            };
            std::string text;
            if (value("--temp=", &text)) options.temp = text;
            if (value("--allow=", &text)) options.allowed.push_back(text);
            if (value("--expect=", &text)) options.expected.push_back(text);
            if (value("--hold=", &text)) options.held.push_back(text);
            if (value("--pending=", &text)) options.pending.push_back(text);
            if (value("--code=", &text)) options.code = std::atoi(text.c_str());
        }
        return Remove(argv[2], options);
    }
    if (command == "remove-start" && argc == 3) return RemoveStart(argv[2]);
    if (command == "restart" && argc == 2) return Restart();
    if (command == "remove-busy" && argc == 3) return RemoveBusy(argv[2]);
    if (command == "retitle" && argc == 6) return Retitle(argv[2], argv[3], argv[4], argv[5]);
    if (command == "refused" && argc == 3) return Refused(argv[2]);
    if (command == "warm") {
        HWND window = ::CreateWindowExA(0, "STATIC", "warm", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                        nullptr, nullptr, nullptr);
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
        ::DestroyWindow(window);
        return 0;
    }
    if (command == "engine" && argc == 3)
        return Engine(std::strcmp(argv[2], "present") == 0,
                      std::strncmp(argv[2], "at=", 3) == 0 ? std::string(argv[2] + 3) : std::string());
    if (command == "process" && argc == 3) return ProcessLevel(argv[2]);
    std::fprintf(stderr, "usage: see the head of UninstallDriver.cpp\n");
    return 2;
}
