// packtool: the package builder's formats from the command line.
//
//   packtool settings <project.wiz> <out>   the settings text the wizard writes for the project
//   packtool verify <settings file>         says so and exits 0 when its check codes hold for
//                                           this build
//   packtool crclist <project.wiz> <out>    the CRC list of the project's CRC-flagged files
//   packtool scramble <in.asp> <out>        the page in the secured form the engine reads
//   packtool run, packtool setup            the wizard's two builds (PacktoolBuild.h)
//
// Every failure is one line on stderr and a non-zero exit; an output is written to a
// temporary file beside it and put in place only when complete, so nothing half-written is
// ever left behind and an existing output stays as it was.
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AspScramble.h"
#include "BuildStrings.h"
#include "CrcList.h"
#include "FileVersion.h"
#include "PackageBuild.h"
#include "PacktoolBuild.h"
#include "ProjectFile.h"
#include "SettingsText.h"
#include "TerminalText.h"
#include "TextFile.h"
#include "UiLanguage.h"

namespace {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2 };

const char kUsageText[] =
    "usage: packtool settings <project.wiz> <out>\n"
    "       packtool verify <settings file>\n"
    "       packtool crclist <project.wiz> <out>\n"
    "       packtool scramble <in.asp> <out>\n";

const char kHelpText[] =
    "packtool: builds a project's run file and setup package, and the parts they carry, from the\n"
    "command line, with the code of the wizard's Build page.\n"
    "\n"
    "  packtool settings <project.wiz> <out>   writes the run file's settings text of the project\n"
    "  packtool verify <settings file>         checks a settings text against this build\n"
    "  packtool crclist <project.wiz> <out>    writes the CRC list of the project's guarded pages\n"
    "  packtool scramble <in.asp> <out>        writes an ASP page in the engine's scrambled form\n"
    "  packtool run <project.wiz> <out.exe> [--icon <file.ico>] [--encrypt]\n"
    "                                          builds the run file (the browser and its settings)\n"
    "  packtool setup <project.wiz> <out.exe> [--encrypt]\n"
    "                                          builds the setup package (the site and its installer)\n"
    "\n"
    "It needs the project file and the files it names, which are taken from the project file's\n"
    "folder, and an existing folder for the output; an output is put in place only once it is\n"
    "whole. It speaks English, or Polish under a Polish locale (LC_ALL=pl_PL.UTF-8), and writes\n"
    "in the terminal's encoding.\n"
    "\n"
    "Exit codes:\n"
    "  0  done (verify: the text passes)\n"
    "  1  failed: nothing written, the reason on stderr\n"
    "  2  a command line it cannot use, named on stderr\n"
    "  3  a package saved with errors: the items it lacks are named under its last line\n";

int Fail(const std::string& message) {
    PacktoolError(message);
    return kFailed;
}

// Numbers 1 and 4 of this program's own version: the ones the browser of this build checks with.
bool OwnCheckVersion(formats::CheckVersion* version) {
    DWORD v[4] = {};
    if (!ReadOwnFileVersion(v)) return false;
    version->v1 = v[0];
    version->v4 = v[3];
    return true;
}

// A list of the project read only up to a gap would leave its later items out of the output
// without a word: the output is refused, naming the list and those items.
bool ReadWhole(const formats::ProjectModel& project, const std::vector<std::string>& sections) {
    CModuleBuildResources resources;
    bool whole = true;
    for (const formats::UnreadItems& u : project.unread) {
        if (std::find(sections.begin(), sections.end(), u.section) == sections.end()) continue;
        if (whole) PacktoolError(resources.Text(IDS_BUILD_UNREAD));
        terminal::WriteAnsi(STD_ERROR_HANDLE, "  " + UnreadItemsText(resources, u) + "\r\n");
        whole = false;
    }
    return whole;
}

int Write(const char* out, const std::string& bytes) {
    std::string why;
    if (!formats::WriteFileReplacing(out, bytes, &why)) return Fail(why);
    return kOk;
}

int Settings(const char* projectPath, const char* out) {
    formats::ProjectModel project;
    std::string why;
    if (!LoadPacktoolProject(projectPath, &project, &why)) return Fail(why);
    if (!ReadWhole(project, {"buttons", "urls"})) return kFailed;
    formats::CheckVersion version;
    if (!OwnCheckVersion(&version)) return Fail("cannot read this program's own version");
    const formats::SettingsTextResult r = formats::BuildSettingsText(project.settings, version);
    if (!r.ok) return Fail("cannot write the settings of " + std::string(projectPath) + ": " + r.error);
    return Write(out, r.text);
}

