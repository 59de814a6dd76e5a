// The browser's whole road from outside: a run file whose home page is an ASP page with a
// query starts with /log, binds the engine, serves the page (which proves itself by the
// marker it writes: the browser renders nothing here), and ends cleanly on WM_CLOSE.
#include "RunFileSupport.h"

#include <gtest/gtest.h>
#include <shlwapi.h>

#include <map>

using namespace runfile;

namespace {

const char kLogFile[] = "C:\\Quillmarsh.log";
const DWORD kWait = 30000;

// The page appends one line of what it saw to marker.txt beside itself. The text stream opens
// the file for itself alone, so an open that meets the test reading the file tries again.
const char kPage[] =
    "<%\r\n"
    "Set fso = CreateObject(\"Scripting.FileSystemObject\")\r\n"
    "p = Request.ServerVariables(\"PATH_TRANSLATED\")\r\n"
    "On Error Resume Next\r\n"
    "For i = 1 To 1000\r\n"
    "Err.Clear\r\n"
    "Set f = fso.OpenTextFile(Left(p, InStrRev(p, \"\\\")) & \"marker.txt\", 8, True)\r\n"
    "If Err.Number = 0 Then Exit For\r\n"
    "Next\r\n"
    "On Error GoTo 0\r\n"
    "f.WriteLine \"product=\" & Request.ServerVariables(\"HTTP_PRODUCT_NAME\") & \"|install=\" & "
    "Request.ServerVariables(\"HTTP_INSTALL_DIR\") & \"|version=\" & Request.ServerVariables(\"HTTP_PRODUCT_VERSION\") & "
    "\"|build=\" & Request.ServerVariables(\"HTTP_BUILD_VERSION\") & \"|path=\" & p & \"|query=\" & "
    "Request.QueryString(\"who\") & \"|timeout=\" & Server.ScriptTimeout\r\n"
    "f.Close\r\n"
    "%>\r\n"
    "<html><body>served</body></html>\r\n";

std::map<std::string, std::string> Fields(const std::string& line) {
    std::map<std::string, std::string> fields;
    size_t start = 0;
    while (start <= line.size()) {
        size_t end = line.find('|', start);
        if (end == std::string::npos) end = line.size();
        std::string field = line.substr(start, end - start);
        size_t eq = field.find('=');
        if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
        start = end + 1;
    }
    return fields;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Reads the file only when its size has changed: every read is a moment in which a page
// cannot open it.
bool WaitForFile(const std::string& path, size_t lines, DWORD ms) {
    DWORD start = ::GetTickCount();
    ULONGLONG lastSize = ~0ull;
    while (::GetTickCount() - start < ms) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
            const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
            if (size != lastSize) {
                lastSize = size;
                if (Lines(ReadFile(path)).size() >= lines) return true;
            }
        }
        ::Sleep(100);
    }
    return false;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterEngine(true));
        ::DeleteFileA(kLogFile);
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Dovrane\\" + title_).c_str(), 0, nullptr, 0,
                                    KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExA(key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(kInstallDir), sizeof kInstallDir);
        ::RegCloseKey(key);
        WriteFile(site_ / "index.asp", kPage);
    }
    void TearDown() override {
        RegisterEngine(false);
        ::SHDeleteKeyA(HKEY_LOCAL_MACHINE, ("SOFTWARE\\Dovrane\\" + title_).c_str());
        ::DeleteFileA(kLogFile);
    }

    // Settings of a run file whose home page is the page with the query who=<who>.
    formats::BrowserSettings Settings(const std::string& who) const {
        formats::BrowserSettings s;
        s.title = title_;
        s.urlType = 2;
        s.home = "index.asp?who=" + who;
        s.timeout = 77;
        return s;
    }
    // A run file whose CRC list holds the page with the given CRC (none: no list line).
    std::string Build(const char* crcLine, const formats::BrowserSettings& s) {
        std::string program = site_ / "quillmarsh2.exe";
        MakeRunFile(program, {{"ini.ini", SettingsText(s, BrowserVersion())}, {"crc", crcLine ? crcLine : ""}});
        return program;
    }
    std::string Marker() const { return site_ / "marker.txt"; }
    // The query of the page's line n (from 0), once the page has written it. When the line
    // does not come, the run's log (the program started with /log) says how far it got.
    std::string QueryOfLine(size_t n) {
        if (!WaitForFile(Marker(), n + 1, kWait))
            return "<no line " + std::to_string(n) + ">, the log:\n" + ReadFile(kLogFile);
        return Fields(Lines(ReadFile(Marker())).at(n))["query"];
    }

    static constexpr char kInstallDir[] = "C:\\Program Files\\Marsh Site";
    std::string title_ = "QmEndToEnd " + std::to_string(::GetCurrentProcessId());
    TempFolder site_{"e2e-site"};
    TempFolder temp_{"e2e-temp"};
};

