#include "OdbcSetup.h"

#include <cctype>

namespace {

// The separator ends a pair only when what follows it is the next "keyword=" or the end
// (another separator, or nothing): so "DBQ=C:\data\0421.mdb" keeps its backslash and zero.
bool SeparatorAt(const std::string& text, size_t i) {
    if (text.compare(i, 2, "\\0") != 0) return false;
    size_t next = i + 2;
    if (next == text.size() || text.compare(next, 2, "\\0") == 0) return true;
    size_t k = next;
    while (k < text.size() && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_' || text[k] == ' '))
        ++k;
    return k > next && k < text.size() && text[k] == '=';
}

using ConfigDataSourceFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
using InstallerErrorFn = SHORT(WINAPI*)(WORD, DWORD*, LPSTR, WORD, WORD*);

}  // namespace

std::string OdbcAttributeList(const std::string& stored) {
    std::string list;
    list.reserve(stored.size() + 2);
    for (size_t i = 0; i < stored.size();) {
        if (SeparatorAt(stored, i)) {
            list += '\0';
            i += 2;
        } else {
            list += stored[i++];
        }
    }
    // Two NULs close the list whatever the stored text ended with, but never more than an
    // empty pair: trailing separators collapse to the end marker.
    while (!list.empty() && list.back() == '\0') list.pop_back();
    list += '\0';
    list += '\0';
    return list;
}

bool ConfigureSystemDsn(bool add, const std::string& driver, const std::string& storedAttributes,
                        std::string* error) {
    static HMODULE library = ::LoadLibraryA("odbccp32.dll");
    auto configure = library ? reinterpret_cast<ConfigDataSourceFn>(::GetProcAddress(library, "SQLConfigDataSource"))
                             : nullptr;
    if (!configure) {
        if (error) *error = "odbccp32.dll: SQLConfigDataSource is missing";
        return false;
    }
    std::string list = OdbcAttributeList(storedAttributes);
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
