// pagerequest: requests urls of a site through the page engine, bound the way a run file
// binds it, and prints what came back. Wine draws no page, so no form of a site can be sent
// from the run file's window; this tool sends it.
//
//   pagerequest <run file> <url> [name=value ...] [-- <url> [name=value ...]]... [--site <folder>]
//
// The run file gives the engine its settings (checked as the run file checks them) and its
// CRC list; the site is the run file's own folder, as the run file serves it, unless --site
// names another. A url is a local one (http://home/order.asp?plant=Fern) or a path below the
// site (order.asp). Without fields a url is requested with GET; with fields, with POST and
// the fields as a form sends them. The requests go one after the other to one engine, so they
// share its Session as a browser's pages do. AllowUI is taken as off: nobody is there to
// answer the time-out question, so a page past its time-out is stopped without one.
//
// Arguments are read, and answers printed, in the terminal's encoding, converted from and to
// the site's code page (the system's ANSI code page, which the engine reads forms and writes
// pages in); a character the code page lacks is sent as a browser sends it, "&#321;". A path
// (the run file, the site) is refused when the code page lacks one of its characters.
//
// Prints, for each request, the request, its status, the headers the page set (its content
// type, where it redirected to, an attachment), every message box the engine showed, an empty
// line and the page's output as the engine delivered it; a request that was not delivered, or
// that ended with a script error or by its time-out, is named in a sentence on stderr. The exit codes are in
// kUsageText.
#include "BrowserContext.h"
#include "BrowserSettings.h"
#include "BrowserVersion.h"
#include "CrcFiles.h"
#include "Fennoway2Lib.h"
#include "FileCrc.h"
#include "QuillmarshApp.h"
#include "ScopedWin.h"
#include "ServerPage.h"
#include "TerminalText.h"
#include "TextConvert.h"
#include "UiLanguage.h"
#include "UrlmonClient.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
#include <cwchar>

namespace {

using browser::CTempFile;

enum ExitCode {
    kDelivered = 0,
    kNotDelivered = 1,
    kUsage = 2,
    kScriptError = 3,
    kNoSuchPage = 4,
    kNotARunFile = 5,
    kSiteChanged = 6,
    kTimedOut = 7,
};

// The error code of the result of a page the engine ended by its time-out (it delivers the
// page with the time-out report in place of the rest of its output).
const DWORD kPageTimedOut = static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_TIMEOUT));

const char kUsageLine[] =
    "usage: pagerequest <run file> <url> [name=value ...] [-- <url> [name=value ...]]... [--site <folder>]\n";

const char kUsageText[] =
    "usage: pagerequest <run file> <url> [name=value ...] [-- <url> [name=value ...]]... [--site <folder>]\n"
    "\n"
    "Requests each url through the page engine as the run file binds it, one after the other in\n"
    "one engine with one Session, and prints each answer: the request, its status, the headers\n"
    "the page set, any message box of the engine, an empty line and the page's output. A url is\n"
    "a path below the site (order.asp) or a local url (http://home/order.asp); with name=value\n"
    "fields it is sent with POST as a form sends them, without them with GET. The site is the\n"
    "run file's own folder unless --site names another.\n"
    "\n"
    "It needs a run file built by packtool or the wizard, and the page engine registered in the\n"
    "wine prefix (wine regsvr32 Fennoway2.dll). Arguments are read and answers printed in the\n"
    "terminal's encoding; Polish letters in pages and forms need a Polish code page\n"
    "(LC_ALL=pl_PL.UTF-8).\n"
    "\n"
    "Exit codes (for several requests, the first one's that was not 0):\n"
    "  0  every page was delivered\n"
    "  1  a page was not delivered for another reason (the engine missing or refusing, no answer in time)\n"
    "  2  a command line it cannot use (a url that is not the site's among them)\n"
    "  3  a page ended with a script error: it was delivered with its error report\n"
    "  4  no such page in the site (a missing page, or a path that leaves the site)\n"
    "  5  the file is not a run file\n"
    "  6  the site does not match the run file's CRC list: a guarded file changed after the build\n"
    "  7  a page was ended by its time-out: it was delivered with the time-out report\n";

