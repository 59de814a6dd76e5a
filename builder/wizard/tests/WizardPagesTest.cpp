// The wizard's pages driven in-process as a user drives them: texts typed into edits, clicks,
// list selections, dropped files, and the dialogs they open answered.
#include "BuildStrings.h"
#include "WizardHarness.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <functional>

using namespace harness;
using formats::DefaultButton;

namespace {

// Page captions in order, and the template each page takes at each resolution.
TEST(Sheet, TenPagesInOrderInBothLanguagesWithTheTemplateOfTheResolution) {
    // Two cases: English at 96 dpi must take the small templates and Polish at 120 dpi the large
    // ones, so one pass checks both the caption language and the template choice.
    struct Case {
        LANGID language;
        int dpi;
        std::vector<std::string> captions;
    } cases[] = {
        {kLangEnglish, 96, {"Projects", "Application", "Server", "Buttons", "Urls", "Installations", "ODBC", "Files", "Setup", "Build"}},
        {kLangPolish, 120, {"Projekty", "Aplikacja", "Serwer", "Przyciski", "Adresy", "Instalacje", "ODBC", "Pliki", "Instalator", "Budowanie"}},
    };
    for (const Case& c : cases) {
        Wizard w(c.language, c.dpi);
        std::vector<std::string> captions;
        std::vector<UINT> templates;
        // The captions and template ids are gathered inside Run, while the sheet's windows exist,
        // and checked only after it returns.
        w.Run({[&] {
            CTabCtrl tabs;
            HWND tab = w.sheet->GetTabControl();
            for (int i = 0; i < w.sheet->GetPageCount(); ++i) {
                // cchTextMax is set from sizeof text, which is 128 characters here because the
                // buffer holds chars, matching the ANSI form of TCM_GETITEM.
                char text[128] = {};
                TCITEMA item{};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = sizeof text;
                ::SendMessageA(tab, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
                captions.push_back(text);
                // m_nIDTemplate is the dialog template id MFC builds the page from, so its parity
                // shows which resolution's set was chosen.
                templates.push_back(w.sheet->GetPage(i)->m_nIDTemplate);
            }
        }});
        EXPECT_EQ(c.captions, captions) << c.dpi;
        // Even ids are the templates for 120 dpi and more, the odd ones below.
        for (size_t i = 0; i < templates.size(); ++i) EXPECT_EQ(c.dpi >= 120 ? 0u : 1u, templates[i] % 2) << i;
        // Only the first and the last page are also checked by name; the parity check above covers
        // the eight pages between.
        EXPECT_EQ(c.dpi >= 120 ? IDD_PROJECTS_LARGE : IDD_PROJECTS_SMALL, templates[0]);
        EXPECT_EQ(c.dpi >= 120 ? IDD_BUILD_LARGE : IDD_BUILD_SMALL, templates[9]);
    }
}

// What the Application page enables after a sequence of clicks.
TEST(ApplicationPage, EnablingRules) {
    // Each case lists controls to click in order, then the controls that must end enabled or
    // disabled; a control in neither list is not checked for that case.
    struct Case {
        const char* what;
        std::vector<UINT> clicks;
        std::vector<UINT> enabled, disabled;
    } cases[] = {
        {"new project", {}, {IDC_APP_MAX, IDC_APP_MIN, IDC_APP_PAGETITLE, IDC_APP_SAVESIZE, IDC_APP_WIDTH}, {IDC_APP_EXITTEXT, IDC_APP_EXITTEXT_LABEL}},
        {"title bar off", {IDC_APP_TITLE}, {IDC_APP_SAVESIZE}, {IDC_APP_MAX, IDC_APP_MIN, IDC_APP_PAGETITLE}},
        {"title bar off and on", {IDC_APP_TITLE, IDC_APP_TITLE}, {IDC_APP_MAX, IDC_APP_MIN, IDC_APP_PAGETITLE}, {}},
        {"resize off", {IDC_APP_RESIZE}, {IDC_APP_MAX}, {IDC_APP_SAVESIZE}},
        {"full screen only", {IDC_APP_FULL_ONLY},  {IDC_APP_FULL_YES},
         {IDC_APP_TITLE, IDC_APP_RESIZE, IDC_APP_WIDTH, IDC_APP_HEIGHT, IDC_APP_WIDTH_UNIT, IDC_APP_HEIGHT_UNIT,
          IDC_APP_SIZE_GROUP, IDC_APP_MAX, IDC_APP_MIN, IDC_APP_PAGETITLE, IDC_APP_SAVESIZE}},
        {"only, then yes with title off", {IDC_APP_TITLE, IDC_APP_FULL_ONLY, IDC_APP_FULL_YES},
         {IDC_APP_TITLE, IDC_APP_RESIZE, IDC_APP_SAVESIZE, IDC_APP_WIDTH}, {IDC_APP_MAX, IDC_APP_MIN, IDC_APP_PAGETITLE}},
        {"exit confirmation", {IDC_APP_EXITCONFIRM}, {IDC_APP_EXITTEXT, IDC_APP_EXITTEXT_LABEL}, {}},
    };
    for (const Case& c : cases) {
        Wizard w;
        // The page reference is taken before Run and used inside it, after the page has been
        // activated.
        CPackwrightTitlePage& page = w.sheet->ApplicationPage();
        w.Run({[&] {
            // The page is activated first so that its controls exist before Click or Enabled
            // touches them.
            w.sheet->SetActivePage(CPackwrightPropertySheet::kApplication);
            for (UINT id : c.clicks) Click(page, id);
            for (UINT id : c.enabled) EXPECT_TRUE(Enabled(page, id)) << c.what << " " << id;
            for (UINT id : c.disabled) EXPECT_FALSE(Enabled(page, id)) << c.what << " " << id;
        }});
        // Only the "new project" case clicks nothing, so it alone expects the project to stay
        // unmodified; every other case expects a single click to mark it.
        EXPECT_EQ(!c.clicks.empty(), w.context.modified) << c.what;
    }
}

// Each edit goes into the project at once and marks it modified.
TEST(Pages, EveryEditReachesTheProjectAndMarksItModified) {
    using Check = std::function<bool(const ProjectModel&)>;
    // Each case gives the page to open, an action on that page's window, and a predicate that must
    // hold on the project model once Run returns.
    struct Case {
        const char* what;
        int page;
        std::function<void(CWnd&)> edit;
        Check check;
    } cases[] = {
        {"name", CPackwrightPropertySheet::kApplication, [](CWnd& p) { Type(p, IDC_APP_NAME, "Shop"); },
         [](const ProjectModel& m) { return m.settings.title == "Shop"; }},
        {"width", CPackwrightPropertySheet::kApplication, [](CWnd& p) { Type(p, IDC_APP_WIDTH, "800"); },
         [](const ProjectModel& m) { return m.settings.width == 800; }},
        {"url style", CPackwrightPropertySheet::kApplication, [](CWnd& p) { Click(p, IDC_APP_URLSTYLE_FREE); },
         [](const ProjectModel& m) { return m.settings.urlType == 2; }},
        {"status bar", CPackwrightPropertySheet::kApplication, [](CWnd& p) { Click(p, IDC_APP_STATUS); },
         [](const ProjectModel& m) { return !m.settings.statusBar; }},
        {"timeout", CPackwrightPropertySheet::kServer, [](CWnd& p) { Type(p, IDC_SRV_TIMEOUT, "15"); },
         [](const ProjectModel& m) { return m.settings.timeout == 15; }},
        {"cache", CPackwrightPropertySheet::kServer, [](CWnd& p) { Click(p, IDC_SRV_CACHE); },
         [](const ProjectModel& m) { return !m.settings.cache; }},
        {"max files", CPackwrightPropertySheet::kServer, [](CWnd& p) { Type(p, IDC_SRV_MAXFILES, "12"); },
         [](const ProjectModel& m) { return m.settings.maxFiles == "12"; }},
        {"default page down", CPackwrightPropertySheet::kServer, [](CWnd& p) { SelectItem(p, IDC_SRV_PAGES, 0); Click(p, IDC_SRV_DOWN); },
         [](const ProjectModel& m) { return m.settings.defaultPages[0] == "index.htm" && m.settings.defaultPages[1] == "default.htm"; }},
        {"home", CPackwrightPropertySheet::kUrls, [](CWnd& p) { Type(p, IDC_URL_HOME, "start.asp"); },
         [](const ProjectModel& m) { return m.settings.home == "start.asp"; }},
        {"offline", CPackwrightPropertySheet::kUrls, [](CWnd& p) { Click(p, IDC_URL_OFFLINE); },
         [](const ProjectModel& m) { return m.settings.offline == false; }},
        {"encrypt", CPackwrightPropertySheet::kFiles, [](CWnd& p) { Click(p, IDC_FILES_ENCRYPT); },
         [](const ProjectModel& m) { return m.encryptAsp; }},
        {"local components", CPackwrightPropertySheet::kFiles, [](CWnd& p) { Click(p, IDC_FILES_LOCAL); },
         [](const ProjectModel& m) { return m.localComponents; }},
        {"setup language", CPackwrightPropertySheet::kSetup, [](CWnd& p) { Click(p, IDC_SETUP_LANG_POLISH); },
         [](const ProjectModel& m) { return m.language == 1; }},
        {"licence", CPackwrightPropertySheet::kSetup, [](CWnd& p) { Type(p, IDC_SETUP_LICENCE, "C:\\l.txt"); },
         [](const ProjectModel& m) { return m.licence == "C:\\l.txt"; }},
    };
    for (const Case& c : cases) {
        Wizard w;
        // Offline starts true so that the "offline" case can only pass if its click really turns
        // it off; with a false start, the check would pass without the click.
        w.context.project.settings.offline = true;
        w.Run({[&] {
            w.sheet->SetActivePage(c.page);
            // GetPage returns the MFC property page, which is passed to the case's action as a
            // plain CWnd.
            c.edit(*w.sheet->GetPage(c.page));
        }});
        // The model is read after Run, so the value must already be in the project without the
        // page being left or applied.
        EXPECT_TRUE(c.check(w.context.project)) << c.what;
        EXPECT_TRUE(w.context.modified) << c.what;
    }
}

TEST(ServerPage, MovesKeepTheirPlaceAtTheEndsAndRemoveTakesTheCaret) {
    Wizard w;
    CPackwrightServerPage& page = w.sheet->ServerPage();
    std::vector<std::string> before = w.context.project.settings.defaultPages;
    // Both flags start true so that the later EXPECT_FALSE fails if the capture inside Run never
    // happens.
    bool upAtFirst = true, downAtLast = true;
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kServer);
        SelectItem(page, IDC_SRV_PAGES, 0);
        // With the first entry selected, Up must be disabled, and the click after it must leave
        // the order unchanged.
        upAtFirst = Enabled(page, IDC_SRV_UP);
        Click(page, IDC_SRV_UP);
        // Index 5 is taken as the last entry of the new project's default pages, so Down must be
        // disabled there.
        SelectItem(page, IDC_SRV_PAGES, 5);
        downAtLast = Enabled(page, IDC_SRV_DOWN);
        Click(page, IDC_SRV_DOWN);
        SelectItem(page, IDC_SRV_PAGES, 2);
        Click(page, IDC_SRV_REMOVE);
        // The Delete key in the list removes the item at the caret too.
        SelectItem(page, IDC_SRV_PAGES, 0);
        ::SendMessageA(page.hwnd(), WM_VKEYTOITEM, MAKEWPARAM(VK_DELETE, 0), reinterpret_cast<LPARAM>(Item(page, IDC_SRV_PAGES)));
    }});
    EXPECT_FALSE(upAtFirst);
    EXPECT_FALSE(downAtLast);
    // The two erases follow the page's removals in order: with entries p0 to p5, removing index 2
    // leaves p0 p1 p3 p4 p5, then the Delete key at index 0 leaves p1 p3 p4 p5.
    before.erase(before.begin() + 2);
    before.erase(before.begin());
    EXPECT_EQ(before, w.context.project.settings.defaultPages);
}

