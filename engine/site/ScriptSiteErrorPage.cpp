// The error page: the first script error of a page, appended to what the page wrote.
#include <stdio.h>

#include <string>

#include "AnsiText.h"
#include "DebugLog.h"
#include "EngineStrings.h"
#include "HResult.h"
#include "ScriptSite.h"

namespace engine {

namespace {

// The engine's classes whose errors carry a readable label instead of their ProgID, in the
// order they are tested.
struct Label {
    const CLSID* clsid;
    const char* progId;
    const char* text;
};
const Label kLabels[] = {
    {&CLSID_Server, "Fennoway2.Server.1", "Server object"},
    {&CLSID_Session, "Fennoway2.Session.1", "Session object"},
    {&CLSID_Response, "Fennoway2.Response.1", "Response object"},
    {&CLSID_Request, "Fennoway2.Request.1", "Request object"},
    {&CLSID_ParallelPort, "Fennoway2.ParallelPort.1", "ParallelPort object"},
    {&CLSID_SerialPort, "Fennoway2.SerialPort.1", "SerialPort object"},
    {&CLSID_RequestDictionary, "Fennoway2.RequestDictionary.2", "RequestDictionary object"},
    {&CLSID_VariantDictionary, "Fennoway2.VariantDictionary.1", "VariantDictionary object"},
    {&CLSID_StringList, nullptr, "StringList object"},
};

std::string LabelOf(const std::string& source) {
    for (const Label& label : kLabels) {
        // The registered ProgID when there is one, else the one the class raises its errors with.
        std::string progId;
        ScopedTaskMemString registered;
        if (SUCCEEDED(::ProgIDFromCLSID(*label.clsid, registered.put())) && registered.get()) {
            progId = ToAnsi(registered.get());
        } else if (label.progId) {
            progId = label.progId;
        }
        if (!progId.empty() && source == progId) return label.text;
    }
    return source;
}

// An error's source and description are the page's own words or a text that names what the
// page passed (a Transfer's target, a value of the request): they go into the report as text,
// never as markup.
std::string AsHtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// One paragraph of at most 511 bytes: a text too long for it is cut so that it fits, never
// inside an entity.
std::string Paragraph(const char* format, const std::string& text, unsigned code) {
    char buffer[512];
    const int fixed = _snprintf(buffer, sizeof buffer, format, "", code);
    size_t room = fixed >= 0 && fixed < static_cast<int>(sizeof buffer) ? sizeof buffer - 1 - fixed : 0;
    std::string cut = text.substr(0, room);
    if (cut.size() < text.size()) {
        const size_t amp = cut.rfind('&');
        if (amp != std::string::npos && cut.find(';', amp) == std::string::npos) cut.erase(amp);
    }
    _snprintf(buffer, sizeof buffer, format, cut.c_str(), code);
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

}  // namespace

void CQuillmarshScriptSite::WriteText(IQuillmarshResponse* response, const std::string& text) {
    if (!response || text.empty()) return;
    ScopedVariant value;
    value.vt = VT_BSTR;
    value.bstrVal = AnsiToBstr(text.c_str());
    if (value.bstrVal) response->Write(value);
}

STDMETHODIMP CQuillmarshScriptSite::OnScriptError(IActiveScriptError* pscripterror) QM_COM_TRY {
    if (pscripterror) WriteErrorPage(pscripterror);
    return S_OK;
} QM_COM_CATCH

void CQuillmarshScriptSite::WriteErrorPage(IActiveScriptError* error) {
    // A page told to stop ends through failing calls: that is no error of the page.
    if (pageStop_.IsSet()) return;
    if (FAILED(static_cast<HRESULT>(scriptResult_))) return;  // only the first error is shown
    EXCEPINFO excep = {};
    if (FAILED(error->GetExceptionInfo(&excep))) return;
    if (excep.pfnDeferredFillIn) excep.pfnDeferredFillIn(&excep);
    // An error without a code must still count as the page's failure.
    const HRESULT scode = excep.scode ? excep.scode : E_FAIL;
    const std::string source = ToAnsi(excep.bstrSource);
    // At the wall of the process's address space (README) the page is told in words that the
    // application must be restarted, instead of a code and the engine's description.
    const bool outOfMemory = scode == E_OUTOFMEMORY || scode == static_cast<HRESULT>(0x800A0007);
    const std::string description =
        outOfMemory ? std::string(LoadEngineString(IDS_OUT_OF_MEMORY_RESTART)) : AsHtmlText(ToAnsi(excep.bstrDescription));
    ::SysFreeString(excep.bstrSource);
    ::SysFreeString(excep.bstrDescription);
    ::SysFreeString(excep.bstrHelpFile);
    ::InterlockedExchange(&scriptResult_, scode);
    if (scode == E_ABORT || scode == INET_E_REDIRECT_FAILED) return;

    MyFile("0x%X: Script execution or parsing error, code 0x%X.\r\n", protocolAddress_, static_cast<unsigned>(scode));
    if (outOfMemory)
        MyFile("0x%X: Out of memory; the process holds %ld left engines.\r\n", protocolAddress_, LeftEngineCount());
    ComPtr<IQuillmarshResponse> response = CurrentResponse();
    if (!response) return;

    std::string label = LoadEngineString(IDS_ERROR);
    if (!source.empty()) {
        label = LabelOf(source);
        if (label == source) label = AsHtmlText(source);
    }
    if (!outOfMemory)
        WriteText(response.get(),
                  Paragraph("<p><font face=\"Arial\" size=2>%s '%08X'</font><br>\n", label, static_cast<unsigned>(scode)));
    if (!description.empty())
        WriteText(response.get(), Paragraph("<p><font face=\"Arial\" size=2>%s</font><br>\n", description, 0));

    DWORD context = 0;
    ULONG line = 0;
    LONG position = 0;
    const bool positionKnown = SUCCEEDED(error->GetSourcePosition(&context, &line, &position));
    ScopedBstr lineTextWide;
    const bool haveLineText = SUCCEEDED(error->GetSourceLineText(lineTextWide.put())) && lineTextWide.get();
    if (positionKnown) {
        // A position in the page's script comes with the script's own source context; any
        // other (code the script built at run time, or none) names no line of the page. Line
        // and character 0 alone cannot tell: an error at the page's very first character has
        // them, and the platform's engines may give no line text at all.
        if (context != kScriptSourceContext) {
            translator_.ReportPageError(response.get(), kPageLocation, nullptr);
        } else {
            // The source file and line come from translating the failing page again, stopping at
            // the element that made the script line. A translator of its own leaves the running
            // page's blocks alone.
            PageTranslator locator;
            locator.TranslatePage(currentPageUrl_.c_str(), static_cast<int>(line) + 1);
            WriteText(response.get(), locator.Script().data());
        }
    }

    const std::string lineText = haveLineText ? ToAnsi(lineTextWide.get()) : std::string();
    if (lineText.empty()) return;
    std::string pre = "<pre>";
    for (char c : lineText) {
        if (c == ' ')
            pre += "&nbsp;";
        else if (c == '<')
            pre += "&lt;";
        else if (c == '>')
            pre += "&gt;";
        else
            pre += c;
    }
    int column = 1;
    for (LONG i = 0; i <= position && i < static_cast<LONG>(lineText.size()); ++i)
        column = lineText[i] == '\t' ? ((column + 1) / 9 + 1) * 9 : column + 1;
    pre += "\n";
    if (column >= 3) pre.append(static_cast<size_t>(column - 2), '-');
    pre += "^\n</pre>";
    WriteText(response.get(), pre);
}

}  // namespace engine