// The class id under which the engine's factory is registered for the namespace, as the
// browser registers it.
const CLSID kNameSpaceClsid = {0xC3EFB019, 0x725A, 0x4035, {0x8E, 0xB0, 0x05, 0x02, 0x1A, 0x0D, 0x43, 0x91}};

// A sentence of ours on stderr (in the ANSI code page), in the terminal's encoding.
int Fail(const std::string& message, int code = kNotDelivered) {
    terminal::WriteAnsi(STD_ERROR_HANDLE, "pagerequest: " + message + "\n");
    return code;
}

// A command line it cannot use: what is wrong with it, and the usage line.
int Refuse(const std::wstring& why) {
    terminal::Write(STD_ERROR_HANDLE, L"pagerequest: " + why + L"\n");
    terminal::WriteAnsi(STD_ERROR_HANDLE, kUsageLine);
    return kUsage;
}

// ---- Encodings: the terminal's and the site's ----------------------------------------------

// The site's bytes of one character (one or two UTF-16 units), or "" when the site's code
// page lacks it: the bytes must give the character back, not a look-alike or "?".
std::string SiteCharacter(const wchar_t* unit, int units) {
    const UINT acp = ::GetACP();
    char bytes[8] = {};
    const int n = ::WideCharToMultiByte(CP_ACP, acp == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, unit, units, bytes,
                                        sizeof bytes, nullptr, nullptr);
    if (n <= 0) return std::string();
    wchar_t back[4] = {};
    const int m = ::MultiByteToWideChar(CP_ACP, 0, bytes, n, back, 4);
    if (m != units || std::wmemcmp(back, unit, units) != 0) return std::string();
    return std::string(bytes, n);
}

// Calls each(bytes, codePoint) for every character of text, bytes "" where the site's code
// page lacks it.
template <class Each>
void ForEachSiteCharacter(const std::wstring& text, Each each) {
    for (size_t i = 0; i < text.size();) {
        const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                          text[i + 1] < 0xE000;
        const int units = pair ? 2 : 1;
        const unsigned long codePoint =
            pair ? 0x10000ul + ((text[i] - 0xD800ul) << 10) + (text[i + 1] - 0xDC00ul) : text[i];
        each(SiteCharacter(&text[i], units), codePoint);
        i += units;
    }
}

// A field's text in the site's code page, a character it lacks as a browser's form sends it:
// "&#321;".
std::string SiteText(const std::wstring& text) {
    std::string out;
    ForEachSiteCharacter(text, [&](const std::string& bytes, unsigned long codePoint) {
        out += bytes.empty() ? "&#" + std::to_string(codePoint) + ";" : bytes;
    });
    return out;
}

// A url in the site's code page with every byte beyond ASCII escaped (%A3), a character the
// code page lacks escaped as its "&#321;" form; the url's own escapes stay as written.
std::string SiteUrl(const std::wstring& url) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    ForEachSiteCharacter(url, [&](const std::string& bytes, unsigned long codePoint) {
        if (codePoint < 0x80 && !bytes.empty()) {
            out += bytes;
            return;
        }
        if (bytes.empty()) {
            out += "%26%23" + std::to_string(codePoint) + "%3B";
            return;
        }
        for (unsigned char b : bytes) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    });
    return out;
}

// What is printed goes out in the terminal's encoding (TerminalText.h); the site's texts come
// in its code page.
class Printer {
public:
    // Text of the site (or of the engine, in the same code page).
    void Site(const std::string& text) { terminal::WriteAnsi(STD_OUTPUT_HANDLE, text); }
    // Bytes as they are: a picture, a download.
    void Raw(const std::string& bytes) {
        HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
        for (size_t at = 0; at < bytes.size();) {
            DWORD written = 0;
            if (!::WriteFile(out, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written, nullptr) ||
                written == 0)
                return;
            at += written;
        }
    }
    // A sentence of ours on stderr, after what stdout holds so far.
    void Sentence(const std::string& text) { Fail(text); }
};

