// setup_headless: Setup and Uninstall where nobody can answer them. Neither program has an
// unattended mode (Setup takes no arguments and asks at every step, Uninstall asks before it
// removes and shows its report until it is closed), so this tool answers their windows from a
// process of its own, as a person would who takes every default.
//
//   setup_headless install <setup package> [<folder>]
//       Starts the package; Next on every step, "I agree" to a licence, the folder typed when
//       given (else the package's own), Yes when Setup asks whether to make the folder, Install,
//       the icons as offered, OK to the last message. A question asked again and again (the
//       retry question over a file that cannot be created) gets Yes a few times, then Abort,
//       as a person who gives up. A failed installation is left the way Setup offers it
//       (Cancel, then Exit Setup), which undoes what was done.
//   setup_headless remove <title>
//       The programs list's removal ("uninstaller --remove <title>"), Yes to its question;
//       waits for the end of the removal, prints its report and closes it.
//
// Every question and message answered is printed with its answer. Exit code 0 when the
// installation or the removal completed (an installation whole: Setup names the files it did
// not install and ends with 1), 1 when it did not, with the reason, 2 for a wrong command line.
#include "DriveWindows.h"

#include "res/setup_resource.h"

#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

enum ExitCode { kCompleted = 0, kNotCompleted = 1, kUsage = 2 };

const DWORD kStepTimeoutMs = 180000;  // a step of a large package on a loaded machine
const int kMaxRetries = 3;             // Yes to one question this often, then give up
const DWORD kRetryPauseMs = 1000;      // before each Yes to a question asked again
const int kUninstallText = 1002, kUninstallConsole = 2001;  // Uninstall's question and report

// Uninstall's last line, in both of its languages.
const wchar_t kRemovalCompleted[][32] = {L"Uninstallation completed.", L"Deinstalacja zako\x0144\x0063zona."};

struct Child {
    HANDLE handle = nullptr;
    DWORD id = 0;
    ~Child() {
        if (handle) ::CloseHandle(handle);
    }
    bool Start(std::string commandLine, const char* folder) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi))
            return false;
        ::CloseHandle(pi.hThread);
        handle = pi.hProcess;
        id = pi.dwProcessId;
        return true;
    }
    bool Ended(DWORD ms = 0) const { return ::WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }
    int ExitCode() const {
        DWORD code = 0;
        ::GetExitCodeProcess(handle, &code);
        return static_cast<int>(code);
    }
};

