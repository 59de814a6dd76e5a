#include "UrlMap.h"

#include <string.h>
#include <urlmon.h>

#include <vector>

#include "AnsiText.h"
#include "EngineGlobals.h"

namespace engine {

namespace {

const char kHomePrefix[] = "http://home";
const char kDrivePrefix[] = "http://local-";
const char kNetworkPrefix[] = "http://network-";

bool StartsWithNoCase(const char* text, const char* prefix) {
    return _strnicmp(text, prefix, strlen(prefix)) == 0;
}

// Any character that is not a hexadecimal digit counts as 0.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

HRESULT MapUrlToPath(const char* url, std::string* urlPath, std::string* filePath, std::string* query) {
    if (query) query->clear();
    if (!url) return INET_E_USE_DEFAULT_PROTOCOLHANDLER;

    std::string file;
    const char* rest = nullptr;  // what the character copy below works through
    if (StartsWithNoCase(url, kDrivePrefix) && url[sizeof kDrivePrefix - 1] != '\0') {
        const char* drive = url + sizeof kDrivePrefix - 1;
        file.push_back(*drive);  // the drive letter as written
        file.push_back(':');
        rest = drive + 1;
    } else if (StartsWithNoCase(url, kNetworkPrefix) && url[sizeof kNetworkPrefix - 1] != '\0') {
        const char* server = url + sizeof kNetworkPrefix - 1;
        const char* slash = strchr(server, '/');
        file = "\\\\";
        if (slash) {
            file.append(server, slash);
            rest = slash;
        } else {
            // A bare server: its root, and nothing left for the url path.
            file.append(server);
            file.push_back('\\');
            rest = "";
        }
    } else if (StartsWithNoCase(url, kHomePrefix)) {
        // Read the folder once: the browser may set it from its own thread.
        char home[sizeof settings().homeDir];
        memcpy(home, settings().homeDir, sizeof home);
        home[sizeof home - 1] = '\0';
        file = home;
        // The url's own "/" supplies the separator.
        if (!file.empty() && file.back() == '\\') file.pop_back();
        rest = url + sizeof kHomePrefix - 1;
    } else {
        return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
    }

    std::string path;
    std::string tail;
    bool inQuery = false;
    bool fileEnded = false;  // a decoded zero byte ends the file path
    auto toFile = [&](char c) {
        if (c == '\0') fileEnded = true;
        if (!fileEnded) file.push_back(c);
    };
    for (const char* p = rest; *p; ++p) {
        const char c = *p;
        if (inQuery) {
            tail.push_back(c);
        } else if (c == '%') {
            if (p[1] != '\0' && p[2] != '\0') {
                toFile(static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2])));
                path.append(p, 3);
                p += 2;
            }
            // A "%" without two characters behind it is dropped.
        } else if (c == '/') {
            toFile('\\');
            path.push_back('/');
        } else if (c == '?') {
            inQuery = true;
        } else {
            toFile(c);
            path.push_back(c);
        }
    }

    if (urlPath) *urlPath = std::move(path);
    if (filePath) *filePath = std::move(file);
    if (query) *query = std::move(tail);
    return S_OK;
}

bool CombineUrl(const char* relativeUrl, const char* baseUrl, std::string* out) {
    if (!relativeUrl) return false;
    const std::wstring base = ToWide(baseUrl ? baseUrl : "");
    const std::wstring relative = ToWide(relativeUrl);
    wchar_t combined[1025] = {};
    DWORD length = 0;
    // The combined url may take at most 1024 characters; a longer one fails here.
    if (FAILED(::CoInternetCombineUrl(base.c_str(), relative.c_str(), 0, combined, 1024, &length, 0)))
        return false;
    combined[1024] = L'\0';
    if (combined[0] == L'\0') return false;

    const int n = ::WideCharToMultiByte(CP_ACP, 0, combined, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return false;
    std::vector<char> ansi(n);
    ::WideCharToMultiByte(CP_ACP, 0, combined, -1, ansi.data(), n, nullptr, nullptr);
    if (out) out->assign(ansi.data());
    return true;
}

}  // namespace engine
