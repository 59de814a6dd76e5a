// The wizard's two outputs: the run file (the browser program with the settings, the CRC list
// and the button bitmaps appended as an archive) and the setup package (Setup with the site,
// the runtime programs, the run-time archive and the setup script appended). The wizard's
// Build page and packtool's "run" and "setup" commands call these very functions.
//
// A build takes the project, a console that receives its messages, the abort flag of the
// user's Abort button and the provider of the embedded programs and message texts. It writes a
// temporary file beside the destination and renames it over the destination only when the
// package is complete, so a failed or aborted build leaves the old output as it was and no
// partial file.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

namespace formats {
struct ProjectModel;
struct SettingsUrl;
struct UnreadItems;
}

// Where a build writes its messages. Each call may dispatch the window's pending messages
// (the Build page does, so that its Abort button works during the build).
class IBuildConsole {
public:
    virtual ~IBuildConsole() = default;
    // Starts a new line holding text (often empty).
    virtual void NewLine(const std::string& text) = 0;
    // Continues the last line.
    virtual void Append(const std::string& text) = 0;
    // A file or archive failure that ended the build: the wizard shows it in its message
    // dialog titled with string 35 "Error"; a console program prints it.
    virtual void ShowError(const std::string& message) = 0;
};

// Embedded program resource ids (type "EXE" in the wizard's own file).
enum EmbeddedProgram : UINT {
    kSetupProgram = 201,
    kBrowserProgram = 202,
    kEngineLibrary = 203,
    kUninstallProgram = 205,
};

// The embedded programs and the message texts of a build.
class IBuildResources {
public:
    virtual ~IBuildResources() = default;
    // The bytes of an embedded program; false when it is missing or cannot be loaded. The
    // bytes stay valid as long as the provider.
    virtual bool Program(UINT id, const BYTE** data, DWORD* size) = 0;
    // A message text by string id (BuildStrings.h) in the UI language.
    virtual std::string Text(UINT id) = 0;
};

// The provider for a program that carries the embedded programs as resources of type "EXE"
// and links the build messages (builder/res/build_strings.rci) into its string table: the
// wizard and packtool.
class CModuleBuildResources : public IBuildResources {
public:
    explicit CModuleBuildResources(HMODULE module = nullptr) : module_(module) {}
    bool Program(UINT id, const BYTE** data, DWORD* size) override;
    std::string Text(UINT id) override;

private:
    HMODULE module_;
};

// What a build gives back: whether the destination now holds the new package, and how many
// items were reported as errors on the way (a saved package may still have left out a site
// file that no longer exists).
struct BuildOutcome {
    bool saved = false;
    int errors = 0;
};

struct BuildRequest {
    const formats::ProjectModel* project = nullptr;
    // The file the project came from ("" for one never loaded or saved).
    std::string projectFile;
    std::string destination;
    IBuildConsole* console = nullptr;
    IBuildResources* resources = nullptr;
    // Set by the Abort button; the setup-package build stops at its next progress step once it
    // is set. May be null.
    const std::atomic<bool>* abort = nullptr;
};

// Both builds refuse, before anything is written, a destination whose folder does not exist
// (string 81, naming the folder), and one that is a file the build reads or the project holds,
// however it is spelled: the project file, a Files item or a file in a folder item, a licence,
// an icon or a button bitmap (string 74 and the input's kind and path). So is a url of the
// settings longer than the browser takes (string 85).

// A build message by string id with its arguments put in: %1 to %9 take them by position;
// a text without those takes them in turn at each %s, %d or %u, and one without any place
// for an argument gets it after a blank. The arguments (paths, names) are put in as they are,
// never read as formats.
std::string BuildText(IBuildResources& resources, UINT id, const std::vector<std::string>& args);

// The line naming a list of the project file that was read up to a gap and the items after it
// (string 121), or the keys numbered in another width (string 144), for the builds' refusal and
// the wizard's load.
std::string UnreadItemsText(IBuildResources& resources, const formats::UnreadItems& unread);

// The message naming a url of the settings that is longer than the browser takes (string 85),
// for the builds and the wizard's pages.
std::string OverlongUrlMessage(IBuildResources& resources, const formats::SettingsUrl& url);

// "Generate ini file only": the run file. A destination whose file title is "quillmarsh" (the
// browser's own name, which would start in build mode) is refused with string 22.
BuildOutcome BuildRunFile(const BuildRequest& request);

// The first Files item that Setup would not install, with the string id of the reason
// (BuildStrings.h): its target breaks the install-target rule (formats/InstallTarget.h), or the
// item is a file named "uninstall.log". False when Setup installs every item. The Files page
// asks it before it is left and the setup build before anything is written; the build also
// refuses a file of that name found in a folder item.
bool FindItemSetupRefuses(const formats::ProjectModel& project, std::string* path, UINT* reason);

// "Generate setup now": the setup package. The application's program file "<title>.exe" must
// not name Uninstall's program or a file or folder the package installs at the installation's
// root (string 82).
BuildOutcome BuildSetupPackage(const BuildRequest& request);

// True for a destination the run file must not take: its file title, as the browser will see
// it, is "quillmarsh" in any case ("Quillmarsh.exe", "QUILLMARSH", "quillmarsh.exe.").
bool IsForbiddenRunFileName(const std::string& path);

// The proposed run file name: the application name + ".exe", or "app.exe" when the name is
// empty or is the browser's own name.
std::string ProposedRunFileName(const std::string& applicationName);
