// Packwright.exe: the wizard that describes an application and builds its packages.
#include "PackwrightApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    CPackwrightApp app;
    return app.Main();
}
