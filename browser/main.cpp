// Quillmarsh.exe: the kiosk browser.
#include "QuillmarshApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    browser::CQuillmarshApp app;
    return app.Main();
}