TEST_F(EndToEnd, ARunFileServesItsAspHomePageAndEndsCleanly) {
    std::string program = Build(nullptr, Settings("marsh"));
    Process p(program, "/log", temp_.Path());
    ASSERT_TRUE(p.Started());
    HWND window = p.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(window) << "no main window titled " << title_;
    ASSERT_TRUE(WaitForFile(Marker(), 1, kWait)) << "the home page did not run";

    auto fields = Fields(Lines(ReadFile(Marker())).at(0));
    EXPECT_EQ(fields["product"], title_);
    EXPECT_EQ(fields["install"], kInstallDir);
    EXPECT_EQ(fields["version"], "1.1");
    EXPECT_EQ(fields["build"], "1.1.22.1");
    EXPECT_EQ(::lstrcmpiA(fields["path"].c_str(), (site_ / "index.asp").c_str()), 0) << fields["path"];
    EXPECT_EQ(fields["query"], "marsh");
    EXPECT_EQ(fields["timeout"], "77");

    // The navigation of the home url and its ending (an error here: no document is rendered).
    DWORD start = ::GetTickCount();
    std::string log;
    while (::GetTickCount() - start < kWait) {
        log = ReadFile(kLogFile);
        if (log.find("NavigateError with http://home/index.asp?who=marsh") != std::string::npos ||
            log.find("DocumentComplete") != std::string::npos)
            break;
        ::Sleep(100);
    }
    EXPECT_NE(log.find("BeforeNavigate http://home/index.asp?who=marsh\r\n"), std::string::npos) << log;
    EXPECT_TRUE(log.find("NavigateError with http://home/index.asp?who=marsh\r\n") != std::string::npos ||
                log.find("DocumentComplete") != std::string::npos)
        << log;

    DWORD closing = ::GetTickCount();
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(10000, &code)) << "still running 10 s after WM_CLOSE";
    EXPECT_EQ(code, 0u);
    std::printf("WM_CLOSE to process end: %lu ms\n", static_cast<unsigned long>(::GetTickCount() - closing));
    log = ReadFile(kLogFile);
    EXPECT_NE(log.find("Exiting message loop...\r\n"), std::string::npos);
    size_t closed = log.rfind(" Quillmarsh CLOSED on ");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_EQ(log.find("\r\n", closed), log.size() - 2) << "the closing banner is the last line";
    EXPECT_TRUE(ListFolder(temp_.Path()).empty()) << "temporary files or the engine's working folder were left";
}

TEST_F(EndToEnd, ASiteFileChangedAfterTheBuildIsRefusedByTheEngine) {
    // The list names the page with a CRC its content does not have.
    std::string program = Build("<PROGRAM DIR>\\index.asp\t12345\r\n", Settings("marsh"));
    Process p(program, "", temp_.Path());
    ASSERT_TRUE(p.Started());
    HWND window = p.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(window);
    HWND box = p.WaitForWindow("", "#32770", kWait);
    DWORD start = ::GetTickCount();
    while ((box == window || !box) && ::GetTickCount() - start < kWait) {
        ::Sleep(100);
        box = nullptr;
        HWND w = nullptr;
        while ((w = ::FindWindowExA(nullptr, w, "#32770", nullptr)) != nullptr) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            if (pid == p.Id() && w != window && ::IsWindowVisible(w)) box = w;
        }
    }
    ASSERT_TRUE(box && box != window) << "no CRC message";
    EXPECT_NE(Process::DialogText(box).find("Source file content has been changed."), std::string::npos)
        << Process::DialogText(box);
    CloseBox(box);
    ::Sleep(500);
    EXPECT_FALSE(FileExists(Marker())) << "the changed page ran";
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
}

