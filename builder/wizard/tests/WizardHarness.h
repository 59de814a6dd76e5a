// Runs the wizard's sheet in-process for a test: the test's steps run one after another from
// the sheet's own message loop (and from the loops of the dialogs it opens), and the last step
// closes the sheet.
#pragma once

#include "ModalDriver.h"
#include "PackwrightApp.h"
#include "PropertySheet.h"
#include "UiLanguage.h"
#include "WizardRegistry.h"
#include "res/wizard_resource.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace harness {

using modal_driver::Schedule;

// A control of a page.
inline HWND Item(CWnd& page, UINT id) { return ::GetDlgItem(page.hwnd(), id); }
inline void Click(CWnd& page, UINT id) { ::SendMessageA(Item(page, id), BM_CLICK, 0, 0); }
inline void Type(CWnd& page, UINT id, const std::string& text) { ::SetWindowTextA(Item(page, id), text.c_str()); }
inline std::string TextOf(CWnd& page, UINT id) { return modal_driver::Text(Item(page, id)); }
inline bool Enabled(CWnd& page, UINT id) { return ::IsWindowEnabled(Item(page, id)) != FALSE; }
inline int CheckState(CWnd& page, UINT id) { return static_cast<int>(::SendMessageA(Item(page, id), BM_GETCHECK, 0, 0)); }
// Selects a list box item as a user does: the list reports the change to the page.
inline void SelectItem(CWnd& page, UINT id, int index) {
    ::SendMessageA(Item(page, id), LB_SETCURSEL, index, 0);
    ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(page, id)));
}
inline int ListCount(CWnd& page, UINT id) { return static_cast<int>(::SendMessageA(Item(page, id), LB_GETCOUNT, 0, 0)); }
inline std::string ListText(CWnd& page, UINT id, int index) {
    char buffer[1024] = {};
    ::SendMessageA(Item(page, id), LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}
inline void Command(CWnd& page, UINT id) { ::SendMessageA(page.hwnd(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

// The dialog the wizard shows on top of the sheet: its text (message and question dialogs)
// and a click on one of its buttons. Empty text when no such dialog is up.
struct ShownDialog {
    std::string title, text;
};
// The dialog is found among this thread's windows, not by activation, which other processes'
// windows on the same desktop may take.
inline BOOL CALLBACK FindDialog(HWND hwnd, LPARAM found) {
    auto* state = reinterpret_cast<std::pair<HWND, HWND>*>(found);  // (sheet, dialog)
    char cls[16] = {};
    ::GetClassNameA(hwnd, cls, sizeof cls);
    if (hwnd == state->first || !::IsWindowVisible(hwnd) || !::IsWindowEnabled(hwnd) || std::string(cls) != "#32770")
        return TRUE;
    state->second = hwnd;
    return FALSE;
}
inline ShownDialog AnswerDialog(HWND sheet, int button) {
    ShownDialog shown;
    std::pair<HWND, HWND> state{sheet, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindDialog, reinterpret_cast<LPARAM>(&state));
    HWND dialog = state.second;
    if (!dialog) return shown;
    shown.title = modal_driver::Text(dialog);
    shown.text = modal_driver::Text(::GetDlgItem(dialog, 1115));
    ::SendMessageA(::GetDlgItem(dialog, button), BM_CLICK, 0, 0);
    return shown;
}

// The wizard with a new project, in a language and resolution of the test's choice.
class Wizard {
public:
    explicit Wizard(LANGID language = kLangEnglish, int dpi = 96)
        : language_(GetUiLanguage()), dpi_(GetScreenDpi()) {
        SetUiLanguage(language);
        SetScreenDpi(dpi);
        context.FindFolders();
        context.project = NewProject();
        sheet = std::make_unique<CPackwrightPropertySheet>(context);
    }
    ~Wizard() {
        sheet.reset();
        SetUiLanguage(language_);
        SetScreenDpi(dpi_);
        SetFileDialogHook({});
    }

    // Runs the steps from the sheet's loop; the sheet is closed after the last one unless a
    // step closed it. Returns the sheet's result.
    INT_PTR Run(std::vector<std::function<void()>> steps) {
        for (auto& step : steps) Schedule(std::move(step));
        Schedule([this] {
            if (sheet->hwnd()) sheet->EndDialog(IDCANCEL);
        });
        INT_PTR result = sheet->DoModal();
        modal_driver::Steps().clear();  // steps left by a sheet that closed early
        return result;
    }

    WizardContext context;
    std::unique_ptr<CPackwrightPropertySheet> sheet;

private:
    LANGID language_;
    int dpi_;
};

// The wizard's registry key emptied for a test.
inline void ClearWizardKey() { ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kWizardKey); }

// A fresh folder under the temporary folder for a test's files.
std::string MakeTestFolder(const char* name);
// Writes text to a file.
void WriteTextFile(const std::string& path, const std::string& text);

}  // namespace harness
