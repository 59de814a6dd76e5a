/*
 * Tests dialogs, a bitmap button, property sheets and the application loop on real windows. A step
 * queued with Schedule runs from a timer inside the modal loop: it reads and changes the controls
 * and ends the dialog, after which the test checks the DoModal result and the members. A step
 * scheduled from inside another runs only after the first step's actions have been handled.
 * FormDialog ties its members to controls through DoDataExchange and counts what its registered
 * handlers see, and RecordingPage logs every page notification so the order of set, kill and apply
 * can be checked.
 */
#include "Controls.h"
#include "Dialog.h"
#include "ModalDriver.h"
#include "Wnd.h"
#include "window_test_ids.h"

#include <gtest/gtest.h>

#include <vector>

using modal_driver::Click;
using modal_driver::Schedule;
using modal_driver::SetText;
using modal_driver::Text;

namespace {

// Each default can be seen in the dialog. radio 1 stands for the second button, IDC_RADIO_B.
struct FormValues {
    std::string name = "initial";
    int number = 7;
    bool flag = true;
    int radio = 1;
};

class FormDialog : public CDialog {
public:
    // Handlers are registered before any window exists. The one for IDC_NUMBER reacts only to
    // EN_SETFOCUS.
    explicit FormDialog(CWnd* parent = nullptr) : CDialog(IDD_FORM, parent) {
        OnCommand(IDC_ACT, [this] { ++actClicks; });
        OnCommand(IDC_NUMBER, [this] { ++numberFocused; }, EN_SETFOCUS);
        // The result mixes the argument with the click count: w = 20 after two clicks gives 20 * 2
        // + 2 = 42.
        OnMessage(WM_APP, [this](WPARAM w, LPARAM) -> LRESULT { return static_cast<LRESULT>(w) * 2 + actClicks; });
    }
    FormValues v;
    int actClicks = 0;
    int numberFocused = 0;  // times the number field received the focus
    int parentEnabledDuringRun = -1;

protected:
    BOOL OnInitDialog() override {
        // Records whether the owner was disabled while the dialog ran: 1 or 0, and -1 if there is
        // no parent.
        if (parent_) parentEnabledDuringRun = ::IsWindowEnabled(parent_->hwnd()) ? 1 : 0;
        return CDialog::OnInitDialog();
    }
    // One function serves both ways, filling the controls when the dialog opens and reading them
    // back on OK. The radio index counts from IDC_RADIO_A, so clicking C gives 2.
    void DoDataExchange(CDataExchange& dx) override {
        dx.Text(IDC_NAME, v.name);
        dx.Text(IDC_NUMBER, v.number);
        dx.Check(IDC_FLAG, v.flag);
        dx.Radio(IDC_RADIO_A, v.radio);
    }
};

// A plain top-level window that stands in for a program's main window.
class FrameWindow : public CWnd {
public:
    bool Create() {
        RECT r{0, 0, 300, 200};
        return CreateEx(0, nullptr, "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r, nullptr, 0);
    }
};

TEST(Dialog, ShowsMembersAndReadsThemBackOnOk) {
    FrameWindow frame;
    ASSERT_TRUE(frame.Create());
    FormDialog dlg(&frame);
    std::vector<std::string> shown;
    Schedule([&] {
        HWND h = dlg.hwnd();
        shown = {Text(::GetDlgItem(h, IDC_NAME)), Text(::GetDlgItem(h, IDC_NUMBER))};
        EXPECT_EQ(BST_CHECKED, ::SendMessageA(::GetDlgItem(h, IDC_FLAG), BM_GETCHECK, 0, 0));
        EXPECT_EQ(BST_CHECKED, ::SendMessageA(::GetDlgItem(h, IDC_RADIO_B), BM_GETCHECK, 0, 0));
        SetText(h, IDC_NAME, "typed");
        // The blanks around the number are expected to be ignored, so this reads back as -42.
        SetText(h, IDC_NUMBER, " -42 ");
        // The flag starts checked, so the click clears it.
        Click(h, IDC_FLAG);
        Click(h, IDC_RADIO_C);
        Click(h, IDOK);
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_EQ((std::vector<std::string>{"initial", "7"}), shown);
    EXPECT_EQ("typed", dlg.v.name);
    EXPECT_EQ(-42, dlg.v.number);
    EXPECT_FALSE(dlg.v.flag);
    EXPECT_EQ(2, dlg.v.radio);
    // The modal loop disables the owner while it runs and enables it again afterwards.
    EXPECT_EQ(0, dlg.parentEnabledDuringRun);
    EXPECT_TRUE(::IsWindowEnabled(frame.hwnd()));
    // The window is gone once DoModal returns.
    EXPECT_EQ(nullptr, dlg.hwnd());
}

TEST(Dialog, CancelLeavesMembersAlone) {
    FormDialog dlg;
    Schedule([&] {
        SetText(dlg.hwnd(), IDC_NAME, "typed");
        Click(dlg.hwnd(), IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dlg.DoModal());
    // Cancel skips the read-back, so members keep their values.
    EXPECT_EQ("initial", dlg.v.name);
}

TEST(Dialog, BadNumberKeepsTheDialogOpenWithFocusOnTheField) {
    FormDialog dlg;
    bool stillOpen = false, focusedByTheFailure = false;
    DWORD selection = 0;
    Schedule([&] {
        // "12abc" cannot be read as a number, so OK fails and the dialog stays open.
        SetText(dlg.hwnd(), IDC_NUMBER, "12abc");
        // The focus is watched while the click runs: the button takes it, the failed read
        // must give it to the field. Asked for later, GetFocus would depend on whether another
        // program on the desktop has taken the activation in between.
        int before = dlg.numberFocused;
        Click(dlg.hwnd(), IDOK);
        focusedByTheFailure = dlg.numberFocused > before;
        // Runs after the failed OK has been handled, when the dialog's state has settled.
        Schedule([&] {
            stillOpen = dlg.hwnd() != nullptr;
            selection = static_cast<DWORD>(::SendMessageA(dlg.GetDlgItem(IDC_NUMBER), EM_GETSEL, 0, 0));
            SetText(dlg.hwnd(), IDC_NUMBER, "12");
            Click(dlg.hwnd(), IDOK);
        });
    });
    EXPECT_EQ(IDOK, dlg.DoModal());
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(focusedByTheFailure);
    EXPECT_EQ(12, dlg.v.number);
    // EM_GETSEL packs the start in the low word and the end in the high word: 0 to 5 covers all of
    // "12abc".
    EXPECT_EQ(MAKELONG(0, 5), selection);  // the whole bad text selected
}

TEST(Dialog, RoutesCommandsAndMessagesToHandlers) {
    FormDialog dlg;
    LRESULT answer = 0;
    Schedule([&] {
        Click(dlg.hwnd(), IDC_ACT);
        Click(dlg.hwnd(), IDC_ACT);
        // SendMessage returns the handler's value directly: 20 * 2 + 2 = 42.
        answer = ::SendMessageA(dlg.hwnd(), WM_APP, 20, 0);
        dlg.EndDialog(55);
    });
    // The value passed to EndDialog becomes the DoModal result.
    EXPECT_EQ(55, dlg.DoModal());
    EXPECT_EQ(2, dlg.actClicks);
    EXPECT_EQ(42, answer);
}

TEST(Dialog, ModalLoopEndsWhenTheDialogIsDestroyedWithoutEndDialog) {
    // Destroying the owner destroys the dialog it owns; closing the owner must not leave the
    // program waiting in a loop for a dialog that is gone.
    FrameWindow frame;
    ASSERT_TRUE(frame.Create());
    FormDialog dlg(&frame);
    bool stuck = false;
    Schedule([&] {
        // Destroying the owner destroys the dialog it owns.
        frame.DestroyWindow();
        Schedule([&] {
            // If the dialog still counts as modal here, the loop did not notice the dialog was
            // gone.
            stuck = dlg.IsModal();
            if (stuck) dlg.EndDialog(IDABORT);  // lets the test go on even so
        });
    });
    INT_PTR result = dlg.DoModal();
    EXPECT_FALSE(stuck);
    // A dialog destroyed without EndDialog gives -1.
    EXPECT_EQ(-1, result);
    EXPECT_EQ(nullptr, dlg.hwnd());
    EXPECT_FALSE(dlg.IsModal());
}

TEST(Dialog, MissingTemplateGivesMinusOne) {
    // No template has id 4242, so no window is made and DoModal gives -1.
    CDialog dlg(4242);
    EXPECT_EQ(-1, dlg.DoModal());
}

TEST(Dialog, ModelessDialogLivesUntilEnded) {
    FormDialog dlg;
    // A modeless dialog: Create returns at once, and no loop runs.
    ASSERT_TRUE(dlg.Create(nullptr));
    HWND h = dlg.hwnd();
    EXPECT_TRUE(::IsWindow(h));
    EXPECT_EQ("initial", Text(::GetDlgItem(h, IDC_NAME)));
    // Keyboard navigation goes through the dialog manager of the modeless dialog.
    MSG msg{::GetDlgItem(h, IDC_NAME), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    // PreTranslate hands the Tab to the dialog manager, and true means the key was used.
    EXPECT_TRUE(CWinApp::PreTranslate(&msg));
    dlg.EndDialog(IDOK);
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_EQ(nullptr, dlg.hwnd());
}

// A dialog whose handlers note whether they ran after its destructor had begun.
class OutlivedDialog : public CDialog {
public:
    // The handlers copy only the two pointers, which point at the test's locals and outlive the
    // dialog. A call counts as late only once *gone is set.
    OutlivedDialog(bool* gone, int* lateCalls) : CDialog(IDD_FORM), gone_(gone) {
        auto late = [gone, lateCalls] {
            if (*gone) ++*lateCalls;
        };
        OnMessage(WM_DESTROY, [late](WPARAM, LPARAM) -> LRESULT {
            late();
            return 0;
        });
        OnCommand(IDC_NAME, late, EN_KILLFOCUS);
    }
    // Set first in the derived destructor, before the base class goes on to destroy the window.
    ~OutlivedDialog() override { *gone_ = true; }

private:
    bool* gone_;
};

TEST(Dialog, WindowDestroyedByTheDestructorReachesNoHandlerOfTheObject) {
    bool gone = false;
    int lateCalls = 0;
    {
        OutlivedDialog dlg(&gone, &lateCalls);
        ASSERT_TRUE(dlg.Create(nullptr));
        ::ShowWindow(dlg.hwnd(), SW_SHOW);
        ::SetFocus(dlg.GetDlgItem(IDC_NAME));  // losing it while destroyed notifies the dialog
    }
    EXPECT_TRUE(gone);
    // No handler ran once the destructor had begun, neither on WM_DESTROY nor on the field losing
    // the focus.
    EXPECT_EQ(0, lateCalls);
}

class CountingBitmapButton : public CBitmapButton {
public:
    std::vector<UINT> states;

protected:
    // Records the item state of each draw, then draws as usual.
    void DrawItem(const DRAWITEMSTRUCT* item) override {
        states.push_back(item->itemState);
        CBitmapButton::DrawItem(item);
    }
};

TEST(BitmapButton, DrawsItselfWhenItsParentIsAskedAndSizesToItsImage) {
    FormDialog dlg;
    ASSERT_TRUE(dlg.Create(nullptr));
    ::ShowWindow(dlg.hwnd(), SW_SHOW);
    CountingBitmapButton button;
    // AutoLoad attaches to the existing IDC_PICTURE control of the dialog.
    ASSERT_TRUE(button.AutoLoad(IDC_PICTURE, dlg.hwnd()));
    EXPECT_TRUE(button.LoadBitmaps(IDB_SQUARE));
    // The second image is missing, so LoadBitmaps fails, yet the next check expects the first
    // image still loaded.
    EXPECT_FALSE(button.LoadBitmaps(IDB_SQUARE, 9999));  // the missing pressed image
    EXPECT_TRUE(button.m_bitmap.GetSafeHandle());
    button.SizeToContent();
    RECT r = button.GetWindowRect();
    EXPECT_EQ(20, r.right - r.left);
    // The button takes the 20x10 size of its image.
    EXPECT_EQ(10, r.bottom - r.top);
    ::RedrawWindow(button.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_FALSE(button.states.empty());
    // A failed load leaves no bitmap at all.
    EXPECT_FALSE(button.LoadBitmaps(9999));
    EXPECT_EQ(nullptr, button.m_bitmap.GetSafeHandle());
}

class RecordingPage : public CPropertyPage {
public:
    RecordingPage(UINT id, std::vector<std::string>* log, const char* name) : CPropertyPage(id), log_(log), name_(name) {}
    bool refuseLeave = false;

protected:
    bool OnSetActive() override {
        log_->push_back(name_ + ":set");
        return true;
    }
    // Returning false refuses to leave the page, which the sheet must respect.
    bool OnKillActive() override {
        log_->push_back(name_ + ":kill");
        return !refuseLeave;
    }
    bool OnApply() override {
        log_->push_back(name_ + ":apply");
        return true;
    }
    // 0 lets the wizard go on to the next page.
    LRESULT OnWizardNext() override {
        log_->push_back(name_ + ":next");
        return 0;
    }
    bool OnWizardFinish() override {
        log_->push_back(name_ + ":finish");
        return true;
    }

private:
    std::vector<std::string>* log_;
    std::string name_;
};

class TestSheet : public CPropertySheet {
public:
    using CPropertySheet::CPropertySheet;
    bool initialised = false;

protected:
    void OnInitSheet() override { initialised = true; }
};

TEST(Sheet, TabbedSheetSwitchesPagesAndAppliesOnOk) {
    std::vector<std::string> log;
    RecordingPage first(IDD_PAGE1, &log, "first"), second(IDD_PAGE2, &log, "second");
    TestSheet sheet("Sheet");
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    int activeAfterSwitch = -1;
    bool refused = false;
    Schedule([&] {
        // Leaving page 0 logs first:kill, then second:set.
        EXPECT_TRUE(sheet.SetActivePage(1));
        activeAfterSwitch = sheet.GetActiveIndex();
        second.refuseLeave = true;
        // second refuses to leave, so page 1 stays active.
        sheet.SetActivePage(0);
        refused = sheet.GetActiveIndex() == 1;
        second.refuseLeave = false;
        // Pressing OK applies the pages. The apply entries are found by search because their order
        // is not fixed.
        sheet.PressButton(PSBTN_OK);
    });
    EXPECT_EQ(IDOK, sheet.DoModal());
    EXPECT_TRUE(sheet.initialised);
    EXPECT_EQ(1, activeAfterSwitch);
    EXPECT_TRUE(refused);
    ASSERT_GE(log.size(), 4u);
    // Only the first three entries have a fixed order: the first page shown, then the switch.
    EXPECT_EQ("first:set", log[0]);
    EXPECT_EQ("first:kill", log[1]);
    EXPECT_EQ("second:set", log[2]);
    EXPECT_NE(std::find(log.begin(), log.end(), "first:apply"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "second:apply"), log.end());
    EXPECT_EQ(nullptr, sheet.hwnd());
}

TEST(Sheet, CancelGivesIdCancel) {
    std::vector<std::string> log;
    RecordingPage first(IDD_PAGE1, &log, "first");
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&first);
    Schedule([&] { sheet.PressButton(PSBTN_CANCEL); });
    EXPECT_EQ(IDCANCEL, sheet.DoModal());
    // Cancel applies no page.
    EXPECT_EQ(std::find(log.begin(), log.end(), "first:apply"), log.end());
}

TEST(Sheet, WizardGoesNextAndFinishes) {
    std::vector<std::string> log;
    RecordingPage first(IDD_PAGE1, &log, "first"), second(IDD_PAGE2, &log, "second");
    CPropertySheet sheet("Wizard");
    sheet.SetWizardMode();
    sheet.AddPage(&first);
    sheet.AddPage(&second);
    Schedule([&] {
        // Next must be enabled before it can be pressed.
        sheet.SetWizardButtons(PSWIZB_NEXT);
        sheet.PressButton(PSBTN_NEXT);
        // Runs after the page change has been handled.
        Schedule([&] {
            EXPECT_EQ(&second, sheet.GetActivePage());
            sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
            sheet.PressButton(PSBTN_FINISH);
        });
    });
    EXPECT_EQ(IDOK, sheet.DoModal());
    EXPECT_NE(std::find(log.begin(), log.end(), "first:next"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "second:finish"), log.end());
}

TEST(Sheet, EndDialogClosesTheSheetWithItsResult) {
    std::vector<std::string> log;
    RecordingPage first(IDD_PAGE1, &log, "first");
    CPropertySheet sheet("Sheet");
    sheet.AddPage(&first);
    Schedule([&] { sheet.EndDialog(77); });
    // EndDialog on a sheet passes its value straight through as the DoModal result.
    EXPECT_EQ(77, sheet.DoModal());
}

class QuitApp : public CWinApp {
public:
    FrameWindow frame;
    // The frame becomes the main window, and a step destroys it once the loop is running, which
    // must end the loop.
    bool InitInstance() override {
        if (!frame.Create()) return false;
        m_pMainWnd = &frame;
        Schedule([this] { frame.DestroyWindow(); });
        return true;
    }
};

TEST(Application, LoopEndsWhenTheMainWindowIsDestroyed) {
    QuitApp app;
    // Main returns 0 and clears m_pMainWnd once the main window is gone.
    EXPECT_EQ(0, app.Main());
    EXPECT_EQ(nullptr, app.m_pMainWnd);
    // Current still points at this application after Main returns.
    EXPECT_EQ(&app, CWinApp::Current());
}

class FailingApp : public CWinApp {
public:
    bool InitInstance() override {
        // The exit code set before refusing to start is what Main returns, and no loop runs.
        exitCode_ = 3;
        return false;
    }
};

TEST(Application, FailedInitialisationEndsWithoutALoop) {
    FailingApp app;
    EXPECT_EQ(3, app.Main());
}

}  // namespace
