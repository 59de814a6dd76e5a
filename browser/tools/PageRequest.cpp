// pagerequest: requests one url of a site through the page engine, bound the way a run file
// binds it, and prints what came back. Wine draws no page, so no form of a site can be sent
// from the run file's window; this tool sends it.
//
//   pagerequest <run file> <url> [name=value ...] [--site <folder>]
//
// The run file gives the engine its settings (checked as the run file checks them) and its
// CRC list; the site is the run file's own folder, as the run file serves it, unless --site
// names another. The url is a local one (http://home/order.asp?plant=Fern) or a path below the
// site (order.asp). Without fields the url is requested with GET; with fields, with POST and
// the fields as a form sends them. AllowUI is taken as off: nobody is there to answer the
// time-out question, so a page past its time-out is stopped without one.
//
// Prints the status of the request, the headers the page set (its content type, where it
// redirected to, an attachment), every message box the engine showed, an empty line and the
// page's output as the engine delivered it. Exit code: 0 when the page was delivered, 1 when
// it was not (the status says why), 2 for a command line it cannot use.
#include "BrowserContext.h"
#include "BrowserSettings.h"
#include "BrowserVersion.h"
#include "CrcFiles.h"
#include "Fennoway2Lib.h"
#include "QuillmarshApp.h"
#include "ScopedWin.h"
#include "ServerPage.h"
#include "TextConvert.h"
#include "UiLanguage.h"
#include "UrlmonClient.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using browser::CTempFile;

enum ExitCode { kDelivered = 0, kNotDelivered = 1, kUsage = 2 };

const char kUsageText[] = "usage: pagerequest <run file> <url> [name=value ...] [--site <folder>]\n";

// The class id under which the engine's factory is registered for the namespace, as the
// browser registers it.
const CLSID kNameSpaceClsid = {0xC3EFB019, 0x725A, 0x4035, {0x8E, 0xB0, 0x05, 0x02, 0x1A, 0x0D, 0x43, 0x91}};

int Fail(const std::string& message) {
    std::fprintf(stderr, "pagerequest: %s\n", message.c_str());
    return kNotDelivered;
}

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

private:
    CriticalSection lock_;
    std::vector<std::pair<ULONG, std::string>> reports_;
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
// attachment and the name the page gave it.
void PrintHeaders() {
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
                std::printf("Location: %s\n", text.c_str());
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
    if (!contentType.empty()) std::printf("Content-Type: %s\n", contentType.c_str());
    if (attachment) std::printf("Content-Disposition: attachment; filename=%s\n", attachmentName.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string runFile, url, site;
    std::vector<std::string> fields;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--site" && i + 1 < argc) {
            site = argv[++i];
        } else if (runFile.empty()) {
            runFile = arg;
        } else if (url.empty()) {
            url = arg;
        } else if (arg.find('=') != std::string::npos && arg[0] != '=') {
            fields.push_back(arg);
        } else {
            std::fputs(kUsageText, stderr);
            return kUsage;
        }
    }
    if (runFile.empty() || url.empty()) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    const std::string target = LocalUrl(url);
    if (target.empty()) {
        std::fprintf(stderr, "pagerequest: %s is no url of the site (http://home/..., http://local-<drive>/..., "
                     "http://network-<server>/...)\n", url.c_str());
        return kUsage;
    }
    runFile = FullPath(runFile);
    site = WithSlash(FullPath(site.empty() ? runFile.substr(0, runFile.find_last_of('\\') + 1) : site));
    if (runFile.empty() || site.size() < 2) return Fail("the run file or the site folder is no usable path");
    if (!browser::IsExistingFolder(site)) return Fail("no site folder " + site);

    CTempFile settingsFile, crcFile;
    std::string why;
    if (!browser::ReadRunFileTexts(runFile, &settingsFile, &crcFile, &why)) return Fail(why);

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
    browser::RegisterCrcList(handler.get(), crcFile.Path(), site, &refused);
    handler.reset();
    if (refused) return Fail(std::to_string(refused) + " lines of the run file's CRC list were refused");
    crcFile.Remove();
    server.server = context.settings.Server();
    server.server.allowUI = false;
    server.defaultPages = context.settings.DefaultPages();
    if (FAILED(server.SetupHandler(true))) return Fail("the page engine refused the run file's server values");

    enginetest::FetchOptions options;
    std::string body;
    for (const std::string& field : fields) {
        const size_t eq = field.find('=');
        body += (body.empty() ? "" : "&") + FormEncoded(field.substr(0, eq)) + "=" + FormEncoded(field.substr(eq + 1));
    }
    if (!fields.empty()) {
        options.verb = BINDVERB_POST;
        options.postBody = body;
    }
    // Long enough for a page that runs to its time-out and is then ended.
    options.timeoutMs = static_cast<DWORD>(server.server.timeout > 0 ? server.server.timeout : 0) * 1000 + 120000;
    const enginetest::FetchResult r = enginetest::Fetch(target, options);

    _setmode(_fileno(stdout), _O_BINARY);
    std::printf("%s %s%s%s\n", fields.empty() ? "GET" : "POST", target.c_str(), fields.empty() ? "" : " ",
                body.c_str());
    const HRESULT status = FAILED(r.bindResult) ? r.bindResult : r.stopped ? r.stopResult : HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    if (!FAILED(r.bindResult) && !r.stopped)
        std::printf("Status: no answer within %lu seconds\n", static_cast<unsigned long>(options.timeoutMs / 1000));
    else
        std::printf("Status: 0x%08lX (%s)\n", static_cast<unsigned long>(status), StatusName(status).c_str());
    PrintHeaders();
    std::vector<std::string> boxes = engineBoxes.Texts();
    if (titledBoxes)
        for (const std::string& text : titledBoxes->Texts()) boxes.push_back(text);
    for (const std::string& text : boxes) std::printf("Message box: %s\n", text.c_str());
    std::printf("\n");
    std::fwrite(r.data.data(), 1, r.data.size(), stdout);
    std::fflush(stdout);
    return status == S_OK && r.stopped ? kDelivered : kNotDelivered;
}
