// The one rule of where Setup installs a Files item: the wizard's Files page and both builds
// refuse what Setup would refuse, and Setup refuses a package whose script breaks it, so that
// a package that builds is a package that installs.
#pragma once

#include <string>

namespace formats {

enum class TargetProblem {
    none,
    empty,        // no target folder at all
    unknownRoot,  // neither a placeholder Setup resolves nor a folder with a drive letter
    badPart,      // a folder name that cannot be used: ".", "..", empty, a device, * ? : < > | ...
};

// A target folder text as Setup installs into it: "<PROGRAM DIR>", "<SYSTEM DIR>" or
// "<WINDOWS DIR>", alone or followed by "\" and folder names, or an absolute folder with a
// drive letter ("C:\Data\"), which lies outside the installation. "/" stands for "\"; one
// trailing "\" is allowed. Every folder name must be one Windows keeps as written, so that the
// path Setup logs is the path it wrote to.
TargetProblem CheckInstallTarget(const std::string& target);

// True when the target starts with "<PROGRAM DIR>": its files belong to the installation;
// every other file is installed outside it and counted as a shared file.
bool IsInstallationTarget(const std::string& target);

// "uninstall.log" in any case: the installation's own log, which Setup alone writes. A package
// never carries a file of that name.
bool IsInstallLogName(const std::string& name);

}  // namespace formats