TEST(UrlsPage, PredefinedPagesOnlyWithTheirAddressBarStyleAndUrlsGoToTheSelectedItem) {
    Wizard w;
    CPackwrightUrlsPage& page = w.sheet->UrlsPage();
    // Starts true so that a read that never happens shows as a failure.
    bool listWhenOff = true;
    // Two predefined pages with empty urls give the list something to select and fill.
    w.context.project.settings.predefinedPages = {{"Home", ""}, {"Order", ""}};
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kUrls);
        // Read before the url style changes, while the style is not the list one, so the list must
        // be disabled.
        listWhenOff = Enabled(page, IDC_URL_LIST);
        w.sheet->SetActivePage(CPackwrightPropertySheet::kApplication);
        // The style is switched on the Application page, and the Urls page is reopened to see the
        // list follow that choice.
        Click(w.sheet->ApplicationPage(), IDC_APP_URLSTYLE_LIST);
        w.sheet->SetActivePage(CPackwrightPropertySheet::kUrls);
        EXPECT_TRUE(Enabled(page, IDC_URL_LIST));
        // Remove stays off until a list item is selected and turns on once item 1 is.
        EXPECT_FALSE(Enabled(page, IDC_URL_REMOVE));
        SelectItem(page, IDC_URL_LIST, 1);
        EXPECT_TRUE(Enabled(page, IDC_URL_REMOVE));
        // Typing into the item edit writes the url of the selected item only, item 1, which the
        // later pages[1] check reads.
        Type(page, IDC_URL_ITEM, "order.asp");
        // A web page chosen inside the wizard's folder is kept relative to it, else bare.
        SetFileDialogHook([&](const FileDialogRequest&) {
            // A path inside the wizard's program folder, which the home url must keep relative to
            // that folder as "site\\home.asp".
            return FileDialogAnswer{FileDialogAnswer::kOk, {w.context.programFolder + "site\\home.asp"}};
        });
        Click(page, IDC_URL_HOME_BROWSE);
        SetFileDialogHook([](const FileDialogRequest&) {
            // A path outside the program folder, which must come back as the bare file name
            // "away.htm" for item 0.
            return FileDialogAnswer{FileDialogAnswer::kOk, {"D:\\elsewhere\\away.htm"}};
        });
        SelectItem(page, IDC_URL_LIST, 0);
        Click(page, IDC_URL_ITEM_BROWSE);
    }});
    EXPECT_FALSE(listWhenOff);
    const auto& pages = w.context.project.settings.predefinedPages;
    EXPECT_EQ("order.asp", pages[1].url);
    EXPECT_EQ("away.htm", pages[0].url);
    EXPECT_EQ("site\\home.asp", w.context.project.settings.home);
}

