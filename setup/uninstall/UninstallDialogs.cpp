#include "UninstallDialogs.h"

#include "SetupText.h"
#include "File.h"
#include "UiLanguage.h"
#include "uninstall_resource.h"

#include <algorithm>

namespace {

const MessageDlgLayout kMessageLayout = {IDD_MESSAGE_LARGE, IDD_MESSAGE_SMALL, IDC_TEXT, IDC_TEXT_ICON, IDOK,
                                         IDB_OK,            IDB_OK_PRESSED};
const MessageDlgLayout kInfoLayout = {IDD_INFO_LARGE, IDD_INFO_SMALL, IDC_TEXT, IDC_TEXT_ICON, IDOK,
                                      IDB_OK,         IDB_OK_PRESSED};
const QuestionDlgLayout kConfirmLayout = {IDD_CONFIRM_LARGE, IDD_CONFIRM_SMALL, IDC_TEXT, IDC_TEXT_ICON,
                                          IDB_YES,           IDB_YES_PRESSED,   IDB_NO,   IDB_NO_PRESSED};

// Uninstall's caption, "Uninstall" in the UI language.
std::string Caption() { return LoadLangString(IDS_CAPTION); }

// The program's icon in the title bar and the task switcher.
void SetProgramIcon(HWND window) {
    HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_UNINSTALL));
    ::SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    ::SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

}  // namespace

void UninstallMessage(const std::string& text, UINT icon, CWnd* parent) {
    CMessageDlg dialog(text, Caption(), icon, parent, kMessageLayout);
    dialog.DoModal();
}

CConfirmRemoveDlg::CConfirmRemoveDlg(const std::string& title, CWnd* parent)
    : CQuestionDlg(LoadWithArg(19, title), Caption(), parent, kConfirmLayout) {}

BOOL CConfirmRemoveDlg::OnInitDialog() {
    CQuestionDlg::OnInitDialog();
    SetProgramIcon(hwnd());
    return TRUE;
}

CUninstallInfoDlg::CUninstallInfoDlg(CWnd* parent)
    : CMessageDlg(LoadLangString(IDS_INFO), Caption(), 32516 /* IDI_ASTERISK */, parent, kInfoLayout) {}

BOOL CUninstallInfoDlg::OnInitDialog() {
    CMessageDlg::OnInitDialog();
    SetProgramIcon(hwnd());
    return TRUE;
}

std::vector<std::string> ReportPieces(const std::string& line, size_t fieldAt, size_t fieldLength, size_t perLine) {
    std::vector<std::string> pieces;
    if (perLine == 0) perLine = line.size() + 1;
    const size_t fieldEnd = fieldAt == std::string::npos ? fieldAt : std::min(line.size(), fieldAt + fieldLength);
    auto inField = [&](size_t i) { return fieldAt != std::string::npos && i >= fieldAt && i < fieldEnd; };
    auto separator = [&](size_t i) { return line[i] == '\\' || line[i] == '/'; };
    const bool longField = fieldAt != std::string::npos && fieldEnd - fieldAt > perLine;
    size_t pos = 0;
    while (line.size() - pos > perLine) {
        // The piece [pos, cut) goes on at next; the latest place that fits wins.
        size_t cut = std::string::npos, next = 0, lastResort = std::string::npos, lastResortNext = 0;
        for (size_t i = pos + 1; i <= pos + perLine; ++i) {
            if (line[i] == ' ' && !inField(i)) {
                cut = i;
                next = i + 1;
            } else if (separator(i - 1) && inField(i - 1) && longField) {
                cut = next = i;
            } else if (line[i] == ' ' && inField(i)) {
                lastResort = i;
                lastResortNext = i + 1;
            } else if (separator(i - 1) && inField(i - 1)) {
                lastResort = lastResortNext = i;
            }
        }
        if (cut == std::string::npos) {
            cut = lastResort != std::string::npos ? lastResort : pos + perLine;
            next = lastResort != std::string::npos ? lastResortNext : cut;
        }
        pieces.push_back(line.substr(pos, cut - pos));
        pos = next;
    }
    if (pos < line.size() || pieces.empty()) pieces.push_back(line.substr(pos));
    return pieces;
}

