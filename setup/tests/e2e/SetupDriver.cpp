// Drives the real Setup.exe from a second process, as a person would: builds a reference
// package with Setup's image at its head, starts it, finds each step by its caption, types
// the folder, presses the buttons and answers the dialogs by their ids; then checks what
// the installation left in the registry and in the log. The calling script compares the
// installed files with the package's entries.
//
//   setup_driver <folder with Setup.exe and the fixtures> en|pl
#include "DriveWindows.h"
#include "TestPackage.h"

#include "SettingsArchive.h"
#include "SetupScript.h"
#include "SetupText.h"
#include "ZipContainer.h"

#include "FileVersion.h"
#include "ScopedWin.h"
#include "SettingsText.h"

#include <shlobj.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Button ids of the overwrite question; together with the message text 1026 they tell that dialog
// apart from the other questions.
const int IDC_OVERWRITE_ALL_ID = 4, IDC_SKIP_ALL_ID = 3;
// Id of the started Setup process, set once CreateProcessA succeeds in main; every WaitForSetup
// call passes it to WaitFor, so it must be set before the first step is awaited.
DWORD g_setupProcess = 0;

// Binds the Setup process id, so each step below is awaited by its caption and control ids alone.
HWND WaitForSetup(const std::string& caption, const std::vector<int>& ids) {
    return WaitFor(g_setupProcess, caption, ids);
}

// Starts the installed program, waits for its main window (a dialog titled with the title:
// a program whose settings do not pass shows "Executable file corrupted." under its own name
// instead), closes it and waits for its end.
bool ProgramStarts(const std::string& program, const std::string& title) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The path is quoted so a folder with blanks stays one argument; CreateProcessA takes a
    // writable buffer, hence the non-const string.
    std::string command = "\"" + program + "\"";
    // The program runs with its own folder as the current directory.
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, FolderPart(program).c_str(), &si,
                          &pi))
        return false;
    ScopedHandle process(pi.hProcess), thread(pi.hThread);
    HWND window = nullptr;
    // At most 2400 turns, each waiting up to 50 ms on the process: about two minutes. The loop
    // stops early once the window is found or the process ends by itself.
    for (int i = 0; i < 2400 && !window; ++i) {
        HWND found = FindNow(pi.dwProcessId, title, {});
        // Only a window whose text equals the title exactly counts; any other window FindNow
        // returns leaves the loop polling.
        if (found && Text(found) == title) window = found;
        if (window || ::WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    }
    // Posted, not sent, so the driver never blocks on the program's message loop.
    if (window) ::PostMessageA(window, WM_CLOSE, 0, 0);
    // A minute for the program to end after the close; a program still running is then terminated,
    // so nothing outlives the test.
    bool ended = ::WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) ::TerminateProcess(pi.hProcess, 1);
    // True only when the titled window appeared and the process ended on its own.
    return window && ended;
}

}  // namespace