// The browser reads a fixed number of toolbar slots; one more button is refused on the page.
TEST(ButtonsPage, AButtonBeyondTheToolbarsSlotsIsRefused) {
    Wizard w;
    CPackwrightButtonsPage& page = w.sheet->ButtonsPage();
    ShownDialog refused;
    // kMaxButtons is cast once so the loop and the size check compare it as an int.
    const int max = static_cast<int>(CPackwrightButtonsPage::kMaxButtons);
    w.Run({[&] {
               w.sheet->SetActivePage(CPackwrightPropertySheet::kButtons);
               // The last entry of the available list is USER; it must stay in that list after
               // each add, because the loop adds it from the same index max times.
               int user = ListCount(page, IDC_BTN_AVAILABLE) - 1;
               for (int i = 0; i < max; ++i) {
                   SelectItem(page, IDC_BTN_AVAILABLE, user);
                   Click(page, IDC_BTN_ADD);
               }
               // The button at index 0 is one more than the toolbar's slots, so this add must open
               // the refusal that the second lambda answers with OK.
               SelectItem(page, IDC_BTN_AVAILABLE, 0);
               Click(page, IDC_BTN_ADD);
           },
           [&] { refused = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_EQ(static_cast<size_t>(max), w.context.project.settings.buttons.size());
    // The refusal text must contain the slot count as a number, so the user learns the limit.
    EXPECT_NE(std::string::npos, refused.text.find(std::to_string(max))) << refused.text;
}

TEST(ButtonsPage, AddRemoveAndMoveKeepBothListsInStep) {
    Wizard w;
    CPackwrightButtonsPage& page = w.sheet->ButtonsPage();
    bool urlForBack = true, disabledBitmapForHome = true;
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kButtons);
        // BACK is the first available button; once added, it leaves the available list, which
        // shifts the later indexes down by one.
        SelectItem(page, IDC_BTN_AVAILABLE, 0);  // BACK
        Click(page, IDC_BTN_ADD);
        // The url edit must be off while BACK is the selected button.
        urlForBack = Enabled(page, IDC_BTN_URL);
        SelectItem(page, IDC_BTN_AVAILABLE, 3);  // HOME, now that BACK left the list
        Click(page, IDC_BTN_ADD);
        // The disabled-bitmap field must be off for HOME, and the typed bitmap goes to HOME as the
        // button last added.
        disabledBitmapForHome = Enabled(page, IDC_BTN_BITMAP_DISABLED);
        Type(page, IDC_BTN_BITMAP, "C:\\img\\home.bmp");
        for (int i = 0; i < 2; ++i) {
            // USER is added twice from the last index, so it stays available after each add.
            SelectItem(page, IDC_BTN_AVAILABLE, ListCount(page, IDC_BTN_AVAILABLE) - 1);  // USER
            Click(page, IDC_BTN_ADD);
        }
        // Both entries are named USER, so the order check at the end cannot tell them apart; the
        // move only has to keep the two lists consistent.
        Click(page, IDC_BTN_UP);  // the second USER above the first
        SelectItem(page, IDC_BTN_SELECTED, 0);
        // Removing BACK, the first selected button, leaves HOME, USER, USER on the toolbar, the
        // three entries checked below.
        Click(page, IDC_BTN_REMOVE);  // BACK goes back to the end of the available list
        EXPECT_EQ("BACK", ListText(page, IDC_BTN_AVAILABLE, ListCount(page, IDC_BTN_AVAILABLE) - 1));
    }});
    EXPECT_FALSE(urlForBack);
    EXPECT_FALSE(disabledBitmapForHome);
    const auto& toolbar = w.context.project.settings.buttons;
    ASSERT_EQ(3u, toolbar.size());
    EXPECT_EQ("HOME", toolbar[0].name);
    EXPECT_EQ("C:\\img\\home.bmp", toolbar[0].bitmap);
    EXPECT_EQ("USER", toolbar[1].name);
    EXPECT_EQ("USER", toolbar[2].name);
    // The page's own list of available buttons must agree with what the list control showed, with
    // BACK at its end.
    EXPECT_EQ(w.sheet->ButtonsPage().Available().back().name, "BACK");
}

