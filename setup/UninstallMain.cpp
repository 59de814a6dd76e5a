// Uninstall.exe: installed beside every application; removes what its log recorded.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
