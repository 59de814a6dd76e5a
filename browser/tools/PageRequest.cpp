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
#include "FileVersion.h"
#include "Fennoway2Lib.h"
#include "QuillmarshApp.h"
#include "ScopedWin.h"
#include "ServerPage.h"
#include "SettingsCheck.h"
#include "TextConvert.h"
#include "UiLanguage.h"
#include "UrlmonClient.h"
#include "ZipContainer.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

// A path below the site becomes the site's home url; a url is taken as it stands.
std::string LocalUrl(const std::string& given) {
    if (given.compare(0, 7, "http://") == 0 || given.compare(0, 7, "HTTP://") == 0) return given;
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

// The run file's settings text and CRC list, copied to temporary files; false with the reason
// when the run file has none that this build accepts.
bool ReadRunFile(const std::string& runFile, CTempFile* settings, CTempFile* crc, std::string* why) {
    CZipContainer zip;
    bool read = false;
    try {
        zip.Open(runFile, CZipContainer::zipOpenReadOnly);
        if (zip.GetCount() >= 2 && settings->Make("Set") && crc->Make("Crc")) {
            const std::string folder = settings->Path().substr(0, settings->Path().find_last_of('\\'));
            read = zip.ExtractEntry(0, folder, false, settings->Path().substr(folder.size() + 1).c_str(), 65536) &&
                   zip.ExtractEntry(1, folder, false, crc->Path().substr(folder.size() + 1).c_str(), 65536);
        }
        if (!read) *why = runFile + " holds no settings text and CRC list";
        zip.Close();
    } catch (CException* e) {
        *why = runFile + " cannot be read as a run file: " + e->GetErrorText();
        e->Delete();
        read = false;
    } catch (...) {
        *why = runFile + " cannot be read as a run file";
        read = false;
    }
    if (!zip.IsClosed()) zip.Close(CZipContainer::closeAfterException);
    if (!read) return false;
    DWORD version[4] = {};
    ReadOwnFileVersion(version);
    std::string reason;
    if (!browser::CheckSettingsFile(settings->Path(), version[0], version[3], &reason)) {
        *why = runFile + ": its settings text fails its check (" + reason + "); the run file would refuse to start";
        return false;
    }
    return true;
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

// The headers a page sets reach the client as the binding's notifications, in their order.
void PrintHeaders(const enginetest::FetchResult& r) {
    std::string contentType;
    bool attachment = false;
    std::string attachmentName;
    for (const auto& p : r.progress) {
        const std::string text = browser::Ansi(p.second);
        switch (p.first) {
            case BINDSTATUS_MIMETYPEAVAILABLE:
            case BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE:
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
    runFile = FullPath(runFile);
    site = WithSlash(FullPath(site.empty() ? runFile.substr(0, runFile.find_last_of('\\') + 1) : site));
    if (runFile.empty() || site.size() < 2) return Fail("the run file or the site folder is no usable path");
    if (!browser::IsExistingFolder(site)) return Fail("no site folder " + site);

    CTempFile settingsFile, crcFile;
    std::string why;
    if (!ReadRunFile(runFile, &settingsFile, &crcFile, &why)) return Fail(why);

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
    enginetest::ScopedHttpNamespace nameSpace(factory.get(), kNameSpaceClsid);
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
    const std::string target = LocalUrl(url);
    const enginetest::FetchResult r = enginetest::Fetch(target, options);

    _setmode(_fileno(stdout), _O_BINARY);
    std::printf("%s %s%s%s\n", fields.empty() ? "GET" : "POST", target.c_str(), fields.empty() ? "" : " ",
                body.c_str());
    const HRESULT status = FAILED(r.bindResult) ? r.bindResult : r.stopped ? r.stopResult : HRESULT_FROM_WIN32(WAIT_TIMEOUT);
    if (!FAILED(r.bindResult) && !r.stopped)
        std::printf("Status: no answer within %lu seconds\n", static_cast<unsigned long>(options.timeoutMs / 1000));
    else
        std::printf("Status: 0x%08lX (%s)\n", static_cast<unsigned long>(status), StatusName(status).c_str());
    PrintHeaders(r);
    std::vector<std::string> boxes = engineBoxes.Texts();
    if (titledBoxes)
        for (const std::string& text : titledBoxes->Texts()) boxes.push_back(text);
    for (const std::string& text : boxes) std::printf("Message box: %s\n", text.c_str());
    std::printf("\n");
    std::fwrite(r.data.data(), 1, r.data.size(), stdout);
    std::fflush(stdout);
    return status == S_OK && r.stopped ? kDelivered : kNotDelivered;
}