TEST(FilesPage, TargetsProposedFromTheFolderThatHoldsTheItem) {
    // A context with just the three folders ProposeTarget compares against; no window is created
    // for this test.
    WizardContext c;
    c.programFolder = "C:\\Tools\\Wizard\\";
    c.systemFolder = "C:\\windows\\system32\\";
    c.windowsFolder = "C:\\windows\\";
    struct Case {
        const char* folder;
        bool isFolder;
        const char* target;
    } cases[] = {
        {"C:\\windows\\", false, "<WINDOWS DIR>\\"},
        {"C:\\WINDOWS\\System32\\", false, "<SYSTEM DIR>\\"},
        {"C:\\windows\\system32\\", true, "<PROGRAM DIR>\\"},
        {"c:\\tools\\wizard\\img\\", false, "<PROGRAM DIR>\\img\\"},
        {"C:\\Tools\\Wizard\\", true, "<PROGRAM DIR>\\"},
        {"D:\\site\\", false, "<PROGRAM DIR>\\"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.target, CPackwrightFilesPage::ProposeTarget(c, k.folder, k.isFolder)) << k.folder << k.isFolder;
}

// A built HDROP as the shell sends it: the paths, each ended by a NUL, and one NUL more.
HGLOBAL MakeDrop(const std::vector<std::string>& paths) {
    // The extra byte is the final NUL that ends the list; for paths "a" and "bc" the size is
    // sizeof(DROPFILES) + 1 + 2 + 3.
    size_t size = sizeof(DROPFILES) + 1;
    for (const std::string& p : paths) size += p.size() + 1;
    // GHND zero-fills the block, which supplies the final NUL and leaves fWide false, so the paths
    // are read as ANSI.
    HGLOBAL memory = ::GlobalAlloc(GHND, size);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    // pFiles is the offset from the start of the block to the first path, which directly follows
    // the header.
    drop->pFiles = sizeof(DROPFILES);
    char* at = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
    for (const std::string& p : paths) {
        std::memcpy(at, p.c_str(), p.size() + 1);
        at += p.size() + 1;
    }
    ::GlobalUnlock(memory);
    // The handle is returned unlocked, since WM_DROPFILES carries the handle rather than a
    // pointer.
    return memory;
}

TEST(FilesPage, DropsRemovalsOfSeveralItemsAndFlagsOfTheSelection) {
    std::string site = MakeTestFolder("files");
    WriteTextFile(site + "a.asp", "a");
    WriteTextFile(site + "b.dll", "b");
    ::CreateDirectoryA((site + "img").c_str(), nullptr);
    Wizard w;
    CPackwrightFilesPage& page = w.sheet->FilesPage();
    int registerShown = -1;
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kFiles);
        ::SendMessageA(page.hwnd(), WM_DROPFILES,
                       reinterpret_cast<WPARAM>(MakeDrop({site + "a.asp", site + "missing.txt", site + "img", site + "b.dll"})), 0);
        // Four dropped paths give three items: "missing.txt" does not exist and is left out, and
        // a.asp, the img folder and b.dll take indexes 0, 1 and 2.
        ASSERT_EQ(3, ListCount(page, IDC_FILES_LIST));
        // c.htm and d.htm are added through AddItem and become indexes 3 and 4, followed by
        // Refresh to show them in the list.
        for (const char* name : {"c.htm", "d.htm"}) page.AddItem(site + name);
        page.Refresh();
        // The register flag of b.dll only, then both selected: the check shows the mixed state.
        HWND list = Item(page, IDC_FILES_LIST);
        ::SendMessageA(list, LB_SETSEL, TRUE, 2);
        ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_FILES_LIST, LBN_SELCHANGE), 0);
        // With only b.dll selected, this click sets the register flag on b.dll alone.
        Click(page, IDC_FILES_REGISTER);
        ::SendMessageA(list, LB_SETSEL, TRUE, 0);
        ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_FILES_LIST, LBN_SELCHANGE), 0);
        // With a.asp unflagged and b.dll flagged both selected, the three-state check must show
        // the indeterminate state.
        registerShown = CheckState(page, IDC_FILES_REGISTER);
        // Items 0 and 2 and 4 go; 1 and 3 stay.
        ::SendMessageA(list, LB_SETSEL, TRUE, 4);
        // Selection is now 0, 2 and 4, so a.asp, b.dll and d.htm go, leaving the img folder with a
        // trailing backslash and c.htm.
        Click(page, IDC_FILES_REMOVE);
    }});
    EXPECT_EQ(BST_INDETERMINATE, registerShown);
    const auto& files = w.context.project.files;
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(site + "img\\", files[0].path);
    EXPECT_EQ(site + "c.htm", files[1].path);
}

