// The local urls of a site and their mapping back to files:
//   http://home/sub/page.asp        -> the home folder + sub\page.asp
//   http://local-d/data/page.asp    -> d:\data\page.asp
//   http://network-srv/share/x.asp  -> \\srv\share\x.asp
// Every other url is left to the system's own http handling.
#pragma once

#include <windows.h>

#include <string>

namespace engine {

// Maps a local url to its file path (escapes decoded, "/" turned into "\"), its url path
// (the path behind the form's prefix up to the query, as it stands) and its query (the text
// after the first "?", as it stands). S_OK for the three local forms, with all three outputs
// set; INET_E_USE_DEFAULT_PROTOCOLHANDLER otherwise, with the query emptied and the other
// outputs untouched. Outputs may be null when the caller does not need them.
// This is where every url, include, Transfer, Execute and MapPath is contained: a local url
// whose decoded path holds a part that climbs or that the system would open under another
// name (".", "..", a trailing dot or blank, a ":" drive or stream, a device name such as
// "nul" or "com1.asp") gives INET_E_INVALID_URL, as a missing file does, with the outputs as
// for a url that is not local. A home url thus never leaves the home folder.
HRESULT MapUrlToPath(const char* url, std::string* urlPath, std::string* filePath, std::string* query);

// Resolves `relativeUrl` against `baseUrl` with the platform's url combination (a null base
// counts as empty). False, with `out` untouched, when the relative url is null, the
// combination fails or its result is empty.
bool CombineUrl(const char* relativeUrl, const char* baseUrl, std::string* out);

// The platform's canonical form of a url, of at most `capacity` - 1 characters; the url as it
// stands when the platform cannot canonicalise it.
std::wstring CanonicalUrl(const std::wstring& url, DWORD capacity);

// The extension of a file path's last part with its dot ("" when it has none).
const char* ExtensionOf(const char* path);
// True for an existing file (not a folder).
bool IsFile(const std::string& path);

}  // namespace engine