CUninstallDlg::CUninstallDlg() : CEtchedDlg(PickTemplate(IDD_UNINSTALL_LARGE, IDD_UNINSTALL_SMALL)) {}

bool CUninstallDlg::Open(const std::string& title) {
    if (!Create(nullptr)) return false;
    ::SetWindowTextA(hwnd(), ("Uninstall " + title).c_str());
    ::EnableWindow(GetDlgItem(IDCANCEL), FALSE);
    ::ShowWindow(hwnd(), SW_SHOW);
    ::UpdateWindow(hwnd());
    return true;
}

void CUninstallDlg::Report(const std::string& line, size_t fieldAt, size_t fieldLength) {
    // A repaint of the console (and of its scroll bar) costs several times a line's own work,
    // so lines are stored with the updates deferred, and the window is brought up to date at
    // most every 50 ms: faster than anyone reads, and a long log is not slowed down by its own
    // report. EndReport shows the rest.
    DWORD now = ::GetTickCount();
    bool due = !painted_ || now - lastPaint_ >= 50;
    console.DeferUpdates(true);
    // Each piece fits a line, so the console cuts none of them again.
    const int perLine = console.CharsPerLine();
    for (const std::string& piece : ReportPieces(line, fieldAt, fieldLength, perLine > 0 ? perLine : 0))
        console.AddLine(piece);
    if (!due) return;
    painted_ = true;
    lastPaint_ = now;
    EndReport();
}

void CUninstallDlg::EndReport() {
    console.DeferUpdates(false);
    ::UpdateWindow(hwnd());
    ::UpdateWindow(console.hwnd());
}

void CUninstallDlg::EndRemoval() {
    HWND close = GetDlgItem(IDCANCEL);
    ::EnableWindow(close, TRUE);
    ::SetFocus(close);
}

void CUninstallDlg::WaitForClose() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // A failure inside one message is reported, and the window goes on.
        try {
            if (::IsDialogMessageA(hwnd(), &msg)) continue;
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        } catch (CException* e) {
            Report("-> " + e->GetErrorText());
            EndReport();
            e->Delete();
        }
    }
    ::DestroyWindow(hwnd());
}

BOOL CUninstallDlg::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    // The console takes the frame's place.
    HWND frame = GetDlgItem(IDC_CONSOLE_FRAME);
    RECT rect;
    ::GetWindowRect(frame, &rect);
    ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    ::ShowWindow(frame, SW_HIDE);
    console.Create(hwnd(), rect, IDC_CONSOLE);
    LOGFONTA font{};
    font.lfHeight = -12;
    font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    // The characters of the system's code page (Polish texts, Polish file names).
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(font.lfFaceName, ConsoleFontFace(), LF_FACESIZE);
    console.SetFont(font);
    if (close_.AutoLoad(IDCANCEL, hwnd())) {
        close_.LoadBitmaps(IDB_CLOSE, IDB_CLOSE_PRESSED);
        close_.SizeToContent();
        // Right-aligned with the console, whatever the bitmap's width.
        RECT button;
        ::GetWindowRect(close_.hwnd(), &button);
        ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&button), 2);
        ::SetWindowPos(close_.hwnd(), nullptr, rect.right - (button.right - button.left), button.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER);
    }
    SetProgramIcon(hwnd());
    return TRUE;
}

LRESULT CUninstallDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Minimised, the window shows its icon in the middle of what is left of it.
    if (message == WM_PAINT && ::IsIconic(hwnd())) {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(hwnd(), &paint);
        RECT client;
        ::GetClientRect(hwnd(), &client);
        HICON icon = ::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_UNINSTALL));
        ::DrawIcon(dc, (client.right - ::GetSystemMetrics(SM_CXICON) + 1) / 2,
                   (client.bottom - ::GetSystemMetrics(SM_CYICON) + 1) / 2, icon);
        ::EndPaint(hwnd(), &paint);
        return 0;
    }
    return CEtchedDlg::WindowProc(message, wParam, lParam);
}