// Next on the Files page refuses an item that Setup would not install: the message names it and
// why, the page stays with the item selected; a target outside the installation passes.
TEST(FilesPage, NextRefusesAnItemSetupWouldNotInstallAndNamesIt) {
    Wizard w;
    // The first target is valid; the second climbs above the installation folder with "..", which
    // Next must refuse.
    w.context.project.files = {{"C:\\s\\a.asp", "<PROGRAM DIR>\\", false, false},
                               {"C:\\s\\b.asp", "<PROGRAM DIR>\\..\\", false, false}};
    CPackwrightFilesPage& page = w.sheet->FilesPage();
    ShownDialog refused;
    int pageAfterRefusal = -1, pageAfterMending = -1;
    std::string targetShown;
    w.Run({[&] {
               w.sheet->SetActivePage(CPackwrightPropertySheet::kFiles);
               w.sheet->GoNext();
               // The sheet must still be on the Files page after the refusal, and the target field
               // must show b.asp's target, showing that the refused item is selected.
               pageAfterRefusal = w.sheet->GetActiveIndex();
               targetShown = TextOf(page, IDC_FILES_TARGET);
               // The model is changed directly to a target outside the installation, which must
               // pass, so the second Next reaches Setup.
               w.context.project.files[1].target = "D:\\Data\\";
               w.sheet->GoNext();
               pageAfterMending = w.sheet->GetActiveIndex();
           },
           [&] { refused = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    // The message is built from the item's full path, the language string for the bad part, and a
    // fixed hint naming the Files page.
    EXPECT_EQ("Setup cannot install C:\\s\\b.asp: " + LoadLangString(IDS_TARGET_BAD_PART) +
                  ". Choose another target folder on the Files page.",
              refused.text);
    EXPECT_EQ(CPackwrightPropertySheet::kFiles, pageAfterRefusal);
    EXPECT_EQ("<PROGRAM DIR>\\..\\", targetShown);
    EXPECT_EQ(CPackwrightPropertySheet::kSetup, pageAfterMending);
}

TEST(FilesPage, ClickingTheMixedCheckSetsEverySelectedItemAndTheTargetGoesToAll) {
    Wizard w;
    // The two items differ in both register flag and target, so a joint selection has mixed values
    // in both fields.
    w.context.project.files = {{"C:\\s\\a.dll", "<PROGRAM DIR>\\", true, false}, {"C:\\s\\b.dll", "<SYSTEM DIR>\\", false, false}};
    CPackwrightFilesPage& page = w.sheet->FilesPage();
    std::string targetShown = "?";
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kFiles);
        ::SendMessageA(Item(page, IDC_FILES_LIST), LB_SELITEMRANGEEX, 0, 1);
        ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_FILES_LIST, LBN_SELCHANGE), 0);
        // With differing targets selected, the target field must show empty text rather than
        // either item's value.
        targetShown = TextOf(page, IDC_FILES_TARGET);
        // One click takes the check from mixed to checked; the second click must also apply to
        // both items, which the equality check at the end confirms.
        Click(page, IDC_FILES_REGISTER);  // mixed -> checked, as the three-state check cycles
        Click(page, IDC_FILES_REGISTER);
        ::SetWindowTextA(Item(page, IDC_FILES_TARGET), "<PROGRAM DIR>\\lib\\");
        ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_FILES_TARGET, CBN_EDITCHANGE), 0);
    }});
    EXPECT_EQ("", targetShown);
    for (const auto& f : w.context.project.files) {
        EXPECT_EQ("<PROGRAM DIR>\\lib\\", f.target);
    }
    EXPECT_EQ(w.context.project.files[0].registerFile, w.context.project.files[1].registerFile);
}

