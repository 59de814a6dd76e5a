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
//       waits for the end of the removal, prints its report and closes it. Uninstall's windows
//       are known by their controls and the title, in whatever language they speak, and the
//       removal's outcome by Uninstall's exit code: 0 completed, 3010 completes at the next
//       system start (files another program held go then), anything else not completed.
//
// Every step, question and message answered is printed with its answer: Setup's caption and
// text as Setup shows them, the label of the button pressed and this tool's own sentences in
// the language of the locale, English or Polish (as Setup's steps speak the system's), so that
// a Polish line has no English in it. Everything goes out in the terminal's encoding. Exit code 0 when the installation or the removal completed
// (an installation whole: Setup names the files it did not install and ends with 1), 1 when it
// did not, with the reason, 2 for a wrong command line.
#include "DriveWindows.h"
#include "TerminalText.h"

#include "res/setup_resource.h"

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace {

enum ExitCode { kCompleted = 0, kNotCompleted = 1, kUsage = 2 };

const char kUsageText[] =
    "usage: setup_headless install <setup package> [<folder>]\n"
    "       setup_headless remove <title>\n";

const char kHelpText[] =
    "usage: setup_headless install <setup package> [<folder>]\n"
    "       setup_headless remove <title>\n"
    "\n"
    "Answers Setup's steps and Uninstall's question where nobody can, from a process of its own,\n"
    "as a person would who takes every default, and prints each step, question and message with\n"
    "its answer.\n"
    "  install  starts the setup package and takes every step: Next, \"I agree\" to a licence,\n"
    "           the folder typed when one is given (else the package's own), Install, the icons\n"
    "           as offered. A question asked again and again gets Yes three times, then Abort.\n"
    "  remove   removes the installation of the title as the programs list does (uninstaller\n"
    "           --remove), Yes to its question, and prints Uninstall's report; how the removal\n"
    "           ended is Uninstall's exit code (3010: files another program held go at the next\n"
    "           system start, which is no completion yet).\n"
    "\n"
    "It needs a wine prefix with a desktop (scripts/wine-run gives one) and, for remove, the\n"
    "title installed there. It writes in the terminal's encoding; Polish titles and folders need\n"
    "a Polish code page (LC_ALL=pl_PL.UTF-8).\n"
    "\n"
    "Exit codes:\n"
    "  0  the installation or the removal completed\n"
    "  1  it did not: the reason on stderr\n"
    "  2  a command line it cannot use, named on stderr\n";

const DWORD kStepTimeoutMs = 180000;  // a step of a large package on a loaded machine
const int kMaxRetries = 3;             // Yes to one question this often, then give up
const DWORD kRetryPauseMs = 1000;      // before each Yes to a question asked again
const int kUninstallText = 1002, kUninstallConsole = 2001;  // Uninstall's question and report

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

// A line on stdout, or on stderr after "setup_headless: ", in the terminal's encoding.
void Say(const std::wstring& line) { terminal::Write(STD_OUTPUT_HANDLE, line + L"\r\n"); }
void Complain(const std::wstring& line) { terminal::Write(STD_ERROR_HANDLE, L"setup_headless: " + line + L"\r\n"); }
std::wstring Wide(const std::string& ansi) { return terminal::FromAnsi(ansi); }

std::wstring ControlText(HWND dialog, int id) { return TextW(::GetDlgItem(dialog, id)); }

// This tool speaks the language of its locale: Polish under a Polish one, else English.
bool SpeaksPolish() {
    static const bool polish = PRIMARYLANGID(LANGIDFROMLCID(::GetThreadLocale())) == LANG_POLISH;
    return polish;
}
std::wstring Words(const wchar_t* english, const wchar_t* polish) { return SpeaksPolish() ? polish : english; }

// A button's label as a person sees it. Setup's buttons show pictures of their labels; the
// button's text is its English label, said in Polish as the Polish picture says it.
std::wstring Label(HWND dialog, int id) {
    std::wstring label;
    const std::wstring text = ControlText(dialog, id);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size()) ++i;
        label += text[i];
    }
    static const wchar_t* const kPolish[][2] = {
        {L"Next", L"Dalej"},         {L"Install", L"Instaluj"},  {L"Finish", L"Zako\x0144" L"cz"},
        {L"Yes", L"Tak"},            {L"No", L"Nie"},            {L"OK", L"OK"},
        {L"Abort", L"Przerwij"},     {L"Cancel", L"Anuluj"},     {L"Close", L"Zamknij"},
        {L"Exit Setup", L"Zako\x0144" L"cz"}, {L"Overwrite All", L"Zast\x0105p wszystkie"},
    };
    if (SpeaksPolish())
        for (const auto& pair : kPolish)
            if (label == pair[0]) return pair[1];
    return label;
}

