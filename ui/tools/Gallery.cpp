// Shows every shared dialog in one language and one resolution and saves a picture of each
// as a .bmp file, so that a person can look at them (scripts/screenshots-ui.sh).
//   ui_gallery.exe en|pl <dpi> <output folder>
// The dpi chooses the template of each pair; run it on a display of that resolution.
#include "BitmapButton.h"
#include "OutputWnd.h"
#include "StandardDialogs.h"
#include "UiLanguage.h"
#include "WindowShot.h"
#include "gallery_ids.h"
#include "res/ui_resource.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string g_outDir;
// Chooses the Polish text in Say. It is set from the first argument.
bool g_polish = false;
// Counts the pictures that could not be written. Any failure makes the exit code 1.
int g_failures = 0;

// Source texts are UTF-8; the dialogs take the program's code page.
std::string Ansi(const char* utf8) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring wide(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &wide[0], n);
    int m = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(m, '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, &s[0], m, nullptr, nullptr);
    // Both counts include the terminating null, and this drops it. A failed conversion leaves an
    // empty string.
    s.resize(m > 0 ? m - 1 : 0);
    return s;
}

std::string Say(const char* english, const char* polish) { return Ansi(g_polish ? polish : english); }

// Lets the dialog paint, saves it and closes it with `button`.
void CALLBACK CaptureStep(HWND, UINT, UINT_PTR, DWORD);
// Holds at most one pending capture. ScheduleCapture fills it and CaptureStep empties it.
std::function<void()> g_step;

// This must be called before the dialog's DoModal, which blocks. The thread timer fires 500 ms
// later inside the modal loop and runs the stored step. The step holds the dialog by reference, so
// the dialog must stay alive until it has closed.
void ScheduleCapture(CWnd& dialog, const std::string& name, int button) {
    g_step = [&dialog, name, button] {
        HWND h = dialog.hwnd();
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ::GdiFlush();
        ::Sleep(300);
        // Pending messages are handled after the forced repaint, the GDI flush and the wait, so
        // the picture shows the finished dialog.
        CWinApp::DrainMessages();
        std::string path = g_outDir + "\\" + name + ".bmp";
        if (!SaveWindow(h, path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            // A failed save is only counted, and the dialog is still closed so the run goes on.
            ++g_failures;
        }
        ::SendMessageA(::GetDlgItem(h, button), BM_CLICK, 0, 0);
    };
    ::SetTimer(nullptr, 0, 500, &CaptureStep);
}

// The callback kills its own timer so each capture runs once. It moves the step out before calling
// it, so g_step is empty while the step runs.
void CALLBACK CaptureStep(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto step = std::move(g_step);
    if (step) step();
}

class ConsoleDemo : public CEtchedDlg {
public:
    ConsoleDemo() : CEtchedDlg(PickTemplate(IDD_CONSOLE_DEMO_LARGE, IDD_CONSOLE_DEMO_SMALL)) {}

protected:
    BOOL OnInitDialog() override {
        CEtchedDlg::OnInitDialog();
        heading_.SubclassDlgItem(IDC_DEMO_HEADING, hwnd());
        // The console is created over the placeholder control's rectangle, mapped from screen to
        // dialog coordinates.
        RECT r{};
        ::GetWindowRect(GetDlgItem(IDC_DEMO_CONSOLE), &r);
        ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
        console_.Create(hwnd(), r);
        console_.SetBackgroundColor(kEtchedColor);
        console_.SetWordWrap(false);
        // This starts from the dialog's own font and replaces only the face name, so size and
        // weight stay the dialog's.
        LOGFONTA lf{};
        ::GetObjectA(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)), sizeof lf, &lf);
        lstrcpynA(lf.lfFaceName, ConsoleFontFace(), LF_FACESIZE);
        console_.SetFont(lf);
        console_.AddLine(Say("Building C:\\Site\\App.exe", "Budowanie C:\\Site\\App.exe"));
        console_.AddLine(Say("Settings", "Ustawienia"));
        console_.AppendText(" ...");
        // The literal is split after \x03 so that the following digit is not read as part of the
        // hex escape.
        console_.AppendText("\x03" "3 OK");
        console_.AddLine(Say("Adding \x03" "2index.asp", "Dodawanie \x03" "2index.asp"));
        console_.AddLine(Say("\x03" "4Error: file not found", "\x03" "4Błąd: brak pliku"));
        console_.AddLine(Say("\x03" "0,12 Done ", "\x03" "0,12 Gotowe "));
        console_.AppendText(Say("\x03" "14 3 files", "\x03" "14 3 pliki"));
        ok_.AutoLoad(IDOK, hwnd());
        ok_.LoadBitmaps(IDB_OK, IDB_OK_PRESSED);
        ok_.SizeToContent();
        cancel_.AutoLoad(IDCANCEL, hwnd());
        cancel_.LoadBitmaps(IDB_CANCEL, IDB_CANCEL_PRESSED);
        cancel_.SizeToContent();
        return TRUE;
    }

