/*
 * Starts a wizard session. The stored UI language is applied first, so that NewProject's strings
 * come in it. OLE and the common controls are then set up, the well-known folders are found and a
 * new project is made before the property sheet runs modally. OLE is released after the sheet
 * closes.
 */
#include "PackwrightApp.h"

#include "PropertySheet.h"
#include "UiLanguage.h"
#include "WizardRegistry.h"
#include "res/wizard_resource.h"

#include <objbase.h>

ProjectModel NewProject() {
    ProjectModel project;
    project.settings.title = LoadLangString(IDS_DEFAULT_NAME);
    project.settings.exitText = LoadLangString(IDS_DEFAULT_EXIT_TEXT);
    project.settings.timeout = 90;
    project.settings.defaultPages = {"default.htm", "index.htm", "default.html", "index.html", "default.asp", "index.asp"};
    return project;
}

bool CPackwrightApp::InitInstance() {
    SetUiLanguageFromName(ReadWizardValue("Language").c_str());
    ::OleInitialize(nullptr);  // the folder browser and drag and drop need it
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_TAB_CLASSES};
    ::InitCommonControlsEx(&controls);
    context_.FindFolders();
    context_.project = NewProject();
    {
        CPackwrightPropertySheet sheet(context_);
        // m_pMainWnd points at the local sheet only while it runs.
        m_pMainWnd = &sheet;
        sheet.DoModal();
        m_pMainWnd = nullptr;
    }
    ::OleUninitialize();
    return false;
}