std::string Utf8(const std::wstring& text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

std::string ControlText(HWND dialog, int id) { return Utf8(TextW(::GetDlgItem(dialog, id))); }

bool Has(HWND window, int id) { return ::GetDlgItem(window, id) != nullptr; }
bool Shows(HWND window, int id) { return ::IsWindowVisible(::GetDlgItem(window, id)) != FALSE; }

// ---- Setup ----------------------------------------------------------------------------------

int Install(const std::string& package, const std::string& folder) {
    char full[MAX_PATH] = {};
    char* name = nullptr;
    if (!::GetFullPathNameA(package.c_str(), MAX_PATH, full, &name) || !name) {
        std::fprintf(stderr, "setup_headless: no package %s\n", package.c_str());
        return kNotCompleted;
    }
    const std::string packageFolder(full, name);
    Child setup;
    if (!setup.Start("\"" + std::string(full) + "\"", packageFolder.c_str())) {
        std::fprintf(stderr, "setup_headless: %s cannot be started\n", full);
        return kNotCompleted;
    }
    bool installPressed = false, installFailed = false, leaving = false, iconsDone = false;
    std::map<std::string, int> timesAsked;
    std::string gaveUp;
    int destinationTries = 0;
    HWND lastWindow = nullptr;
    DWORD lastChange = ::GetTickCount();
    while (!setup.Ended(100)) {
        // Setup shows one window at a time: a step, or a question or message over it (the
        // step is then disabled and not found).
        HWND w = FindNow(setup.id, "", {});
        if (w != lastWindow) {
            lastWindow = w;
            lastChange = ::GetTickCount();
        } else if (::GetTickCount() - lastChange > kStepTimeoutMs) {
            std::fprintf(stderr, "setup_headless: Setup stays on \"%s\"\n", Utf8(TextW(w)).c_str());
            break;
        }
        if (!w) continue;
        const std::string caption = Utf8(TextW(w));
        if (Has(w, IDC_EXIT_TEXT1)) {  // "Exit Setup?", asked only when leaving
            std::printf("%s: leaving Setup\n", caption.c_str());
            Press(w, IDOK);
        } else if (Has(w, IDC_OVERWRITE_ALL) && Has(w, IDC_SKIP_ALL)) {
            std::printf("Setup asks: %s -> Overwrite All\n", ControlText(w, IDC_QUESTION_TEXT).c_str());
            Press(w, IDC_OVERWRITE_ALL);
        } else if (Has(w, IDYES) && Has(w, IDNO)) {
            // A question asked again and again ("Cannot create file ...: retry?" over a folder
            // where the file goes) gets Yes a few times, a moment apart, and then the answer
            // of a person who gives up: Abort where the question offers it, else No.
            const std::string question = ControlText(w, IDC_QUESTION_TEXT);
            const int asked = ++timesAsked[question];
            if (asked > kMaxRetries) {
                const bool abort = Has(w, IDCANCEL);
                std::printf("Setup asks: %s -> %s (asked %d times: giving up)\n", question.c_str(),
                            abort ? "Abort" : "No", asked);
                gaveUp = question;
                Press(w, abort ? IDCANCEL : IDNO);
            } else {
                if (asked > 1) ::Sleep(kRetryPauseMs);
                std::printf("Setup asks: %s -> Yes\n", question.c_str());
                Press(w, IDYES);
            }
        } else if (Has(w, IDOK) && Has(w, IDC_QUESTION_TEXT)) {
            std::printf("Setup says: %s\n", ControlText(w, IDC_QUESTION_TEXT).c_str());
            // A message on the Install step before its Next shows is a failure.
            if (installPressed && !iconsDone) installFailed = true;
            Press(w, IDOK);
        } else if (Has(w, IDC_INSTALL)) {
            if (Shows(w, IDC_NEXT)) {
                std::printf("%s: installed\n", caption.c_str());
                Press(w, IDC_NEXT);
            } else if (installFailed && !leaving) {
                leaving = true;
                Press(w, IDCANCEL);
            } else if (!installPressed) {
                installPressed = true;
                std::printf("%s: Install\n", caption.c_str());
                Press(w, IDC_INSTALL);
            }
        } else if (Has(w, IDC_FOLDER)) {
            if (++destinationTries > 1) {
                std::fprintf(stderr, "setup_headless: Setup refuses the folder %s\n", ControlText(w, IDC_FOLDER).c_str());
                break;
            }
            if (!folder.empty())
                ::SendMessageA(::GetDlgItem(w, IDC_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
            std::printf("%s: installing into %s\n", caption.c_str(), ControlText(w, IDC_FOLDER).c_str());
            Press(w, IDC_NEXT);
        } else if (Has(w, IDC_AGREE)) {
            ::SendMessageA(::GetDlgItem(w, IDC_AGREE), BM_CLICK, 0, 0);
            std::printf("%s: I agree\n", caption.c_str());
            Press(w, IDC_NEXT);
        } else if (Has(w, IDC_DESKTOP_ICON)) {
            iconsDone = true;
            std::printf("%s: icons as offered\n", caption.c_str());
            Press(w, IDC_NEXT);
        } else if (Has(w, IDC_NEXT)) {
            std::printf("%s\n", caption.c_str());
            Press(w, IDC_NEXT);
        } else {
            continue;
        }
        // The window answered goes before the next one is looked for.
        for (int i = 0; i < 200 && ::IsWindow(w) && ::IsWindowEnabled(w) && ::IsWindowVisible(w) &&
                        !Has(w, IDC_INSTALL);
             ++i)
            ::Sleep(50);
    }
    if (!setup.Ended(0)) {
        // Left on a step nobody can answer: Setup is asked to leave, which undoes the work.
        if (HWND w = FindNow(setup.id, "", {})) Press(w, IDCANCEL);
        if (HWND exit = WaitFor(setup.id, "", {IDOK, IDC_EXIT_TEXT1}, 30000)) Press(exit, IDOK);
        if (!setup.Ended(60000)) {
            std::fprintf(stderr, "setup_headless: Setup does not end\n");
            return kNotCompleted;
        }
    }
    const int code = setup.ExitCode();
    // Setup ends with 0 only after an installation that is whole.
    const bool completed = iconsDone && !installFailed && gaveUp.empty() && code == 0;
    std::printf("Setup ended with exit code %d: the installation %s\n", code,
                completed ? "completed" : "did not complete");
    if (!gaveUp.empty())
        std::fprintf(stderr, "setup_headless: gave up after %d tries: %s\n", kMaxRetries, gaveUp.c_str());
    return completed ? kCompleted : kNotCompleted;
}

// ---- Uninstall --------------------------------------------------------------------------------

struct Question {
    std::string title;
    HWND found;
};

// Uninstall's question that names this title, in any process.
BOOL CALLBACK LookForQuestion(HWND window, LPARAM data) {
    auto* q = reinterpret_cast<Question*>(data);
    if (!::IsWindowVisible(window) || !Has(window, IDYES) || !Has(window, IDNO) || !Has(window, kUninstallText))
        return TRUE;
    if (Text(::GetDlgItem(window, kUninstallText)).find("'" + q->title + "'") == std::string::npos) return TRUE;
    q->found = window;
    return FALSE;
}

bool EndsWithCompletion(const std::wstring& console) {
    std::wstring text = console;
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    for (const wchar_t* line : kRemovalCompleted) {
        const std::wstring l = line;
        if (text.size() >= l.size() && text.compare(text.size() - l.size(), l.size(), l) == 0) return true;
    }
    return false;
}

int Remove(const std::string& title) {
    Child uninstaller;
    if (!uninstaller.Start("uninstaller.exe --remove \"" + title + "\"", nullptr)) {
        std::fprintf(stderr, "setup_headless: the programs list's uninstaller cannot be started\n");
        return kNotCompleted;
    }
    Question question{title, nullptr};
    for (DWORD waited = 0; !question.found && waited < kStepTimeoutMs; waited += 100) {
        ::EnumWindows(&LookForQuestion, reinterpret_cast<LPARAM>(&question));
        if (!question.found) ::Sleep(100);
    }
    if (!question.found) {
        std::fprintf(stderr, "setup_headless: Uninstall did not ask to remove \"%s\" (is it installed?)\n",
                     title.c_str());
        return kNotCompleted;
    }
    std::printf("Uninstall asks: %s -> Yes\n", ControlText(question.found, kUninstallText).c_str());
    Press(question.found, IDYES);

    HWND report = WaitFor(0, "Uninstall " + title, {IDCANCEL, kUninstallConsole}, kStepTimeoutMs);
    if (!report) return kNotCompleted;
    // The report ends with the completion line; a log that cannot be read ends it without one,
    // after which it stays as it is.
    std::wstring console, seen;
    DWORD still = ::GetTickCount();
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < kStepTimeoutMs;) {
        console = TextW(::GetDlgItem(report, kUninstallConsole));
        if (EndsWithCompletion(console)) break;
        if (console != seen) {
            seen = console;
            still = ::GetTickCount();
        } else if (!console.empty() && ::GetTickCount() - still > 20000) {
            break;
        }
        ::Sleep(100);
    }
    std::printf("%s\n", Utf8(console).c_str());
    DWORD process = 0;
    ::GetWindowThreadProcessId(report, &process);
    HANDLE removal = ::OpenProcess(SYNCHRONIZE, FALSE, process);
    Press(report, IDCANCEL);
    const bool closed = removal && ::WaitForSingleObject(removal, 60000) == WAIT_OBJECT_0;
    if (removal) ::CloseHandle(removal);
    uninstaller.Ended(60000);
    // A line Uninstall could not undo starts with "->".
    const bool completed = EndsWithCompletion(console) && console.find(L"-> ") == std::wstring::npos && closed;
    std::printf("The removal %s\n", completed ? "completed" : "did not complete");
    return completed ? kCompleted : kNotCompleted;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "install" && (argc == 3 || argc == 4)) return Install(argv[2], argc == 4 ? argv[3] : "");
    if (command == "remove" && argc == 3) return Remove(argv[2]);
    std::fputs("usage: setup_headless install <setup package> [<folder>]\n"
               "       setup_headless remove <title>\n",
               stderr);
    return kUsage;
}