// "<caption>: <what> -> <the label of the button pressed>", all of it Setup's own words.
void SayAnswer(HWND window, const std::wstring& caption, const std::wstring& what, int button) {
    Say(caption + L": " + (what.empty() ? L"" : what + L" -> ") + Label(window, button));
}

bool Has(HWND window, int id) { return ::GetDlgItem(window, id) != nullptr; }
bool Shows(HWND window, int id) { return ::IsWindowVisible(::GetDlgItem(window, id)) != FALSE; }

// ---- Setup ----------------------------------------------------------------------------------

int Install(const std::string& package, const std::string& folder) {
    char full[MAX_PATH] = {};
    char* name = nullptr;
    if (!::GetFullPathNameA(package.c_str(), MAX_PATH, full, &name) || !name) {
        Complain(Words(L"no package ", L"brak pakietu ") + Wide(package));
        return kNotCompleted;
    }
    const std::string packageFolder(full, name);
    Child setup;
    if (!setup.Start("\"" + std::string(full) + "\"", packageFolder.c_str())) {
        Complain(Wide(full) + Words(L" cannot be started", L" nie daje si\x0119 uruchomi\x0107"));
        return kNotCompleted;
    }
    bool installPressed = false, installFailed = false, leaving = false, iconsDone = false;
    std::map<std::wstring, int> timesAsked;
    std::wstring gaveUp;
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
            Complain(Words(L"Setup stays on \"", L"Instalator stoi na \"") + TextW(w) + L"\"");
            break;
        }
        if (!w) continue;
        const std::wstring caption = TextW(w);
        if (Has(w, IDC_EXIT_TEXT1)) {  // "Exit Setup?", asked only when leaving
            SayAnswer(w, caption, ControlText(w, IDC_EXIT_TEXT1), IDOK);
            Press(w, IDOK);
        } else if (Has(w, IDC_OVERWRITE_ALL) && Has(w, IDC_SKIP_ALL)) {
            SayAnswer(w, caption, ControlText(w, IDC_QUESTION_TEXT), IDC_OVERWRITE_ALL);
            Press(w, IDC_OVERWRITE_ALL);
        } else if (Has(w, IDYES) && Has(w, IDNO)) {
            // A question asked again and again ("Cannot create file ...: retry?" over a folder
            // where the file goes) gets Yes a few times, a moment apart, and then the answer
            // of a person who gives up: Abort where the question offers it, else No.
            const std::wstring question = ControlText(w, IDC_QUESTION_TEXT);
            const int asked = ++timesAsked[question];
            if (asked > kMaxRetries) {
                const int answer = Has(w, IDCANCEL) ? IDCANCEL : IDNO;
                Say(Words(L"Asked ", L"Pytanie zadane ") + std::to_wstring(asked) +
                    Words(L" times: giving up.", L" razy: rezygnacja."));
                SayAnswer(w, caption, question, answer);
                gaveUp = question;
                Press(w, answer);
            } else {
                if (asked > 1) ::Sleep(kRetryPauseMs);
                SayAnswer(w, caption, question, IDYES);
                Press(w, IDYES);
            }
        } else if (Has(w, IDOK) && Has(w, IDC_QUESTION_TEXT)) {
            SayAnswer(w, caption, ControlText(w, IDC_QUESTION_TEXT), IDOK);
            // A message on the Install step before its Next shows is a failure.
            if (installPressed && !iconsDone) installFailed = true;
            Press(w, IDOK);
        } else if (Has(w, IDC_INSTALL)) {
            if (Shows(w, IDC_NEXT)) {
                SayAnswer(w, caption, L"", IDC_NEXT);
                Press(w, IDC_NEXT);
            } else if (installFailed && !leaving) {
                leaving = true;
                Press(w, IDCANCEL);
            } else if (!installPressed) {
                installPressed = true;
                SayAnswer(w, caption, L"", IDC_INSTALL);
                Press(w, IDC_INSTALL);
            }
        } else if (Has(w, IDC_FOLDER)) {
            if (++destinationTries > 1) {
                Complain(Words(L"Setup refuses the folder ", L"Instalator odrzuca folder ") + ControlText(w, IDC_FOLDER));
                break;
            }
            if (!folder.empty())
                ::SendMessageA(::GetDlgItem(w, IDC_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
            // The folder on a line of this tool's own, where a script finds it in any language.
            SayAnswer(w, caption, ControlText(w, IDC_FOLDER), IDC_NEXT);
            Say(Words(L"Installing into ", L"Instalacja w folderze ") + ControlText(w, IDC_FOLDER));
            Press(w, IDC_NEXT);
        } else if (Has(w, IDC_AGREE)) {
            ::SendMessageA(::GetDlgItem(w, IDC_AGREE), BM_CLICK, 0, 0);
            SayAnswer(w, caption, Label(w, IDC_AGREE), IDC_NEXT);
            Press(w, IDC_NEXT);
        } else if (Has(w, IDC_DESKTOP_ICON)) {
            iconsDone = true;
            SayAnswer(w, caption, L"", IDC_NEXT);
            Press(w, IDC_NEXT);
        } else if (Has(w, IDC_NEXT)) {
            SayAnswer(w, caption, L"", IDC_NEXT);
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
            Complain(Words(L"Setup does not end", L"Instalator si\x0119 nie ko\x0144" L"czy"));
            return kNotCompleted;
        }
    }
    const int code = setup.ExitCode();
    // Setup ends with 0 only after an installation that is whole.
    const bool completed = iconsDone && !installFailed && gaveUp.empty() && code == 0;
    Say(Words(L"Setup ended with exit code ", L"Instalator zako\x0144" L"czy\x0142 si\x0119 z kodem ") +
        std::to_wstring(code) +
        (completed ? Words(L": the installation completed", L": instalacja uko\x0144" L"czona")
                   : Words(L": the installation did not complete", L": instalacja nie zosta\x0142" L"a uko\x0144" L"czona")));
    if (!gaveUp.empty())
        Complain(Words(L"gave up after ", L"rezygnacja po ") + std::to_wstring(kMaxRetries) +
                 Words(L" tries: ", L" pr\x00f3" L"bach: ") + gaveUp);
    return completed ? kCompleted : kNotCompleted;
}