// Form encoding: letters, digits and "-_.*" as they are, a blank as "+", every other byte as
// %XX.
std::string FormEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return _strnicmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// A path below the site becomes the site's home url; a url is taken as it stands when it is
// one of the engine's own, and refused (empty) when it is any other: the tool serves the site,
// it fetches nothing from the network.
std::string LocalUrl(const std::string& given) {
    if (given.find("://") != std::string::npos) {
        for (const char* local : {"http://home", "http://local-", "http://network-"})
            if (StartsWithNoCase(given, local)) return given;
        return std::string();
    }
    std::string path = given;
    for (char& c : path)
        if (c == '\\') c = '/';
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
    return "http://home/" + path;
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH] = {};
    DWORD n = ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return n == 0 || n >= MAX_PATH ? std::string() : std::string(full);
}

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string StatusName(HRESULT hr) {
    switch (hr) {
        case S_OK: return "S_OK, delivered";
        case INET_E_INVALID_URL: return "INET_E_INVALID_URL, no such page or refused";
        case INET_E_RESOURCE_NOT_FOUND: return "INET_E_RESOURCE_NOT_FOUND";
        case INET_E_DOWNLOAD_FAILURE: return "INET_E_DOWNLOAD_FAILURE";
        case INET_E_REDIRECT_FAILED: return "INET_E_REDIRECT_FAILED";
        case INET_E_CANNOT_CONNECT: return "INET_E_CANNOT_CONNECT, not a url of the site";
        case E_ABORT: return "E_ABORT, ended";
        default: return "failed";
    }
}

// What the engine reported to the url handling, as it reported it: the url handling passes a
// page's own content type on as if it had guessed it, and reports a redirect twice, so the
// headers are read here, between the two.
class Reports {
public:
    void Add(ULONG status, const wchar_t* text) {
        ScopedLock lock(lock_);
        reports_.emplace_back(status, browser::Ansi(text));
    }
    std::vector<std::pair<ULONG, std::string>> All() {
        ScopedLock lock(lock_);
        return reports_;
    }
    // The error code of the last result the engine reported: a delivered page that ended with
    // a script error carries the error's code.
    void AddResult(HRESULT result, DWORD error) {
        ScopedLock lock(lock_);
        lastResult_ = result;
        lastError_ = error;
    }
    DWORD LastError() {
        ScopedLock lock(lock_);
        return SUCCEEDED(lastResult_) ? lastError_ : 0;
    }
    // Before the next request.
    void Clear() {
        ScopedLock lock(lock_);
        reports_.clear();
        lastResult_ = S_OK;
        lastError_ = 0;
    }

private:
    CriticalSection lock_;
    std::vector<std::pair<ULONG, std::string>> reports_;
    HRESULT lastResult_ = S_OK;
    DWORD lastError_ = 0;
};

Reports& EngineReports() {
    static Reports reports;
    return reports;
}

// The reference count of the small objects below, which live on the heap, and their answer
// to QueryInterface for IUnknown and the interfaces they name.
template <class Itf>
class HeapObject : public Itf {
public:
    virtual ~HeapObject() = default;
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = ::InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return n;
    }

protected:
    HRESULT Answer(REFIID riid, void** ppv, std::initializer_list<const IID*> iids) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        bool known = IsEqualIID(riid, IID_IUnknown);
        for (const IID* iid : iids) known = known || IsEqualIID(riid, *iid);
        if (!known) return E_NOINTERFACE;
        *ppv = static_cast<Itf*>(this);
        AddRef();
        return S_OK;
    }

private:
    volatile LONG refs_ = 1;
};

// The url handling's sink as the engine sees it: every progress report is kept, then passed on.
class RecordingSink final : public HeapObject<IInternetProtocolSink> {
public:
    explicit RecordingSink(IInternetProtocolSink* sink) : sink_(sink) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (SUCCEEDED(Answer(riid, ppv, {&IID_IInternetProtocolSink}))) return S_OK;
        // The engine asks the sink for the url handling's services (the accepted languages).
        return sink_->QueryInterface(riid, ppv);
    }
    STDMETHODIMP Switch(PROTOCOLDATA* data) override { return sink_->Switch(data); }
    STDMETHODIMP ReportProgress(ULONG status, LPCWSTR text) override {
        EngineReports().Add(status, text);
        return sink_->ReportProgress(status, text);
    }
    STDMETHODIMP ReportData(DWORD flags, ULONG progress, ULONG max) override {
        return sink_->ReportData(flags, progress, max);
    }
    STDMETHODIMP ReportResult(HRESULT result, DWORD error, LPCWSTR text) override {
        EngineReports().AddResult(result, error);
        return sink_->ReportResult(result, error, text);
    }

