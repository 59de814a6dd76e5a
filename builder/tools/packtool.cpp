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
#include "TextFile.h"
#include "UiLanguage.h"

namespace {

enum ExitCode { kOk = 0, kFailed = 1, kUsage = 2 };

const char kUsageText[] =
    "usage: packtool settings <project.wiz> <out>\n"
    "       packtool verify <settings file>\n"
    "       packtool crclist <project.wiz> <out>\n"
    "       packtool scramble <in.asp> <out>\n";

int Fail(const std::string& message) {
    fprintf(stderr, "packtool: %s\n", message.c_str());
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
        if (whole) fprintf(stderr, "packtool: %s\n", resources.Text(IDS_BUILD_UNREAD).c_str());
        fprintf(stderr, "  %s\n", UnreadItemsText(resources, u).c_str());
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
    printf("%s passes its check for this build\n", path);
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

int main(int argc, char** argv) {
    SetUiLanguageFromName(nullptr);  // the messages in the language of the thread's locale
    int buildExit = 0;
    if (RunPacktoolBuildCommand(argc, argv, &buildExit)) return buildExit;
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "settings" && argc == 4) return Settings(argv[2], argv[3]);
    if (command == "verify" && argc == 3) return Verify(argv[2]);
    if (command == "crclist" && argc == 4) return CrcList(argv[2], argv[3]);
    if (command == "scramble" && argc == 4) return Scramble(argv[2], argv[3]);
    fputs(kUsageText, stderr);
    fputs(kPacktoolBuildUsage, stderr);
    return kUsage;
}
