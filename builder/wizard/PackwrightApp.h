// The wizard's application object: chooses the UI language, notes the well-known folders,
// starts a new project and runs the property sheet; the program ends with the sheet.
#pragma once

#include "Wnd.h"
#include "WizardContext.h"

class CPackwrightApp : public CWinApp {
public:
    bool InitInstance() override;
    WizardContext& Context() { return context_; }

private:
    WizardContext context_;
};

// A new project as the pages first show it: the default name and exit text in the UI
// language and the usual default server pages.
ProjectModel NewProject();