// ---- Uninstall --------------------------------------------------------------------------------

// Uninstall's exit code when what it could not delete goes at the next system start.
const DWORD kCompletesAtStart = 3010;

struct Sought {
    std::wstring title;
    std::vector<int> ids;
    int named;  // the control whose text names the title (0: the caption)
    HWND found;
};

// A visible window of another process with every control of ids whose text (of control named,
// or its caption) names the title: Uninstall's windows are known by their controls and the
// title, never by words of a language.
BOOL CALLBACK LookFor(HWND window, LPARAM data) {
    auto* s = reinterpret_cast<Sought*>(data);
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    if (process == ::GetCurrentProcessId() || !::IsWindowVisible(window)) return TRUE;
    for (int id : s->ids)
        if (!Has(window, id)) return TRUE;
    // A busy window (Uninstall while it removes) answers no message: its caption is read from the
    // system's copy.
    const std::wstring text = s->named ? ControlText(window, s->named) : CaptionW(window);
    if (text.find(s->title) == std::wstring::npos) return TRUE;
    s->found = window;
    return FALSE;
}

HWND WaitForWindow(const std::string& title, const std::vector<int>& ids, int named) {
    Sought sought{Wide(title), ids, named, nullptr};
    for (DWORD start = ::GetTickCount(); ::GetTickCount() - start < kStepTimeoutMs; ::Sleep(100)) {
        ::EnumWindows(&LookFor, reinterpret_cast<LPARAM>(&sought));
        if (sought.found) break;
    }
    return sought.found;
}