private:
    ComPtr<IInternetProtocolSink> sink_;
};

// The engine's protocol object, handed the recording sink in place of the url handling's.
class RecordingProtocol final : public HeapObject<IInternetProtocol> {
public:
    explicit RecordingProtocol(IInternetProtocol* engine) : engine_(engine) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IInternetProtocolRoot, &IID_IInternetProtocol});
    }
    STDMETHODIMP Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo* info, DWORD flags,
                       HANDLE_PTR reserved) override {
        sink_ = ComPtr<IInternetProtocolSink>::adopt(new RecordingSink(sink));
        return engine_->Start(url, sink_.get(), info, flags, reserved);
    }
    STDMETHODIMP Continue(PROTOCOLDATA* data) override { return engine_->Continue(data); }
    STDMETHODIMP Abort(HRESULT reason, DWORD options) override { return engine_->Abort(reason, options); }
    STDMETHODIMP Terminate(DWORD options) override { return engine_->Terminate(options); }
    STDMETHODIMP Suspend() override { return engine_->Suspend(); }
    STDMETHODIMP Resume() override { return engine_->Resume(); }
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override { return engine_->Read(buffer, size, read); }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override {
        return engine_->Seek(move, origin, position);
    }
    STDMETHODIMP LockRequest(DWORD options) override { return engine_->LockRequest(options); }
    STDMETHODIMP UnlockRequest() override { return engine_->UnlockRequest(); }

private:
    ComPtr<IInternetProtocol> engine_;
    ComPtr<IInternetProtocolSink> sink_;
};

