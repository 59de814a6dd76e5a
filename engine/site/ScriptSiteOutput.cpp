// What Response and Server hand to the script site for the page's output (PageOutput.h): the
// site turns it into bytes and headers, the output keeps the file and what urlmon was told.
#include <io.h>
#include <stdlib.h>

#include <string>

#include "AnsiText.h"
#include "DebugLog.h"
#include "EngineStrings.h"
#include "FileName.h"
#include "HResult.h"
#include "ScriptSite.h"
#include "ServerModule.h"

namespace engine {

namespace {
const wchar_t kSource[] = L"Fennoway2.QuillmarshScriptSite.1";
const char kWriteFailed[] = "0x%X: Response.Write cannot write data to file!!!\r\n";

bool FileExists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The file name of a Content-Disposition value, from behind "filename=": a quoted name is the
// text between its quotes, a bare one ends at the next ";", without blanks around it.
std::string DispositionFileName(const std::string& rest) {
    const size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string::npos) return std::string();
    if (rest[begin] == '"') {
        const size_t close = rest.find('"', begin + 1);
        return rest.substr(begin + 1, close == std::string::npos ? std::string::npos : close - begin - 1);
    }
    std::string name = rest.substr(begin, rest.find(';', begin) - begin);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}
}  // namespace

void CQuillmarshScriptSite::FinishOutput() {
    output_.Close();
    // After Abort urlmon is told nothing more.
    if (!aborted_) output_.ReportLastData(protocolAddress_, protocolSink_);
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseWrite(VARIANT val) QM_COM_TRY {
    switch (V_VT(&val)) {
        case VT_BSTR: {
            const std::string text = ToAnsi(V_BSTR(&val), ::SysStringLen(V_BSTR(&val)));
            return output_.Write(text.data(), text.size(), protocolAddress_, kWriteFailed);
        }
        case VT_BOOL: {
            const char* text = V_BOOL(&val) == VARIANT_TRUE ? "True" : "False";
            return output_.Write(text, strlen(text), protocolAddress_, kWriteFailed);
        }
        case VT_UI1:
            return output_.Write(&V_UI1(&val), 1, protocolAddress_, kWriteFailed);
        case VT_ARRAY | VT_UI1: {
            SAFEARRAY* array = V_ARRAY(&val);
            if (!array || ::SafeArrayGetDim(array) != 1) return S_OK;
            LONG lower = 0, upper = -1;
            ::SafeArrayGetLBound(array, 1, &lower);
            ::SafeArrayGetUBound(array, 1, &upper);
            if (upper < lower) return S_OK;
            void* bytes = nullptr;
            if (FAILED(::SafeArrayAccessData(array, &bytes))) {
                MyFile("0x%X: Exception handled while Response.Write(VarType=%d)!!!\r\n", protocolAddress_,
                       static_cast<int>(V_VT(&val)));
                return S_OK;
            }
            const HRESULT hr =
                output_.Write(bytes, static_cast<size_t>(upper - lower) + 1, protocolAddress_, kWriteFailed);
            ::SafeArrayUnaccessData(array);
            return hr;
        }
        default:
            return S_OK;
    }
} QM_COM_CATCH

STDMETHODIMP CQuillmarshScriptSite::OnResponseWriteBlock(int iIdx) {
    const char* text = nullptr;
    size_t length = 0;
    if (!translator_.GetStaticBlock(iIdx, &text, &length)) return E_FAIL;
    return output_.Write(text, length, protocolAddress_, "0x%X: Response.BlockWrite cannot write data to file!!!\r\n");
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseBuffer(long val) {
    output_.SetBuffered(val != 0);
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseFlush() {
    output_.Flush();
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseClear() { return output_.Clear(); }

STDMETHODIMP CQuillmarshScriptSite::OnResponseContentType(BSTR bstrContentType) {
    if (protocolSink_ && !aborted_)
        protocolSink_->ReportProgress(BINDSTATUS_VERIFIEDMIMETYPEAVAILABLE, bstrContentType ? bstrContentType : L"");
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseExpires(VARIANT iMinutes) {
    return ::VariantCopy(&expires_, &iMinutes);
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseExpiresAbsolute(VARIANT dDate) {
    return ::VariantCopy(&expiresAbsolute_, &dDate);
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseAddHeader(BSTR bstrHeaderName, BSTR bstrHeaderValue) QM_COM_TRY {
    const std::string name = ToAnsi(bstrHeaderName);
    const std::string value = ToAnsi(bstrHeaderValue);
    std::string upper = value;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    const size_t at = upper.find("FILENAME=");
    if (_stricmp(name.c_str(), "Content-Disposition") != 0 || at == std::string::npos)
        return RaiseError(E_INVALIDARG, CLSID_QuillmarshScriptSite, kSource, LoadEngineString(IDS_UNSUPPORTED_HEADER));

    if (protocolSink_ && !aborted_) protocolSink_->ReportProgress(BINDSTATUS_CONTENTDISPOSITIONATTACH, L"");

    // The output moves to the working folder under the name the header gives; a name that is
    // taken, or was given before, gets [1], [2] and so on before its extension.
    const std::string fileName = DispositionFileName(value.substr(at + 9));
    char fname[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
    _splitpath(fileName.c_str(), nullptr, nullptr, fname, ext);
    // The output stays a file of the working folder, never a device.
    if (IsDeviceName(std::string(fname) + ext)) return E_FAIL;
    const std::string newPath = Module().ClaimOutputName(fname, ext);
    if (newPath.empty()) return E_FAIL;

    // When the output cannot move it stays where it was and later writes go on into it.
    bool wasOpen = false;
    const std::string oldPath = output_.Path();
    if (FAILED(output_.MoveTo(newPath, &wasOpen))) return E_FAIL;
    Module().AddTempFile(output_.Path());
    // A copy leaves the old file behind.
    if (FileExists(oldPath)) Module().DeleteTempFile(oldPath.c_str());
    if (wasOpen && FAILED(output_.Append())) return E_FAIL;
    // The download's name reaches the client with its data.
    output_.NameWithData();
    return S_OK;
} QM_COM_CATCH

}  // namespace engine