int Remove(const std::string& title) {
    Child uninstaller;
    if (!uninstaller.Start("uninstaller.exe --remove \"" + title + "\"", nullptr)) {
        Complain(Words(L"the programs list's uninstaller cannot be started",
                       L"nie daje si\x0119 uruchomi\x0107 deinstalatora z listy program\x00f3w"));
        return kNotCompleted;
    }
    HWND question = WaitForWindow(title, {IDYES, IDNO, kUninstallText}, kUninstallText);
    if (!question) {
        Complain(Words(L"Uninstall did not ask to remove \"", L"Deinstalator nie zapyta\x0142 o usuni\x0119" L"cie \"") +
                 Wide(title) + Words(L"\" (is it installed?)", L"\" (czy jest zainstalowany?)"));
        return kNotCompleted;
    }
    SayAnswer(question, CaptionW(question), ControlText(question, kUninstallText), IDYES);
    Press(question, IDYES);

    // The progress window: its console and Close, with the title in its caption. Close stays
    // disabled while the removal runs; once it is enabled, the removal has ended, and the exit
    // code of Uninstall's process says how.
    HWND report = WaitForWindow(title, {IDCANCEL, kUninstallConsole}, 0);
    DWORD process = 0;
    if (report) ::GetWindowThreadProcessId(report, &process);
    HANDLE removal = process ? ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, process) : nullptr;
    if (!removal) {
        Complain(Words(L"Uninstall shows no removal of \"", L"Deinstalator nie pokazuje usuwania \"") + Wide(title) +
                 L"\"");
        return kNotCompleted;
    }
    HWND close = ::GetDlgItem(report, IDCANCEL);
    while (!::IsWindowEnabled(close) && ::WaitForSingleObject(removal, 100) == WAIT_TIMEOUT) {
    }
    Say(ControlText(report, kUninstallConsole));
    Press(report, IDCANCEL);
    DWORD code = 1;
    const bool ended = ::WaitForSingleObject(removal, 60000) == WAIT_OBJECT_0 && ::GetExitCodeProcess(removal, &code);
    ::CloseHandle(removal);
    uninstaller.Ended(60000);
    const std::wstring exitCode = L" (" + Words(L"Uninstall ended with ", L"kod wyj\x015b" L"cia deinstalatora: ") +
                                  std::to_wstring(code) + L")";
    if (ended && code == 0)
        Say(Words(L"The removal completed", L"Deinstalacja uko\x0144" L"czona"));
    else if (ended && code == kCompletesAtStart)
        Say(Words(L"The removal completes at the next system start: the files named above go then",
                  L"Deinstalacja zako\x0144" L"czy si\x0119 przy nast\x0119pnym uruchomieniu systemu: wymienione "
                  L"wy\x017c" L"ej pliki znikn\x0105 wtedy") +
            exitCode);
    else
        Say(Words(L"The removal did not complete", L"Deinstalacja nie zosta\x0142" L"a uko\x0144" L"czona") +
            (ended ? exitCode : std::wstring()));
    return ended && code == 0 ? kCompleted : kNotCompleted;
}

}  // namespace

int main() {
    std::vector<std::string> args;
    std::wstring why;
    if (!terminal::AnsiArguments(&args, &why)) {
        Complain(why);
        return kUsage;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            terminal::WriteAnsi(STD_OUTPUT_HANDLE, kHelpText);
            return kCompleted;
        }
    }
    const std::string command = args.empty() ? "" : args[0];
    if (command == "install" && (args.size() == 2 || args.size() == 3))
        return Install(args[1], args.size() == 3 ? args[2] : "");
    if (command == "remove" && args.size() == 2) return Remove(args[1]);
    if (command == "install")
        Complain(args.size() < 2 ? L"install takes the setup package, and a folder if you will"
                                 : L"install takes the setup package and a folder, no more: " + Wide(args[3]));
    else if (command == "remove")
        Complain(args.size() < 2 ? L"remove takes the title of the installation"
                                 : L"remove takes one title, no more: " + Wide(args[2]) +
                                       L" (quote a title with blanks)");
    else if (!command.empty())
        Complain(L"no command " + Wide(command) + L" (install, remove; setup_headless --help)");
    terminal::WriteAnsi(STD_ERROR_HANDLE, kUsageText);
    return kUsage;
}
