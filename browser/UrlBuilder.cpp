#include "UrlBuilder.h"

#include "TextConvert.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace browser {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The drive ("C:") and the folder part ("\dir\" after it, or "\\server\share\dir\") of a
// path, as _wsplitpath gives them but without its length limits.
void SplitPath(const std::wstring& path, std::wstring* drive, std::wstring* folder, std::wstring* file) {
    // For example, "C:\dir\a.htm" gives drive "C:", folder "\dir\" and file "a.htm"; "C:a.htm"
    // gives an empty folder.
    size_t start = 0;
    drive->clear();
    if (path.size() >= 2 && path[1] == L':') {
        *drive = path.substr(0, 2);
        start = 2;
    }
    size_t last = path.find_last_of(L"\\/");
    if (last == std::wstring::npos || last < start) {
        folder->clear();
        *file = path.substr(start);
    } else {
        *folder = path.substr(start, last + 1 - start);
        *file = path.substr(last + 1);
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string MapUrl(const std::string& text, const std::string& homeFolder) {
    // An empty text and "about:blank" pass through unchanged.
    if (text.empty() || text == "about:blank") return text;
    std::wstring w = Wide(text);
    std::wstring home = Wide(homeFolder);
    std::wstring drive, folder, file;
    SplitPath(w, &drive, &folder, &file);

    // The home folder counts only as a whole folder: C:\Site is not the start of C:\Site2.
    if (!home.empty() && w.compare(0, home.size(), home) == 0) {
        size_t n = home.size();
        if (IsSeparator(home.back())) return Ansi(L"http://home/" + w.substr(n));
        if (w.size() == n) return "http://home/";
        if (IsSeparator(w[n])) return Ansi(L"http://home/" + w.substr(n + 1));
    }
    if (!drive.empty()) return Ansi(L"http://local-" + std::wstring(1, drive[0]) + folder + file);
    if (folder.size() >= 2 && folder[0] == L'\\' && folder[1] == L'\\')
        return Ansi(L"http://network-" + folder.substr(2) + file);
    if (w.find(L':') != std::wstring::npos) return text;
    if (IsSeparator(w[0])) return Ansi(L"http://home" + w);
    return Ansi(L"http://home/" + w);
}

std::string UrlToPath(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (c == '%' && i + 2 < url.size()) {
            int hi = HexDigit(url[i + 1]), lo = HexDigit(url[i + 2]);
            // For example, "%41" gives 'A'; "%00", "%2x" and a '%' near the end are copied as
            // written.
            if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
            out += c;
        } else if (c == '+') {
            out += ' ';
        } else {
            out += c;
        }
    }
    const std::string prefix = "file:///";
    if (out.compare(0, prefix.size(), prefix) == 0) {
        std::string path;
        for (size_t i = 0; i < out.size();) {
            if (out.compare(i, prefix.size(), prefix) == 0) {
                i += prefix.size();
                continue;
            }
            path += out[i] == '/' ? '\\' : out[i];
            ++i;
        }
        out = path;
    }
    return out;
}

}  // namespace browser
