/*
 * Connects a wizard build to its output console. RunPackageBuild fills a BuildRequest with the
 * shared project, the destination, a CConsoleBuildSink and the context's abort flag, then runs one
 * of the two builders. The sink defers console updates while it lives and flushes them at most
 * every kRefreshMs, except before an error dialog.
 */
#include "WizardBuild.h"

#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

CConsoleBuildSink::CConsoleBuildSink(COutputWnd& console, CWnd* owner) : console_(console), owner_(owner) {
    console_.DeferUpdates(true);
}

CConsoleBuildSink::~CConsoleBuildSink() {
    console_.DeferUpdates(false);
    console_.KeepAlive();
}

void CConsoleBuildSink::Refresh(bool now) {
    DWORD tick = ::GetTickCount();
    // Example: last flush at tick 1000, a line at 1100 only queues and one at 1260 flushes; the
    // first call always flushes since refreshed_ starts false.
    if (!now && refreshed_ && tick - lastRefresh_ < kRefreshMs) return;
    console_.DeferUpdates(false);
    console_.KeepAlive();
    console_.DeferUpdates(true);
    lastRefresh_ = tick;
    refreshed_ = true;
}

void CConsoleBuildSink::NewLine(const std::string& text) {
    console_.AddLine(text);
    Refresh(false);
}

void CConsoleBuildSink::Append(const std::string& text) {
    console_.AppendText(text);
    Refresh(false);
}

void CConsoleBuildSink::ShowError(const std::string& message) {
    Refresh(true);  // the lines before the failure show behind its message
    CMessageDlg dialog(message, LoadLangString(IDS_ERROR), 32513 /* IDI_HAND */, owner_);
    dialog.DoModal();
}

bool RunPackageBuild(BuildKind kind, const std::string& path, WizardContext& context, COutputWnd& console, CWnd* owner) {
    // The sink lives for the whole build, and its destructor makes the final flush.
    CConsoleBuildSink sink(console, owner);
    CModuleBuildResources resources;
    BuildRequest request;
    request.project = &context.project;
    request.projectFile = context.projectFile;
    request.destination = path;
    request.console = &sink;
    request.resources = &resources;
    request.abort = &context.abort;
    BuildOutcome outcome = kind == BuildKind::kRunFile ? BuildRunFile(request) : BuildSetupPackage(request);
    return outcome.saved;
}
