/*
 * Starts the browser program and takes it down again. The constructor opens the debug log and
 * records the screen size and the program's own path. StartUp then does the rest in order: run
 * mode from the program's file name, the settings text and CRC list unpacked from the program's
 * own file, splash, environment, COM, the browser check, the engine's protocol bound into the
 * internet session, the CRC list, the server values, the main window and the program's own message
 * loop. Everything shared with the windows goes through Context(). CleanUp runs once, from
 * ExitInstance or the destructor, and undoes in reverse what StartUp set up.
 */
#include "QuillmarshApp.h"

#include "BrowserVersion.h"
#include "CrcFiles.h"
#include "DebugLog.h"
#include "FileVersion.h"
#include "Fennoway2Lib.h"
#include "QuillmarshDlg.h"
#include "ScopedWin.h"
#include "ServerPage.h"
#include "SettingsCheck.h"
#include "TextConvert.h"
#include "UiLanguage.h"
#include "WindowPlacement.h"
#include "ZipContainer.h"
#include "res/browser_resource.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace browser {

namespace {

const char kCaption[] = "Quillmarsh";

// The class id under which the engine's factory is registered for the namespace.
const CLSID kNameSpaceClsid = {0xC3EFB019, 0x725A, 0x4035, {0x8E, 0xB0, 0x05, 0x02, 0x1A, 0x0D, 0x43, 0x91}};

// Writes one log line: the dashes, the text and the local time, so that " NEW" with 3 dashes gives
// "--- NEW " followed by the stamp.
void LogBanner(const char* dashesThenText, int dashes) {
    char stamp[64];
    std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    MyFile("%s%s %s\r\n", std::string(dashes, '-').c_str(), dashesThenText, stamp);
}

// No owner window, so the box can show before any window exists or after the splash has been
// hidden.
void ErrorBox(UINT stringId) {
    ::MessageBoxA(nullptr, LoadLangString(stringId).c_str(), kCaption, MB_ICONERROR);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool CTempFile::Make(const char* prefix) {
    // A second Make deletes the file made before, so one object never owns more than one file.
    Remove();
    char folder[MAX_PATH + 1] = {};
    // GetTempPathA returns 0 on failure and the needed length when the buffer is too small; both
    // are refused.
    DWORD n = ::GetTempPathA(sizeof folder, folder);
    if (n == 0 || n >= sizeof folder) return false;
    ::CreateDirectoryA(folder, nullptr);
    char name[MAX_PATH + 1] = {};
    // With 0 as the unique number, the call picks an unused name and creates the file empty, so
    // the name stays taken until Remove.
    if (!::GetTempFileNameA(folder, prefix, 0, name)) return false;
    path_ = name;
    return true;
}

void CTempFile::Remove() {
    if (!path_.empty()) ::DeleteFileA(path_.c_str());
    // Clearing the path makes a second Remove, or the destructor after it, do nothing.
    path_.clear();
}

// ---------------------------------------------------------------------------------------------

CQuillmarshApp::CQuillmarshApp() {
    // Either switch turns logging on, in any letter case and anywhere on the command line.
    bool logging = false;
    for (int i = 0; i < __argc; ++i)
        if (::lstrcmpiA(__argv[i], "/debug") == 0 || ::lstrcmpiA(__argv[i], "/log") == 0) logging = true;
    engine::DebugLogInit(logging, 0);
    LogBanner(" NEW Quillmarsh on", 45);
    // The desktop's client rectangle gives the primary screen's size in pixels, used later for the
    // splash and the main window's placement.
    RECT desk{};
    ::GetClientRect(::GetDesktopWindow(), &desk);
    desktopWidth_ = desk.right - desk.left;
    desktopHeight_ = desk.bottom - desk.top;
    // The program's own file, whatever the command line calls it (a bare name from a console
    // is no path at all).
    char self[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    programPath_ = self;
}

CQuillmarshApp::~CQuillmarshApp() { CleanUp(); }

// StartUp's result is mapped to the exit code: 1 gives kExitNormal (0), 0 gives kExitReported (1),
// and -1 gives kExitSilent (2).
bool CQuillmarshApp::InitInstance() {
    int road = StartUp();
    result_ = road == 1 ? kExitNormal : road == 0 ? kExitReported : kExitSilent;
    // result_ is what ExitInstance hands back once the start has finished.
    return false;  // the own message loop has run already
}

// CleanUp keeps its own flag, so calling it here and again from the destructor is harmless.
int CQuillmarshApp::ExitInstance() {
    CleanUp();
    return result_;
}

bool CQuillmarshApp::BrowserVersionOk() {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", 0, KEY_READ, key.put()) !=
        ERROR_SUCCESS)
        return false;
    // The size passed is one byte short of the buffer, so the text ends in a zero even when the
    // registry stored it without one.
    char version[1024] = {};
    DWORD size = sizeof version - 1;
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExA(key.get(), "Version", nullptr, &type, reinterpret_cast<BYTE*>(version), &size);
    return rc == ERROR_SUCCESS && BrowserVersionTextOk(version);
}

// atoi reads only the leading number: "4.72.3110.0" gives 4 and passes, "3.02" gives 3 and fails,
// and a text that does not start with a digit gives 0.
bool BrowserVersionTextOk(const char* version) { return version && version[0] && std::atoi(version) > 3; }

bool ReadRunFileTexts(const std::string& runFile, CTempFile* settings, CTempFile* crc, std::string* why) {
    CZipContainer zip;
    bool read = false;
    try {
        zip.Open(runFile, CZipContainer::zipOpenReadOnly);
        // Both entries must exist and both temporary files must have been made before anything is
        // extracted.
        if (zip.GetCount() >= 2 && settings->Make("Set") && crc->Make("Crc")) {
            // Both temporary files lie in the same temporary folder, so the folder taken from the
            // settings file also serves for the CRC file's bare name.
            const std::string folder = settings->Path().substr(0, settings->Path().find_last_of('\\'));
            read = zip.ExtractEntry(0, folder, false, settings->Path().substr(folder.size() + 1).c_str(), 65536) &&
                   zip.ExtractEntry(1, folder, false, crc->Path().substr(folder.size() + 1).c_str(), 65536);
        }
        if (!read) *why = runFile + " holds no settings text and CRC list";
        // A closed container is not closed a second time below; only a container left open by an
        // exception gets the after-exception close.
        zip.Close();
    } catch (CException* e) {
        *why = runFile + " cannot be read as a run file: " + e->GetErrorText();
        e->Delete();
        read = false;
    } catch (...) {
        *why = runFile + " cannot be read as a run file";
        read = false;
    }
    if (!zip.IsClosed()) zip.Close(CZipContainer::closeAfterException);
    if (!read) return false;
    DWORD version[4] = {};
    // Only the first and the fourth of the four version parts take part in the settings check.
    ReadOwnFileVersion(version);
    std::string reason;
    if (!CheckSettingsFile(settings->Path(), version[0], version[3], &reason)) {
        *why = runFile + ": its settings text fails its check (" + reason + ")";
        return false;
    }
    return true;
}

// The program's own file is read as the run file; on success the settings temporary file becomes
// the profile that the settings are read from.
bool CQuillmarshApp::ReadOwnArchive() {
    MyFile("Opening zip\r\n");
    std::string why;
    if (ReadRunFileTexts(programPath_, &settingsFile_, &crcFile_, &why)) {
        SetProfileFile(settingsFile_.Path());
        return true;
    }
    MyFile("%s\r\n", why.c_str());
    // No settings text survives a failed start.
    settingsFile_.Remove();
    crcFile_.Remove();
    ErrorBox(IDS_EXE_CORRUPTED);
    return false;
}

int CQuillmarshApp::StartUp() {
    BrowserContext& context = Context();
    MyFile("Entering CQuillmarshApp::InitInstance\r\n");
    char title[_MAX_FNAME] = {};
    // The file's title, without folder or extension, chooses the mode: "quillmarsh" in any letter
    // case (QUILLMARSH.EXE, for example) means build mode, and any other name means a run file
    // that carries its own settings.
    _splitpath(programPath_.c_str(), nullptr, nullptr, title, nullptr);
    buildMode_ = ::lstrcmpiA(title, "quillmarsh") == 0;
    MyFile(buildMode_ ? "Build version detected.\r\n" : "NOT build version detected.\r\n");

    if (!buildMode_ && !ReadOwnArchive()) return 0;
    // In build mode the reader gets no file and works from build-mode settings.
    context.settings = CSettingsReader(buildMode_ ? std::string() : settingsFile_.Path(), buildMode_);
    context.title = buildMode_ ? kDefaultTitle : context.settings.Title();
    CAppKey appKey = context.settings.AppKey();

    server_ = CServerSettings(appKey);
    server_.languageName = appKey.Read("Language");
    SetUiLanguageFromName(server_.languageName.c_str());

    MyFile("Opening bitmaps for buttons.\r\n");
    splashBitmap_ = static_cast<HBITMAP>(
        ::LoadImageA(ResourceHandle(), MAKEINTRESOURCEA(IDB_SPLASH), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    if (!splashBitmap_) {
        ErrorBox(IDS_SPLASH_CORRUPTED);
        return 0;
    }
    MyFile("Creating splash\r\n");
    splash_ = std::make_unique<CSplashDlg>();
    // Only a splash that showed becomes the main window; its handle later converts the main
    // window's pixels to dialog units.
    if (splash_->Show(splashBitmap_, desktopWidth_, desktopHeight_)) {
        m_pMainWnd = splash_.get();
        context.dialogMetricsWindow = splash_->hwnd();
    }

    MyFile("Setting enviroment\r\n");
    _putenv((std::string("PRODUCT_VERSION=") + kProductVersionText).c_str());
    _putenv((std::string("BUILD_VERSION=") + kBuildVersionText).c_str());
    // The pages' environment gets the product's name; INSTALL_DIR comes from the application key
    // in run mode (only when set) and from the home folder in build mode further down.
    if (buildMode_) {
        _putenv("PRODUCT_NAME=Quillmarsh");
    } else if (!context.settings.Title().empty()) {
        _putenv(("PRODUCT_NAME=" + context.settings.Title()).c_str());
        std::string installDir = appKey.Read("InstallDir");
        if (!installDir.empty()) _putenv(("INSTALL_DIR=" + installDir).c_str());
    }

    MyFile("CoInitializing\r\n");
    // The flag makes CleanUp call CoUninitialize only when this call succeeded.
    coInitialized_ = SUCCEEDED(::CoInitialize(nullptr));

    MyFile("Testing explorer version.\r\n");
    if (!BrowserVersionOk()) {
        CMessageDlg message(LoadLangString(IDS_EXPLORER_REQUIRED), kCaption, 32513, nullptr, kBrowserMessageLayout);
        message.DoModal();
        return 0;
    }

    ::Sleep(kSplashPauseMs);
    MyFile("Creating custom manager.\r\n");
    HostPolicy policy;
    policy.buildMode = buildMode_;
    policy.menu = context.settings.Menu();
    policy.external = &external_;
    // The manager is kept for the program's life; CleanUp detaches it from the framework before
    // the object goes.
    occManager_ = std::make_unique<CHostOccManager>(policy);
    AfxEnableControlContainer(occManager_.get());
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_ANIMATE_CLASS};
    ::InitCommonControlsEx(&controls);

    context.programPath = programPath_;
    context.homeFolder = context.settings.HomeFolder(programPath_);
    if (context.homeFolder.empty()) {
        MyFile("Getting home dir failed. argv[0] is: %s\r\n", programPath_.c_str());
        ErrorBox(IDS_HOME_NOT_SET);
        return 0;
    }
    if (buildMode_) _putenv(("INSTALL_DIR=" + context.homeFolder).c_str());
    MyFile("Setting cursors.\r\n");
    context.handCursor = ::LoadCursorA(ResourceHandle(), MAKEINTRESOURCEA(IDC_HAND_CURSOR));
    // Without the hand cursor in the resources, the arrow stands in.
    if (!context.handCursor) context.handCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    CAboutDlg::handCursor = context.handCursor;
    CAboutDlg::buildMode = buildMode_;

    // An icon file named in the settings takes precedence over the resource icon; either way
    // CleanUp destroys it.
    std::string iconFile = context.settings.Icon();
    if (!iconFile.empty()) {
        MyFile("Loading icon from file.\r\n");
        context.icon = static_cast<HICON>(
            ::LoadImageA(nullptr, iconFile.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
    } else {
        MyFile("Loading standard icon.\r\n");
        context.icon = static_cast<HICON>(
            ::LoadImageA(ResourceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    }
    CAboutDlg::appIcon = context.icon;

    MyFile("Setting up protocol.\r\n");
    HRESULT hr = ::CoGetClassObject(CLSID_ASPProtocol, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                    CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, factory_.put_void());
    if (FAILED(hr)) {
        MyFile("Testing FAILED!.\r\n");
        ShowEngineError();
        return 0;
    }
    MyFile("Getting internet session.\r\n");
    if (FAILED(::CoInternetGetSession(0, session_.put(), 0))) {
        MyFile("Cannot obtain internet session!.\r\n");
        ShowEngineError();
        return 0;
    }
    MyFile("Registering namespaces.\r\n");
    // The count of 3 passed below must match this array's length.
    const wchar_t* patterns[] = {L"disk-*", L"network-*", L"home"};
    if (FAILED(session_->RegisterNameSpace(factory_.get(), kNameSpaceClsid, L"http", 3, patterns, 0))) {
        MyFile("Cannot register namespaces!.\r\n");
        ShowEngineError();
        return 0;
    }
    // Only a namespace registered here is unregistered in CleanUp.
    nameSpaceRegistered_ = true;

    if (!buildMode_) {
        // A line the engine refuses does not stop the start. The temporary CRC list is deleted as
        // soon as it has been handed over.
        AddCrcFiles(crcFile_.Path());
        crcFile_.Remove();
    }

    server_.server = context.settings.Server();
    server_.defaultPages = context.settings.DefaultPages();
    // The context points into this object; CleanUp clears that pointer before the object goes.
    context.server = &server_;
    MyFile("Setup handler settings.\r\n");
    if (FAILED(SetupHandler(true))) {
        MyFile("Setup handler failed.\r\n");
        return -1;
    }

    MyFile("Loading history.\r\n");
    // Only a free-typing address field has a history to load.
    if (context.settings.UrlType() == AddressKind::FreeTyping) context.history = context.settings.LoadHistory();
    context.homePage = context.settings.HomePage();

    MyFile("Creating program dialog.\r\n");
    auto* window = new CQuillmarshDlg(nullptr, true);
    window->SetMainWindow(true);
    PlacementInput in;
    MeasureScreen(&in, desktopWidth_, desktopHeight_);
    const CSettingsReader& s = context.settings;
    in.titleBar = s.TitleBar();
    in.minimize = s.Minimize();
    in.maximize = s.Maximize();
    in.resizable = s.Resizable();
    in.saveSize = s.SaveSize();
    in.fixedX = s.FixedX();
    in.fixedY = s.FixedY();
    in.typeX = s.TypeX();
    in.typeY = s.TypeY();
    in.stored = s.ReadWindowRect();
    HWND metrics = context.dialogMetricsWindow;
    UseDialogUnitsOf(&in, metrics);
    Placement p = PlaceMainWindow(in);
    // The rectangle takes the form left, top, width, height, which is the form the dialog-unit
    // conversion and CreatePlaced expect: 100,50,900,650 becomes {100,50,800,600}.
    RECT px{p.rect.left, p.rect.top, p.rect.right - p.rect.left, p.rect.bottom - p.rect.top};
    RECT dlu = px;
    // Without a splash window there is no dialog to convert with, and the values stay in pixels.
    if (splash_->hwnd()) dlu = splash_->PixelsToDialogUnits(px);
    if (!window->CreatePlaced(p, dlu, s.AllowFullScreen() == 2)) {
        delete window;
        // The splash is hidden before the error box so that it does not stay on screen over the
        // message.
        if (splash_->hwnd()) ::ShowWindow(splash_->hwnd(), SW_HIDE);
        ErrorBox(IDS_MAIN_WINDOW_FAILED);
        return 0;
    }
    if (splash_->hwnd()) {
        ::ShowWindow(splash_->hwnd(), SW_HIDE);
        ::SendMessageA(splash_->hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.icon));
    }
    ::SendMessageA(window->hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.icon));
    ::ShowWindow(window->hwnd(), SW_SHOW);

    MyFile("Entering message loop...\r\n");
    // The loop ends when PumpMessage fails, which happens on the quit message that the last
    // window's destructor posts.
    RunOwnMessageLoop();
    MyFile("Exiting message loop...\r\n");
    return 1;
}

int CQuillmarshApp::RunOwnMessageLoop() {
    for (;;) {
        // Each message is pumped inside its own try, so an exception thrown while handling one
        // message is logged and the loop goes on.
        try {
            if (!PumpMessage()) break;
            MSG msg;
            ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        } catch (...) {
            MyFile("Exception handled in pump message loop!\r\n");
        }
    }
    return 0;
}

HRESULT CQuillmarshApp::SetupHandler(bool withLanguage) { return server_.SetupHandler(withLanguage); }

HRESULT CQuillmarshApp::ApplyServerPage(const ServerPageValues& values) { return server_.Apply(values); }

// A fresh handler takes the list; paths in it are resolved against the home folder.
HRESULT CQuillmarshApp::AddCrcFiles(const std::string& path) {
    ComPtr<IQuillmarshProtocolHandler> handler;
    HRESULT hr = NewHandler(&handler);
    if (FAILED(hr)) return hr;
    return RegisterCrcList(handler.get(), path, Context().homeFolder);
}

HRESULT CQuillmarshApp::AbandonSession() { return browser::AbandonSession(); }

void CQuillmarshApp::CleanUp() {
    if (cleanedUp_) return;
    cleanedUp_ = true;
    BrowserContext& context = Context();
    // The context must not keep a pointer into an application that is going away.
    if (context.server == &server_) context.server = nullptr;
    try {
        if (splash_ && splash_->hwnd()) {
            // The main window pointer is dropped before the splash is destroyed, so that nothing
            // points to a dead window.
            if (m_pMainWnd == splash_.get()) m_pMainWnd = nullptr;
            splash_->DestroyWindow();
        }
        // The history is saved only while the settings are still there: in build mode, or while
        // the settings temporary file still exists. This is why this step comes before the Remove
        // below.
        if (context.settings.UrlType() == AddressKind::FreeTyping && (buildMode_ || !settingsFile_.Path().empty()))
            context.settings.SaveHistory(context.history);
        if (context.icon) ::DestroyIcon(context.icon);
        context.icon = nullptr;
        settingsFile_.Remove();
        crcFile_.Remove();
        AfxEnableControlContainer(nullptr);
        // The namespace is unregistered while the session and factory are still held; only then
        // are both released.
        if (session_ && nameSpaceRegistered_) session_->UnregisterNameSpace(factory_.get(), L"http");
        session_.reset();
        factory_.reset();
        if (splashBitmap_) ::DeleteObject(splashBitmap_);
        splashBitmap_ = nullptr;
    } catch (...) {
        MyFile("Exception detected in application destructor!\r\n");
    }
    // This sits outside the try so that COM is always uninitialized, after every COM object above
    // has been released.
    if (coInitialized_) ::CoUninitialize();
    coInitialized_ = false;
    // The closing banner and the end of the log come last, so every step above can still log.
    LogBanner(" Quillmarsh CLOSED on", 41);
    engine::DebugLogTerm();
}

}  // namespace browser
