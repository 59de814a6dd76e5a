#include "PacktoolBuild.h"

#include "BuildSupport.h"
#include "PackageBuild.h"
#include "ProjectFile.h"
#include "ProjectModel.h"
#include "StdoutText.h"
#include "UiLanguage.h"

#include <cstdio>
#include <cstring>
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
    ~StdoutConsole() override {
        if (open_) out_.Add("\n");
    }
    void NewLine(const std::string& text) override {
        if (open_) out_.Add("\n");
        out_.Add(text);
        open_ = true;
        out_.FlushWhenDue(kFlushMs);
    }
    void Append(const std::string& text) override {
        out_.Add(text);
        open_ = true;
        out_.FlushWhenDue(kFlushMs);
    }
    void ShowError(const std::string& message) override {
        out_.Flush();
        std::fprintf(stderr, "packtool: %s\n", message.c_str());
    }

private:
    static constexpr DWORD kFlushMs = 100;
    CStdoutText out_;
    bool open_ = false;
};

}  // namespace

bool LoadPacktoolProject(const char* path, formats::ProjectModel* project, std::string* why) {
    std::vector<std::string> notes;
    if (!formats::LoadProject(path, project, why, &notes)) {
        *why = std::string("cannot load the project ") + path + ": " + *why;
        return false;
    }
    for (const std::string& note : notes) std::fprintf(stderr, "packtool: %s: %s\n", path, note.c_str());
    return true;
}

bool RunPacktoolBuildCommand(int argc, char** argv, int* exitCode) {
    if (argc < 2) return false;
    bool run = std::strcmp(argv[1], "run") == 0;
    bool setup = std::strcmp(argv[1], "setup") == 0;
    if (!run && !setup) return false;
    *exitCode = 2;
    if (argc < 4) {
        std::fputs(kPacktoolBuildUsage, stderr);
        return true;
    }
    formats::ProjectModel project;
    std::string why;
    if (!LoadPacktoolProject(argv[2], &project, &why)) {
        std::fprintf(stderr, "packtool: %s\n", why.c_str());
        *exitCode = 1;
        return true;
    }
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--encrypt") == 0) {
            project.encryptAsp = true;
        } else if (run && std::strcmp(argv[i], "--icon") == 0 && i + 1 < argc) {
            project.icons.assign(1, FullPath(argv[++i]));  // a path typed here is the current folder's
        } else {
            std::fputs(kPacktoolBuildUsage, stderr);
            return true;
        }
    }
    SetUiLanguageFromName(nullptr);
    StdoutConsole console;
    CModuleBuildResources resources;
    BuildRequest request;
    request.project = &project;
    request.projectFile = argv[2];
    request.destination = argv[3];
    request.console = &console;
    request.resources = &resources;
    BuildOutcome outcome = run ? BuildRunFile(request) : BuildSetupPackage(request);
    *exitCode = !outcome.saved ? 1 : outcome.errors ? 3 : 0;
    return true;
}
