/*
 * Builds message, yes/no question and text-input dialogs from one set of shared resource ids.
 * CGrowingTextDlg sizes the text control to its line count and grows or shrinks the dialog by the
 * same number of pixels. Its buttons are then moved by that amount, so FitText must run before
 * SetUpButton, which reads growth_. The input dialog has no growing text and only loads its two
 * bitmap buttons.
 */
#include "StandardDialogs.h"

#include "UiLanguage.h"
#include <tuple>
#include "res/ui_resource.h"

// Shared ids for each kind: the large and small templates, the text or edit control, the icon and
// each button's normal and pressed bitmaps.
const MessageDlgLayout kSharedMessageLayout = {IDD_MESSAGE_LARGE, IDD_MESSAGE_SMALL, IDC_MESSAGE_TEXT,
                                               IDC_MESSAGE_ICON,  IDOK,              IDB_OK,
                                               IDB_OK_PRESSED};
const QuestionDlgLayout kSharedQuestionLayout = {IDD_QUESTION_LARGE, IDD_QUESTION_SMALL, IDC_MESSAGE_TEXT,
                                                 IDC_QUESTION_ICON,  IDB_YES,            IDB_YES_PRESSED,
                                                 IDB_NO,             IDB_NO_PRESSED};
const InputDlgLayout kSharedInputLayout = {IDD_INPUT_LARGE, IDD_INPUT_SMALL, IDC_INPUT_EDIT,   IDB_OK,
                                           IDB_OK_PRESSED,  IDB_CANCEL,      IDB_CANCEL_PRESSED};

int TextAreaHeight(int lines) {
    int height = lines * 17;
    // 17 pixels a line, with at least 27: one line gives 27 and two give 34.
    return height >= 28 ? height : 27;
}

void CGrowingTextDlg::FitText(UINT textId, const std::string& text) {
    HWND control = GetDlgItem(textId);
    // The text is set before counting, so the count is taken on the text shown.
    if (control) ::SetWindowTextA(control, text.c_str());
    int lines = GetTextLineCount(textId, text);
    // Without the control, growth_ keeps its value and nothing is resized.
    if (!control) return;
    RECT r{};
    ::GetWindowRect(control, &r);
    int oldHeight = r.bottom - r.top;
    int newHeight = TextAreaHeight(lines);
    ::SetWindowPos(control, nullptr, 0, 0, r.right - r.left, newHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Negative when the text needs less room than the template gave, so the dialog then shrinks.
    growth_ = newHeight - oldHeight;
    RECT w = GetWindowRect();
    ::SetWindowPos(hwnd(), nullptr, 0, 0, w.right - w.left, w.bottom - w.top + growth_,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CGrowingTextDlg::SetUpButton(CMyBitmapButton& button, UINT id, UINT normal, UINT pressed) {
    // A button missing from the template is left alone.
    if (!button.AutoLoad(id, hwnd())) return;
    button.LoadBitmaps(normal, pressed);
    button.SizeToContent();
    // Each button moves by the text area's growth, passed negated to MoveControlUp.
    MoveControlUp(id, -growth_);
}

// ---------------------------------------------------------------------------------------------

CMessageDlg::CMessageDlg(const std::string& text, const std::string& title, UINT iconId, CWnd* parent,
                         const MessageDlgLayout& layout)
    : CGrowingTextDlg(PickTemplate(layout.largeTemplate, layout.smallTemplate), parent),
      text_(text),
      title_(title),
      iconId_(iconId),
      layout_(layout) {}

BOOL CMessageDlg::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    SetWindowText(title_);
    ::SendMessageA(GetDlgItem(layout_.iconId), STM_SETICON,
                   reinterpret_cast<WPARAM>(::LoadIconA(nullptr, MAKEINTRESOURCEA(iconId_))), 0);
    FitText(layout_.textId, text_);
    SetUpButton(ok_, layout_.okId, layout_.okNormal, layout_.okPressed);
    return TRUE;
}

CQuestionDlg::CQuestionDlg(const std::string& text, const std::string& title, CWnd* parent,
                           const QuestionDlgLayout& layout)
    : CGrowingTextDlg(PickTemplate(layout.largeTemplate, layout.smallTemplate), parent),
      text_(text),
      title_(title),
      layout_(layout) {
    // Yes and No close the dialog with their own ids as its result.
    OnCommand(IDYES, [this] { EndDialog(IDYES); });
    OnCommand(IDNO, [this] { EndDialog(IDNO); });
}

BOOL CQuestionDlg::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    SetWindowText(title_);
    ::SendMessageA(GetDlgItem(layout_.iconId), STM_SETICON,
                   reinterpret_cast<WPARAM>(::LoadIconA(nullptr, MAKEINTRESOURCEA(32514) /* IDI_QUESTION */)), 0);
    FitText(layout_.textId, text_);
    // The buttons are found by IDYES and IDNO, not by ids from the layout.
    SetUpButton(yes_, IDYES, layout_.yesNormal, layout_.yesPressed);
    SetUpButton(no_, IDNO, layout_.noNormal, layout_.noPressed);
    return TRUE;
}

CInputDlg::CInputDlg(const std::string& caption, CWnd* parent, const InputDlgLayout& layout)
    : CEtchedDlg(PickTemplate(layout.largeTemplate, layout.smallTemplate), parent), caption_(caption), layout_(layout) {}

BOOL CInputDlg::OnInitDialog() {
    CEtchedDlg::OnInitDialog();
    SetWindowText(caption_);
    // OK and Cancel are set up alike, and a button missing from the template is skipped.
    for (auto [button, id, normal, pressed] :
         {std::make_tuple(&ok_, UINT(IDOK), layout_.okNormal, layout_.okPressed),
          std::make_tuple(&cancel_, UINT(IDCANCEL), layout_.cancelNormal, layout_.cancelPressed)}) {
        if (!button->AutoLoad(id, hwnd())) continue;
        button->LoadBitmaps(normal, pressed);
        button->SizeToContent();
    }
    return TRUE;
}

// Ties the edit control to m_text through dx.
void CInputDlg::DoDataExchange(CDataExchange& dx) { dx.Text(layout_.editId, m_text); }
