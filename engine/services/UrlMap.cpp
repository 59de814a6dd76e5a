#include "UrlMap.h"

#include <string.h>
#include <urlmon.h>

#include <algorithm>
#include <vector>

#include "AnsiText.h"
#include "EngineGlobals.h"
#include "FileName.h"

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

// True when the decoded path below a root names only what it spells: the system would drop a
// part's trailing dots and blanks (so "page.asp." opens page.asp, and ".. " climbs like ".."),
// take a colon as a drive or a stream ("page.asp::$DATA"), and open a device for a reserved
// name wherever it stands ("sub/com1.asp").
bool IsPlainPath(const std::string& below) {
    size_t i = 0;
    while (i <= below.size()) {
        size_t j = below.find_first_of("\\/", i);
        if (j == std::string::npos) j = below.size();
        const std::string part = below.substr(i, j - i);
        if (!part.empty()) {
            if (part.back() == '.' || part.back() == ' ') return false;
            if (part.find(':') != std::string::npos) return false;
            if (IsDeviceName(part)) return false;
        }
        i = j + 1;
    }
    return true;
}

// The url with its path's "." segments dropped and each ".." segment taking away the segment
// before it, as far as the path has segments to take: one that would climb above the root is
// kept, for the containment rule to refuse. Only the literal segments between "/" are read;
// escaped dots and backslashes are left to that rule as well. The query and fragment stay.
std::string WithoutDotSegments(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    const size_t pathStart = url.find('/', scheme + 3);
    if (pathStart == std::string::npos) return url;
    const size_t pathEnd = std::min(url.find_first_of("?#", pathStart), url.size());
    if (url.find("/.", pathStart) >= pathEnd) return url;  // the common case: nothing to do

    std::vector<std::string> segments;
    size_t i = pathStart + 1;
    for (;;) {
        size_t j = url.find('/', i);
        if (j == std::string::npos || j > pathEnd) j = pathEnd;
        const std::string segment = url.substr(i, j - i);
        const bool last = j == pathEnd;
        if (segment == ".") {
            if (last) segments.emplace_back();  // "sub/." names the folder: "sub/"
        } else if (segment == "..") {
            if (!segments.empty() && segments.back() != "..") {
                segments.pop_back();
                if (last) segments.emplace_back();
            } else {
                segments.push_back(segment);
            }
        } else {
            segments.push_back(segment);
        }
        if (last) break;
        i = j + 1;
    }
    std::string out = url.substr(0, pathStart);
    for (const std::string& segment : segments) out += "/" + segment;
    if (segments.empty()) out += "/";
    return out + url.substr(pathEnd);
}

// A relative url without its "./" segments ("./t.asp" is "t.asp", "a/./b" is "a/b", ".\\" alike): the
// platform's combination keeps such a segment behind the host, and drops a ".." that climbs
// past the root when one stands before it, where a plain ".." is kept for the containment
// rule to refuse. A leading "./" keeps the rest relative: the empty segments after it go with
// it (".//x.asp" is "x.asp", not the root's "/x.asp"), and a url of nothing but such segments
// names the base's folder ("."). The query and fragment stay.
std::string WithoutCurrentFolderSegments(const std::string& relative) {
    // The platform's combination takes a backslash for "/" as well.
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    const size_t pathEnd = std::min(relative.find_first_of("?#"), relative.size());
    std::string out;
    size_t i = 0;
    while (i < pathEnd) {
        if (relative[i] == '.' && i + 1 < pathEnd && separator(relative[i + 1])) {
            i += 2;
            if (out.empty())
                while (i < pathEnd && separator(relative[i])) ++i;
            continue;
        }
        const size_t slash = relative.find_first_of("/\\", i);
        const size_t next = slash == std::string::npos || slash >= pathEnd ? pathEnd : slash + 1;
        out.append(relative, i, next - i);
        i = next;
    }
    if (out.empty() && pathEnd > 0) out = ".";
    return out + relative.substr(pathEnd);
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
        char home[sizeof EngineSettings().homeDir];
        memcpy(home, EngineSettings().homeDir, sizeof home);
        home[sizeof home - 1] = '\0';
        file = home;
        // The url's own "/" supplies the separator; a url that goes on without one
        // ("http://homework/") still names a path inside the folder, never a neighbour of it.
        if (!file.empty() && file.back() == '\\') file.pop_back();
        rest = url + sizeof kHomePrefix - 1;
        if (!file.empty() && *rest != '\0' && *rest != '/' && *rest != '\\' && *rest != '?') file.push_back('\\');
    } else {
        return INET_E_USE_DEFAULT_PROTOCOLHANDLER;
    }

    const size_t root = file.size();  // what the url adds starts here
    std::string path;
    std::string tail;
    bool inQuery = false;
    bool fileEnded = false;  // a decoded zero byte ends the file path
    auto toFile = [&](char c) {
        if (c == '\0') fileEnded = true;
        // A decoded "/" is a separator like any other: the file path knows only "\".
        if (!fileEnded) file.push_back(c == '/' ? '\\' : c);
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

    // The one containment rule of every local url, judged on what the escapes decode to
    // ("%5c", "%2f" and "%2e" count as the separators and dots they become): with no part that
    // climbs, changes its name or opens a device, the path the system opens is the path as
    // spelled, so a home url stays below the home folder. The drive and network forms reach
    // other folders by design, but under the same rule.
    if (!IsPlainPath(file.substr(root))) return INET_E_INVALID_URL;

    if (urlPath) *urlPath = std::move(path);
    if (filePath) *filePath = std::move(file);
    if (query) *query = std::move(tail);
    return S_OK;
}

bool CombineUrl(const char* relativeUrl, const char* baseUrl, std::string* out) {
    if (!relativeUrl) return false;
    const std::wstring base = ToWide(baseUrl ? baseUrl : "");
    // A url with a scheme is taken as it stands.
    const bool absolute = strstr(relativeUrl, "://") != nullptr;
    const std::wstring relative =
        ToWide(absolute ? relativeUrl : WithoutCurrentFolderSegments(relativeUrl).c_str());
    wchar_t combined[1025] = {};
    DWORD length = 0;
    // The combined url may take at most 1024 characters; a longer one fails here.
    if (FAILED(::CoInternetCombineUrl(base.c_str(), relative.c_str(), 0, combined, 1024, &length, 0)))
        return false;
    combined[1024] = L'\0';
    if (combined[0] == L'\0') return false;

    // The platform's combination may leave dot segments in place ("http://home/./t.asp"),
    // which the containment rule would refuse although they do not climb.
    const std::string ansi = WithoutDotSegments(ToAnsi(combined));
    if (ansi.empty()) return false;
    if (out) *out = ansi;
    return true;
}

std::wstring CanonicalUrl(const std::wstring& url, DWORD capacity) {
    std::wstring out(static_cast<size_t>(capacity) + 1, L'\0');
    DWORD length = 0;
    if (FAILED(::CoInternetParseUrl(url.c_str(), PARSE_CANONICALIZE, 0, &out[0], capacity, &length, 0))) return url;
    out.resize(wcslen(out.c_str()));
    return out;
}

const char* ExtensionOf(const char* path) {
    const char* slash = strrchr(path, '\\');
    const char* dot = strrchr(slash ? slash : path, '.');
    return dot ? dot : "";
}

bool IsFile(const std::string& path) {
    const DWORD a = ::GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace engine
