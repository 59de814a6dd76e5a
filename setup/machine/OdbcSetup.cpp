#include "OdbcSetup.h"

#include "OdbcAttributes.h"

namespace {

using ConfigDataSourceFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
using InstallerErrorFn = SHORT(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);

}  // namespace

bool ConfigureSystemDsn(bool add, const std::string& driver, const std::string& storedAttributes,
                        std::string* error) {
    static HMODULE library = ::LoadLibraryA("odbccp32.dll");
    auto configure = library ? reinterpret_cast<ConfigDataSourceFn>(::GetProcAddress(library, "SQLConfigDataSource"))
                             : nullptr;
    if (!configure) {
        if (error) *error = "odbccp32.dll: SQLConfigDataSource is missing";
        return false;
    }
    std::string list = formats::OdbcAttributeList(storedAttributes);
    if (configure(nullptr, add ? 4 : 6, driver.c_str(), list.c_str())) return true;
    if (error) {
        error->clear();
        auto installerError = reinterpret_cast<InstallerErrorFn>(::GetProcAddress(library, "SQLInstallerError"));
        char message[513] = {};
        DWORD code = 0;
        WORD length = 0;
        if (installerError && installerError(1, &code, message, sizeof message - 1, &length) >= 0) *error = message;
        if (error->empty()) *error = "ODBC installer error " + std::to_string(code);
    }
    return false;
}
