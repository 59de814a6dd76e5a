/*
 * Reads the browser's settings from three sources: the profile text, the application's registry
 * key under HKLM, and built-in defaults. It also keeps the address history. CAppKey opens the key
 * anew on each Read, Write or Delete and closes it again, so no handle is held between calls.
 * CSettingsReader picks its source by mode: run mode reads the profile sections, while build mode
 * mostly reads the key of the default title. Some readers also write to the key while reading, and
 * the history is stored there as numbered values.
 */
#include "BrowserSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ScopedWin.h"

namespace browser {

namespace {

// The six pages build mode writes as DefaultPage1 to DefaultPage6 when the key holds no count yet.
const char* const kBuiltInDefaultPages[] = {"default.htm",  "index.htm",   "default.html",
                                            "index.html",   "default.asp", "index.asp"};

std::string Format(const char* format, int n) {
    // 32 bytes hold any int in the short patterns used here.
    char buf[32];
    std::snprintf(buf, sizeof buf, format, n);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CAppKey::CAppKey(std::string title) : title_(title.empty() ? kDefaultTitle : std::move(title)) {}

std::string CAppKey::Read(const char* name) const {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path().c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return {};
    // Room for the NUL a value stored without one lacks.
    std::vector<char> buf(kMaxValueBytes + 2, '\0');
    // Passing kMaxValueBytes rather than the buffer size keeps two zero bytes after anything read,
    // so strnlen always finds an end. A longer value fails with ERROR_MORE_DATA and reads as
    // empty.
    DWORD size = kMaxValueBytes;
    DWORD type = 0;
    const LONG rc = ::RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size);
    // Only text types are accepted; a DWORD or binary value reads as empty, like a missing one.
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    size = std::min<DWORD>(size, kMaxValueBytes);
    // strnlen stops at the first NUL, so a stored terminator and anything after it are dropped.
    return std::string(buf.data(), strnlen(buf.data(), size));
}

bool CAppKey::Write(const char* name, const std::string& text) const {
    ScopedRegKey key;
    // The key is created when missing; a failure to open or create it, such as lacking rights
    // under HKLM, shows only as false.
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, Path().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                          nullptr, key.put(), nullptr) != ERROR_SUCCESS)
        return false;
    return ::RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool CAppKey::Delete(const char* name) const {
    ScopedRegKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path().c_str(), 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS)
        return false;
    return ::RegDeleteValueA(key.get(), name) == ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------------

std::string CSettingsReader::String(const char* section, const char* key, const char* def, size_t maxChars) const {
    // With no profile, every read returns its default, cut to maxChars as a profile read would be.
    if (profile_.empty()) return std::string(def).substr(0, maxChars);
    std::vector<char> buf(maxChars + 1);
    DWORD n = ::GetPrivateProfileStringA(section, key, def, buf.data(), static_cast<DWORD>(buf.size()),
                                         profile_.c_str());
    // n counts the characters copied without the NUL; a longer value comes back cut to maxChars.
    return std::string(buf.data(), n);
}

int CSettingsReader::Int(const char* section, const char* key, int def) const {
    if (profile_.empty()) return def;
    return static_cast<int>(::GetPrivateProfileIntA(section, key, def, profile_.c_str()));
}

CAppKey CSettingsReader::AppKey() const { return CAppKey(buildMode_ ? kDefaultTitle : Title()); }

std::string CSettingsReader::Title() const { return String("Settings", "Title", kDefaultTitle); }

AddressKind CSettingsReader::UrlType() const {
    // The file's numbers do not match the enum's: 0 gives None, 1 gives PickList, and anything
    // else, including a missing value, gives FreeTyping.
    switch (Int("Settings", "UrlType", 2)) {
    case 0:
        return AddressKind::None;
    case 1:
        return AddressKind::PickList;
    default:
        return AddressKind::FreeTyping;
    }
}

int CSettingsReader::NewWindow() const {
    int v = Int("Settings", "NewWindow", 2);
    // Any value other than 0 or 1, including a missing one, becomes 2.
    return v == 0 || v == 1 ? v : 2;
}

std::string CSettingsReader::ExitText() const {
    return String("Settings", "ExitText", "Do you wish to close application?", 126);
}

SizeUnit CSettingsReader::Unit(const char* key) const {
    std::string unit = String("Settings", key, "px", 14);
    // The comparison ignores case; anything other than dbu or perc, including an empty value,
    // counts as pixels.
    if (::lstrcmpiA(unit.c_str(), "dbu") == 0) return SizeUnit::DialogUnits;
    if (::lstrcmpiA(unit.c_str(), "perc") == 0) return SizeUnit::Percent;
    return SizeUnit::Pixels;
}

int CSettingsReader::Offline() const {
    // Build mode is always 0; run mode parses the text, so a non-number also gives 0.
    if (buildMode_) return 0;
    return std::atoi(String("Settings", "Offline", "1").c_str());
}

ServerValues CSettingsReader::Server() const {
    ServerValues v;
    // Run mode reads [Server] with its defaults. Build mode reads the key, where a missing value
    // keeps the ServerValues default and the value names differ (CacheMaxFiles rather than
    // Maxfiles).
    if (!buildMode_) {
        v.timeout = Int("Server", "TimeOut", 300);
        v.allowUI = Bool("Server", "AllowUI", 1);
        v.cache = Bool("Server", "Cache", 1);
        v.cacheMaxFiles = Int("Server", "Maxfiles", 0);
        v.cacheMaxKbytes = Int("Server", "MaxKbytes", 0);
        return v;
    }
    CAppKey key = AppKey();
    v.timeout = std::atoi(key.Read("TimeOut").c_str());
    // A missing, zero or non-numeric TimeOut gives 300, since atoi returns 0 for all three.
    if (v.timeout == 0) v.timeout = 300;
    std::string allow = key.Read("AllowUI");
    // AllowUI is on unless it is stored and zero.
    v.allowUI = allow.empty() || std::atoi(allow.c_str()) != 0;
    std::string cache = key.Read("Cache");
    // Without a Cache value the defaults stay: cache on and both limits 0. The limits are read
    // only when caching is on.
    if (!cache.empty()) {
        v.cache = std::atoi(cache.c_str()) != 0;
        if (v.cache) {
            v.cacheMaxFiles = std::atoi(key.Read("CacheMaxFiles").c_str());
            v.cacheMaxKbytes = std::atoi(key.Read("CacheMaxKbytes").c_str());
        }
    }
    return v;
}

std::vector<std::string> CSettingsReader::DefaultPages() const {
    std::vector<std::string> pages;
    CAppKey key = AppKey();
    if (!buildMode_) {
        // Pages are numbered from 1, and the first missing or empty one ends the list, so a gap
        // hides every later page.
        for (int i = 1;; ++i) {
            std::string page = String("Server", Format("defaultpage%d", i).c_str(), "");
            if (page.empty()) break;
            pages.push_back(page);
        }
        // The count is stored for build mode to read back; an empty list leaves any older count in
        // place.
        if (!pages.empty()) key.Write("DefaultPagesMax", std::to_string(pages.size()));
        return pages;
    }
    std::string max = key.Read("DefaultPagesMax");
    if (max.empty()) {
        int i = 1;
        for (const char* page : kBuiltInDefaultPages) {
            pages.push_back(page);
            key.Write(Format("DefaultPage%d", i++).c_str(), page);
        }
        key.Write("DefaultPagesMax", "6");
        return pages;
    }
    // The stored count is capped at kMaxDefaultPages; a negative or non-numeric count gives no
    // pages. Empty entries are skipped rather than ending the list.
    int count = std::min(std::atoi(max.c_str()), kMaxDefaultPages);
    for (int i = 1; i <= count; ++i) {
        std::string page = key.Read(Format("DefaultPage%d", i).c_str());
        if (!page.empty()) pages.push_back(page);
    }
    return pages;
}

std::string CSettingsReader::HomeFolder(const std::string& programPath) const {
    if (buildMode_) {
        std::string stored = AppKey().Read("Homedir");
        if (!stored.empty()) return stored;
    }
    char drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {};
    // For example, C:\Tools\run.exe gives C:\Tools\; a path with neither drive nor folder gives
    // the empty string.
    _splitpath(programPath.c_str(), drive, dir, nullptr, nullptr);
    return std::string(drive) + dir;
}

std::string CSettingsReader::HomePage() const {
    return buildMode_ ? AppKey().Read("Homepage") : String("Settings", "Home", "");
}

bool CSettingsReader::PredefinedUrlAt(int n, PredefinedUrl* out) const {
    // Numbers are zero-padded to three digits: n = 7 reads App007 and Url007, and both must be
    // non-empty.
    std::string number = Format("%03d", n);
    out->name = String("ListUrl", ("App" + number).c_str(), "");
    out->url = String("ListUrl", ("Url" + number).c_str(), "");
    return !out->name.empty() && !out->url.empty();
}

WindowRect CSettingsReader::ReadWindowRect() const {
    WindowRect r;
    std::string text = AppKey().Read("WindowPos");
    // strtok writes NULs into its input, so it works on a copy. "10, 20, 810, 620" gives the four
    // values, and any after the fourth are ignored.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    int values[4];
    int n = 0;
    for (char* token = std::strtok(buf.data(), " ,"); token && n < 4; token = std::strtok(nullptr, " ,"))
        values[n++] = std::atoi(token);
    // Fewer than four numbers leave stored false and every side 0.
    if (n < 4) return r;
    r.stored = true;
    r.left = values[0];
    r.top = values[1];
    r.right = values[2];
    r.bottom = values[3];
    return r;
}

void CSettingsReader::StoreWindowRect(const RECT& r) const {
    char text[64];
    std::snprintf(text, sizeof text, "%ld, %ld, %ld, %ld", static_cast<long>(r.left), static_cast<long>(r.top),
                  static_cast<long>(r.right), static_cast<long>(r.bottom));
    AppKey().Write("WindowPos", text);
}

std::vector<std::string> CSettingsReader::LoadHistory() const {
    std::vector<std::string> history;
    CAppKey key = AppKey();
    // Url000, Url001 and so on are read until the first missing or empty value, or until
    // kMaxHistory entries.
    for (int i = 0; i < kMaxHistory; ++i) {
        std::string url = key.Read(Format("Url%03d", i).c_str());
        if (url.empty()) break;
        history.push_back(url);
    }
    return history;
}

void CSettingsReader::SaveHistory(const std::vector<std::string>& history) const {
    CAppKey key = AppKey();
    int count = static_cast<int>(std::min<size_t>(history.size(), kMaxHistory));
    // Only the first kMaxHistory entries are written; stored values past the list's current length
    // are left as they are.
    for (int i = 0; i < count; ++i) key.Write(Format("Url%03d", i).c_str(), history[i]);
}

void CSettingsReader::ClearHistory(std::vector<std::string>* history) const {
    CAppKey key = AppKey();
    // One value is deleted per in-memory entry, and a failed delete is ignored.
    for (size_t i = 0; i < history->size(); ++i) key.Delete(Format("Url%03d", static_cast<int>(i)).c_str());
    history->clear();
}

void AddToHistory(std::vector<std::string>* history, const std::string& url) {
    // An url already at the front changes nothing. Otherwise every equal copy is removed and the
    // url is put first: {b, a, c} with a gives {a, b, c}. The list is not capped here.
    if (!history->empty() && history->front() == url) return;
    history->erase(std::remove(history->begin(), history->end(), url), history->end());
    history->insert(history->begin(), url);
}

}  // namespace browser
