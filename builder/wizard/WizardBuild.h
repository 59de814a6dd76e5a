// The Build page's road to the package builds: the page's console as the builds' console and
// the wizard's own file as the provider of the embedded programs and the build messages.
#pragma once

#include "PackageBuild.h"
#include "Pages.h"

// The build console of the wizard: every line reaches the output console at once, and the
// console's window is brought up to date, the wizard's pending messages dispatched and the
// console repainted every kRefreshMs, so that the window stays alive and the Abort button can
// be pressed while a build runs, without the console costing more than the build (a repaint
// per line multiplied a 5,000-file build's time by almost forty, updating the window per line
// by four). A failure that ends a build is shown in the message dialog over owner.
class CConsoleBuildSink : public IBuildConsole {
public:
    static constexpr DWORD kRefreshMs = 250;
    CConsoleBuildSink(COutputWnd& console, CWnd* owner);
    ~CConsoleBuildSink() override;
    void NewLine(const std::string& text) override;
    void Append(const std::string& text) override;
    void ShowError(const std::string& message) override;

private:
    void Refresh(bool now);

    COutputWnd& console_;
    CWnd* owner_;
    DWORD lastRefresh_ = 0;
    bool refreshed_ = false;
};

// Runs the run-file or setup-package build of the shared build code for the page; true when
// the package was saved.
bool RunPackageBuild(BuildKind kind, const std::string& path, WizardContext& context, COutputWnd& console, CWnd* owner);
