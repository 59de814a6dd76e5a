// The server settings page of build mode, driven in-process as a user drives it: its opening
// values, the default page list and its buttons, the cache box, and what OK accepts.
#include "BrowserContext.h"
#include "ModalDriver.h"
#include "RunFileSupport.h"
#include "ServerPage.h"
#include "UiLanguage.h"
#include "res/browser_resource.h"

#include <gtest/gtest.h>

#include <map>

using namespace browser;

namespace {

// Reads the default page list top to bottom with LB_GETCOUNT and LB_GETTEXT, so the vector holds
// the items in the order the user sees them; an empty list gives an empty vector.
std::vector<std::string> ListOf(HWND page) {
    HWND list = ::GetDlgItem(page, IDC_SERVER_PAGES);
    std::vector<std::string> items;
    int n = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char text[256] = {};
        ::SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// LB_GETCURSEL gives -1 when no item is selected, which the trail strings of the list-button test
// show as "@-1".
int Selection(HWND page) {
    return static_cast<int>(::SendMessageA(::GetDlgItem(page, IDC_SERVER_PAGES), LB_GETCURSEL, 0, 0));
}

// Selects item i as a click in the list does.
void Select(HWND page, int i) {
    // LB_SETCURSEL sends no notification of its own, so the LBN_SELCHANGE that a real click would
    // raise is sent to the page by hand; without it the page's handler would not update the
    // Remove, Up and Down buttons.
    HWND list = ::GetDlgItem(page, IDC_SERVER_PAGES);
    ::SendMessageA(list, LB_SETCURSEL, i, 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_SERVER_PAGES, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

bool Enabled(HWND page, UINT id) { return ::IsWindowEnabled(::GetDlgItem(page, id)) != FALSE; }

// Remove, Up, Down enabled, as one text ("RUD", "-U-", ...).
std::string ListButtons(HWND page) {
    // The letters always come in the order Remove, Up, Down; for example, with the first of three
    // items selected the text is "R-D", because Up has nowhere to go.
    return std::string(Enabled(page, IDC_SERVER_REMOVE) ? "R" : "-") + (Enabled(page, IDC_SERVER_UP) ? "U" : "-") +
           (Enabled(page, IDC_SERVER_DOWN) ? "D" : "-");
}

// Clicks Add and answers the text-input dialog with text (OK).
void AddThroughInput(HWND page, const std::string& text, std::string* caption) {
    // The step is scheduled before the click because clicking Add opens a modal input dialog and
    // the click does not return until that dialog closes. The step finds the dialog owned by the
    // page, records its caption, types the text and presses OK; if no dialog appeared it returns
    // and leaves the caption as it was.
    modal_driver::Schedule([page, text, caption] {
        HWND input = modal_driver::OwnedBy(page);
        if (!input) return;
        *caption = modal_driver::Text(input);
        modal_driver::SetText(input, IDC_INPUT_EDIT, text);
        modal_driver::Click(input, IDOK);
    });
    modal_driver::Click(page, IDC_SERVER_ADD);
}

// Every field gets a value that the opening test can look for in its control. The home folder is
// not created, so tests that must get past OK's folder check put a real folder in its place.
ServerPageValues SomeValues() {
    ServerPageValues v;
    v.server.timeout = 90;
    v.server.allowUI = true;
    v.server.cache = true;
    v.server.cacheMaxFiles = 10;
    v.server.cacheMaxKbytes = 2048;
    v.homeFolder = "C:\\Marsh";
    v.homePage = "index.asp";
    v.defaultPages = {"a.asp", "b.asp", "c.asp"};
    return v;
}

// Each test starts in English. TearDown resets the language and DPI to 0 and drops any scheduled
// step still queued, so a test that stopped halfway leaves nothing to run in the next test's
// dialog.
class ServerSettingsPage : public ::testing::Test {
protected:
    void SetUp() override { SetUiLanguage(kLangEnglish); }
    void TearDown() override {
        SetUiLanguage(0);
        SetScreenDpi(0);
        modal_driver::Steps().clear();
    }
    // A fresh temporary folder for each test, used wherever a home folder has to exist.
    runfile::TempFolder folder_{"server-page"};
};

// A drive root counts as a folder, while a file, a missing path and the empty string do not. So
// the check must go by the path's attributes and not by its spelling.
TEST(ServerFolders, AFolderIsJudgedByItsAttributesSoADriveRootIsOne) {
    runfile::TempFolder folder("folders");
    runfile::WriteFile(folder / "page.asp", "x");
    struct Case {
        std::string path;
        bool folder;
    };
    for (const Case& c : {Case{"C:\\", true}, Case{folder.Path(), true}, Case{folder.Path() + "\\", true},
                          Case{folder / "page.asp", false}, Case{folder / "missing", false}, Case{"", false}})
        EXPECT_EQ(IsExistingFolder(c.path), c.folder) << c.path;

    struct Text {
        const char *typed, *stored;
    };
    // One trailing backslash is dropped, except on a drive root, which keeps it. A bare "C:" gains
    // one. Of a doubled backslash only one is removed, and a UNC share loses its trailing one.
    for (const Text& t : {Text{"C:\\Site\\", "C:\\Site"}, Text{"C:\\Site", "C:\\Site"}, Text{"C:\\", "C:\\"},
                          Text{"d:\\", "d:\\"}, Text{"C:", "C:\\"}, Text{"C:\\Site\\\\", "C:\\Site\\"},
                          Text{"\\\\srv\\share\\", "\\\\srv\\share"}, Text{"", ""}})
        EXPECT_EQ(HomeFolderFromText(t.typed), t.stored) << t.typed;
}

TEST_F(ServerSettingsPage, OpensWithTheProgramsValuesInEitherLanguageAndResolution) {
    struct Case {
        LANGID language;
        int dpi;
        const char* title;
    };
    // The four cases cover both languages at both DPIs. The title shows which language table was
    // loaded, and 120 DPI is the threshold for the large template.
    for (const Case& c : {Case{kLangEnglish, 96, "Settings"}, Case{kLangEnglish, 120, "Settings"},
                          Case{kLangPolish, 96, "Ustawienia"}, Case{kLangPolish, 120, "Ustawienia"}}) {
        SetUiLanguage(c.language);
        SetScreenDpi(c.dpi);
        CQuillmarshServerPage page(SomeValues());
        // The constructor picks the template, so it can be checked before the dialog exists.
        EXPECT_EQ(page.m_nIDTemplate, c.dpi >= 120 ? UINT{IDD_SERVER_LARGE} : UINT{IDD_SERVER_SMALL});
        std::map<UINT, std::string> texts;
        std::string title, buttons;
        bool allowUI = false, cache = false;
        std::vector<std::string> list;
        // The step runs once the dialog is up. It reads every control and then cancels, so DoModal
        // returns IDCANCEL and the checks run after the page has closed.
        modal_driver::Schedule([&] {
            HWND box = page.hwnd();
            title = modal_driver::Text(box);
            for (UINT id : {IDC_SERVER_TIMEOUT, IDC_SERVER_MAXFILES, IDC_SERVER_MAXKB, IDC_SERVER_HOMEDIR,
                            IDC_SERVER_HOMEPAGE})
                texts[id] = modal_driver::Text(::GetDlgItem(box, id));
            allowUI = ::IsDlgButtonChecked(box, IDC_SERVER_ALLOWUI) == BST_CHECKED;
            cache = ::IsDlgButtonChecked(box, IDC_SERVER_CACHE) == BST_CHECKED;
            list = ListOf(box);
            buttons = ListButtons(box);
            modal_driver::Click(box, IDCANCEL);
        });
        EXPECT_EQ(page.DoModal(), IDCANCEL);
        // SCOPED_TRACE applies only to the expectations that follow it in this iteration, so each
        // failure names the language and DPI.
        SCOPED_TRACE(c.title + std::to_string(c.dpi));
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(texts[IDC_SERVER_TIMEOUT], "90");
        EXPECT_EQ(texts[IDC_SERVER_MAXFILES], "10");
        EXPECT_EQ(texts[IDC_SERVER_MAXKB], "2048");
        EXPECT_EQ(texts[IDC_SERVER_HOMEDIR], "C:\\Marsh");
        EXPECT_EQ(texts[IDC_SERVER_HOMEPAGE], "index.asp");
        EXPECT_TRUE(allowUI);
        EXPECT_TRUE(cache);
        EXPECT_EQ(list, (std::vector<std::string>{"a.asp", "b.asp", "c.asp"}));
        EXPECT_EQ(buttons, "---") << "nothing selected";
    }
}

// An empty list is replaced by six built-in names when the page opens. These are the same six that
// build mode writes to the registry when it has none.
TEST_F(ServerSettingsPage, AnEmptyListOpensWithTheSixBuiltInPages) {
    ServerPageValues v = SomeValues();
    v.defaultPages.clear();
    CQuillmarshServerPage page(v);
    std::vector<std::string> list;
    modal_driver::Schedule([&] {
        list = ListOf(page.hwnd());
        modal_driver::Click(page.hwnd(), IDCANCEL);
    });
    page.DoModal();
    EXPECT_EQ(list, (std::vector<std::string>{"default.htm", "index.htm", "default.html", "index.html", "default.asp",
                                              "index.asp"}));
}

TEST_F(ServerSettingsPage, TheListButtonsFollowTheSelectionAndEditTheListInPlace) {
    ServerPageValues v = SomeValues();
    // A folder that exists, so the final OK passes the folder check and Values() holds the edited
    // list.
    v.homeFolder = folder_.Path();
    CQuillmarshServerPage page(v);
    std::vector<std::string> trail;  // the list, selection and buttons after each step
    std::string caption;
    modal_driver::Schedule([&] {
        HWND box = page.hwnd();
        // Each line reads "step: items @selection buttons", which lets one comparison check the
        // order, the selection and the button states after every step.
        auto note = [&](const char* step) {
            std::string line = std::string(step) + ":";
            for (const std::string& item : ListOf(box)) line += " " + item;
            trail.push_back(line + " @" + std::to_string(Selection(box)) + " " + ListButtons(box));
        };
        Select(box, 0);
        note("first");
        // Three Downs from the top: the first two move a.asp to the end, and the third, at the
        // last item, finds Down disabled and changes nothing.
        modal_driver::Click(box, IDC_SERVER_DOWN);
        note("down");
        modal_driver::Click(box, IDC_SERVER_DOWN);
        note("down");
        modal_driver::Click(box, IDC_SERVER_DOWN);
        note("down at the end");
        modal_driver::Click(box, IDC_SERVER_UP);
        note("up");
        // After Up brings the item back to index 0, Up is disabled, so the click that follows
        // leaves the list as it is.
        Select(box, 0);
        modal_driver::Click(box, IDC_SERVER_UP);
        note("up at the top");
        // Remove takes out the selected b.asp and leaves nothing selected, which disables all
        // three buttons.
        modal_driver::Click(box, IDC_SERVER_REMOVE);
        note("remove");
        // A new name is appended and selected (index 2 of three), so only Down is disabled.
        AddThroughInput(box, "home.asp", &caption);
        note("add");
        // Empty text and text of spaces only add nothing and keep the selection where it was.
        AddThroughInput(box, "", &caption);
        note("add nothing");
        AddThroughInput(box, "   ", &caption);
        note("add blanks");
        // Select index 1, then press the Delete key in the list; it removes the selected item just
        // as Remove does.
        Select(box, 1);
        ::SendMessageA(::GetDlgItem(box, IDC_SERVER_PAGES), WM_KEYDOWN, VK_DELETE, 0);
        note("delete key");
        // OK copies the list as edited into Values().
        modal_driver::Click(box, IDOK);
    });
    ASSERT_EQ(page.DoModal(), IDOK);
    EXPECT_EQ(caption, "Add server default page");
    std::vector<std::string> expected = {
        "first: a.asp b.asp c.asp @0 R-D",
        "down: b.asp a.asp c.asp @1 RUD",
        "down: b.asp c.asp a.asp @2 RU-",
        "down at the end: b.asp c.asp a.asp @2 RU-",
        "up: b.asp a.asp c.asp @1 RUD",
        "up at the top: b.asp a.asp c.asp @0 R-D",
        "remove: a.asp c.asp @-1 ---",
        "add: a.asp c.asp home.asp @2 RU-",
        "add nothing: a.asp c.asp home.asp @2 RU-",
        "add blanks: a.asp c.asp home.asp @2 RU-",
        "delete key: a.asp home.asp @-1 ---",
    };
    EXPECT_EQ(trail, expected);
    // Only the pages left in the list come back, in list order.
    EXPECT_EQ(page.Values().defaultPages, (std::vector<std::string>{"a.asp", "home.asp"}));
}

// With the cache off at the start, both limit boxes and their labels open greyed out. Each click
// on the check box flips all four together.
TEST_F(ServerSettingsPage, TheCacheBoxGreysItsLimitsAndTheirLabels) {
    ServerPageValues v = SomeValues();
    v.server.cache = false;
    CQuillmarshServerPage page(v);
    std::vector<std::string> states;
    modal_driver::Schedule([&] {
        HWND box = page.hwnd();
        auto note = [&] {
            std::string s;
            // One digit per control, in this order: files box, kilobytes box, files label,
            // kilobytes label.
            for (UINT id : {IDC_SERVER_MAXFILES, IDC_SERVER_MAXKB, IDC_SERVER_MAXFILES_LABEL, IDC_SERVER_MAXKB_LABEL})
                s += Enabled(box, id) ? "1" : "0";
            states.push_back(s);
        };
        note();
        modal_driver::Click(box, IDC_SERVER_CACHE);
        note();
        modal_driver::Click(box, IDC_SERVER_CACHE);
        note();
        modal_driver::Click(box, IDCANCEL);
    });
    page.DoModal();
    EXPECT_EQ(states, (std::vector<std::string>{"0000", "1111", "0000"}));
}

// In each case the test types a folder and a time-out and presses OK. Where a message box is
// expected, it is answered and the page must stay open; the test then cancels it.
TEST_F(ServerSettingsPage, OkSaysWhatIsWrongAndKeepsThePageOpenUntilTheValuesAreRight) {
    runfile::WriteFile(folder_ / "page.asp", "x");
    struct Case {
        std::string typed;
        std::string timeout;
        UINT message;  // the string shown (the page then stays); 0: none
        std::string stored;
    };
    // The last two cases show that a drive root is stored as typed and a trailing backslash is
    // dropped. A path to a file fails the check just as a missing path does.
    const std::vector<Case> cases = {
        {folder_ / "missing", "90", IDS_FOLDER_NOT_FOUND, ""},
        {"", "90", IDS_FOLDER_NOT_FOUND, ""},
        {folder_ / "page.asp", "90", IDS_FOLDER_NOT_FOUND, ""},
        {folder_.Path(), "x", IDS_TIMEOUT_NOT_NUMBER, ""},
        {folder_.Path(), "", IDS_TIMEOUT_NOT_NUMBER, ""},
        {folder_ / "missing", "abc", IDS_TIMEOUT_NOT_NUMBER, ""},  // the time-out is judged first
        {"C:\\", "90", 0, "C:\\"},
        {folder_.Path() + "\\", "90", 0, folder_.Path()},
    };
    // The English texts, used to prove that the Polish table gives different text for the same
    // ids.
    const std::map<UINT, std::string> english = {
        {IDS_FOLDER_NOT_FOUND, "Quillmarsh cannot localize specified folder."},
        {IDS_TIMEOUT_NOT_NUMBER, "Script timeout must be a whole number of seconds."}};
    for (LANGID language : {kLangEnglish, kLangPolish}) {
        SetUiLanguage(language);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed + " / " + c.timeout + " / " + std::to_string(language));
            CQuillmarshServerPage page(SomeValues());
            std::string message, messageTitle;
            bool stayed = false;
            modal_driver::Schedule([&] {
                HWND box = page.hwnd();
                modal_driver::SetText(box, IDC_SERVER_HOMEDIR, c.typed);
                modal_driver::SetText(box, IDC_SERVER_TIMEOUT, c.timeout);
                // The reply is scheduled before OK is clicked because a failed check opens a modal
                // message box, and the click blocks until that box closes. When no box is owned by
                // the page, the step returns and leaves the message empty.
                modal_driver::Schedule([&] {
                    HWND shown = modal_driver::OwnedBy(box);
                    if (!shown) return;  // no message came
                    messageTitle = modal_driver::Text(shown);
                    message = modal_driver::Text(::GetDlgItem(shown, IDC_MESSAGE_TEXT));
                    modal_driver::Click(shown, IDOK);
                });
                modal_driver::Click(box, IDOK);
                // Clears anything queued here so that it cannot reach the next case's page.
                modal_driver::Steps().clear();
                // The page takes the values only when it ends with OK.
                stayed = page.Values().homeFolder == SomeValues().homeFolder;
                // The page stayed open after the message, so it must be closed here or DoModal
                // would never return.
                if (stayed) modal_driver::Click(box, IDCANCEL);
            });
            INT_PTR result = page.DoModal();
            // The page stays open exactly when a message is expected, and then the only way out is
            // Cancel.
            EXPECT_EQ(stayed, c.message != 0);
            EXPECT_EQ(result, c.message ? IDCANCEL : IDOK);
            if (c.message) {
                EXPECT_EQ(message, LoadLangString(c.message));
                if (language == kLangEnglish) {
                    EXPECT_EQ(message, english.at(c.message));
                } else {
                    EXPECT_NE(message, english.at(c.message)) << "the Polish table has its own text";
                }
                // The message box title is the same in both languages.
                EXPECT_EQ(messageTitle, "Quillmarsh");
            } else {
                EXPECT_EQ(message, "");
                EXPECT_EQ(page.Values().homeFolder, c.stored);
            }
        }
    }
}

// ALLOWUI opens checked, so one click clears it. The cache box is not touched and stays on. A
// blank kilobyte limit is stored as 0. The trailing backslash on the folder is dropped, and the
// default pages come back unchanged.
TEST_F(ServerSettingsPage, OkGivesBackEveryValueAsEdited) {
    CQuillmarshServerPage page(SomeValues());
    modal_driver::Schedule([&] {
        HWND box = page.hwnd();
        modal_driver::SetText(box, IDC_SERVER_TIMEOUT, "45");
        modal_driver::Click(box, IDC_SERVER_ALLOWUI);
        modal_driver::SetText(box, IDC_SERVER_MAXFILES, "12");
        modal_driver::SetText(box, IDC_SERVER_MAXKB, "");
        modal_driver::SetText(box, IDC_SERVER_HOMEDIR, folder_.Path() + "\\");
        modal_driver::SetText(box, IDC_SERVER_HOMEPAGE, "start.asp");
        modal_driver::Click(box, IDOK);
    });
    ASSERT_EQ(page.DoModal(), IDOK);
    const ServerPageValues& v = page.Values();
    EXPECT_EQ(v.server.timeout, 45);
    EXPECT_FALSE(v.server.allowUI);
    EXPECT_TRUE(v.server.cache);
    EXPECT_EQ(v.server.cacheMaxFiles, 12);
    EXPECT_EQ(v.server.cacheMaxKbytes, 0) << "blank: no limit";
    EXPECT_EQ(v.homeFolder, folder_.Path());
    EXPECT_EQ(v.homePage, "start.asp");
    EXPECT_EQ(v.defaultPages, (std::vector<std::string>{"a.asp", "b.asp", "c.asp"}));
}

// Tooltip strings share their ids with the controls, so the first loop checks that both language
// tables hold a string for every control listed.
TEST_F(ServerSettingsPage, EveryControlHasItsTooltipText) {
    for (LANGID language : {kLangEnglish, kLangPolish}) {
        SetUiLanguage(language);
        for (UINT id : {IDC_SERVER_HOMEDIR, IDC_SERVER_HOMEDIR_BROWSE, IDC_SERVER_HOMEPAGE, IDC_SERVER_HOMEPAGE_BROWSE,
                        IDC_SERVER_UP, IDC_SERVER_DOWN, IDC_SERVER_ADD, IDC_SERVER_REMOVE, IDC_SERVER_PAGES,
                        IDC_SERVER_TIMEOUT, IDC_SERVER_ALLOWUI, IDC_SERVER_CACHE, IDC_SERVER_MAXFILES,
                        IDC_SERVER_MAXKB})
            EXPECT_FALSE(LoadLangString(id).empty()) << id << " in " << language;
    }
    SetUiLanguage(kLangEnglish);
    CQuillmarshServerPage page(SomeValues());
    std::string tip;
    modal_driver::Schedule([&] {
        HWND box = page.hwnd();
        // Builds the notification a tooltip control would send. With TTF_IDISHWND, idFrom carries
        // the control's window handle and not its id.
        NMTTDISPINFOA info{};
        info.hdr.hwndFrom = page.GetToolTips();
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(::GetDlgItem(box, IDC_SERVER_HOMEDIR));
        info.hdr.code = TTN_NEEDTEXTA;
        info.uFlags = TTF_IDISHWND;
        ::SendMessageA(box, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        // lpszText stays null if the page does not fill it, and then the tip stays empty and the
        // check below fails.
        if (info.lpszText) tip = info.lpszText;
        modal_driver::Click(box, IDCANCEL);
    });
    page.DoModal();
    EXPECT_EQ(tip, "This directory is mapped to http://home/ url");
}

}  // namespace
