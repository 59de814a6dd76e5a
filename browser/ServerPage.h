// Build mode's server settings: the page the site's author opens with F2 to set the engine's
// server values, home folder, home page and default pages by hand; the program's own copy of
// those values, which confirming the page stores in the application key and hands to the
// engine at once; and F8, which abandons the session.
#pragma once

#include "BitmapButton.h"
#include "BrowserSettings.h"
#include "EtchedDlg.h"
#include "Fennoway2Lib.h"
#include "ScopedWin.h"

#include <string>
#include <vector>

namespace browser {

// What the page shows and gives back.
struct ServerPageValues {
    ServerValues server;
    std::string homeFolder;
    std::string homePage;
    std::vector<std::string> defaultPages;
};

// True when path names an existing folder. Judged by the path's attributes, so a drive root
// ("C:\") counts as the folder it is.
bool IsExistingFolder(const std::string& path);

// The home folder as typed, without one trailing "\"; a drive root keeps its "\", and a bare
// drive ("C:", which would name the drive's current folder) gets one.
std::string HomeFolderFromText(const std::string& text);

// The engine's server values as the program holds them, and what the engine is told.
class CServerSettings {
public:
    explicit CServerSettings(CAppKey key = CAppKey()) : key_(std::move(key)) {}

    ServerValues server;
    std::vector<std::string> defaultPages;
    std::string languageName;  // as read from the registry

    // Where confirmed values are stored.
    const CAppKey& Key() const { return key_; }

    // Configures a fresh instance of the engine with these values and the context's home
    // folder; with the flag also with the language. A value the engine refuses shows the
    // engine error and gives E_FAIL.
    HRESULT SetupHandler(bool withLanguage) const;
    // The values the page opens with: these and the context's home folder and home page.
    ServerPageValues PageValues() const;
    // Takes the values of a confirmed page: each one into the program and the application key,
    // then all of them into the engine.
    HRESULT Apply(const ServerPageValues& values);

private:
    CAppKey key_;
};

// The engine error: "Incorrect installation of Fennoway2.dll library." under the title.
void ShowEngineError();

// A fresh instance of the engine, asked for its settings interface.
HRESULT NewHandler(ComPtr<IQuillmarshProtocolHandler>* handler);

// Ends the engine's session, so that the next page starts a new one.
HRESULT AbandonSession();

class CQuillmarshServerPage : public CEtchedDlg {
public:
    CQuillmarshServerPage(const ServerPageValues& values, CWnd* parent = nullptr);
    // The values after OK (the opening ones otherwise).
    const ServerPageValues& Values() const { return values_; }

    // The six pages the list holds when the program has none.
    static const std::vector<std::string>& BuiltInDefaultPages();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SetUpButton(CMyBitmapButton& button, UINT id, UINT normal, UINT pressed, UINT focus = 0);
    void AlignButtons();
    void UpdateListButtons();
    void UpdateCacheFields();
    void AddPage();
    void RemovePage();
    void MovePage(int by);
    void BrowseHomeFolder();
    void BrowseHomePage();
    // Why OK keeps the page open: the string, under "Quillmarsh" with the hand icon.
    void ShowMessage(UINT id);
    std::vector<std::string> ListItems() const;

    ServerPageValues values_;
    CMyBitmapButton ok_, cancel_, add_, remove_, up_, down_, browseFolder_, browsePage_;
};

// Build mode's F2 in a browser window: the page over parent with the program's values, applied
// on OK. Nothing without the program's values.
void OpenServerPage(CWnd* parent);
// Build mode's F8: asks whether to abandon the session, and does so on Yes.
void AskToAbandonSession(CWnd* parent);

}  // namespace browser