int main(int argc, char** argv) {
    // Fewer than two arguments: exit code 2, with nothing touched.
    if (argc < 3) return 2;
    std::string built = WithSlash(argv[1]);
    // Any language argument other than "pl" runs the English case.
    bool polish = std::strcmp(argv[2], "pl") == 0;
    // "install" goes to the end; "cancel" leaves on the last step, "abort" in the overwrite
    // question: both must leave the machine as it was.
    std::string mode = argc > 3 ? argv[3] : "install";
    std::string title = polish ? "Sklep" : "Shop";
    // Both levels of each folder are new on a clean machine, which is why the expected log starts
    // with a CREATEDIR for the parent folder.
    std::string folder = polish ? "C:\\Programy\\Sklep" : "C:\\Apps\\Shop";

    // The package folder, with the extra installer beside it, and the test ODBC driver.
    ::CreateDirectoryA("C:\\pkg", nullptr);
    ::CreateDirectoryA("C:\\pkg\\tools", nullptr);
    ::CreateDirectoryA("C:\\qmtest", nullptr);
    ::CopyFileA((built + "extra_installer.exe").c_str(), "C:\\pkg\\tools\\extra.exe", FALSE);
    ::CopyFileA((built + "odbc_test_driver.dll").c_str(), "C:\\qmtest\\odbc_test_driver.dll", FALSE);
    // Registers the test driver under ODBCINST.INI, with Driver and Setup both naming the copied
    // library; the package's data source names this driver.
    HKEY driverKey = nullptr;
    ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBCINST.INI\\Qm Test Driver", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &driverKey, nullptr);
    // sizeof counts the terminating NUL, which REG_SZ data carries.
    const char driverPath[] = "C:\\qmtest\\odbc_test_driver.dll";
    ::RegSetValueExA(driverKey, "Driver", 0, REG_SZ, reinterpret_cast<const BYTE*>(driverPath), sizeof driverPath);
    ::RegSetValueExA(driverKey, "Setup", 0, REG_SZ, reinterpret_cast<const BYTE*>(driverPath), sizeof driverPath);
    ::RegCloseKey(driverKey);

    // A key that exists before the installation is not the installation's to record.
    HKEY company = nullptr;
    // Decides below whether the expected log holds a REGISTERKEY line for the maker's key.
    bool companyExisted =
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dovrane", 0, KEY_QUERY_VALUE, &company) == ERROR_SUCCESS;
    // The handle is closed only when the open succeeded.
    if (company) ::RegCloseKey(company);

    std::string system = SystemFolder();
    // Kept so a rolled-back run can prove the system folder's engine library is byte for byte as
    // before.
    std::string engineBefore = ReadWhole(system + "\\Fennoway2.dll");
    // The same path as the package entry data/shop.mdb, so in abort mode Setup meets an existing
    // file there and asks.
    std::string userFile = folder + "\\data\\shop.mdb";
    // CreateDirectoryA makes one level per call, so the parent, the folder and data are made in
    // that order.
    if (mode == "abort") {
        // The user's own file where the package has one: Setup asks before it overwrites.
        ::CreateDirectoryA(FolderPart(folder).c_str(), nullptr);
        ::CreateDirectoryA(folder.c_str(), nullptr);
        ::CreateDirectoryA((folder + "\\data").c_str(), nullptr);
        WriteWhole(userFile, "the user's data");
    }

    std::string setupImage = ReadWhole(built + "Setup.exe");
    std::string engine = ReadWhole(built + "../engine/Fennoway2.dll");
    std::string fixture = ReadWhole(built + "fixture_v1.dll");
    std::string uninstall = ReadWhole(built + "Uninstall.exe");
    std::string browser = ReadWhole(built + "../browser/Quillmarsh.exe");
    std::string icon1 = ReadWhole(built + "program3.ico"), icon2 = ReadWhole(built + "other2.ico");
    // Any input that reads as empty stops the run here, before a package is built.
    Check(!setupImage.empty() && !engine.empty() && !fixture.empty() && !uninstall.empty() && !browser.empty() &&
              !icon1.empty() && !icon2.empty(),
          "programs to pack");
    // The run-time archive the installed program carries: its settings and CRC list.
    // A settings text with the check codes of this browser, so that the installed program starts.
    formats::BrowserSettings browserSettings;
    browserSettings.title = title;
    browserSettings.urlType = 2;
    browserSettings.saveSize = false;
    // Only the first and fourth parts of the browser's file version go into the check codes.
    DWORD browserVersion[4] = {};
    ReadFileVersion((built + "../browser/Quillmarsh.exe").c_str(), browserVersion);
    formats::CheckVersion checkVersion;
    checkVersion.v1 = browserVersion[0];
    checkVersion.v4 = browserVersion[3];
    formats::SettingsTextResult settingsText = formats::BuildSettingsText(browserSettings, checkVersion);
    Check(settingsText.ok, "settings text " + settingsText.error);
    // The CRC list is left empty; settings is kept to compare with entry 0 of the installed
    // program's archive.
    const std::string settings = settingsText.text, crcList;
    std::string rti, why;
    Check(formats::BuildRuntimeArchive(title, settings, crcList, {}, &rti, &why), "run-time archive " + why);
    std::string gif;
    // 70000 bytes, more than 64 KB, of varying values rather than a single repeated byte.
    for (int i = 0; i < 70000; ++i) gif += static_cast<char>((i * 7919) >> 3);
    // The order here must follow the writer's calls below: the seven File calls take default.asp
    // through Fennoway2.dll, Licence, Licence2, Exe and Rti the next four, and the two icons
    // follow at the entries the script names.
    std::vector<PackageItem> items = {
        {"site/default.asp", "<% Response.Write \"Welcome\" %>\r\n"},
        {"site/img/logo.gif", gif},
        {"data/shop.mdb", std::string(5000, 'd')},
        {"shopfix.dll", fixture},
        {"uninstall.exe", uninstall},
        {"Fennoway2.dll", engine},
        {".licence", "Licence of the shop.\r\nUse it well.\r\n"},
        {".licence2", "Licencja sklepu.\r\n"},
        {".Quillmarsh.exe", browser},
        {".rti", rti},
        {"first.ico", icon1},
        {"second.ico", icon2},
    };
    // The script as the wizard writes it, entry by entry in the order of the package.
    formats::SetupScriptWriter writer;
    // Language index 1 is Polish. The default folder yields the proposed "C:\Program
    // Files\<title>\" checked on step 3.
    writer.Begin(title, polish ? 1 : 0, "<PROGRAM FILES>\\<PROJECT NAME>\\");
    writer.Folder("<PROGRAM DIR>\\site");
    writer.File("<PROGRAM DIR>\\site", false);
    writer.Folder("<PROGRAM DIR>\\site\\img");
    writer.File("<PROGRAM DIR>\\site\\img", false);
    writer.Folder("<PROGRAM DIR>\\data");
    writer.File("<PROGRAM DIR>\\data", false);
    // The true flag marks a file to register: the log expects REGISTERFILE for shopfix.dll and a
    // SHAREDFILE with "register" for the system folder's engine.
    writer.File("<PROGRAM DIR>\\", true);
    writer.File("<PROGRAM DIR>", false);
    writer.File("<SYSTEM DIR>", true);
    // The attribute text keeps "\0" as two characters between pairs. The expected logs below show
    // "\0421" in the DBQ name staying part of data\0421.mdb.
    writer.Lists({{"tools\\extra.exe", "Run the extra installer?"}},
                 {{"Qm Test Driver", "DSN=ShopData\\0DESCRIPTION=Shop data\\0DBQ=<PROGRAM DIR>\\data\\0421.mdb\\0\\0"}},
                 title);
    writer.Licence();
    writer.Licence2();
    writer.Exe();
    writer.Rti();
    Check(writer.ok(), "script written");
    // The icons offered on the last step (the wizard writes none; a package may).
    std::string script = writer.text() + "icon1=" + std::to_string(writer.nextEntry()) + "\r\nicon2=" +
                         std::to_string(writer.nextEntry() + 1) + "\r\n";
    // InstallDir is later expected to be this package's folder, C:\pkg\.
    std::string package = "C:\\pkg\\" + title + " Setup.exe";
    Check(BuildPackage(package, setupImage, items, script), "package built");

    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string command = "\"" + package + "\"";
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, "C:\\", &si, &pi)) {
        std::printf("FAILED: Setup does not start\n");
        return 1;
    }
    g_setupProcess = pi.dwProcessId;
    const std::string step = polish ? ": krok " : ": step ";
    // For the title Shop and n = 3: "Shop Setup: step 3 of 5"; in Polish, "Instalacja Sklep: krok
    // 3 z 5".
    auto caption = [&](int n) {
        return polish ? "Instalacja " + title + ": krok " + std::to_string(n) + " z 5"
                      : title + " Setup: step " + std::to_string(n) + " of 5";
    };

    // 1022 is the Next button on every step.
    HWND intro = WaitForSetup(caption(1), {1022});
    Press(intro, 1022);
    // 1019 holds the licence text, 1014 the box to agree.
    HWND licence = WaitForSetup(caption(2), {1019, 1014});
    if (licence) {
        std::string shown = Text(::GetDlgItem(licence, 1019));
        // The Polish run must show the .licence2 entry, the English run .licence.
        Check(shown == (polish ? "Licencja sklepu.\r\n" : "Licence of the shop.\r\nUse it well.\r\n"),
              "licence text in the UI language");
        ::PostMessageA(::GetDlgItem(licence, 1014), BM_CLICK, 0, 0);
        ::Sleep(200);
    }
    Press(licence, 1022);
    HWND destination = WaitForSetup(caption(3), {1001});
    if (destination) {
        std::string proposed = Text(::GetDlgItem(destination, 1001));
        // The proposed folder is taken from the script's default before the test folder is typed
        // over it.
        Check(proposed == "C:\\Program Files\\" + title + "\\", "proposed folder " + proposed);
        ::SendMessageA(::GetDlgItem(destination, 1001), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    }
    Press(destination, 1022);
    // The folder does not exist yet (or is not empty): Setup asks whether to go on.
    HWND create = WaitForSetup("Setup", {IDYES, IDNO, 1026});
    // The empty caption is not used here: this question's caption is "Setup", and it is told apart
    // by Yes, No and its text.
    Press(create, IDYES);
    // 1023 is Install; after it, the installation runs on step 4.
    HWND install = WaitForSetup(caption(4), {1023});
    Press(install, 1023);
    // Cancel, then the exit confirmation (OK, Cancel and text 1061) gets OK; Setup then has two
    // minutes to end before it is terminated.
    auto exitSetup = [&](HWND step) {
        Press(step, IDCANCEL);
        HWND exit = WaitForSetup("", {IDOK, IDCANCEL, 1061});
        Press(exit, IDOK);
        bool ended = ::WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
        Check(ended, "Setup ended");
        if (!ended) ::TerminateProcess(pi.hProcess, 1);
    };
    // The folder's names are compared in FindFirstFileA's order and must match left exactly; a
    // missing folder yields an empty list.
    auto rolledBack = [&](std::vector<std::string> left) {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found{};
        HANDLE find = ::FindFirstFileA((folder + "\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (std::strcmp(found.cFileName, ".") && std::strcmp(found.cFileName, "..")) names.push_back(found.cFileName);
            } while (::FindNextFileA(find, &found));
            ::FindClose(find);
        }
        // In abort mode only data, made beforehand, may remain; after a cancel the folder must be
        // gone.
        Check(names == left, "the installation folder holds only what was there before");
        std::string u = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title;
        Check(RegValue(HKEY_LOCAL_MACHINE, u, "DisplayName") == "<missing>", "no uninstall entry");
        Check(RegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dovrane\\" + title, "Language") == "<missing>",
              "no settings key");
        Check(RegValue(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "shopfix.dll") == "<missing>",
              "the library is unregistered");
        Check(ReadWhole(system + "\\Fennoway2.dll") == engineBefore, "the system folder's engine library as before");
        Check(RegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                       (system + "\\Fennoway2.dll").c_str()) == "<missing>",
              "no shared count left");
        return Finish();
    };
    // The overwrite question gets Cancel, then the failure message gets OK, then Setup is left
    // from step 4, where it still stands.
    if (mode == "abort") {
        HWND overwrite = WaitForSetup("", {IDC_OVERWRITE_ALL_ID, IDC_SKIP_ALL_ID, 1026});
        if (overwrite) Check(Text(::GetDlgItem(overwrite, 1026)).find(userFile) != std::string::npos, "the question names the file");
        Press(overwrite, IDCANCEL);
        HWND failed = WaitForSetup("Setup", {IDOK, 1026});
        Press(failed, IDOK);
        exitSetup(install);
        // The file written before the run must keep its text through the roll-back.
        Check(ReadWhole(userFile) == "the user's data", "the user's file is untouched");
        return rolledBack({"data"});
    }
    // The extra installer's own question.
    HWND extra = WaitForSetup("Setup", {IDYES, IDNO, 1026});
    // The question's text is the one given to Lists for the extra installer.
    if (extra) Check(Text(::GetDlgItem(extra, 1026)) == "Run the extra installer?", "extra installer's message");
    Press(extra, IDYES);
    // Next on step 4 shows only once the installation has run.
    Check(WaitVisible(install, 1022), "Next shown after the installation");
    Press(install, 1022);
    HWND icons = WaitForSetup(caption(5), {1046, 1047});
    // A cancel on the last step must undo the data source: the driver's log must hold a line with
    // request 3, ODBC_REMOVE_DSN, for ShopData.
    if (mode == "cancel") {
        exitSetup(icons);
        Check(ReadWhole("C:\\qmtest\\odbc-driver.log").find("\n3 DSN=ShopData|") != std::string::npos,
              "the data source is removed");
        return rolledBack({});
    }
    // Two icons are offered: the last one is chosen. In Polish both boxes are cleared.
    if (icons) {
        // VK_END moves the selection to the list's last item, the second icon; the pause lets
        // Setup handle the posted keys.
        HWND list = ::GetDlgItem(icons, 1051);
        Check(::IsWindowVisible(list) != FALSE, "the icon list is shown");
        ::PostMessageA(list, WM_KEYDOWN, VK_END, 0);
        ::PostMessageA(list, WM_KEYUP, VK_END, 0);
        ::Sleep(300);
        // Clearing both boxes means no Programs group and no desktop link, hence linked = !polish
        // below.
        if (polish) {
            ::PostMessageA(::GetDlgItem(icons, 1046), BM_CLICK, 0, 0);
            ::PostMessageA(::GetDlgItem(icons, 1047), BM_CLICK, 0, 0);
            ::Sleep(300);
        }
    }
    Press(icons, 1022);
    // The final message is read as wide text, since the Polish text has characters outside the
    // ANSI set; the timeout keeps a stuck Setup from hanging the driver.
    HWND done = WaitForSetup("Setup", {IDOK, 1026});
    if (done) {
        // Zeroed, so a failed read compares as an empty string.
        wchar_t text[256] = {};
        DWORD_PTR copied = 0;
        ::SendMessageTimeoutW(::GetDlgItem(done, 1026), WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_BLOCK,
                              10000, &copied);
        Check(std::wstring(text) == (polish ? L"Instalacja zakończona pomyślnie." : L"Installation completed successfully."),
              "final message");
    }
    Press(done, IDOK);
    bool ended = ::WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0;
    Check(ended, "Setup ended");
    if (!ended) ::TerminateProcess(pi.hProcess, 1);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);

    // The registry.
    std::string u = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + title;
    // DisplayName is the title; UninstallString quotes the uninstaller, the title and the log path
    // as three arguments.
    Check(RegValue(HKEY_LOCAL_MACHINE, u, "DisplayName") == title, "DisplayName");
    Check(RegValue(HKEY_LOCAL_MACHINE, u, "UninstallString") ==
              "\"" + folder + "\\uninstall.exe\" \"" + title + "\" \"" + folder + "\\uninstall.log\"",
          "UninstallString");
    Check(RegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dovrane\\" + title, "InstallDir") == "C:\\pkg\\", "InstallDir");
    Check(RegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Dovrane\\" + title, "Language") == (polish ? "Polski" : "English"),
          "Language");
    // Follows the ProgID to its CLSID, then to InprocServer32, compared without case to the system
    // folder's engine.
    std::string engineClsid = RegValue(HKEY_CLASSES_ROOT, "Fennoway2.Response\\CLSID", nullptr);
    std::string engineServer = RegValue(HKEY_CLASSES_ROOT, "CLSID\\" + engineClsid + "\\InprocServer32", nullptr);
    Check(_stricmp(engineServer.c_str(), (system + "\\Fennoway2.dll").c_str()) == 0,
          "the engine's ProgID leads to " + engineServer);
    Check(RegValue(HKEY_LOCAL_MACHINE, "Software\\QmSetupFixture", "shopfix.dll") == folder + "\\shopfix.dll",
          "the registered library's path");
    // Should the key or value be absent, count stays 0 and the check fails; exactly 1 means this
    // installation's share alone.
    HKEY shared = nullptr;
    DWORD count = 0, size = sizeof count;
    ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_QUERY_VALUE,
                    &shared);
    ::RegQueryValueExA(shared, (system + "\\Fennoway2.dll").c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&count),
                       &size);
    if (shared) ::RegCloseKey(shared);
    Check(count == 1, "the engine library's shared count " + std::to_string(count));

    // The log, byte for byte.
    std::string f = folder + "\\";
    // The program file, the links.
    std::string program = f + title + ".exe";
    std::string made = ReadWhole(program);
    // The installed program must end with the run-time archive's exact bytes.
    Check(made.size() > rti.size() && made.compare(made.size() - rti.size(), rti.size(), rti) == 0,
          "the program file ends with the run-time archive");
    {
        CZipContainer zip;
        try {
            zip.Open(program, CZipContainer::zipOpenReadOnly);
            std::string first;
            // Entry 0 is read only when the archive has at least two entries; otherwise first
            // stays empty and the check fails.
            if (zip.GetCount() >= 2 && zip.OpenEntry(0)) {
                char buf[4096];
                DWORD n = 0;
                while ((n = zip.ReadEntry(buf, sizeof buf)) > 0) first.append(buf, n);
                zip.CloseFile();
            }
            Check(first == settings, "the program file's entry 0 is the settings text");
            zip.Close();
        } catch (CException* e) {
            Check(false, "the program file opens as an archive: " + e->GetErrorText());
            e->Delete();
            zip.Close(CZipContainer::closeAfterException);
        }
    }
    // Loaded as a data file, so its resources can be read without running its code.
    HMODULE image = ::LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC second = image ? ::FindResourceA(image, MAKEINTRESOURCEA(2), RT_ICON) : nullptr;
    // other2.ico's second image (32 x 32) is the program's icon image 2 now.
    const BYTE* ico = reinterpret_cast<const BYTE*>(icon2.data());
    // An .ico file has a 6-byte header and 16-byte directory entries; the second entry starts at
    // byte 22, its size at +8 and its image offset at +12. Only the three low bytes are read.
    DWORD size2 = ico[6 + 16 + 8] | (ico[6 + 16 + 9] << 8) | (ico[6 + 16 + 10] << 16);
    DWORD offset2 = ico[6 + 16 + 12] | (ico[6 + 16 + 13] << 8) | (ico[6 + 16 + 14] << 16);
    // Icon resource 2 must have the same size and bytes as that image.
    Check(second && ::SizeofResource(image, second) == size2 &&
              std::memcmp(::LockResource(::LoadResource(image, second)), ico + offset2, size2) == 0,
          "the chosen icon's images are the program's");
    if (image) ::FreeLibrary(image);
    char desktopFolder[MAX_PATH] = {}, programsFolder[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktopFolder);
    ::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, programsFolder);
    std::string group = std::string(programsFolder) + "\\" + title;
    std::string desktopLink = std::string(desktopFolder) + "\\" + title + ".lnk";
    // Links exist only in the English run, where both boxes were left as they were.
    bool linked = !polish;
    Check((::GetFileAttributesA(group.c_str()) != INVALID_FILE_ATTRIBUTES) == linked,
          linked ? "the Programs group" : "no Programs group");
    Check((::GetFileAttributesA(desktopLink.c_str()) != INVALID_FILE_ATTRIBUTES) == linked,
          linked ? "the desktop link" : "no desktop link");
    // The program file is always logged; with links, also the Programs group, its two shortcuts
    // and the desktop link, in that order.
    std::string links = "CREATEFILE\t" + program + "\r\n";
    if (linked)
        links += "CREATEDIR\t" + group + "\\\r\nSHELLICON\t" + group + "\\" + title + ".lnk\r\nSHELLICON\t" + group +
                 "\\Uninstall.lnk\r\nSHELLICON\t" + desktopLink + "\r\n";
    std::string uk = "HKEY_LOCAL_MACHINE\\" + u, sk = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\\" + title;
    // The destination folder and its parent, which the Destination step made.
    std::string expected = "CREATEDIR\t" + FolderPart(folder) + "\r\nCREATEDIR\t" + f + "\r\n" +
                           "CREATEDIR\t" + f + "site\\\r\nCREATEDIR\t" + f + "site\\img\\\r\nCREATEDIR\t" + f +
                           "data\\\r\nCREATEFILE\t" + f + "site\\default.asp\r\nCREATEFILE\t" + f +
                           "site\\img\\logo.gif\r\nCREATEFILE\t" + f + "data\\shop.mdb\r\nCREATEFILE\t" + f +
                           "shopfix.dll\r\nREGISTERFILE\t" + f + "shopfix.dll\r\nCREATEFILE\t" + f +
                           "uninstall.exe\r\nSHAREDFILE\t" + system + "\\Fennoway2.dll\tregister\r\n" +
                           // The engine's registration record lives in the maker's key: made
                           // there when the machine had none, and logged there.
                           (companyExisted ? "" : "REGISTERKEY\tHKEY_LOCAL_MACHINE\\SOFTWARE\\Dovrane\r\n") +
                           "CREATEDSN\tQm Test Driver\tDSN=ShopData\\0DESCRIPTION=Shop data\\0DBQ=" + f +
                           "data\\0421.mdb\\0\\0\r\n" + "REGISTERKEY\t" + uk + "\r\nREGISTERSTRING\t" + uk +
                           "\\DisplayName\r\nREGISTERSTRING\t" + uk + "\\UninstallString\r\n" +
                           "REGISTERKEY\t" + sk +
                           "\r\nREGISTERSTRING\t" + sk + "\\InstallDir\r\nREGISTERSTRING\t" + sk + "\\Language\r\n" + links;
    std::string log = ReadWhole(f + "uninstall.log");
    Check(log == expected, "the uninstall log");
    // On a mismatch both texts are printed for comparison.
    if (log != expected) std::printf("--- log\n%s--- expected\n%s---\n", log.c_str(), expected.c_str());

    std::string odbc = ReadWhole("C:\\qmtest\\odbc-driver.log");
    // The installer hands a system data source to the driver as ODBC_ADD_DSN (1) in system mode.
    std::string attributes = "1 DSN=ShopData|DESCRIPTION=Shop data|DBQ=" + f + "data\\0421.mdb|\n";
    // The whole log must be this one line, so the driver was called exactly once, to add the data
    // source.
    Check(odbc == attributes, "the driver's attribute list: " + odbc);
    // The extra installer writes this line when it runs; a second run would add another.
    Check(ReadWhole("C:\\pkg\\tools\\extra-installer.log") == "ran, setup hidden\r\n",
          "the extra installer ran once with Setup hidden");
    // Run last, when the files, links and registry are all in place.
    Check(ProgramStarts(program, title), "the installed program starts with its own settings");
    // Finish's result is the driver's exit code.
    return Finish();
}
