// The programs' own message, question and one-line text-input dialogs: etched, in the UI
// language, with bitmap buttons; the message and question dialogs grow with their text.
// Each program has its own templates and bitmaps for them; the layouts name them, and the
// shared ones are the defaults.
#pragma once

#include "BitmapButton.h"
#include "EtchedDlg.h"

#include <string>

struct MessageDlgLayout {
    UINT largeTemplate, smallTemplate;  // for 120 dpi and more / below
    UINT textId, iconId, okId;
    UINT okNormal, okPressed;
};
struct QuestionDlgLayout {
    UINT largeTemplate, smallTemplate;
    UINT textId, iconId;
    UINT yesNormal, yesPressed, noNormal, noPressed;
};
struct InputDlgLayout {
    UINT largeTemplate, smallTemplate;
    UINT editId;
    UINT okNormal, okPressed, cancelNormal, cancelPressed;
};

extern const MessageDlgLayout kSharedMessageLayout;
extern const QuestionDlgLayout kSharedQuestionLayout;
extern const InputDlgLayout kSharedInputLayout;

// Height in pixels of a text area holding `lines` lines: 17 a line, never below 27.
int TextAreaHeight(int lines);

// Base of the dialogs that grow with their text.
class CGrowingTextDlg : public CEtchedDlg {
public:
    // Pixels the dialog grew by at initialisation (negative when it shrank).
    int TextGrowth() const { return growth_; }

protected:
    CGrowingTextDlg(UINT templateId, CWnd* parent) : CEtchedDlg(templateId, parent) {}
    // Puts the text into its control, fits the control to the text's lines and grows the
    // window by the same amount.
    void FitText(UINT textId, const std::string& text);
    // Loads a button's bitmaps, sizes it to them and moves it down by the growth.
    void SetUpButton(CMyBitmapButton& button, UINT id, UINT normal, UINT pressed);

private:
    int growth_ = 0;
};

class CMessageDlg : public CGrowingTextDlg {
public:
    // iconId: one of the system's icons (IDI_HAND for errors, IDI_ASTERISK for information).
    CMessageDlg(const std::string& text, const std::string& title, UINT iconId, CWnd* parent = nullptr,
                const MessageDlgLayout& layout = kSharedMessageLayout);

protected:
    BOOL OnInitDialog() override;

private:
    std::string text_, title_;
    UINT iconId_;
    MessageDlgLayout layout_;
    CMyBitmapButton ok_;
};

// DoModal gives IDYES (6) or IDNO (7).
class CQuestionDlg : public CGrowingTextDlg {
public:
    CQuestionDlg(const std::string& text, const std::string& title, CWnd* parent = nullptr,
                 const QuestionDlgLayout& layout = kSharedQuestionLayout);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}  // Enter chooses nothing; only the buttons answer
    void OnCancel() override { EndDialog(IDNO); }

private:
    std::string text_, title_;
    QuestionDlgLayout layout_;
    CMyBitmapButton yes_, no_;
};

// The text member is shown in the edit field and read back on OK; DoModal gives IDOK or
// IDCANCEL, and Cancel leaves the text as it was.
class CInputDlg : public CEtchedDlg {
public:
    CInputDlg(const std::string& caption, CWnd* parent = nullptr, const InputDlgLayout& layout = kSharedInputLayout);
    std::string m_text;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    std::string caption_;
    InputDlgLayout layout_;
    CMyBitmapButton ok_, cancel_;
};