TEST_F(EndToEnd, TwoInstancesOfOneRunFileBothServeAndOneClosingLeavesTheOther) {
    std::string program = Build(nullptr, Settings("marsh"));
    Process first(program, "", temp_.Path());
    HWND firstWindow = first.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(firstWindow);
    ASSERT_TRUE(WaitForFile(Marker(), 1, kWait));
    Process second(program, "", temp_.Path());
    HWND secondWindow = second.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(secondWindow);
    ASSERT_TRUE(WaitForFile(Marker(), 2, kWait)) << "the second instance did not serve";

    ::PostMessageA(firstWindow, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(first.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);

    // The second one serves again: a pick from its address list navigates.
    HWND combo = ::GetDlgItem(secondWindow, 1006);
    ASSERT_TRUE(combo);
    ::SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("index.asp?who=again"));
    ::SendMessageA(combo, CB_SETCURSEL, 0, 0);
    ::SendMessageA(secondWindow, WM_COMMAND, MAKEWPARAM(1006, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    ASSERT_TRUE(WaitForFile(Marker(), 3, kWait)) << "the second instance stopped serving";
    EXPECT_EQ(Fields(Lines(ReadFile(Marker())).at(2))["query"], "again");

    ::PostMessageA(secondWindow, WM_CLOSE, 0, 0);
    ASSERT_TRUE(second.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ListFolder(temp_.Path()).empty());
}

// Three user buttons whose images are entries of the run file, and a pick list of pages in an
// order of its own: each button and each pick serves its page.
TEST_F(EndToEnd, ArchiveImageButtonsAndThePickListServeTheirPages) {
    const SIZE sizes[3] = {{30, 18}, {34, 20}, {40, 24}};
    formats::BrowserSettings s = Settings("marsh");
    s.urlType = 1;
    s.predefinedPages = {{"Zeta heron", "index.asp?who=zeta"}, {"Alpha coot", "index.asp?who=alpha"}};
    std::vector<Entry> entries = {{"ini.ini", ""}, {"crc", ""}};
    for (int i = 0; i < 3; ++i) {
        std::string name = "button" + std::to_string(i + 1) + ".bmp";
        WriteFile(site_ / name, BmpFile(sizes[i].cx, sizes[i].cy, RGB(40 * i, 200 - 40 * i, 90)));
        formats::ToolbarButton b;
        b.name = "USER";
        b.url = "index.asp?who=button" + std::to_string(i + 1);
        b.bitmap = site_ / name;
        s.buttons.push_back(b);
        entries.push_back({name, ReadFile(site_ / name)});
    }
    entries[0].data = SettingsText(s, BrowserVersion());
    std::string program = site_ / "quillmarsh2.exe";
    MakeRunFile(program, entries);

    Process p(program, "/log", temp_.Path());
    HWND window = p.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(window);
    EXPECT_EQ(QueryOfLine(0), "marsh");
    HWND toolbar = ::GetDlgItem(window, 1015);
    ASSERT_TRUE(toolbar);
    for (int i = 0; i < 3; ++i) {
        HWND button = ::GetDlgItem(toolbar, 5021 + i);
        ASSERT_TRUE(button) << "button " << i + 1;
        RECT r{};
        ::GetWindowRect(button, &r);
        EXPECT_EQ(r.right - r.left, sizes[i].cx) << "the entry's image, not the resource's";
        EXPECT_EQ(r.bottom - r.top, sizes[i].cy);
    }
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(5022, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(toolbar, 5022)));
    EXPECT_EQ(QueryOfLine(1), "button2");

    HWND list = ::GetDlgItem(window, 1005);
    ASSERT_TRUE(list);
    EXPECT_FALSE(::GetDlgItem(window, 1006));
    ASSERT_EQ(::SendMessageA(list, CB_GETCOUNT, 0, 0), 2);
    wchar_t first[64] = {};  // marshalled between processes only as wide text
    ::SendMessageW(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_STREQ(first, L"Zeta heron") << "in the list's own order";
    ::SendMessageA(list, CB_SETCURSEL, 1, 0);
    ::PostMessageA(window, WM_COMMAND, MAKEWPARAM(1005, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    EXPECT_EQ(QueryOfLine(2), "alpha");

    ::PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(kWait, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(ListFolder(temp_.Path()).empty()) << "an image's temporary file was left";
}

// A run file that is always full screen: the window covers the screen without a caption, has
// no toggle, ignores F11, and its close button ends it.
TEST_F(EndToEnd, AFullScreenOnlyRunFileStaysFullScreenAndClosesByItsButton) {
    formats::BrowserSettings s = Settings("kiosk");
    s.allowFullScreen = 2;
    std::string program = Build(nullptr, s);

    Process p(program, "/log", temp_.Path());
    HWND window = p.WaitForWindow(title_, "#32770", kWait);
    ASSERT_TRUE(window);
    EXPECT_EQ(QueryOfLine(0), "kiosk");
    RECT desk{}, r{};
    ::GetWindowRect(::GetDesktopWindow(), &desk);
    auto fullScreen = [&] {
        ::GetWindowRect(window, &r);
        return r.left == desk.left && r.top == desk.top && r.right == desk.right && r.bottom == desk.bottom &&
               !(::GetWindowLongA(window, GWL_STYLE) & WS_CAPTION);
    };
    EXPECT_TRUE(fullScreen()) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_FALSE(::GetDlgItem(window, 1063)) << "no toggle";
    HWND close = ::GetDlgItem(window, 1062);
    ASSERT_TRUE(close);
    EXPECT_TRUE(::IsWindowVisible(close));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(window, 1064)));

    ::PostMessageA(window, WM_KEYDOWN, VK_F11, 0);
    ::PostMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    ::SendMessageA(window, WM_NULL, 0, 0);  // both keys have been handled
    EXPECT_TRUE(fullScreen()) << "F11 does not leave";
    EXPECT_TRUE(::IsWindow(window)) << "Esc does not close";

    ::SendMessageA(close, BM_CLICK, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(p.Wait(kWait, &code)) << "the close button did not end the program";
    EXPECT_EQ(code, 0u);
}

// Where the window was left is where it comes back: the first start centres the window, frame
// and caption included; a move, a close and the next start bring it back to the pixel, and so
// does the start after that (a stored rectangle read as another kind of rectangle creeps).
TEST_F(EndToEnd, TheMainWindowComesBackExactlyWhereItWasLeft) {
    std::string program = Build(nullptr, Settings("place"));
    auto show = [](const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };
    // One start of the run file: its window's rectangle as it opens, then (when asked) the
    // window moved by hand, and the close.
    auto startAndClose = [&](const RECT* moveTo) {
        Process p(program, "", temp_.Path());
        HWND window = p.WaitForWindow(title_, "#32770", kWait);
        RECT opened{};
        EXPECT_TRUE(window);
        if (!window) return opened;
        ::GetWindowRect(window, &opened);
        if (moveTo) {
            ::SetWindowPos(window, nullptr, moveTo->left, moveTo->top, moveTo->right - moveTo->left,
                           moveTo->bottom - moveTo->top, SWP_NOZORDER | SWP_NOACTIVATE);
            RECT moved{};
            ::GetWindowRect(window, &moved);
            EXPECT_EQ(show(moved), show(*moveTo));
        }
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(p.Wait(kWait, &code));
        EXPECT_EQ(code, 0u);
        return opened;
    };

    RECT desk{};
    ::GetClientRect(::GetDesktopWindow(), &desk);
    RECT first = startAndClose(nullptr);
    EXPECT_EQ(first.right - first.left, 640) << "the settings' size, frame included: " << show(first);
    EXPECT_EQ(first.bottom - first.top, 480) << show(first);
    EXPECT_EQ(first.left, desk.right / 2 - 320) << "centred: " << show(first);
    EXPECT_EQ(first.top, desk.bottom / 2 - 240) << "centred: " << show(first);

    const RECT left{112, 75, 112 + 613, 75 + 419};
    RECT second = startAndClose(&left);
    EXPECT_EQ(show(second), show(first)) << "the first close stored the centred window";
    EXPECT_EQ(show(startAndClose(nullptr)), show(left)) << "back where it was left";
    EXPECT_EQ(show(startAndClose(nullptr)), show(left)) << "and again, without creeping";
}

}  // namespace