int Verify(const char* path) {
    std::string text, why;
    if (!formats::ReadWholeFile(path, &text, &why)) return Fail(why);
    formats::CheckVersion version;
    if (!OwnCheckVersion(&version)) return Fail("cannot read this program's own version");
    if (!formats::VerifySettingsText(text.data(), text.size(), version, &why))
        return Fail(std::string(path) + " fails its check: " + why);
    terminal::WriteAnsi(STD_OUTPUT_HANDLE, std::string(path) + " passes its check for this build\r\n");
    return kOk;
}

int CrcList(const char* projectPath, const char* out) {
    formats::ProjectModel project;
    std::string why;
    if (!LoadPacktoolProject(projectPath, &project, &why)) return Fail(why);
    if (!ReadWhole(project, {"files"})) return kFailed;
    const formats::CrcListResult r =
        formats::BuildCrcList(formats::WithResolvedPaths(project).files, project.encryptAsp);
    if (!r.ok) return Fail("cannot write the CRC list: " + r.error);
    return Write(out, r.text);
}

int Scramble(const char* in, const char* out) {
    const std::string target = out;
    const size_t slash = target.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    char temp[MAX_PATH];
    if (!::GetTempFileNameA(folder.c_str(), "asp", 0, temp)) return Fail("cannot create a file in " + folder);
    switch (formats::ScrambleFile(in, temp, true)) {
        case formats::kScrambled:
            if (::MoveFileExA(temp, out, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return kOk;
            ::DeleteFileA(temp);
            return Fail("cannot replace " + target);
        case formats::kSourceUnreadable:
            ::DeleteFileA(temp);
            return Fail(std::string("cannot read ") + in);
        case formats::kSecuredSumMismatch:
            ::DeleteFileA(temp);
            return Fail(std::string(in) + " is a secured page whose content was changed");
        case formats::kNoMemory:
            ::DeleteFileA(temp);
            return Fail(std::string("not enough memory for ") + in);
        default:
            ::DeleteFileA(temp);
            return Fail("cannot write " + target);
    }
}

}  // namespace

int main() {
    SetUiLanguageFromName(nullptr);  // the messages in the language of the thread's locale
    std::vector<std::string> args;
    std::wstring why;
    if (!terminal::AnsiArguments(&args, &why)) {
        terminal::Write(STD_ERROR_HANDLE, L"packtool: " + why + L"\r\n");
        return kUsage;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "/?") {
            terminal::WriteAnsi(STD_OUTPUT_HANDLE, kHelpText);
            return kOk;
        }
    }
    int buildExit = 0;
    if (RunPacktoolBuildCommand(args, &buildExit)) return buildExit;
    const std::string command = args.empty() ? "" : args[0];
    const size_t given = args.size() - (args.empty() ? 0 : 1);
    struct Command {
        const char* name;
        size_t arguments;
        const char* what;
        int (*run)(const std::vector<std::string>&);
    };
    static const Command kCommands[] = {
        {"settings", 2, "a project file and the settings file to write",
         [](const std::vector<std::string>& a) { return Settings(a[1].c_str(), a[2].c_str()); }},
        {"verify", 1, "the settings file to check", [](const std::vector<std::string>& a) { return Verify(a[1].c_str()); }},
        {"crclist", 2, "a project file and the CRC list to write",
         [](const std::vector<std::string>& a) { return CrcList(a[1].c_str(), a[2].c_str()); }},
        {"scramble", 2, "the page to scramble and the file to write",
         [](const std::vector<std::string>& a) { return Scramble(a[1].c_str(), a[2].c_str()); }},
    };
    for (const Command& c : kCommands) {
        if (command != c.name) continue;
        if (given == c.arguments) return c.run(args);
        PacktoolError(command + " takes " + c.what + (given > c.arguments ? ", no more: " + args[c.arguments + 1]
                                                                           : std::string()));
        terminal::WriteAnsi(STD_ERROR_HANDLE, kUsageText);
        return kUsage;
    }
    if (!command.empty()) PacktoolError("no command " + command + " (packtool --help lists them)");
    terminal::WriteAnsi(STD_ERROR_HANDLE, kUsageText);
    terminal::WriteAnsi(STD_ERROR_HANDLE, kPacktoolBuildUsage);
    return kUsage;
}
