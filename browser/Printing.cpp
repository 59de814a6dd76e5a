#include "Printing.h"

#include "QuillmarshDlg.h"
#include "ScopedWin.h"
#include "TextConvert.h"

namespace browser {

namespace {

// The value's type and data as stored (read wide, so that nothing is converted or added); false
// when it cannot be read, with *missing telling whether that is because it does not exist.
bool ReadValue(HKEY key, const std::wstring& name, DWORD* type, std::vector<BYTE>* data, bool* missing) {
    *missing = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD size = 0;
        LONG rc = ::RegQueryValueExW(key, name.c_str(), nullptr, type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) {
            *missing = true;
            return false;
        }
        if (rc != ERROR_SUCCESS) return false;
        data->assign(size, 0);
        rc = ::RegQueryValueExW(key, name.c_str(), nullptr, type, size ? data->data() : nullptr, &size);
        if (rc == ERROR_MORE_DATA) continue;  // it grew in between: ask again
        if (rc == ERROR_FILE_NOT_FOUND) {
            *missing = true;
            return false;
        }
        if (rc != ERROR_SUCCESS) return false;
        data->resize(size);
        return true;
    }
    return false;
}

}  // namespace

CPageSetupOverride::CPageSetupOverride(std::string keyPath) : keyPath_(std::move(keyPath)) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        ScopedRegKey key;
        if (::RegOpenKeyExA(root, keyPath_.c_str(), 0, KEY_ALL_ACCESS, key.put()) == ERROR_SUCCESS) {
            root_ = root;
            break;
        }
    }
}

CPageSetupOverride::~CPageSetupOverride() {
    try {
        Restore();
    } catch (...) {
    }
}

ScopedRegKey CPageSetupOverride::OpenKey() const {
    ScopedRegKey key;
    if (!root_ || ::RegOpenKeyExA(root_, keyPath_.c_str(), 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
        return ScopedRegKey();
    return key;
}

bool CPageSetupOverride::Add(const std::string& name, const std::string& value) {
    if (static_cast<int>(slots_.size()) >= kSlots) return false;
    Slot slot;
    slot.name = name;
    slot.value = value;
    slots_.push_back(slot);
    return true;
}

bool CPageSetupOverride::Apply() {
    const ScopedRegKey opened = OpenKey();
    const HKEY key = opened.get();
    if (!key) return false;
    bool all = true;
    for (Slot& slot : slots_) {
        if (slot.changed) continue;  // already replaced; its recorded old state stays the user's
        std::wstring name = Wide(slot.name);
        bool missing = false;
        slot.existed = ReadValue(key, name, &slot.type, &slot.old, &missing);
        if (!slot.existed) {
            all = false;
            // A value that can be read neither as present nor as missing could not be put back
            // as it was: it is left alone.
            if (!missing) continue;
            slot.type = REG_SZ;
            slot.old.clear();
        } else if (slot.type != REG_SZ) {
            all = false;
        }
        DWORD type = slot.existed ? slot.type : REG_SZ;
        std::wstring value = Wide(slot.value);
        LONG rc = ::RegSetValueExW(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (rc == ERROR_SUCCESS) slot.changed = true;
        else all = false;
    }
    return all;
}

bool CPageSetupOverride::Restore() {
    bool pending = false;
    for (const Slot& slot : slots_) pending = pending || slot.changed;
    if (!pending) return true;
    const ScopedRegKey opened = OpenKey();
    const HKEY key = opened.get();
    if (!key) return false;
    bool all = true;
    for (Slot& slot : slots_) {
        if (!slot.changed) continue;
        std::wstring name = Wide(slot.name);
        // A string stored without its NUL gets one added by the registry when the memory after
        // the data happens to hold a zero character: a guard that is not zero keeps it exact.
        std::vector<BYTE> old = slot.old;
        old.push_back(0xFF);
        old.push_back(0xFF);
        LONG rc = slot.existed ? ::RegSetValueExW(key, name.c_str(), 0, slot.type, old.data(),
                                                  static_cast<DWORD>(slot.old.size()))
                               : ::RegDeleteValueW(key, name.c_str());
        if (rc == ERROR_SUCCESS || (!slot.existed && rc == ERROR_FILE_NOT_FOUND)) slot.changed = false;
        else all = false;
    }
    return all;
}

HRESULT PrintWithoutHeaderAndFooter(const CommandCall& exec, const std::string& keyPath) {
    CPageSetupOverride override(keyPath);
    if (override.Add("footer", "") && override.Add("header", "")) override.Apply();
    HRESULT hr = E_FAIL;
    try {
        hr = exec(OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT);
    } catch (...) {
        hr = E_FAIL;
    }
    override.Restore();
    return hr;
}

HRESULT PrintPage(IWebBrowser2* browser) {
    if (!browser) return E_POINTER;
    return PrintWithoutHeaderAndFooter([browser](OLECMDID command, OLECMDEXECOPT option) {
        return browser->ExecWB(command, option, nullptr, nullptr);
    });
}

void CQuillmarshDlg::OnPrint() { PrintPage(browser_.get()); }

}  // namespace browser
