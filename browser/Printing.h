// Printing a page without the header and footer lines that the system's browser keeps in its
// page setup: the lines are blanked in the registry for the duration of the print call and the
// user's own values put back exactly afterwards, whatever happened in between.
#pragma once

#include <windows.h>
#include <exdisp.h>

#include <functional>
#include <string>
#include <vector>

#include "ScopedWin.h"

namespace browser {

constexpr char kPageSetupKey[] = "Software\\Microsoft\\Internet Explorer\\PageSetup";

class CPageSetupOverride {
public:
    static constexpr int kSlots = 11;

    // The key's root: the current user's when the key opens there with full access, otherwise
    // the machine's when it opens there, otherwise none (and nothing is ever written).
    explicit CPageSetupOverride(std::string keyPath = kPageSetupKey);
    // Puts back whatever is still replaced.
    ~CPageSetupOverride();
    CPageSetupOverride(const CPageSetupOverride&) = delete;
    CPageSetupOverride& operator=(const CPageSetupOverride&) = delete;

    HKEY Root() const { return root_; }

    // Names a value and the text it is to get; false when all slots are taken.
    bool Add(const std::string& name, const std::string& value);
    // Replaces every named value by its text, keeping the value's type (a missing value
    // becomes a string). True when every value existed as a string and was replaced. What was
    // replaced is recorded whatever the result, so that Restore can undo it; a value whose old
    // state cannot be read is left alone.
    bool Apply();
    // Undoes what Apply changed: the old data with its old type, and a value that did not exist
    // before is deleted. True when every change was undone (or there was none).
    bool Restore();

private:
    struct Slot {
        std::string name, value;
        bool changed = false;   // replaced by Apply and not yet put back
        bool existed = false;
        DWORD type = REG_SZ;
        std::vector<BYTE> old;
    };
    ScopedRegKey OpenKey() const;

    std::string keyPath_;
    HKEY root_ = nullptr;
    std::vector<Slot> slots_;
};

// The control's command call, as its ExecWB makes it (command, option).
using CommandCall = std::function<HRESULT(OLECMDID, OLECMDEXECOPT)>;

// Asks exec to print with the system's print dialog (OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT)
// while the header and footer of the page setup under keyPath are blank, then puts the user's
// values back. Returns what exec returned; an exception it throws ends the printing quietly
// (E_FAIL).
HRESULT PrintWithoutHeaderAndFooter(const CommandCall& exec, const std::string& keyPath = kPageSetupKey);

// The browser window's PRINT command: the control's own print dialog, without header and footer.
HRESULT PrintPage(IWebBrowser2* browser);

}  // namespace browser
