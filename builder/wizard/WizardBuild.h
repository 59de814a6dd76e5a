// The Build page's road to the package builds: the page's console as the builds' console and
// the wizard's own file as the provider of the embedded programs and the build messages.
#pragma once

#include "Pages.h"

// Runs the run-file or setup-package build of the shared build code for the page; true when
// the package was saved.
bool RunPackageBuild(BuildKind kind, const std::string& path, WizardContext& context, COutputWnd& console, CWnd* owner);