// A selection that does not fit the file dialog's buffer is reported, not read as a shorter list.
TEST(FilesPage, ASelectionTooLongForTheDialogsBufferIsReportedAndAddsNothing) {
    Wizard w;
    ShownDialog shown;
    w.Run({[&] {
               w.sheet->SetActivePage(CPackwrightPropertySheet::kFiles);
               SetFileDialogHook([](const FileDialogRequest& r) {
                   // The Add button must ask for a multiple-selection open dialog; the hook
                   // answers that the selection overflowed.
                   EXPECT_EQ(FileDialogRequest::kOpenMany, r.kind);
                   return FileDialogAnswer{FileDialogAnswer::kTooMany, {}};
               });
               Click(w.sheet->FilesPage(), IDC_FILES_ADD);
           },
           [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    // The overflow must add no file at all and show IDS_TOO_MANY_FILES instead of a partial list.
    EXPECT_TRUE(w.context.project.files.empty());
    EXPECT_EQ(LoadLangString(IDS_TOO_MANY_FILES), shown.text);
}

TEST(FileDialogs, MultipleSelectionIsSplitIntoFullPaths) {
    // sizeof counts the explicit NUL and the literal's own terminator, so both buffers end in two
    // NULs. A lone entry is a full path; with several, the first entry is the folder and each
    // later name is joined to it with a backslash, keeping spaces such as "b b.htm".
    const char one[] = "C:\\site\\a.asp\0";
    const char many[] = "C:\\site\0a.asp\0b b.htm\0";
    EXPECT_EQ(std::vector<std::string>{"C:\\site\\a.asp"}, SplitMultiSelection(one, sizeof one));
    EXPECT_EQ((std::vector<std::string>{"C:\\site\\a.asp", "C:\\site\\b b.htm"}), SplitMultiSelection(many, sizeof many));
}

// An item's attribute text shown in the fields and built again from them: a backslash-zero
// inside a path is no separator, and a custom value keeps its "=".
TEST(OdbcPage, AnItemShowsAndKeepsWhatItsAttributeTextSays) {
    Wizard w;
    // In C++ each "\\0" is a backslash followed by a zero, used here as the separator text. The
    // backslash before 0421 is part of the DBQ path, PWD's value holds a second "=", UID is empty,
    // and the text ends with two separators.
    const std::string attributes = "DSN=sales\\0DESCRIPTION=Sales\\0DBQ=C:\\data\\0421.mdb\\0PWD=a=b\\0UID=\\0\\0";
    w.context.project.dataSources = {{"sales", "Microsoft Access Driver (*.mdb)", attributes}};
    CPackwrightOdbcPage& page = w.sheet->OdbcPage();
    std::string dbq, custom;
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kOdbc);
        // RefreshPages makes the page load the data source that was set in the model before Run.
        w.sheet->RefreshPages();
        SelectItem(page, IDC_ODBC_LIST, 0);
        dbq = TextOf(page, IDC_ODBC_DBQ);
        custom = TextOf(page, IDC_ODBC_CUSTOM);
        // Retyping the same description makes the page rebuild the attribute text from its fields,
        // which must give back exactly the original text.
        Type(page, IDC_ODBC_DESCRIPTION, "Sales");  // an edit builds the text anew
    }});
    EXPECT_EQ("C:\\data\\0421.mdb", dbq);
    // Keys without a field of their own are shown in the custom edit joined by semicolons, keeping
    // the empty UID and the "=" inside PWD's value.
    EXPECT_EQ("PWD=a=b;UID=", custom);
    EXPECT_EQ(attributes, w.context.project.dataSources[0].attributes);
}

TEST(OdbcPage, FieldsTypedIntoANewItemMakeItsAttributeText) {
    Wizard w;
    CPackwrightOdbcPage& page = w.sheet->OdbcPage();
    std::string lineAfterAdd, lineAfterEdit = "?";
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kOdbc);
        // With no item selected, the DSN edit must be off; adding an item turns it on.
        EXPECT_FALSE(Enabled(page, IDC_ODBC_DSN));
        Click(page, IDC_ODBC_ADD);
        // A new item is listed under the IDS_NEW_DSN text until its fields are edited.
        lineAfterAdd = ListText(page, IDC_ODBC_LIST, 0);
        // An empty description leaves the list line empty, as lineAfterEdit shows after the other
        // edits.
        Type(page, IDC_ODBC_DESCRIPTION, "");
        Type(page, IDC_ODBC_DSN, "x");
        Type(page, IDC_ODBC_CUSTOM, "a=1;b=2");
        lineAfterEdit = ListText(page, IDC_ODBC_LIST, 0);
    }});
    ASSERT_EQ(1u, w.context.project.dataSources.size());
    EXPECT_EQ(LoadLangString(IDS_NEW_DSN), lineAfterAdd);
    EXPECT_EQ("", lineAfterEdit);
    EXPECT_EQ("x", w.context.project.dataSources[0].dsn);
    // The semicolons of the custom field become separators, the empty description adds no key, and
    // the text ends with a doubled separator.
    EXPECT_EQ("DSN=x\\0a=1\\0b=2\\0\\0", w.context.project.dataSources[0].attributes);
}

// Which agreement file the installer's language choice asks for.
TEST(SetupPage, AgreementFieldsFollowTheLanguageChoice) {
    struct Case {
        UINT choice;
        bool english, polish;
    } cases[] = {{IDC_SETUP_LANG_ENGLISH, true, false},
                 {IDC_SETUP_LANG_POLISH, false, true},
                 {IDC_SETUP_LANG_CHOOSE, true, true},
                 {IDC_SETUP_LANG_NATIVE, true, true}};
    for (const Case& c : cases) {
        Wizard w;
        CPackwrightSetupPage& page = w.sheet->SetupPage();
        w.Run({[&] {
            w.sheet->SetActivePage(CPackwrightPropertySheet::kSetup);
            Click(page, c.choice);
            for (UINT id : {IDC_SETUP_LICENCE, IDC_SETUP_LICENCE_BROWSE, IDC_SETUP_LICENCE_LABEL})
                EXPECT_EQ(c.english, Enabled(page, id)) << c.choice << " " << id;
            for (UINT id : {IDC_SETUP_LICENCE2, IDC_SETUP_LICENCE2_BROWSE, IDC_SETUP_LICENCE2_LABEL})
                EXPECT_EQ(c.polish, Enabled(page, id)) << c.choice << " " << id;
        }});
        // Each choice counts as an edit, so every case must leave the project modified.
        EXPECT_TRUE(w.context.modified);
    }
}