private:
    CTransparentStatic heading_;
    COutputWnd console_;
    CMyBitmapButton ok_, cancel_;
};

class Gallery : public CWinApp {
public:
    bool InitInstance() override {
        // Language, dpi and folder are all required. Without them the program exits with code 2.
        if (__argc < 4) {
            std::fprintf(stderr, "usage: ui_gallery en|pl dpi folder\n");
            exitCode_ = 2;
            return false;
        }
        // Any first argument other than pl gives English.
        g_polish = std::string(__argv[1]) == "pl";
        SetUiLanguageFromName(g_polish ? "polski" : "english");
        SetScreenDpi(std::atoi(__argv[2]));
        g_outDir = __argv[3];
        // A suffix such as -pl-120 keeps pictures of different languages and resolutions apart in
        // one folder.
        std::string suffix = std::string("-") + __argv[1] + "-" + __argv[2];

        {
            // Each dialog lives in its own block, so it is alive while its capture runs and
            // destroyed before the next capture is scheduled.
            CMessageDlg dlg(Say("The project was saved.", "Projekt został zapisany."), Say("Setup Wizard", "Kreator instalacji"),
                            32516);
            ScheduleCapture(dlg, "message" + suffix, IDOK);
            dlg.DoModal();
        }
        {
            CMessageDlg dlg(Say("Quillmarsh cannot localize specified folder.\r\nCheck the home directory and try "
                                "again; the folder must exist and be readable by the program.",
                                "Quillmarsh nie może odnaleźć wskazanego folderu.\r\nSprawdź katalog domowy i "
                                "spróbuj ponownie; folder musi istnieć i być czytelny dla programu."),
                            "Quillmarsh", 32513);
            ScheduleCapture(dlg, "message-long" + suffix, IDOK);
            dlg.DoModal();
        }
        {
            CQuestionDlg dlg(Say("Project is not saved. Do you wish to save it now?",
                                 "Projekt nie jest zapisany. Czy chcesz go teraz zapisać?"),
                             Say("Save request", "Zapisywanie"));
            ScheduleCapture(dlg, "question" + suffix, IDNO);
            dlg.DoModal();
        }
        {
            CInputDlg dlg(Say("Add server default page", "Dodaj domyślną stronę serwera"));
            dlg.m_text = "default.asp";
            ScheduleCapture(dlg, "input" + suffix, IDCANCEL);
            dlg.DoModal();
        }
        {
            ConsoleDemo dlg;
            ScheduleCapture(dlg, "console" + suffix, IDOK);
            dlg.DoModal();
        }
        // Returning false ends the program once the captures are done, with exit code 1 if any
        // picture failed.
        exitCode_ = g_failures ? 1 : 0;
        return false;
    }
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    Gallery app;
    return app.Main();
}
