// The one check of an application title, used by the wizard to refuse a title and by Setup to
// refuse a package. The title names a folder, a program file and registry keys, so it must be
// a plain file name.
#pragma once

#include <string>
#include <vector>

namespace formats {

// True when title can stand as a file name: not empty, no \ / : * ? " < > | and no control
// character, not "." or "..", no trailing dot or blank, and no device name ("CON", "nul.txt",
// "com1"). False with the reason in *why (when given).
bool CheckApplicationTitle(const std::string& title, std::string* why);

// The longest application name the wizard's name field takes.
constexpr size_t kMaxApplicationName = 128;

// The rule for the name of an application the wizard packs, shared by the Application page and
// both builds: a title as above, at most kMaxApplicationName characters, and not the browser's
// own name "quillmarsh" (in any case), which would make the run file start as the plain browser.
bool CheckApplicationName(const std::string& name, std::string* why);

// Uninstall's program, which Setup installs at the installation's root.
constexpr char kUninstallProgramFile[] = "uninstall.exe";

// The program file "<title>.exe" that Setup writes at the installation's root must not be a
// file the package also installs there: Uninstall's own "uninstall.exe" or one of
// rootFileNames. Names are compared as the system opens them: without regard to case (the
// ANSI code page's letters included), trailing dots and blanks dropped, and a short name
// ("UNINST~1.EXE") taken as the long name it may stand for. False with the reason in *why
// (when given).
bool CheckProgramFileClash(const std::string& title, const std::vector<std::string>& rootFileNames, std::string* why);

// The same check giving the name that "<title>.exe" would replace: kUninstallProgramFile or
// the clashing one of rootFileNames as given; empty when there is none.
std::string ClashingRootFile(const std::string& title, const std::vector<std::string>& rootFileNames);

}  // namespace formats