// Makes the engine's protocol objects, each wrapped (never aggregated: the url handling then
// asks again without an outer object).
class RecordingFactory final : public HeapObject<IClassFactory> {
public:
    explicit RecordingFactory(IClassFactory* engine) : engine_(engine) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return Answer(riid, ppv, {&IID_IClassFactory});
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        ComPtr<IInternetProtocol> protocol;
        HRESULT hr = engine_->CreateInstance(nullptr, IID_IInternetProtocol, protocol.put_void());
        if (FAILED(hr)) return hr;
        auto wrapped = ComPtr<IInternetProtocol>::adopt(new RecordingProtocol(protocol.get()));
        return wrapped->QueryInterface(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override { return engine_->LockServer(lock); }

private:
    ComPtr<IClassFactory> engine_;
};

// The headers the page set, as the engine reported them: its content type, each redirect, an
// attachment and the name the page gave it. Gives the content type and the last url
// redirected to ("" when none).
void PrintHeaders(Printer& out, std::string* type, std::string* lastLocation) {
    std::string contentType, attachmentName;
    bool attachment = false;
    for (const auto& report : EngineReports().All()) {
        const std::string& text = report.second;
        switch (report.first) {
            case BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE:
            case BINDSTATUS_MIMETYPEAVAILABLE:
                contentType = text;
                break;
            case BINDSTATUS_REDIRECTING:
                out.Site("Location: " + text + "\n");
                *lastLocation = text;
                break;
            case BINDSTATUS_CONTENTDISPOSITIONATTACH:
                attachment = true;
                break;
            case BINDSTATUS_CACHEFILENAMEAVAILABLE:
                // After an attachment the output carries the name the page gave it.
                if (attachment) attachmentName = text.substr(text.find_last_of('\\') + 1);
                break;
            default:
                break;
        }
    }
    if (!contentType.empty()) out.Site("Content-Type: " + contentType + "\n");
    if (attachment) out.Site("Content-Disposition: attachment; filename=" + attachmentName + "\n");
    *type = contentType;
}


// A page's output is text to convert for the terminal when its type is text; anything else
// (a picture, a download) goes out byte for byte.
bool IsText(const std::string& contentType) {
    if (contentType.empty()) return true;
    std::string type = contentType;
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type.compare(0, 5, "text/") == 0 || type.find("xml") != std::string::npos ||
           type.find("javascript") != std::string::npos || type.find("json") != std::string::npos;
}

// One request of the command line: its url and its fields, as given.
struct PageCall {
    std::wstring url;
    std::vector<std::wstring> fields;
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The CRC list's site files, by their full path in lower case, with their CRC at the build.
std::vector<std::pair<std::string, DWORD>> GuardedFiles(const std::string& crcList, const std::string& site) {
    std::vector<std::pair<std::string, DWORD>> files;
    const std::string folder = Lower(site);
    for (const browser::CrcFile& file : browser::ReadCrcList(crcList, site)) {
        const std::string full = Lower(FullPath(file.path));
        if (!full.empty() && full.compare(0, folder.size(), folder) == 0)  // a site file
            files.emplace_back(full, static_cast<DWORD>(file.crc));
    }
    return files;
}

// The site file a url of the site names ("" for none): its path with escapes decoded, without
// query or fragment.
std::string SiteFileOf(const std::string& url, const std::string& site) {
    const size_t host = url.find("://");
    if (host == std::string::npos) return std::string();
    const size_t slash = url.find('/', host + 3);
    std::string path = slash == std::string::npos ? std::string() : url.substr(slash + 1);
    path = path.substr(0, path.find_first_of("?#"));
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            decoded += static_cast<char>(std::strtol(path.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            decoded += path[i] == '/' ? '\\' : path[i];
        }
    }
    return decoded.empty() ? std::string() : FullPath(site + decoded);
}

// Why a request that reached the engine was not delivered, or was delivered with a script
// error: the exit code and the sentence that says so (kDelivered and "" when it was fine).
std::pair<int, std::string> Outcome(const std::string& url, HRESULT status, bool stopped, DWORD pageError,
                                    const std::string& finalUrl, const std::string& site,
                                    const std::vector<std::pair<std::string, DWORD>>& guarded) {
    char code[16];
    if (status == S_OK && stopped) {
        if (pageError == 0) return {kDelivered, std::string()};
        if (pageError == kPageTimedOut)
            return {kTimedOut, url + ": the page was ended by its time-out: it was delivered with the time-out "
                                     "report in place of the rest of its output."};
        _snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(pageError));
        code[sizeof code - 1] = '\0';
        return {kScriptError, url + ": the page ended with a script error (" + code + "), reported in its output."};
    }
    if (status == INET_E_INVALID_URL || status == INET_E_RESOURCE_NOT_FOUND) {
        const std::string file = SiteFileOf(finalUrl, site);
        for (const auto& entry : guarded) {
            DWORD crc = 0;
            if (file.empty() || Lower(file) != entry.first) continue;
            if (filecrc::ComputeFileCrc(file.c_str(), &crc) == filecrc::kCrcOk && crc != entry.second)
                return {kSiteChanged, url + ": the site does not match the run file's CRC list: " + file +
                                          " was changed after the build, and the engine refuses it."};
        }
        return {kNoSuchPage, url + ": no such page in the site " + site + "."};
    }
    if (!stopped && status == HRESULT_FROM_WIN32(WAIT_TIMEOUT))
        return {kNotDelivered, url + ": the page gave no answer in time."};
    _snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    code[sizeof code - 1] = '\0';
    return {kNotDelivered, url + ": the page was not delivered (" + code + ")."};
}

}  // namespace

