// The steps of Setup, each a modal etched dialog shown anew whenever its step comes.
#pragma once

#include "InstallEngine.h"
#include "ProgramFile.h"

#include "BitmapButton.h"
#include "EtchedDlg.h"
#include "OutputWnd.h"

#include <memory>
#include <string>
#include <vector>

class SetupWizard;

// The base of every page: it sets the caption and icon, loads the bitmap buttons and confirms
// exits. Each page ends its modal loop with an id that SetupWizard::RunSteps maps to the next
// step.
class CSetupStep : public CEtchedDlg {
public:
    ~CSetupStep() override;

protected:
    // One bitmap button: the control's id and its normal and pressed bitmaps; the language buttons
    // use 0 for pressed.
    struct Button {
        UINT id, normal, pressed;
    };
    // number is the step shown in the caption, out of the wizard's step count.
    CSetupStep(UINT largeTemplate, UINT smallTemplate, SetupWizard& wizard, int number, std::vector<Button> buttons);
    BOOL OnInitDialog() override;
    // Empty, so Enter never ends a page; pages end only through their own command handlers.
    void OnOK() override {}
    // Cancel asks the exit dialog; Exit Setup ends the step with 2.
    void OnCancel() override;
    bool ConfirmExit();
    // Replaces "%s" in a control's template text with the title.
    void PutTitleInto(UINT id);
    void Show(UINT id, bool visible) { ::ShowWindow(GetDlgItem(id), visible ? SW_SHOW : SW_HIDE); }

    // Pages read and write the wizard's shared fields; RunSteps creates each page, and the wizard
    // outlives them all.
    SetupWizard& wizard_;

private:
    int number_;
    std::vector<Button> buttons_;
    // One object for each button that AutoLoad accepted.
    std::vector<std::unique_ptr<CMyBitmapButton>> controls_;
};

class CSetupIntroPage : public CSetupStep {
public:
    explicit CSetupIntroPage(SetupWizard& wizard);

protected:
    BOOL OnInitDialog() override;

private:
    void ChooseLanguage(LANGID language);
};

class CSetupLicencePage : public CSetupStep {
public:
    explicit CSetupLicencePage(SetupWizard& wizard);

protected:
    BOOL OnInitDialog() override;

private:
    void OnNext();
};

class CSetupDestinationPage : public CSetupStep {
public:
    explicit CSetupDestinationPage(SetupWizard& wizard);

protected:
    BOOL OnInitDialog() override;

private:
    void ShowAvailable();
    void OnBrowse();
    void OnNext();
    // The free bytes last read for the typed folder, 0 when unknown.
    DWORD64 available_ = 0;
};

// Also the engine's host: the engine reports, asks and checks for an abort through these overrides
// while Install runs.
class CSetupInstallPage : public CSetupStep, private InstallHost {
public:
    explicit CSetupInstallPage(SetupWizard& wizard);
    ~CSetupInstallPage() override;

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;

private:
    void OnInstall();
    // InstallHost
    void Console(const std::string& line) override;
    void Progress(int percent) override;
    bool AbortRequested() override { return abort_; }
    int AskOverwrite(const std::string& path) override;
    int AskRetry(const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void ShowError(const std::string& text, const std::string& caption) override;
    void HideWindow(bool hidden) override;

    COutputWnd console_;
    // True only while the engine runs; it decides whether Cancel ends the page or only asks the
    // engine to stop.
    bool busy_ = false;
    bool abort_ = false;
};

// Also ProgramFile's host while the shortcuts are made.
class CSetupIconsPage : public CSetupStep, private FinishHost {
public:
    explicit CSetupIconsPage(SetupWizard& wizard);
    ~CSetupIconsPage() override;

    // The package entry of the icon chosen, -1 for the program's own.
    long ChosenIcon() const { return chosenIcon_; }

protected:
    BOOL OnInitDialog() override;

private:
    void FillIconList();
    void ShowIcon(HICON icon);
    void OnFinish();
    // FinishHost
    int AskRetry(const std::string& text) override;
    void Warn(const std::string& text) override;

    // Owns the icons' handles, which the destructor frees; list item i shows icons_[i].
    std::vector<IconChoice> icons_;
    long chosenIcon_ = -1;
};
