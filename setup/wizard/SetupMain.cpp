// Setup.exe: the installer at the head of every setup package.
#include "SetupPackage.h"
#include "SetupWizard.h"

#include "Wnd.h"

#include <commctrl.h>

namespace {

class CSetupApp : public CWinApp {
public:
    bool InitInstance() override {
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
        ::InitCommonControlsEx(&controls);
        // The package is this program's own file, found from its module (never from argv[0],
        // which a caller may set to anything).
        exitCode_ = wizard_.Run(OwnModulePath());
        return false;
    }

private:
    SetupWizard wizard_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CSetupApp app;
    return app.Main();
}
