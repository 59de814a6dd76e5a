#include "WizardBuild.h"

#include "PackageBuild.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "res/wizard_resource.h"

namespace {

// Every line reaches the console at once, and the wizard's windows stay alive between lines,
// so that the Abort button can be pressed while the build runs.
class ConsoleSink : public IBuildConsole {
public:
    ConsoleSink(COutputWnd& console, CWnd* owner) : console_(console), owner_(owner) {}
    void NewLine(const std::string& text) override {
        console_.AddLine(text);
        console_.KeepAlive();
    }
    void Append(const std::string& text) override {
        console_.AppendText(text);
        console_.KeepAlive();
    }
    void ShowError(const std::string& message) override {
        CMessageDlg dialog(message, LoadLangString(IDS_ERROR), 32513 /* IDI_HAND */, owner_);
        dialog.DoModal();
    }

private:
    COutputWnd& console_;
    CWnd* owner_;
};

}  // namespace

bool RunPackageBuild(BuildKind kind, const std::string& path, WizardContext& context, COutputWnd& console, CWnd* owner) {
    ConsoleSink sink(console, owner);
    CModuleBuildResources resources;
    BuildRequest request;
    request.project = &context.project;
    request.destination = path;
    request.console = &sink;
    request.resources = &resources;
    request.abort = &context.abort;
    BuildOutcome outcome = kind == BuildKind::kRunFile ? BuildRunFile(request) : BuildSetupPackage(request);
    return outcome.saved;
}