// The program icons: added from icon files, the first one the run file's.
TEST(SetupPage, IconsAreAddedRemovedAndShownByFileName) {
    std::string folder = MakeTestFolder("icons");
    std::string notAnIcon = folder + "text.ico";
    // A text file with an icon's extension, which must be refused as unreadable rather than judged
    // by its name.
    WriteTextFile(notAnIcon, "not an icon");
    Wizard w;
    CPackwrightSetupPage& page = w.sheet->SetupPage();
    // A real icon from the source tree, reached through the CMAKE_SOURCE_DIR macro.
    std::string icon = std::string(CMAKE_SOURCE_DIR) + "/builder/wizard/res/packwright.ico";
    ShownDialog refused;
    std::string shownName;
    w.Run({[&] {
               w.sheet->SetActivePage(CPackwrightPropertySheet::kSetup);
               SetFileDialogHook([&](const FileDialogRequest&) { return FileDialogAnswer{FileDialogAnswer::kOk, {icon}}; });
               Click(page, IDC_SETUP_ICON_ADD);
               // Two adds followed by one remove must leave exactly one entry, the full path
               // checked after Run.
               Click(page, IDC_SETUP_ICON_ADD);
               // Read while an icon is shown; the field must hold the full path that was added.
               shownName = TextOf(page, IDC_SETUP_ICON_FILE);
               Click(page, IDC_SETUP_ICON_REMOVE);
               SetFileDialogHook([&](const FileDialogRequest&) { return FileDialogAnswer{FileDialogAnswer::kOk, {notAnIcon}}; });
               // The refused file must leave the icon list unchanged, and its message is answered
               // with OK by the second lambda.
               Click(page, IDC_SETUP_ICON_ADD);
           },
           [&] { refused = AnswerDialog(w.sheet->hwnd(), IDOK); }});
    EXPECT_EQ(icon, shownName);
    EXPECT_EQ(std::vector<std::string>{icon}, w.context.project.icons);
    EXPECT_EQ(LoadLangString(IDS_ICON_UNREADABLE), refused.text);
}

TEST(InstallationsPage, TheMessageFollowsTheSelectionAndRemovingTheLastEmptiesIt) {
    Wizard w;
    // One installation with an empty message, so the typed text is the only one it can get.
    w.context.project.installs = {{"extra\\setup.exe", ""}};
    CPackwrightInstallationsPage& page = w.sheet->InstallationsPage();
    bool enabledAfter = true;
    std::string textAfter = "?";
    w.Run({[&] {
        w.sheet->SetActivePage(CPackwrightPropertySheet::kInstallations);
        SelectItem(page, IDC_INST_LIST, 0);
        Type(page, IDC_INST_MESSAGE, "Install the viewer?");
        // Typing reaches the selected installation at once, before the page is left.
        EXPECT_EQ("Install the viewer?", w.context.project.installs[0].message);
        Click(page, IDC_INST_REMOVE);
        // Once the last installation is removed, the message edit must be both off and emptied.
        enabledAfter = Enabled(page, IDC_INST_MESSAGE);
        textAfter = TextOf(page, IDC_INST_MESSAGE);
    }});
    EXPECT_TRUE(w.context.project.installs.empty());
    EXPECT_FALSE(enabledAfter);
    EXPECT_EQ("", textAfter);
}

