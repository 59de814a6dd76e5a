// The wizard's window: a property sheet of the ten pages with Back, Next and Close drawn as
// bitmap buttons, owner-drawn etched tabs, and a busy state while a build runs.
#pragma once

#include "BitmapButton.h"
#include "EtchedDlg.h"
#include "Pages.h"
#include "WizardContext.h"

#include <string>

class CPackwrightPropertySheet : public CPropertySheet {
public:
    enum PageIndex { kProjects, kApplication, kServer, kButtons, kUrls, kInstallations, kOdbc, kFiles, kSetup, kBuild };

    explicit CPackwrightPropertySheet(WizardContext& context);
    ~CPackwrightPropertySheet() override;

    WizardContext& Context() { return context_; }
    CPackwrightLogoPage& ProjectsPage() { return projects_; }
    CPackwrightTitlePage& ApplicationPage() { return application_; }
    CPackwrightServerPage& ServerPage() { return server_; }
    CPackwrightButtonsPage& ButtonsPage() { return buttons_; }
    CPackwrightUrlsPage& UrlsPage() { return urls_; }
    CPackwrightInstallationsPage& InstallationsPage() { return installations_; }
    CPackwrightOdbcPage& OdbcPage() { return odbc_; }
    CPackwrightFilesPage& FilesPage() { return files_; }
    CPackwrightSetupPage& SetupPage() { return setup_; }
    CPackwrightFinishPage& BuildPage() { return build_; }

    // The caption: the plain one, or with the project's file name after it.
    void ShowCaption(const std::string& fileName);
    // Shows the project's values on every page that has its window (after a load).
    void RefreshPages();
    // During a build the tabs, Back, Next and Close are disabled and the system Close aborts.
    void SetBusy(bool busy);
    // Back and Next as the page at index allows them.
    void UpdateNavigation(int index);
    // The save prompt, then the end of the sheet; false when the prompt kept it open.
    bool Close();
    void GoBack();
    void GoNext();

protected:
    void OnInitSheet() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void PlaceButtons();

    WizardContext& context_;
    CPackwrightLogoPage projects_;
    CPackwrightTitlePage application_;
    CPackwrightServerPage server_;
    CPackwrightButtonsPage buttons_;
    CPackwrightUrlsPage urls_;
    CPackwrightInstallationsPage installations_;
    CPackwrightOdbcPage odbc_;
    CPackwrightFilesPage files_;
    CPackwrightSetupPage setup_;
    CPackwrightFinishPage build_;
    CMyBitmapButton back_, next_, close_;
    CEtchedTabCtrl tabs_;
    HICON icon_ = nullptr;
    ScopedGdiObject<HBRUSH> brush_;
};

// The sheet a page belongs to, when it is the wizard's.
CPackwrightPropertySheet* WizardSheetOf(CPropertyPage& page);
