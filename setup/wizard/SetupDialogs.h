// Setup's small dialogs: its message and Yes/No question (the shared dialogs with Setup's
// templates), the retry and overwrite questions and the exit dialog.
#pragma once

#include "StandardDialogs.h"

#include <string>
#include <vector>

extern const MessageDlgLayout kSetupMessageLayout;
extern const QuestionDlgLayout kSetupQuestionLayout;

// The caption of Setup's own messages.
extern const char kSetupCaption[];

// A question that grows with its text and answers with the id of the button pressed.
class CSetupChoiceDlg : public CGrowingTextDlg {
public:
    struct Button {
        UINT id, normal, pressed;
    };
    CSetupChoiceDlg(UINT largeTemplate, UINT smallTemplate, const std::string& text, const std::string& caption,
                    std::vector<Button> buttons, CWnd* parent = nullptr);
    ~CSetupChoiceDlg() override;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

private:
    std::string text_, caption_;
    std::vector<Button> buttons_;
    std::vector<CMyBitmapButton*> controls_;
};

// Yes 6, No 7, Abort 2.
class CRetryDlg : public CSetupChoiceDlg {
public:
    CRetryDlg(const std::string& text, CWnd* parent = nullptr);
};

// Yes 6, No 7, Overwrite All 4, Skip All 3, Abort 2; the text names the target path.
class COverwriteDlg : public CSetupChoiceDlg {
public:
    COverwriteDlg(const std::string& path, CWnd* parent = nullptr);
};

// Exit Setup 1, Resume 2 (also Escape and the close box).
class CExitSetupDlg : public CEtchedDlg {
public:
    explicit CExitSetupDlg(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override { EndDialog(IDCANCEL); }

private:
    CMyBitmapButton exit_, resume_;
};

// Setup's message (icon IDI_ASTERISK, IDI_EXCLAMATION or IDI_HAND) and Yes/No question.
void SetupMessage(const std::string& text, UINT icon, const std::string& caption = kSetupCaption,
                  CWnd* parent = nullptr);
bool SetupQuestion(const std::string& text, CWnd* parent = nullptr);
