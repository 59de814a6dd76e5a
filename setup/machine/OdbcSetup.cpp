/*
 * Drives the ODBC installer library for system data sources. ConfigureSystemDsn loads the library
 * once, then adds or removes a source described by stored attribute text. DataSourceName picks the
 * DSN pair out of that text, and SystemDsnExists looks in the registry for a source of that name.
 * Both of the first two turn the stored text into the installer's null-separated list through
 * formats::OdbcAttributeList.
 */
#include "OdbcSetup.h"

#include "OdbcAttributes.h"

#include "ScopedWin.h"

namespace {

using ConfigDataSourceFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
using InstallerErrorFn = SHORT(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);

}  // namespace

bool ConfigureSystemDsn(bool add, const std::string& driver, const std::string& storedAttributes,
                        std::string* error) {
    // Loaded on the first call and never freed. A failed load stays nullptr, so every later call
    // reports the missing function again without retrying the load.
    static HMODULE library = ::LoadLibraryA("odbccp32.dll");
    auto configure = library ? reinterpret_cast<ConfigDataSourceFn>(::GetProcAddress(library, "SQLConfigDataSource"))
                             : nullptr;
    if (!configure) {
        if (error) *error = "odbccp32.dll: SQLConfigDataSource is missing";
        return false;
    }
    std::string list = formats::OdbcAttributeList(storedAttributes);
    // 4 and 6 are the installer's requests for adding and removing a system source. The null
    // window means no dialog is shown.
    if (configure(nullptr, add ? 4 : 6, driver.c_str(), list.c_str())) return true;
    if (error) {
        error->clear();
        auto installerError = reinterpret_cast<InstallerErrorFn>(::GetProcAddress(library, "SQLInstallerError"));
        char message[513] = {};
        DWORD code = 0;
        WORD length = 0;
        // Only the first queued error (index 1) is read, and one byte of the buffer is kept for
        // the terminator. When no message comes back, the numeric code alone is reported.
        if (installerError && installerError(1, &code, message, sizeof message - 1, &length) >= 0) *error = message;
        if (error->empty()) *error = "ODBC installer error " + std::to_string(code);
    }
    return false;
}

std::string DataSourceName(const std::string& storedAttributes) {
    std::string list = formats::OdbcAttributeList(storedAttributes);
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\0', at);
        if (end == std::string::npos) end = list.size();
        std::string pair = list.substr(at, end - at);
        // The match ignores case and needs a name after "DSN=", so an empty "DSN=" is passed over.
        // For example, "dsn=Shop\0DBQ=x" gives "Shop".
        if (pair.size() > 4 && _strnicmp(pair.c_str(), "DSN=", 4) == 0) return pair.substr(4);
        at = end + 1;
    }
    return std::string();
}

bool SystemDsnExists(const std::string& name) {
    if (name.empty()) return false;
    ScopedRegKey key;
    // A source counts as there when either its own key exists or the list of data sources names
    // it.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Software\\ODBC\\ODBC.INI\\" + name).c_str(), 0, KEY_QUERY_VALUE,
                        key.put()) == ERROR_SUCCESS)
        return true;
    ScopedRegKey list;
    return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\ODBC Data Sources", 0, KEY_QUERY_VALUE,
                           list.put()) == ERROR_SUCCESS &&
           ::RegQueryValueExA(list.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}