int main() {
    // The command line in UTF-16, so that no character of a field is lost on its way in.
    const std::vector<std::wstring> args = terminal::Arguments();
    for (const std::wstring& arg : args) {
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            terminal::WriteAnsi(STD_OUTPUT_HANDLE, kUsageText);
            return kDelivered;
        }
    }
    std::wstring runFileArg, siteArg;
    std::vector<PageCall> requests;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg == L"--site") {
            if (i + 1 == args.size()) return Refuse(L"--site names no folder");
            siteArg = args[++i];
        } else if (arg.size() > 2 && arg.compare(0, 2, L"--") == 0) {
            return Refuse(L"no option " + arg + L" (--site <folder>, --help)");
        } else if (runFileArg.empty()) {
            if (arg == L"--") return Refuse(L"no run file before \"--\"");
            runFileArg = arg;
        } else if (arg == L"--") {
            // The next request starts; an empty one is no request.
            if (!requests.empty() && requests.back().url.empty())
                return Refuse(L"\"--\" follows \"--\" with no url between them");
            requests.emplace_back();
        } else if (requests.empty() || requests.back().url.empty()) {
            if (requests.empty()) requests.emplace_back();
            requests.back().url = arg;
        } else if (arg.find(L'=') != std::wstring::npos && arg[0] != L'=') {
            requests.back().fields.push_back(arg);
        } else {
            return Refuse(L"\"" + arg + L"\" after the url " + requests.back().url +
                          L" is no field name=value (the next request starts after \"--\")");
        }
    }
    if (runFileArg.empty()) return Refuse(L"no run file and no url given");
    if (requests.empty()) return Refuse(L"no url given after the run file " + runFileArg);
    if (requests.back().url.empty()) return Refuse(L"no url after the last \"--\"");
    // The paths go to the system's ANSI calls: spelled in its code page, never by a look-alike.
    std::string runFile, site;
    std::wstring unspellable;
    if (!terminal::ToAnsiArgument(runFileArg, &runFile, &unspellable) ||
        (!siteArg.empty() && !terminal::ToAnsiArgument(siteArg, &site, &unspellable)))
        return Refuse(unspellable);
    std::vector<std::string> targets;
    for (const PageCall& request : requests) {
        const std::string given = SiteUrl(request.url);
        const std::string target = LocalUrl(given);
        if (target.empty())
            return Fail(given + " is no url of the site (http://home/..., http://local-<drive>/..., "
                        "http://network-<server>/...)", kUsage);
        targets.push_back(target);
    }
    runFile = FullPath(runFile);
    site = WithSlash(FullPath(site.empty() ? runFile.substr(0, runFile.find_last_of('\\') + 1) : site));
    if (runFile.empty() || site.size() < 2) return Fail("the run file or the site folder is no usable path");
    if (!browser::IsExistingFolder(site)) return Fail("no site folder " + site);

    CTempFile settingsFile, crcFile;
    std::string why;
    if (!browser::ReadRunFileTexts(runFile, &settingsFile, &crcFile, &why))
        return Fail("not a run file: " + why, kNotARunFile);

    // What the run file reads and puts in its environment before the engine loads.
    browser::BrowserContext& context = browser::Context();
    context.settings = browser::CSettingsReader(settingsFile.Path(), false);
    context.title = context.settings.Title();
    context.homeFolder = site;
    const browser::CAppKey appKey = context.settings.AppKey();
    browser::CServerSettings server(appKey);
    server.languageName = appKey.Read("Language");
    SetUiLanguageFromName(server.languageName.c_str());
    _putenv((std::string("PRODUCT_VERSION=") + browser::kProductVersionText).c_str());
    _putenv((std::string("BUILD_VERSION=") + browser::kBuildVersionText).c_str());
    if (!context.title.empty()) {
        _putenv(("PRODUCT_NAME=" + context.title).c_str());
        const std::string installDir = appKey.Read("InstallDir");
        if (!installDir.empty()) _putenv(("INSTALL_DIR=" + installDir).c_str());
    }

    ScopedCoInit coinit;
    // The engine's message boxes (a changed page, a refused engine value) are read and closed,
    // so that nothing waits for a person.
    enginetest::MessageBoxCloser engineBoxes(browser::kDefaultTitle);
    std::unique_ptr<enginetest::MessageBoxCloser> titledBoxes;
    if (context.title != browser::kDefaultTitle)
        titledBoxes = std::make_unique<enginetest::MessageBoxCloser>(context.title.c_str());
    ComPtr<IClassFactory> factory;
    if (FAILED(::CoGetClassObject(CLSID_ASPProtocol, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                  nullptr, IID_IClassFactory, factory.put_void())))
        return Fail("Incorrect installation of Fennoway2.dll library. (the page engine is not registered in this "
                    "wine prefix: wine regsvr32 Fennoway2.dll)");
    auto recording = ComPtr<IClassFactory>::adopt(new RecordingFactory(factory.get()));
    enginetest::ScopedHttpNamespace nameSpace(recording.get(), kNameSpaceClsid);
    if (FAILED(nameSpace.result())) return Fail("the page engine cannot be bound to http urls");

    ComPtr<IQuillmarshProtocolHandler> handler;
    if (FAILED(browser::NewHandler(&handler))) return Fail("the page engine cannot be configured");
    int refused = 0;
    const auto guarded = GuardedFiles(crcFile.Path(), site);
    browser::RegisterCrcList(handler.get(), crcFile.Path(), site, &refused);
    handler.reset();
    if (refused) return Fail(std::to_string(refused) + " lines of the run file's CRC list were refused");
    crcFile.Remove();
    server.server = context.settings.Server();
    server.server.allowUI = false;
    server.defaultPages = context.settings.DefaultPages();
    if (FAILED(server.SetupHandler(true))) return Fail("the page engine refused the run file's server values");

    Printer out;
    int exitCode = kDelivered;
    size_t boxesShown = 0, titledShown = 0;
    bool lineOpen = false;
    for (size_t n = 0; n < requests.size(); ++n) {
        enginetest::FetchOptions options;
        std::string body;
        for (const std::wstring& field : requests[n].fields) {
            const size_t eq = field.find(L'=');
            body += (body.empty() ? "" : "&") + FormEncoded(SiteText(field.substr(0, eq))) + "=" +
                    FormEncoded(SiteText(field.substr(eq + 1)));
        }
        if (!requests[n].fields.empty()) {
            options.verb = BINDVERB_POST;
            options.postBody = body;
        }
        // Long enough for a page that runs to its time-out and is then ended.
        options.timeoutMs = static_cast<DWORD>(server.server.timeout > 0 ? server.server.timeout : 0) * 1000 + 120000;
        EngineReports().Clear();
        const enginetest::FetchResult r = enginetest::Fetch(targets[n], options);

        // Each answer starts a line of its own.
        if (lineOpen) out.Raw("\n");
        out.Raw(std::string(requests[n].fields.empty() ? "GET " : "POST ") + targets[n] +
                (requests[n].fields.empty() ? "" : " ") + body + "\n");
        const HRESULT status =
            FAILED(r.bindResult) ? r.bindResult : r.stopped ? r.stopResult : HRESULT_FROM_WIN32(WAIT_TIMEOUT);
        // A delivered page that ended with a script error says so in its status.
        const DWORD pageError = EngineReports().LastError();
        char line[128];
        if (!FAILED(r.bindResult) && !r.stopped)
            _snprintf(line, sizeof line, "Status: no answer within %lu seconds\n",
                      static_cast<unsigned long>(options.timeoutMs / 1000));
        else if (status == S_OK && pageError == kPageTimedOut)
            _snprintf(line, sizeof line, "Status: 0x%08lX (S_OK, delivered, ended by its time-out)\n",
                      static_cast<unsigned long>(status));
        else if (status == S_OK && pageError)
            _snprintf(line, sizeof line, "Status: 0x%08lX (S_OK, delivered, ended by a script error 0x%08lX)\n",
                      static_cast<unsigned long>(status), static_cast<unsigned long>(pageError));
        else
            _snprintf(line, sizeof line, "Status: 0x%08lX (%s)\n", static_cast<unsigned long>(status),
                      StatusName(status).c_str());
        line[sizeof line - 1] = '\0';
        out.Raw(line);
        std::string contentType, lastLocation;
        PrintHeaders(out, &contentType, &lastLocation);
        // The boxes this request brought.
        const std::vector<std::string> engineTexts = engineBoxes.Texts();
        std::vector<std::string> boxes(engineTexts.begin() + std::min(boxesShown, engineTexts.size()), engineTexts.end());
        boxesShown = engineTexts.size();
        if (titledBoxes) {
            const std::vector<std::string> titled = titledBoxes->Texts();
            boxes.insert(boxes.end(), titled.begin() + std::min(titledShown, titled.size()), titled.end());
            titledShown = titled.size();
        }
        for (const std::string& text : boxes) out.Site("Message box: " + text + "\n");
        out.Raw("\n");
        if (IsText(contentType))
            out.Site(r.data);
        else
            out.Raw(r.data);
        lineOpen = !r.data.empty() && r.data.back() != '\n';

        const auto outcome = Outcome(targets[n], status, r.stopped, pageError,
                                     lastLocation.empty() ? targets[n] : lastLocation, site, guarded);
        if (outcome.first != kDelivered) {
            out.Sentence(outcome.second);
            if (exitCode == kDelivered) exitCode = outcome.first;
        }
    }
    std::fflush(stdout);
    return exitCode;
}
