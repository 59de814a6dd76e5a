// The splash, the about box and the browser's own message dialog, in both languages.
#include "BrowserDialogs.h"
#include "ModalDriver.h"
#include "UiLanguage.h"
#include "res/browser_resource.h"

#include <gtest/gtest.h>

using namespace browser;

namespace {

struct Language {
    LANGID id;
    std::string aboutTitle;
};

// Each test sets the language and DPI overrides, so they are reset here to keep them out of the
// next test.
class Dialogs : public ::testing::Test {
protected:
    void TearDown() override {
        SetUiLanguage(0);
        SetScreenDpi(0);
    }
};

TEST_F(Dialogs, TheAboutBoxKeepsItsTitleOrNamesTheApplication) {
    // Runs at two DPI values. An empty suffix names the application, and a non-empty suffix
    // appears in quotes in the title; the version text is the same at both DPIs.
    for (int dpi : {96, 120}) {
        SetScreenDpi(dpi);
        SetUiLanguage(kLangEnglish);
        struct Case {
            std::string suffix, title;
        };
        for (const Case& c : {Case{"", "About Quillmarsh"}, Case{"Marsh Guide", "About \"Marsh Guide\""}}) {
            CAboutDlg about(nullptr, c.suffix);
            std::string title, version;
            // The dialog by its object: another test's window may hold the activation.
            modal_driver::Schedule([&] {
                HWND box = about.hwnd();
                title = modal_driver::Text(box);
                version = modal_driver::Text(::GetDlgItem(box, IDC_ABOUT_VERSION));
                modal_driver::Click(box, IDOK);
            });
            // The scheduled lambda runs while DoModal is pumping, so it reads the title and clicks
            // OK; this is what makes DoModal return IDOK.
            EXPECT_EQ(about.DoModal(), IDOK);
            EXPECT_EQ(title, c.title) << dpi;
            EXPECT_EQ(version, "version: 1.1.22.1\r\ndate: 2005.08.25");
        }
    }
    // In Polish the suffix is quoted the same way after the Polish prefix.
    SetUiLanguage(kLangPolish);
    CAboutDlg about(nullptr, "X");
    std::string title;
    modal_driver::Schedule([&] {
        title = modal_driver::Text(about.hwnd());
        modal_driver::Click(about.hwnd(), IDOK);
    });
    about.DoModal();
    EXPECT_EQ(title, "O programie \"X\"");
}

TEST_F(Dialogs, AMessageOfFiveLinesMakesTheDialogTaller) {
    SetUiLanguage(kLangEnglish);
    // Measures the dialog's outer height while it is modal, then closes it with OK. That lets
    // DoModal return, and the height is compared after it does.
    auto height = [](const std::string& text) {
        CMessageDlg message(text, "Quillmarsh", 32513, nullptr, kBrowserMessageLayout);
        int h = 0;
        modal_driver::Schedule([&] {
            HWND box = message.hwnd();
            RECT r{};
            ::GetWindowRect(box, &r);
            h = r.bottom - r.top;
            EXPECT_TRUE(::GetDlgItem(box, IDC_MESSAGE_TEXT));
            modal_driver::Click(box, IDOK);
        });
        message.DoModal();
        return h;
    };
    int one = height("One line.");
    // Five CRLF-separated lines must give a taller window than one line, which shows the layout
    // grows with the text.
    int five = height("1\r\n2\r\n3\r\n4\r\n5");
    EXPECT_GT(one, 0);
    EXPECT_GT(five, one);
}

TEST_F(Dialogs, TheSplashTakesTheSizeOfItsPictureCentredOnTheDesktop) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        ::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_SPLASH), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_TRUE(bitmap);
    BITMAP info{};
    ::GetObjectA(bitmap, sizeof info, &info);
    CSplashDlg splash;
    // The splash is centred in a 1000 by 700 area, so its left is 500 minus half the bitmap width;
    // a 200-pixel-wide picture would sit at left 400.
    ASSERT_TRUE(splash.Show(bitmap, 1000, 700));
    RECT r = splash.GetWindowRect();
    EXPECT_EQ(r.right - r.left, info.bmWidth);
    EXPECT_EQ(r.bottom - r.top, info.bmHeight);
    EXPECT_EQ(r.left, 500 - info.bmWidth / 2);
    EXPECT_EQ(r.top, 350 - info.bmHeight / 2);
    // The test destroys the splash window and deletes the loaded bitmap itself.
    splash.DestroyWindow();
    ::DeleteObject(bitmap);
}

}  // namespace
