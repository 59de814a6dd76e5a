/*
 * Drives the shared message, question and input dialogs through real modal loops and checks what
 * they show and return. Each test sets language and resolution with a UiSettings guard and queues
 * a callback with Schedule before calling DoModal. That callback reads the live window, then
 * clicks or closes it so DoModal can return. Positions are compared in dialog client coordinates,
 * and button images pixel by pixel against the language's bitmaps.
 */
#include "ModalDriver.h"
#include "StandardDialogs.h"
#include "TestSupport.h"
#include "res/ui_resource.h"

#include <gtest/gtest.h>

using modal_driver::Click;
using modal_driver::Schedule;
using modal_driver::SetText;

namespace {

// The aggregate assignment in ShowMessage fills these fields in this declaration order.
struct Measured {
    int textHeight = 0, windowHeight = 0, okTop = 0, okHeight = 0;
    std::string title, text;
    bool icon = false;
};

// The screen rectangle is mapped into the dialog's client coordinates, passing the RECT as its two
// corner POINTs.
RECT ChildRect(HWND dialog, UINT id) {
    RECT r{};
    ::GetWindowRect(::GetDlgItem(dialog, id), &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The callback has to be queued before DoModal, which blocks until the callback clicks OK. The
// return value is written only when a pointer is given.
Measured ShowMessage(const std::string& text, INT_PTR* result = nullptr) {
    CMessageDlg dlg(text, "Title", 32516 /* IDI_ASTERISK */);
    Measured m;
    Schedule([&] {
        HWND h = dlg.hwnd();
        RECT t = ChildRect(h, IDC_MESSAGE_TEXT), ok = ChildRect(h, IDOK), w = dlg.GetWindowRect();
        m = {t.bottom - t.top, w.bottom - w.top, ok.top, ok.bottom - ok.top, dlg.GetWindowText(),
             modal_driver::Text(::GetDlgItem(h, IDC_MESSAGE_TEXT)),
             ::SendMessageA(::GetDlgItem(h, IDC_MESSAGE_ICON), STM_GETICON, 0, 0) != 0};
        Click(h, IDOK);
    });
    INT_PTR r = dlg.DoModal();
    if (result) *result = r;
    return m;
}

TEST(MessageDlg, GrowsWithItsText) {
    UiSettings s(kLangEnglish, 96);
    INT_PTR result = 0;
    Measured one = ShowMessage("One line.", &result);
    Measured six = ShowMessage("1\r\n2\r\n3\r\n4\r\n5\r\n6");
    Measured five = ShowMessage("1\r\n2\r\n3\r\n4\r\n5");
    // Only the one-line call passes result, so this checks that its OK returned IDOK.
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("Title", one.title);
    EXPECT_EQ("One line.", one.text);
    EXPECT_TRUE(one.icon);
    EXPECT_EQ(27, one.textHeight);
    EXPECT_EQ(102, six.textHeight);
    EXPECT_EQ(85, five.textHeight);
    EXPECT_GT(five.windowHeight, one.windowHeight);
    // Window and button move by the same amount as the text grows.
    EXPECT_EQ(102 - 27, six.windowHeight - one.windowHeight);
    EXPECT_EQ(102 - 27, six.okTop - one.okTop);
    EXPECT_EQ(23, one.okHeight);  // sized to its bitmap
}

TEST(MessageDlg, TemplateFollowsTheResolution) {
    // At 96 dpi the message dialog takes template 141 and at 120 dpi 140. Each dialog is also
    // shown and closed, which proves that its template loads.
    for (auto [dpi, expected] : {std::make_pair(96, 141u), std::make_pair(120, 140u)}) {
        UiSettings s(kLangEnglish, dpi);
        CMessageDlg dlg("text", "title", 32513);
        EXPECT_EQ(expected, dlg.m_nIDTemplate);
        Schedule([&] { Click(dlg.hwnd(), IDOK); });
        EXPECT_EQ(IDOK, dlg.DoModal());
    }
    UiSettings s(kLangEnglish, 120);
    EXPECT_EQ(142u, CQuestionDlg("q", "t").m_nIDTemplate);
    EXPECT_EQ(144u, CInputDlg("c").m_nIDTemplate);
}

// This covers every template only while the ids from IDD_MESSAGE_LARGE to IDD_INPUT_SMALL stay
// consecutive. Each lookup asks for the exact language.
TEST(SharedDialogs, EveryTemplateExistsInBothLanguagesAndBothSizes) {
    // The lookup falls back to English, so a missing Polish template would go unnoticed.
    for (UINT id = IDD_MESSAGE_LARGE; id <= IDD_INPUT_SMALL; ++id)
        for (LANGID language : {kLangEnglish, kLangPolish})
            EXPECT_NE(nullptr, ::FindResourceExA(nullptr, MAKEINTRESOURCEA(5) /* RT_DIALOG */, MAKEINTRESOURCEA(id),
                                                 language))
                << id << " " << language;
}

TEST(QuestionDlg, YesAndNoGiveSixAndSeven) {
    UiSettings s(kLangEnglish, 96);
    // Yes gives 6 and No gives 7, the Win32 IDYES and IDNO values. Closing the window also gives
    // 7.
    struct Case {
        int button;
        INT_PTR expected;
    } cases[] = {{IDYES, 6}, {IDNO, 7}, {IDCANCEL, 7}};
    for (const Case& c : cases) {
        CQuestionDlg dlg("Do you really wish to go on?", "Question");
        Schedule([&] {
            if (c.button == IDCANCEL) {
                ::SendMessageA(dlg.hwnd(), WM_CLOSE, 0, 0);  // the title bar's close answers No
            } else {
                Click(dlg.hwnd(), c.button);
            }
        });
        EXPECT_EQ(c.expected, dlg.DoModal()) << c.button;
    }
}

TEST(QuestionDlg, NoButtonShowsItsImagesAndGrowsWithTheText) {
    UiSettings s(kLangEnglish, 96);
    CQuestionDlg dlg("1\r\n2\r\n3", "Question");
    std::vector<DWORD> normal, pressed;
    int yesTop = 0, noTop = 0;
    Schedule([&] {
        // This assumes that the dialog has set IDNO up as a CMyBitmapButton by the time the
        // callback runs.
        auto* no = static_cast<CMyBitmapButton*>(CWnd::FromHandle(dlg.GetDlgItem(IDNO)));
        normal = Pixels(no->ImageFor(0));
        pressed = Pixels(no->ImageFor(ODS_SELECTED));
        yesTop = ChildRect(dlg.hwnd(), IDYES).top;
        noTop = ChildRect(dlg.hwnd(), IDNO).top;
        RECT t = ChildRect(dlg.hwnd(), IDC_MESSAGE_TEXT);
        // Three lines give a text control 51 pixels high at 96 dpi.
        EXPECT_EQ(51, t.bottom - t.top);
        EXPECT_GT(dlg.TextGrowth(), 20);
        Click(dlg.hwnd(), IDNO);
    });
    dlg.DoModal();
    CBitmap b357, b356;
    ASSERT_TRUE(LoadLangBitmap(b357, 357));
    ASSERT_TRUE(LoadLangBitmap(b356, 356));
    EXPECT_EQ(Pixels(b357), normal);
    EXPECT_EQ(Pixels(b356), pressed);
    // Equal tops show that No moved down together with Yes as the text grew.
    EXPECT_EQ(yesTop, noTop);
}

TEST(InputDlg, ReturnsWhatWasTypedAndCancelKeepsTheText) {
    UiSettings s(kLangEnglish, 96);
    CInputDlg dlg("Add server default page");
    // The preset m_text is what the edit shows on opening, and OK copies the typed text back into
    // it.
    dlg.m_text = "start.htm";
    std::string shown, title;
    Schedule([&] {
        shown = modal_driver::Text(dlg.GetDlgItem(IDC_INPUT_EDIT));
        title = dlg.GetWindowText();
        SetText(dlg.hwnd(), IDC_INPUT_EDIT, "default.asp");
        Click(dlg.hwnd(), IDOK);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ("start.htm", shown);
    EXPECT_EQ("Add server default page", title);
    EXPECT_EQ("default.asp", dlg.m_text);

    // The same object is reused, so Cancel must leave m_text at the value the first OK stored.
    Schedule([&] {
        SetText(dlg.hwnd(), IDC_INPUT_EDIT, "typed then cancelled");
        Click(dlg.hwnd(), IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    EXPECT_EQ("default.asp", dlg.m_text);
}

TEST(InputDlg, PolishButtonsComeFromThePolishBitmaps) {
    // This starts empty, so the first pass only needs a non-empty image. The second pass compares
    // the Polish image against the English one kept here.
    std::vector<DWORD> cancelImage;
    for (LANGID language : {kLangEnglish, kLangPolish}) {
        UiSettings s(language, 96);
        CInputDlg dlg("caption");
        std::vector<DWORD> shown;
        Schedule([&] {
            auto* cancel = static_cast<CMyBitmapButton*>(CWnd::FromHandle(dlg.GetDlgItem(IDCANCEL)));
            shown = Pixels(cancel->ImageFor(0));
            Click(dlg.hwnd(), IDCANCEL);
        });
        dlg.DoModal();
        CBitmap expected;
        ASSERT_TRUE(LoadLangBitmap(expected, IDB_CANCEL));
        EXPECT_EQ(Pixels(expected), shown);
        EXPECT_NE(cancelImage, shown);  // the two languages differ
        cancelImage = shown;
    }
}

}  // namespace