// The application name is checked whichever way the Application page is left.
TEST(ApplicationPage, NameCheckedOnNextAndOnATabSwitch) {
    std::string existing = MakeTestFolder("existing");
    // The folder path ends with a backslash; dropping it and keeping what follows the last
    // backslash gives the bare folder name, so "C:\\tmp\\existing\\" gives "existing".
    std::string existingName = existing.substr(0, existing.size() - 1);
    existingName = existingName.substr(existingName.rfind('\\') + 1);
    struct Case {
        std::string name;
        UINT message;  // 0: the page may be left
    } cases[] = {
        {"", IDS_NAME_EMPTY},
        {"a\\b", IDS_NAME_INVALID},
        {"a/b", IDS_NAME_INVALID},
        {"a:b", IDS_NAME_INVALID},
        {"CON", IDS_NAME_INVALID},
        {"nul.txt", IDS_NAME_INVALID},
        {"QUILLMARSH", IDS_NAME_INVALID},
        {std::string(129, 'n'), IDS_NAME_INVALID},
        {std::string(128, 'n'), 0},
        {"Garden Shop", 0},
        {existingName, 0},
    };
    for (const Case& c : cases) {
        // Every name is tried twice, leaving by Next and by switching tabs, and each way must give
        // the same verdict.
        for (bool byTab : {false, true}) {
            Wizard w;
            // The title is set in the model directly, so names the edit would not accept can still
            // be checked.
            w.context.project.settings.title = c.name;  // beyond what the edit lets a user type
            ShownDialog shown;
            int pageAfter = -1;
            w.Run({[&] {
                       w.sheet->SetActivePage(CPackwrightPropertySheet::kApplication);
                       if (byTab) {
                           // A direct switch to the Files page stands for a tab click, and must
                           // run the same name check as Next.
                           w.sheet->SetActivePage(CPackwrightPropertySheet::kFiles);
                       } else {
                           ::SendMessageA(::GetDlgItem(w.sheet->hwnd(), IDC_SHEET_NEXT), BM_CLICK, 0, 0);
                       }
                       pageAfter = w.sheet->GetActiveIndex();
                   },
                   [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
            // The name is cut to 20 characters so the 128- and 129-character cases stay readable
            // in failure output.
            std::string what = c.name.substr(0, 20) + (byTab ? " by tab" : " by Next");
            if (c.message) {
                EXPECT_EQ(CPackwrightPropertySheet::kApplication, pageAfter) << what;
                EXPECT_EQ(LoadLangString(c.message), shown.text) << what;
            } else {
                // A passing name must move the sheet off the Application page without showing any
                // message.
                EXPECT_NE(CPackwrightPropertySheet::kApplication, pageAfter) << what;
                EXPECT_EQ("", shown.text) << what;
            }
        }
    }
    // The probe leaves a folder that was there before it.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(existing.c_str()));
}

// Next from the Urls or the Buttons page refuses a url longer than the browser takes with a
// message naming it; one of the longest length passes.
TEST(UrlsAndButtonsPages, AUrlLongerThanTheBrowserTakesKeepsThePageOpen) {
    // The limit itself must pass and one character more must be refused.
    const std::string longest(formats::kMaxSettingsUrl, 'u'), tooLong(formats::kMaxSettingsUrl + 1, 'u');
    struct Case {
        const char* what;
        int page;
        std::function<void(ProjectModel&)> set;
        const char* named;  // in the message; null: the page may be left
    } cases[] = {
        {"home", CPackwrightPropertySheet::kUrls, [&](ProjectModel& p) { p.settings.home = tooLong; }, "the home page"},
        {"home of the longest length", CPackwrightPropertySheet::kUrls,
         [&](ProjectModel& p) { p.settings.home = longest; }, nullptr},
        {"predefined page", CPackwrightPropertySheet::kUrls,
         [&](ProjectModel& p) {
             // The url style is set to predefined-only so that the predefined pages' urls are
             // checked on Next.
             p.settings.urlType = formats::kUrlPredefinedOnly;
             // Only the second page is too long; the message must name it by its 1-based position
             // and caption.
             p.settings.predefinedPages = {{"Start", "index.asp"}, {"Shop", tooLong}};
         },
         "predefined page 2 (Shop)"},
        {"button", CPackwrightPropertySheet::kButtons,
         [&](ProjectModel& p) {
             p.settings.buttons = {formats::DefaultButton("HOME"), formats::DefaultButton("USER")};
             // Only the second button's url is too long, and it must be named as "toolbar button 2
             // (USER)".
             p.settings.buttons[1].url = tooLong;
         },
         "toolbar button 2 (USER)"},
        // The Buttons page answers for its own urls only.
        {"home, from the Buttons page", CPackwrightPropertySheet::kButtons,
         [&](ProjectModel& p) { p.settings.home = tooLong; }, nullptr},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case name to every failure inside this loop iteration.
        SCOPED_TRACE(c.what);
        Wizard w;
        c.set(w.context.project);
        ShownDialog shown;
        int pageAfter = -1;
        w.Run({[&] {
                   w.sheet->SetActivePage(c.page);
                   ::SendMessageA(::GetDlgItem(w.sheet->hwnd(), IDC_SHEET_NEXT), BM_CLICK, 0, 0);
                   pageAfter = w.sheet->GetActiveIndex();
               },
               [&] { shown = AnswerDialog(w.sheet->hwnd(), IDOK); }});
        if (c.named) {
            EXPECT_EQ(c.page, pageAfter);
            EXPECT_NE(std::string::npos, shown.text.find(c.named)) << shown.text;
            // The message must also state the limit as a number.
            EXPECT_NE(std::string::npos, shown.text.find(std::to_string(formats::kMaxSettingsUrl))) << shown.text;
        } else {
            // A passing case must leave the page and show no message at all.
            EXPECT_NE(c.page, pageAfter);
            EXPECT_EQ("", shown.text);
        }
    }
}

TEST(Sheet, BackAndNextFollowThePageAndNextIsOffOnTheBuildPage) {
    Wizard w;
    // Enabled states of Back and Next are recorded at three points and compared together after
    // Run.
    HWND back = nullptr, next = nullptr;
    std::vector<std::pair<bool, bool>> states;
    w.Run({[&] {
        back = ::GetDlgItem(w.sheet->hwnd(), IDC_SHEET_BACK);
        next = ::GetDlgItem(w.sheet->hwnd(), IDC_SHEET_NEXT);
        states.push_back({::IsWindowEnabled(back) != 0, ::IsWindowEnabled(next) != 0});
        // Nine clicks of Next from the first page reach the tenth, Build, which only works if a
        // new project passes every page's check on Next.
        for (int i = 0; i < 9; ++i) ::SendMessageA(next, BM_CLICK, 0, 0);
        states.push_back({::IsWindowEnabled(back) != 0, ::IsWindowEnabled(next) != 0});
        EXPECT_EQ(CPackwrightPropertySheet::kBuild, w.sheet->GetActiveIndex());
        ::SendMessageA(back, BM_CLICK, 0, 0);
        states.push_back({::IsWindowEnabled(back) != 0, ::IsWindowEnabled(next) != 0});
        EXPECT_EQ(CPackwrightPropertySheet::kSetup, w.sheet->GetActiveIndex());
    }});
    // Back is off only on the first page, Next is off only on Build, and one step back from Build
    // turns both on.
    EXPECT_EQ((std::vector<std::pair<bool, bool>>{{false, true}, {true, false}, {true, true}}), states);
}

TEST(Sheet, EnterAndEscapeDoNotCloseTheWizard) {
    Wizard w;
    // Starts false, so it passes only if the check runs and finds the sheet's window still there.
    bool open = false;
    w.Run({[&] {
        ::SendMessageA(w.sheet->hwnd(), WM_COMMAND, IDOK, 0);
        ::SendMessageA(w.sheet->hwnd(), WM_COMMAND, IDCANCEL, 0);
    },
           [&] { open = w.sheet->hwnd() != nullptr; }});
    // Neither the OK nor the Cancel command may close the wizard's sheet.
    EXPECT_TRUE(open);
}

}  // namespace
