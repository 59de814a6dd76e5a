/*
 * Holds build mode's server settings and the page that edits them. PageValues copies the program's
 * values, plus the context's home folder and home page, into a modal CQuillmarshServerPage. The
 * page checks them on OK and hands them back through Values(). Apply then writes each value into
 * the program, the context and the application key, and SetupHandler passes them to a fresh engine
 * instance through Configure. The context's homeFolder and homePage are shared state: PageValues
 * reads them and Apply writes them. On the page, each add, remove or move of a default page ends
 * with UpdateListButtons, so the enabled buttons follow the list and its selection.
 */
#include "ServerPage.h"

#include "BrowserContext.h"
#include "BrowserDialogs.h"
#include "QuillmarshDlg.h"
#include "TextConvert.h"
#include "UiLanguage.h"
#include "res/browser_resource.h"

#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

namespace browser {

namespace {

const char kCaption[] = "Quillmarsh";
const UINT kHandIcon = 32513;  // IDI_HAND

// snprintf cuts the text off at the 32-byte buffer instead of overflowing it; for example
// "DefaultPage%d" with 3 gives "DefaultPage3".
std::string Numbered(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

// True for empty text and for text made only of spaces and tabs: "  \t" is blank, while " a" or a
// lone newline is not.
bool IsBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The folder browser opens on the folder in the field and names the folder under the cursor
// in its status line.
int CALLBACK BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data) {
    // data is the lParam that BrowseHomeFolder puts in BROWSEINFO: the field's text, or 0 when the
    // field is empty, in which case nothing is preselected. TRUE tells the dialog that data is a
    // path string, not an item list.
    if (message == BFFM_INITIALIZED && data) {
        ::SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
    } else if (message == BFFM_SELCHANGED) {
        // An item with no file-system path fails the conversion, and the status line then keeps
        // its previous text.
        char path[MAX_PATH] = {};
        if (::SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
            ::SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
    // The callback returns 0 for every message.
    return 0;
}

}  // namespace

bool IsExistingFolder(const std::string& path) {
    // An empty path gives false without asking the file system.
    if (path.empty()) return false;
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    // The path must exist and be a directory, so a file of that name gives false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Worked cases: "C:" gives "C:\", "C:\" and "\" stay as they are, "D:\site\" gives "D:\site", and
// "D:\site" and "" come back unchanged. Only one trailing "\" is dropped, so "D:\site\\" gives
// "D:\site\".
std::string HomeFolderFromText(const std::string& text) {
    if (text.size() == 2 && text[1] == ':') return text + '\\';
    if (text.empty() || text.back() != '\\') return text;
    bool driveRoot = text.size() == 3 && text[1] == ':';
    if (driveRoot || text.size() == 1) return text;
    return text.substr(0, text.size() - 1);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Gives the values to a fresh handler. Every put must take but the cache limits and the
// language, which an engine may not know: a failure of those is passed over.
HRESULT Configure(IQuillmarshProtocolHandler* handler, const CServerSettings& values, bool withLanguage) {
    const ServerValues& server = values.server;
    // The first failing required put returns its HRESULT, and none of the later values are sent.
    HRESULT hr = handler->put_Cache(server.cache ? 1 : 0);
    if (FAILED(hr)) return hr;
    handler->put_CacheMaxFiles(server.cacheMaxFiles);
    handler->put_CacheMaxKbytes(server.cacheMaxKbytes);
    if (FAILED(hr = handler->put_Timeout(server.timeout))) return hr;
    if (FAILED(hr = handler->put_AllowUI(server.allowUI ? 1 : 0))) return hr;
    // The home folder comes from the context, not from values, so Apply must store the new folder
    // in the context before it calls SetupHandler.
    ScopedBstr home(Wide(Context().homeFolder).c_str());
    if (FAILED(hr = handler->put_HomeDir(home.get()))) return hr;
    // A VT_ERROR with DISP_E_PARAMNOTFOUND is COM's way of marking an optional argument as
    // omitted. This call passes only the count of default pages, and each page is then put by its
    // index.
    VARIANT missing;
    missing.vt = VT_ERROR;
    missing.scode = DISP_E_PARAMNOTFOUND;
    VARIANT count;
    count.vt = VT_I4;
    count.lVal = static_cast<LONG>(values.defaultPages.size());
    if (FAILED(hr = handler->put_DefaultPage(missing, count))) return hr;
    // Indexes here start at 0, so three pages are put at 0, 1 and 2, while Apply numbers the
    // registry values from 1.
    for (size_t i = 0; i < values.defaultPages.size(); ++i) {
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = static_cast<LONG>(i);
        ScopedVariant name;
        name.vt = VT_BSTR;
        name.bstrVal = ::SysAllocString(Wide(values.defaultPages[i]).c_str());
        if (FAILED(hr = handler->put_DefaultPage(index, name))) return hr;
    }
    // Apply passes false, so confirming the page does not send the language again. The results of
    // both language puts are not checked.
    if (withLanguage) {
        ScopedBstr language(Wide(values.languageName).c_str());
        handler->put_Language(language.get());
        handler->put_LCID(GetUiLanguage());
    }
    return S_OK;
}

}  // namespace

// The message has no parent window and takes the context's title.
void ShowEngineError() {
    CMessageDlg message(LoadLangString(IDS_ENGINE_INSTALLATION), Context().title, kHandIcon, nullptr,
                        kBrowserMessageLayout);
    message.DoModal();
}

HRESULT CServerSettings::SetupHandler(bool withLanguage) const {
    ComPtr<IQuillmarshProtocolHandler> handler;
    // A failure to create the engine is returned as it is, with no message shown.
    HRESULT hr = NewHandler(&handler);
    if (FAILED(hr)) return hr;
    // An engine that refuses a value is not the engine this program was built with.
    if (FAILED(Configure(handler.get(), *this, withLanguage))) {
        ShowEngineError();
        return E_FAIL;
    }
    return S_OK;
}

// The home folder and home page come from the context, and the rest from this object's own
// members.
ServerPageValues CServerSettings::PageValues() const {
    ServerPageValues v;
    v.server = server;
    v.homeFolder = Context().homeFolder;
    v.homePage = Context().homePage;
    v.defaultPages = defaultPages;
    return v;
}

// Each value is set first and then written as text: booleans as "1" or "0", numbers in decimal.
// Because the context's homeFolder changes here, the SetupHandler call at the end sends the new
// folder.
HRESULT CServerSettings::Apply(const ServerPageValues& v) {
    BrowserContext& context = Context();
    server.allowUI = v.server.allowUI;
    key_.Write("AllowUI", server.allowUI ? "1" : "0");
    server.timeout = v.server.timeout;
    key_.Write("TimeOut", std::to_string(server.timeout));
    server.cache = v.server.cache;
    key_.Write("Cache", server.cache ? "1" : "0");
    server.cacheMaxFiles = v.server.cacheMaxFiles;
    key_.Write("CacheMaxFiles", std::to_string(server.cacheMaxFiles));
    server.cacheMaxKbytes = v.server.cacheMaxKbytes;
    key_.Write("CacheMaxKbytes", std::to_string(server.cacheMaxKbytes));
    context.homeFolder = v.homeFolder;
    key_.Write("Homedir", context.homeFolder);
    context.homePage = v.homePage;
    key_.Write("Homepage", context.homePage);
    defaultPages = v.defaultPages;
    // Empty entries are not written but still use up their number, so the numbers follow list
    // positions: {"a", "", "b"} writes DefaultPage1=a and DefaultPage3=b, with DefaultPagesMax=3.
    for (size_t i = 0; i < defaultPages.size(); ++i) {
        if (defaultPages[i].empty()) continue;
        key_.Write(Numbered("DefaultPage%d", static_cast<int>(i + 1)).c_str(), defaultPages[i]);
    }
    key_.Write("DefaultPagesMax", std::to_string(defaultPages.size()));
    // The result is SetupHandler's, without the language.
    return SetupHandler(false);
}

HRESULT NewHandler(ComPtr<IQuillmarshProtocolHandler>* handler) {
    ComPtr<IUnknown> unknown;
    // The engine may be created in-process, as a handler, or as a local server. Its IUnknown is
    // asked for the settings interface, and a failure at either step is returned.
    HRESULT hr = ::CoCreateInstance(CLSID_ASPProtocol, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER |
                                    CLSCTX_LOCAL_SERVER, IID_IUnknown, unknown.put_void());
    if (FAILED(hr)) return hr;
    return unknown->QueryInterface(IID_IQuillmarshProtocolHandler, handler->put_void());
}

HRESULT AbandonSession() {
    ComPtr<IQuillmarshProtocolHandler> handler;
    // The session is abandoned through a freshly created instance, and SessionAbandon's result is
    // returned.
    HRESULT hr = NewHandler(&handler);
    if (FAILED(hr)) return hr;
    return handler->SessionAbandon();
}

// ---------------------------------------------------------------------------------------------

CQuillmarshServerPage::CQuillmarshServerPage(const ServerPageValues& values, CWnd* parent)
    : CEtchedDlg(PickTemplate(IDD_SERVER_LARGE, IDD_SERVER_SMALL), parent), values_(values) {
    OnCommand(IDC_SERVER_ADD, [this] { AddPage(); });
    OnCommand(IDC_SERVER_REMOVE, [this] { RemovePage(); });
    OnCommand(IDC_SERVER_UP, [this] { MovePage(-1); });
    OnCommand(IDC_SERVER_DOWN, [this] { MovePage(1); });
    // The list's command runs only on LBN_SELCHANGE, so a selection changed by mouse or keys
    // updates the buttons.
    OnCommand(IDC_SERVER_PAGES, [this] { UpdateListButtons(); }, LBN_SELCHANGE);
    OnCommand(IDC_SERVER_CACHE, [this] { UpdateCacheFields(); });
    OnCommand(IDC_SERVER_HOMEDIR_BROWSE, [this] { BrowseHomeFolder(); });
    OnCommand(IDC_SERVER_HOMEPAGE_BROWSE, [this] { BrowseHomePage(); });
}

const std::vector<std::string>& CQuillmarshServerPage::BuiltInDefaultPages() {
    // This is built once, on the first call, and the page shows the six names in this order.
    static const std::vector<std::string> pages = {"default.htm",  "index.htm",   "default.html",
                                                   "index.html",   "default.asp", "index.asp"};
    return pages;
}

void CQuillmarshServerPage::SetUpButton(CMyBitmapButton& button, UINT id, UINT normal, UINT pressed, UINT focus) {
    // A failed AutoLoad leaves the button without bitmaps or resizing. SizeToContent runs after
    // loading, so each size comes from the bitmap, and AlignButtons depends on that.
    if (!button.AutoLoad(id, hwnd())) return;
    button.LoadBitmaps(normal, pressed);
    if (focus) LoadLangBitmap(button.m_bitmapFocus, focus);
    button.SizeToContent();
}

// The buttons take the size of their bitmaps, whatever the dialog units come to in pixels: the
// right-hand ones are moved to the right margin (as wide as the left one) with the fields and
// the list ending before them, and OK and Cancel are centred as a pair.
void CQuillmarshServerPage::AlignButtons() {
    // The screen rectangle is mapped into the dialog's client coordinates; mapping two points
    // converts both corners of the RECT.
    auto rectOf = [this](UINT id) {
        RECT r{};
        HWND control = GetDlgItem(id);
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    auto place = [this](UINT id, const RECT& r) {
        ::SetWindowPos(GetDlgItem(id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    };
    RECT client = GetClientRect();
    RECT list = rectOf(IDC_SERVER_PAGES);
    // The right margin mirrors the list's left offset, and the gap is half of it. For example,
    // list.left 12 and client.right 400 give right 388 and gap 6.
    const int margin = list.left, right = client.right - margin, gap = list.left / 2;
    for (UINT pair : {IDC_SERVER_HOMEDIR, IDC_SERVER_HOMEPAGE}) {
        UINT browse = pair == IDC_SERVER_HOMEDIR ? IDC_SERVER_HOMEDIR_BROWSE : IDC_SERVER_HOMEPAGE_BROWSE;
        RECT field = rectOf(pair), button = rectOf(browse);
        int w = button.right - button.left, h = button.bottom - button.top;
        // Each browse button is centred on its field: a field at 20..40 and a button 24 high give
        // top 20 + (20 - 24) / 2 = 18.
        int top = field.top + ((field.bottom - field.top) - h) / 2;
        place(browse, RECT{right - w, top, right, top + h});
        // With a button 24 wide and right at 388, the button spans 364..388 and the field ends at
        // 358.
        field.right = right - w - gap;
        place(pair, field);
    }
    // column ends up at the left edge of the widest of the four buttons: widths 30 and 24 give
    // 358, so the list ends at 352.
    int column = right;
    for (UINT id : {IDC_SERVER_UP, IDC_SERVER_DOWN, IDC_SERVER_ADD, IDC_SERVER_REMOVE}) {
        RECT r = rectOf(id);
        int w = r.right - r.left;
        place(id, RECT{right - w, r.top, right, r.bottom});
        column = std::min(column, right - w);
    }
    list.right = column - gap;
    place(IDC_SERVER_PAGES, list);
    RECT ok = rectOf(IDOK), cancel = rectOf(IDCANCEL);
    int okWidth = ok.right - ok.left, cancelWidth = cancel.right - cancel.left;
    // OK, the gap and Cancel are centred as one block: client width 400 with widths 80, 6 and 80
    // puts OK at 117 and Cancel at 203.
    int left = (client.right - (okWidth + gap + cancelWidth)) / 2;
    place(IDOK, RECT{left, ok.top, left + okWidth, ok.bottom});
    left += okWidth + gap;
    place(IDCANCEL, RECT{left, cancel.top, left + cancelWidth, cancel.bottom});
}

BOOL CQuillmarshServerPage::OnInitDialog() {
    // Bitmaps and sizes are set before AlignButtons moves the controls. The enabled states come
    // last, once the list is filled and the cache box is checked.
    CEtchedDlg::OnInitDialog();
    SetUpButton(ok_, IDOK, IDB_OK, IDB_OK_PRESSED);
    SetUpButton(cancel_, IDCANCEL, IDB_CANCEL, IDB_CANCEL_PRESSED);
    SetUpButton(remove_, IDC_SERVER_REMOVE, IDB_REMOVE, IDB_REMOVE_PRESSED, IDB_REMOVE_FOCUS);
    SetUpButton(add_, IDC_SERVER_ADD, IDB_ADD, IDB_ADD_PRESSED, IDB_ADD_FOCUS);
    SetUpButton(down_, IDC_SERVER_DOWN, IDB_DOWN, IDB_DOWN_PRESSED, IDB_DOWN_FOCUS);
    SetUpButton(up_, IDC_SERVER_UP, IDB_UP, IDB_UP_PRESSED, IDB_UP_FOCUS);
    SetUpButton(browseFolder_, IDC_SERVER_HOMEDIR_BROWSE, IDB_BROWSE, IDB_BROWSE_PRESSED);
    SetUpButton(browsePage_, IDC_SERVER_HOMEPAGE_BROWSE, IDB_BROWSE, IDB_BROWSE_PRESSED);
    AlignButtons();
    EnableToolTips(true);

    HWND list = GetDlgItem(IDC_SERVER_PAGES);
    // With no stored pages, the six built-in ones are shown; OK then stores them, since OnOK reads
    // the list.
    const std::vector<std::string>& pages = values_.defaultPages.empty() ? BuiltInDefaultPages() : values_.defaultPages;
    for (const std::string& page : pages)
        ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(page.c_str()));

    ::SetDlgItemInt(hwnd(), IDC_SERVER_TIMEOUT, static_cast<UINT>(values_.server.timeout), TRUE);
    ::CheckDlgButton(hwnd(), IDC_SERVER_ALLOWUI, values_.server.allowUI ? BST_CHECKED : BST_UNCHECKED);
    ::CheckDlgButton(hwnd(), IDC_SERVER_CACHE, values_.server.cache ? BST_CHECKED : BST_UNCHECKED);
    ::SetDlgItemInt(hwnd(), IDC_SERVER_MAXFILES, static_cast<UINT>(values_.server.cacheMaxFiles), TRUE);
    ::SetDlgItemInt(hwnd(), IDC_SERVER_MAXKB, static_cast<UINT>(values_.server.cacheMaxKbytes), TRUE);
    ::SetDlgItemTextA(hwnd(), IDC_SERVER_HOMEDIR, values_.homeFolder.c_str());
    ::SetDlgItemTextA(hwnd(), IDC_SERVER_HOMEPAGE, values_.homePage.c_str());
    UpdateListButtons();
    UpdateCacheFields();
    return TRUE;
}

LRESULT CQuillmarshServerPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Delete pressed in the page list removes the selected page, just as the Remove button does.
    if (message == WM_VKEYTOITEM && LOWORD(wParam) == VK_DELETE &&
        reinterpret_cast<HWND>(lParam) == GetDlgItem(IDC_SERVER_PAGES)) {
        RemovePage();
        return -2;  // handled: the list does nothing more with the key
    }
    LRESULT result = 0;
    // Tooltip requests are answered here, and every other message goes to the base dialog.
    if (message == WM_NOTIFY && SupplyToolTipText(reinterpret_cast<NMHDR*>(lParam), &result)) return result;
    return CEtchedDlg::WindowProc(message, wParam, lParam);
}

// Each item is read by its length: the buffer has room for the terminator and is then trimmed back
// to the text. A negative length gives an empty string.
std::vector<std::string> CQuillmarshServerPage::ListItems() const {
    HWND list = GetDlgItem(IDC_SERVER_PAGES);
    std::vector<std::string> items;
    int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int n = static_cast<int>(::SendMessageA(list, LB_GETTEXTLEN, i, 0));
        std::string text(n > 0 ? n + 1 : 1, '\0');
        if (n > 0) ::SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&text[0]));
        text.resize(n > 0 ? n : 0);
        items.push_back(text);
    }
    return items;
}

// With 3 items: selection 0 disables Up, selection 2 disables Down, and no selection (-1) disables
// all three buttons.
void CQuillmarshServerPage::UpdateListButtons() {
    HWND list = GetDlgItem(IDC_SERVER_PAGES);
    int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    int selected = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
    ::EnableWindow(GetDlgItem(IDC_SERVER_REMOVE), selected >= 0);
    ::EnableWindow(GetDlgItem(IDC_SERVER_UP), selected > 0);
    ::EnableWindow(GetDlgItem(IDC_SERVER_DOWN), selected >= 0 && selected < count - 1);
}

// The cache limits and their labels are enabled only while the cache box is checked.
void CQuillmarshServerPage::UpdateCacheFields() {
    bool cache = ::IsDlgButtonChecked(hwnd(), IDC_SERVER_CACHE) == BST_CHECKED;
    for (UINT id : {IDC_SERVER_MAXFILES, IDC_SERVER_MAXKB, IDC_SERVER_MAXFILES_LABEL, IDC_SERVER_MAXKB_LABEL})
        ::EnableWindow(GetDlgItem(id), cache);
}

void CQuillmarshServerPage::AddPage() {
    CInputDlg input(LoadLangString(IDS_ADD_DEFAULT_PAGE), this, kBrowserInputLayout);
    // Cancelling the input adds nothing. Names already in the list are not checked for, so a
    // duplicate is added again.
    if (input.DoModal() != IDOK) return;
    // A page without a name is no page: the list would only carry a blank line.
    if (IsBlank(input.m_text)) return;
    HWND list = GetDlgItem(IDC_SERVER_PAGES);
    // The index LB_ADDSTRING returns is the item's actual position, so the new item is the one
    // selected.
    int at = static_cast<int>(::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(input.m_text.c_str())));
    ::SendMessageA(list, LB_SETCURSEL, at, 0);
    UpdateListButtons();
}

void CQuillmarshServerPage::RemovePage() {
    HWND list = GetDlgItem(IDC_SERVER_PAGES);
    int selected = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
    // With no selection nothing is deleted. After a deletion no selection remains, so
    // UpdateListButtons disables the three buttons.
    if (selected >= 0) ::SendMessageA(list, LB_DELETESTRING, selected, 0);
    UpdateListButtons();
}

void CQuillmarshServerPage::MovePage(int by) {
    HWND list = GetDlgItem(IDC_SERVER_PAGES);
    int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    // The move goes by the caret index rather than the selection. For example, with 4 items, caret
    // 3 and by 1, the target is 4, which is out of range, so nothing moves.
    int at = count > 0 ? static_cast<int>(::SendMessageA(list, LB_GETCARETINDEX, 0, 0)) : -1;
    int to = at + by;
    if (at < 0 || at >= count || to < 0 || to >= count) return;
    // The text is read before the item is deleted and then inserted at the new index.
    std::string text = ListItems()[at];
    ::SendMessageA(list, LB_DELETESTRING, at, 0);
    ::SendMessageA(list, LB_INSERTSTRING, to, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageA(list, LB_SETCURSEL, to, 0);
    UpdateListButtons();
}

void CQuillmarshServerPage::BrowseHomeFolder() {
    std::string title = LoadLangString(IDS_CHOOSE_HOME);
    std::string start = CWnd::WindowText(GetDlgItem(IDC_SERVER_HOMEDIR));
    char display[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.hwndOwner = hwnd();
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    info.lpfn = &BrowseCallback;
    // start outlives SHBrowseForFolderA because it is local to this call; an empty field passes 0.
    info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
    LPITEMIDLIST chosen = ::SHBrowseForFolderA(&info);
    if (!chosen) return;
    char path[MAX_PATH] = {};
    // The field changes only when the chosen item has a file-system path. The item list is freed
    // in either case once the dialog has returned one.
    if (::SHGetPathFromIDListA(chosen, path)) ::SetDlgItemTextA(hwnd(), IDC_SERVER_HOMEDIR, path);
    ::CoTaskMemFree(chosen);
}

void CQuillmarshServerPage::BrowseHomePage() {
    // The file dialog starts from the application key's "Path" value. A cancel returns an empty
    // path and leaves the field unchanged.
    std::string path = AskPageFile(hwnd(), Context().settings.AppKey().Read("Path"));
    if (!path.empty()) ::SetDlgItemTextA(hwnd(), IDC_SERVER_HOMEPAGE, path.c_str());
}

void CQuillmarshServerPage::ShowMessage(UINT id) {
    // The message is parented to this page, under the fixed caption.
    CMessageDlg message(LoadLangString(id), kCaption, kHandIcon, this, kBrowserMessageLayout);
    message.DoModal();
}

void CQuillmarshServerPage::OnOK() {
    // The checks run in order, and a failure keeps the page open with values_ unchanged. Only the
    // timeout failure moves the focus to its field.
    BOOL numeric = FALSE;
    // The signed read accepts "-5" as -5, while text such as "abc" or an empty field sets numeric
    // to FALSE.
    int timeout = static_cast<int>(::GetDlgItemInt(hwnd(), IDC_SERVER_TIMEOUT, &numeric, TRUE));
    if (!numeric) {
        ShowMessage(IDS_TIMEOUT_NOT_NUMBER);
        ::SetFocus(GetDlgItem(IDC_SERVER_TIMEOUT));
        return;
    }
    std::string folder = HomeFolderFromText(CWnd::WindowText(GetDlgItem(IDC_SERVER_HOMEDIR)));
    if (!IsExistingFolder(folder)) {
        ShowMessage(IDS_FOLDER_NOT_FOUND);
        return;
    }
    values_.server.timeout = timeout;
    values_.server.allowUI = ::IsDlgButtonChecked(hwnd(), IDC_SERVER_ALLOWUI) == BST_CHECKED;
    values_.server.cache = ::IsDlgButtonChecked(hwnd(), IDC_SERVER_CACHE) == BST_CHECKED;
    // atoi turns non-numeric text into 0 without any message. The limits are read even while the
    // cache box is unchecked.
    values_.server.cacheMaxFiles = std::atoi(CWnd::WindowText(GetDlgItem(IDC_SERVER_MAXFILES)).c_str());
    values_.server.cacheMaxKbytes = std::atoi(CWnd::WindowText(GetDlgItem(IDC_SERVER_MAXKB)).c_str());
    // The normalised folder is what gets stored: a typed "D:\site\" is saved as "D:\site".
    values_.homeFolder = folder;
    // The home page is stored as typed, without any check.
    values_.homePage = CWnd::WindowText(GetDlgItem(IDC_SERVER_HOMEPAGE));
    values_.defaultPages = ListItems();
    EndDialog(IDOK);
}

// ---------------------------------------------------------------------------------------------

void OpenServerPage(CWnd* parent) {
    CServerSettings* server = Context().server;
    // Without the program's settings object nothing opens.
    if (!server) return;
    CQuillmarshServerPage page(server->PageValues(), parent);
    // Values are applied only on OK, and Apply's HRESULT is not looked at here.
    if (page.DoModal() == IDOK) server->Apply(page.Values());
}

void AskToAbandonSession(CWnd* parent) {
    CQuestionDlg question(LoadLangString(IDS_ABANDON_SESSION), kCaption, parent, kBrowserQuestionLayout);
    // The session is abandoned only on Yes, and the result is not checked.
    if (question.DoModal() == IDYES) AbandonSession();
}

// The window's F2 and F8 members forward to the free functions, with the window as the parent.
void CQuillmarshDlg::OnServerSettings() { OpenServerPage(this); }

void CQuillmarshDlg::OnAbandonSession() { AskToAbandonSession(this); }

}  // namespace browser
