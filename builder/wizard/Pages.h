// The ten pages of the wizard, in the order the sheet shows them: Projects, Application,
// Server, Buttons, Urls, Installations, ODBC, Files, Setup, Build.
#pragma once

#include "BitmapButton.h"
#include "OutputWnd.h"
#include "WizardPage.h"

#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

class CPackwrightPropertySheet;

// Loads and saves projects, keeps the recent lists, switches the UI language for the next start.
class CPackwrightLogoPage : public CWizardPage {
public:
    explicit CPackwrightLogoPage(WizardContext& context);

    // Asks whether to save a modified project first. False when the action that asked
    // (closing, loading) must not go on: the save was cancelled or failed.
    bool SavePrompt();
    // Loads or saves the project at path; the caption tells what happens. With report, a
    // failure is also shown in a message.
    bool LoadFrom(const std::string& path, bool report);
    bool SaveTo(const std::string& path, bool report);
    const std::string& ProjectPath() const { return Context().projectFile; }

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override {}

private:
    void OnLoad();
    bool OnSave();
    void OnRecentMenu(HWND button, int x, int y);
    void OnLanguage(const char* name);
    CPackwrightPropertySheet* Sheet() const;

    CMyBitmapButton load_, save_, polski_, english_;
    CTransparentStatic heading_;
};

// Name and window behaviour of the packaged browser.
class CPackwrightTitlePage : public CWizardPage {
public:
    explicit CPackwrightTitlePage(WizardContext& context);
    // Checks the application name; on failure it says why and puts the focus in the name.
    bool CanLeave() override;

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;

private:
    void ApplyRules();
};

// The page engine's settings and the default server pages.
class CPackwrightServerPage : public CWizardPage {
public:
    explicit CPackwrightServerPage(WizardContext& context);

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;

private:
    void ShowList(int select);
    void ApplyRules();
    void Move(int by);
    void Remove();
};

// Home page, offline flag and the predefined pages of the address bar.
class CPackwrightUrlsPage : public CWizardPage {
public:
    explicit CPackwrightUrlsPage(WizardContext& context);
    // Next from this page: false, after a message naming it, for a home page or predefined
    // page url longer than the browser takes.
    bool ReadyForNext();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void ShowProject() override;

private:
    void ShowList(int select);
    void ApplyRules();
    void Remove();
};

// The browser's toolbar: which buttons, in which order, their urls and bitmaps.
class CPackwrightButtonsPage : public CWizardPage {
public:
    // Slots of the browser's toolbar: a longer toolbar is refused on the page.
    static constexpr size_t kMaxButtons = formats::kMaxToolbarButtons;
    explicit CPackwrightButtonsPage(WizardContext& context);
    const std::vector<ToolbarButton>& Available() const { return available_; }
    // Next from this page: false, after a message naming it, for a button url longer than the
    // browser takes.
    bool ReadyForNext();

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;

private:
    void ShowLists(int availableSel, int selectedSel);
    void ApplyRules();
    void Add();
    void Remove();
    void Move(int by);
    void BrowseBitmap(UINT edit);
    ToolbarButton* Selected();

    std::vector<ToolbarButton> available_;
};

// The site's files and folders with their targets and flags.
class CPackwrightFilesPage : public CWizardPage {
public:
    explicit CPackwrightFilesPage(WizardContext& context);
    // The target proposed for a new item in folder (with its trailing backslash).
    static std::string ProposeTarget(const WizardContext& context, const std::string& folder, bool isFolder);
    // Adds a file (or, with a trailing backslash, a folder) with its proposed target.
    void AddItem(const std::string& path);
    // The message naming the first item Setup would not install and why; empty when Setup
    // installs every item.
    static std::string NotInstallableText(const ProjectModel& project);
    // Next from this page: false, after that message, with the item selected.
    bool ReadyForNext();

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowList();
    void ShowSelection();
    std::vector<int> SelectedItems() const;
    void RemoveSelected();
    void StoreTarget(const std::string& target);
    void StoreFlag(UINT id, bool FileItem::*flag);
    void OnDrop(HDROP drop);
    void OnAdd();
    void OnAddFolder();
};

// Extra installation programs that Setup runs.
class CPackwrightInstallationsPage : public CWizardPage {
public:
    explicit CPackwrightInstallationsPage(WizardContext& context);

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;

private:
    void ShowList(int select);
    void ShowSelection();
    void Remove();
};

// ODBC data sources that Setup creates.
class CPackwrightOdbcPage : public CWizardPage {
public:
    explicit CPackwrightOdbcPage(WizardContext& context);

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;

private:
    void ShowList(int select);
    void ShowSelection();
    void Rebuild();
    void Remove();
};

// The installer's language, folder, agreements and the program icons.
class CPackwrightSetupPage : public CWizardPage {
public:
    explicit CPackwrightSetupPage(WizardContext& context);
    ~CPackwrightSetupPage() override;

protected:
    BOOL OnInitDialog() override;
    void ShowProject() override;

private:
    void ApplyRules();
    void BrowseLicence(UINT edit);
    void ShowIcons(int select);
    int SelectedIcon() const;
    void AddIcon();
    HIMAGELIST images_ = nullptr;
};

// Runs one of the two builds: kind, destination path, console and the abort flag to watch.
// It returns true on success; the console gets every line.
enum class BuildKind { kRunFile, kSetupPackage };
using BuildRunner = std::function<bool(BuildKind kind, const std::string& path, WizardContext& context,
                                       COutputWnd& console)>;

// Starts the builds and shows their output.
class CPackwrightFinishPage : public CWizardPage {
public:
    explicit CPackwrightFinishPage(WizardContext& context);
    // Replaces the build code (tests, benchmarks); the default runs the package builds.
    void SetBuildRunner(BuildRunner runner) { runner_ = std::move(runner); }
    COutputWnd& Console() { return console_; }
    // Builds to path without a dialog, as a recent-list entry does.
    bool Build(BuildKind kind, const std::string& path);
    // The Abort button's work, also the system Close's while a build runs.
    void Abort();

protected:
    BOOL OnInitDialog() override;
    bool OnSetActive() override;
    void ShowProject() override {}

private:
    void SetBusy(bool busy);
    void OnGenerateSetup();
    void OnGenerateRunFile();
    void OnRecentMenu(HWND button, int x, int y);
    bool ReadyForSetup();

    CMyBitmapButton setup_, ini_, abort_;
    COutputWnd console_;
    BuildRunner runner_;
};
