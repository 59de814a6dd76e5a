/*
 * Runs the wizard's two package builds from packtool's command line. RunPacktoolBuildCommand
 * checks the command word and the options, loads the project through LoadPacktoolProject, and
 * applies --icon and --encrypt to the loaded model. It then hands one BuildRequest to BuildRunFile
 * or BuildSetupPackage. Progress goes through StdoutConsole, which collects text in a CStdoutText
 * and writes it out no more than once per 100 ms. Load notes and failures go to stderr through
 * PacktoolError.
 */
#include "PacktoolBuild.h"

#include "BuildSupport.h"
#include "PackageBuild.h"
#include "ProjectFile.h"
#include "ProjectModel.h"
#include "StdoutText.h"
#include "TerminalText.h"
#include "UiLanguage.h"

#include <cstdio>
#include <string>
#include <vector>

const char kPacktoolBuildUsage[] =
    "       packtool run <project.wiz> <out.exe> [--icon <file.ico>] [--encrypt]\n"
    "       packtool setup <project.wiz> <out.exe> [--encrypt]\n";

namespace {

// The build's console on standard output (CStdoutText): what a build reports goes out once
// 100 ms have passed since the last write, so a person sees every line, and the dots of a
// large file, within a tenth of a second, and the rest when the build ends.
class StdoutConsole : public IBuildConsole {
public:
    // A line left open by NewLine or Append is ended when the console goes away, so whatever
    // follows the build starts on a fresh line.
    ~StdoutConsole() override {
        if (open_) out_.Add("\n");
    }
    // The previous line is ended only when one is open, so the first line is not preceded by an
    // empty one.
    void NewLine(const std::string& text) override {
        if (open_) out_.Add("\n");
        out_.Add(text);
        open_ = true;
        out_.FlushWhenDue(kFlushMs);
    }
    // Continues the current line without a break, as progress dots need; it also marks the line
    // open, so the next NewLine ends it.
    void Append(const std::string& text) override {
        out_.Add(text);
        open_ = true;
        out_.FlushWhenDue(kFlushMs);
    }
    void ShowError(const std::string& message) override {
        // Buffered progress is flushed first so that the error on stderr comes after the lines
        // that led to it, not before them.
        out_.Flush();
        PacktoolError(message);
    }

private:
    // The interval given to FlushWhenDue: text added within 100 ms of the last write waits in out_
    // until a later call or the end.
    static constexpr DWORD kFlushMs = 100;
    CStdoutText out_;
    bool open_ = false;
};

}  // namespace

// Errors end in CRLF and go to stderr, apart from the build's progress on stdout.
void PacktoolError(const std::string& text) { terminal::WriteAnsi(STD_ERROR_HANDLE, "packtool: " + text + "\r\n"); }

bool LoadPacktoolProject(const char* path, formats::ProjectModel* project, std::string* why) {
    std::vector<std::string> notes;
    // The loader's notes are collected even when it succeeds. On failure its reason gets the path
    // in front, for example "cannot load the project a.wiz: <reason>".
    if (!formats::LoadProject(path, project, why, &notes)) {
        *why = std::string("cannot load the project ") + path + ": " + *why;
        return false;
    }
    // Notes are printed only after a successful load; the project is still used despite them.
    for (const std::string& note : notes) PacktoolError(std::string(path) + ": " + note);
    return true;
}

bool RunPacktoolBuildCommand(const std::vector<std::string>& args, int* exitCode) {
    // False means the arguments are some other command; *exitCode is then left untouched so the
    // caller can try its other commands.
    if (args.empty()) return false;
    const bool run = args[0] == "run";
    const bool setup = args[0] == "setup";
    if (!run && !setup) return false;
    *exitCode = 2;
    // From here the command is this one's, and *exitCode already holds 2 (bad usage) until a later
    // step replaces it.
    if (args.size() < 3) {
        PacktoolError(args[0] + " takes a project file and the package to write");
        terminal::WriteAnsi(STD_ERROR_HANDLE, kPacktoolBuildUsage);
        return true;
    }
    formats::ProjectModel project;
    std::string why;
    // The options first: a command line it cannot use is said before any work.
    std::string icon;
    bool encrypt = false;
    // Options start after the project and the output. For example, "run p.wiz o.exe --icon a.ico
    // --encrypt" sets icon to a.ico and encrypt to true. --icon is accepted only by run and only
    // with a following argument; a trailing --icon gets its own message.
    for (size_t i = 3; i < args.size(); ++i) {
        if (args[i] == "--encrypt") {
            encrypt = true;
        } else if (run && args[i] == "--icon" && i + 1 < args.size()) {
            icon = args[++i];
        } else {
            PacktoolError(args[0] + ": " +
                          (run && args[i] == "--icon" ? std::string("--icon names no icon file")
                                                      : "no option " + args[i] + " (" + (run ? "--icon <file.ico>, " : "") +
                                                            "--encrypt)"));
            terminal::WriteAnsi(STD_ERROR_HANDLE, kPacktoolBuildUsage);
            return true;
        }
    }
    // A project that cannot be loaded exits with 1, like a build that saved nothing.
    if (!LoadPacktoolProject(args[1].c_str(), &project, &why)) {
        PacktoolError(why);
        *exitCode = 1;
        return true;
    }
    // The command-line choices override the loaded project: encryption is only ever switched on
    // here, and the icon list is replaced by the one path.
    if (encrypt) project.encryptAsp = true;
    if (!icon.empty()) project.icons.assign(1, FullPath(icon));  // a path typed here is the current folder's
    SetUiLanguageFromName(nullptr);
    // The console and resources live on this frame for the whole call of the build. The console's
    // destructor closes its last line after the build returns.
    StdoutConsole console;
    CModuleBuildResources resources;
    BuildRequest request;
    request.project = &project;
    request.projectFile = args[1];
    request.destination = args[2];
    request.console = &console;
    request.resources = &resources;
    // Exit code: nothing saved gives 1, saved with errors gives 3, saved clean gives 0. For
    // example, saved true with errors 2 gives 3.
    BuildOutcome outcome = run ? BuildRunFile(request) : BuildSetupPackage(request);
    *exitCode = !outcome.saved ? 1 : outcome.errors ? 3 : 0;
    return true;
}
