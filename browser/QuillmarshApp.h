// The browser program's application object: everything between process start and the first
// page (debug log, run mode, the settings text carried in the program's own file, splash,
// environment for the pages, binding of the page engine, server values, CRC list, the main
// window), its own message loop, and the clean-up at the end.
#pragma once

#include "BrowserContext.h"
#include "BrowserDialogs.h"
#include "BrowserHost.h"
#include "ServerPage.h"
#include "ScopedWin.h"
#include "Wnd.h"

#include <urlmon.h>

#include <memory>
#include <string>
#include <vector>

namespace browser {

// The installed browser's "Version" text names version 4 or newer (a missing text does not).
bool BrowserVersionTextOk(const char* version);

// Exit codes of the program.
enum ExitCode { kExitNormal = 0, kExitReported = 1, kExitSilent = 2 };

// A temporary file that is deleted when its owner goes, whatever path the owner took.
class CTempFile {
public:
    CTempFile() = default;
    ~CTempFile() { Remove(); }
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    // Names a new empty file with the prefix in the temporary folder (made when missing).
    bool Make(const char* prefix);
    const std::string& Path() const { return path_; }
    void Remove();

private:
    std::string path_;
};

// Copies a run file's settings text (entry 0) and CRC list (entry 1) to the two temporary
// files and checks the settings text against this program's version; false with the reason
// (naming the run file) when it has none that this build accepts.
bool ReadRunFileTexts(const std::string& runFile, CTempFile* settings, CTempFile* crc, std::string* why);

class CQuillmarshApp : public CWinApp {
public:
    // The pause that keeps the splash up while the program starts.
    static constexpr DWORD kSplashPauseMs = 1000;

    CQuillmarshApp();
    ~CQuillmarshApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    // 1 after the own message loop ended, 0 after a failure reported to the user, -1 after a
    // silent failure of the engine's set-up.
    int StartUp();

    // The engine's server values, through a fresh handler instance each time.
    HRESULT SetupHandler(bool withLanguage);
    // Hands every line of a CRC list to the engine; E_FAIL when any line was refused (the
    // other lines are still registered).
    HRESULT AddCrcFiles(const std::string& path);
    HRESULT AbandonSession();
    // Stores and applies the values of a confirmed server settings page.
    HRESULT ApplyServerPage(const ServerPageValues& values);

    // The program's own file and its run mode.
    const std::string& ProgramPath() const { return programPath_; }
    bool BuildMode() const { return buildMode_; }

    // The installed browser is version 4 or newer.
    static bool BrowserVersionOk();
    // True when the settings file's [Check] codes match its text and this program's version.

private:
    int RunOwnMessageLoop();
    bool ReadOwnArchive();
    void CleanUp();

    std::string programPath_;
    bool buildMode_ = false;
    CTempFile settingsFile_;
    CTempFile crcFile_;
    int desktopWidth_ = 0, desktopHeight_ = 0;
    CServerSettings server_;
    ComPtr<IClassFactory> factory_;
    ComPtr<IInternetSession> session_;
    bool nameSpaceRegistered_ = false;
    CExternalDispatch external_;
    std::unique_ptr<CHostOccManager> occManager_;
    std::unique_ptr<CSplashDlg> splash_;
    HBITMAP splashBitmap_ = nullptr;
    bool coInitialized_ = false;
    bool cleanedUp_ = false;
    int result_ = kExitNormal;
};

}  // namespace browser
