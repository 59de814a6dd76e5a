/*
 * Builds Setup's own dialogs: a choice dialog with any number of bitmap buttons, its retry and
 * overwrite forms, the exit dialog, and helpers for a plain message and a yes/no question. Each
 * dialog picks its large or small template through PickTemplate. A choice dialog ties each
 * button's command to ending the dialog in its constructor, creates the buttons in OnInitDialog
 * and deletes them in its destructor, so DoModal returns the id of the button pressed.
 */
#include "SetupDialogs.h"

#include "SetupStrings.h"
#include "SetupText.h"

#include "UiLanguage.h"

#include <tuple>

const char kSetupCaption[] = "Setup";

const MessageDlgLayout kSetupMessageLayout = {IDD_MESSAGE_LARGE, IDD_MESSAGE_SMALL, IDC_QUESTION_TEXT,
                                              IDC_QUESTION_ICON, IDOK,              IDB_OK,
                                              IDB_OK_PRESSED};
const QuestionDlgLayout kSetupQuestionLayout = {IDD_QUESTION_LARGE, IDD_QUESTION_SMALL, IDC_QUESTION_TEXT,
                                                IDC_QUESTION_ICON,  IDB_YES,            IDB_YES_PRESSED,
                                                IDB_NO,             IDB_NO_PRESSED};

CSetupChoiceDlg::CSetupChoiceDlg(UINT largeTemplate, UINT smallTemplate, const std::string& text,
                                 const std::string& caption, std::vector<Button> buttons, CWnd* parent)
    : CGrowingTextDlg(PickTemplate(largeTemplate, smallTemplate), parent),
      text_(text),
      caption_(caption),
      buttons_(std::move(buttons)) {
    // Each button ends the dialog with its own id, so COverwriteDlg's DoModal can return
    // IDC_OVERWRITE_ALL or IDC_SKIP_ALL as well as IDYES, IDNO or IDCANCEL.
    for (const Button& b : buttons_) OnCommand(b.id, [this, id = b.id] { EndDialog(static_cast<int>(id)); });
}

CSetupChoiceDlg::~CSetupChoiceDlg() {
    DestroyFromDestructor();
    // controls_ owns one button per entry of buttons_, made in OnInitDialog; they are deleted only
    // after the window is destroyed.
    for (CMyBitmapButton* b : controls_) delete b;
}

BOOL CSetupChoiceDlg::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    // An empty caption keeps the template's own title, as COverwriteDlg passes none.
    if (!caption_.empty()) SetWindowText(caption_);
    ::SendMessageA(GetDlgItem(IDC_QUESTION_ICON), STM_SETICON,
                   reinterpret_cast<WPARAM>(::LoadIconA(nullptr, MAKEINTRESOURCEA(32514))), 0);
    std::string text = text_;
    // A template whose text holds "%s" takes the given text in its place.
    std::string format = CWnd::WindowText(GetDlgItem(IDC_QUESTION_TEXT));
    // With a template text "Replace %s?" and the path C:\a.txt the dialog shows "Replace
    // C:\a.txt?"; without "%s" the given text replaces the template's text whole.
    if (format.find("%s") != std::string::npos) text = ReplaceAll(format, "%s", text_);
    FitText(IDC_QUESTION_TEXT, text);
    for (const Button& b : buttons_) {
        controls_.push_back(new CMyBitmapButton);
        SetUpButton(*controls_.back(), b.id, b.normal, b.pressed);
    }
    return TRUE;
}

CRetryDlg::CRetryDlg(const std::string& text, CWnd* parent)
    : CSetupChoiceDlg(IDD_RETRY_LARGE, IDD_RETRY_SMALL, text, kSetupCaption,
                      {{IDYES, IDB_YES, IDB_YES_PRESSED},
                       {IDNO, IDB_NO, IDB_NO_PRESSED},
                       {IDCANCEL, IDB_ABORT, IDB_ABORT_PRESSED}},
                      parent) {}


COverwriteDlg::COverwriteDlg(const std::string& path, CWnd* parent)
    : CSetupChoiceDlg(IDD_OVERWRITE_LARGE, IDD_OVERWRITE_SMALL, path, std::string(),
                      {{IDYES, IDB_YES, IDB_YES_PRESSED},
                       {IDNO, IDB_NO, IDB_NO_PRESSED},
                       {IDC_OVERWRITE_ALL, IDB_OVERWRITE_ALL, IDB_OVERWRITE_ALL_PRESSED},
                       {IDC_SKIP_ALL, IDB_SKIP_ALL, IDB_SKIP_ALL_PRESSED},
                       {IDCANCEL, IDB_ABORT, IDB_ABORT_PRESSED}},
                      parent) {}

CExitSetupDlg::CExitSetupDlg(CWnd* parent) : CEtchedDlg(PickTemplate(IDD_EXIT_LARGE, IDD_EXIT_SMALL), parent) {}

BOOL CExitSetupDlg::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    for (auto [button, id, normal, pressed] : {std::make_tuple(&exit_, UINT(IDOK), IDB_EXIT_SETUP, IDB_EXIT_SETUP_PRESSED),
                                               std::make_tuple(&resume_, UINT(IDCANCEL), IDB_RESUME, IDB_RESUME_PRESSED)}) {
        // A button the template lacks is skipped, and the other one is still set up.
        if (!button->AutoLoad(id, hwnd())) continue;
        button->LoadBitmaps(normal, pressed);
        button->SizeToContent();
    }
    return TRUE;
}

void SetupMessage(const std::string& text, UINT icon, const std::string& caption, CWnd* parent) {
    CMessageDlg dialog(text, caption, icon, parent, kSetupMessageLayout);
    dialog.DoModal();
}

bool SetupQuestion(const std::string& text, CWnd* parent) {
    CQuestionDlg dialog(text, kSetupCaption, parent, kSetupQuestionLayout);
    // Only IDYES counts as yes; any other result of the dialog is no.
    return dialog.DoModal() == IDYES;
}
