// The page's output: what Response and Server hand to the script site goes to the page's
// output file, which reaches urlmon once, when the page ends.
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

HRESULT CQuillmarshScriptSite::OpenOutput(const char* mode) {
    if (output_) return S_OK;
    output_.reset(fopen(outputPath_, mode));
    return output_ ? S_OK : E_FAIL;
}

void CQuillmarshScriptSite::CloseOutput() {
    output_.close();
}

HRESULT CQuillmarshScriptSite::WriteOutput(const void* data, size_t length, const char* failureLog) {
    if (FAILED(OpenOutput("wb"))) return E_FAIL;
    if (length) fwrite(data, 1, length, output_.get());
    if (ferror(output_.get())) MyFile(failureLog, protocolAddress_);
    writtenBytes_ += static_cast<DWORD>(length);
    return S_OK;
}

void CQuillmarshScriptSite::MarkOutputComplete() {
    if (output_) {
        fflush(output_.get());
        CloseOutput();
    }
    ::InterlockedExchange(&fileCompleted_, 1);
}

void CQuillmarshScriptSite::FinishOutput() {
    if (output_) {
        fflush(output_.get());
        CloseOutput();
    }
    const DWORD pending = writtenBytes_ - reportedBytes_;
    if (pending == 0 || aborted_) return;
    MyFile("0x%X: Pushing last data (%d).\r\n", protocolAddress_, static_cast<int>(pending));
    reportedBytes_ += pending;
    if (protocolSink_)
        protocolSink_->ReportData(BSCF_LASTDATANOTIFICATION, writtenBytes_, writtenBytes_);
    lastDataPushed_ = true;
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseWrite(VARIANT val) QM_COM_TRY {
    switch (V_VT(&val)) {
        case VT_BSTR: {
            const std::string text = ToAnsi(V_BSTR(&val), ::SysStringLen(V_BSTR(&val)));
            return WriteOutput(text.data(), text.size(), "0x%X: Response.Write cannot write data to file!!!\r\n");
        }
        case VT_BOOL: {
            const char* text = V_BOOL(&val) == VARIANT_TRUE ? "True" : "False";
            return WriteOutput(text, strlen(text), "0x%X: Response.Write cannot write data to file!!!\r\n");
        }
        case VT_UI1:
            return WriteOutput(&V_UI1(&val), 1, "0x%X: Response.Write cannot write data to file!!!\r\n");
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
            const HRESULT hr = WriteOutput(bytes, static_cast<size_t>(upper - lower) + 1,
                                           "0x%X: Response.Write cannot write data to file!!!\r\n");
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
    return WriteOutput(text, length, "0x%X: Response.BlockWrite cannot write data to file!!!\r\n");
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseBuffer(long val) {
    buffer_ = val;
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseFlush() {
    // What the page wrote so far counts as sent from now on: a later Clear must not take it
    // back.
    if (output_) fflush(output_.get());
    flushedBytes_ = writtenBytes_;
    return S_OK;
}

STDMETHODIMP CQuillmarshScriptSite::OnResponseClear() {
    if (flushedBytes_) return E_FAIL;
    if (buffer_) {
        // The file is emptied now, not at the next write: a page that writes nothing more
        // must not hand on what it cleared. The count follows the file.
        CloseOutput();
        OpenOutput("wb");
        writtenBytes_ = reportedBytes_;
        return S_OK;
    }
    return reportedBytes_ ? E_FAIL : S_OK;
}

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
    // taken gets [1], [2] and so on before its extension.
    const std::string fileName = DispositionFileName(value.substr(at + 9));
    char fname[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
    _splitpath(fileName.c_str(), nullptr, nullptr, fname, ext);
    // The output stays a file of the working folder, never a device.
    if (IsDeviceName(std::string(fname) + ext)) return E_FAIL;
    const std::string folder = Module().WorkingFolder();
    std::string newPath = folder + fname + ext;
    for (int n = 1; FileExists(newPath); ++n) newPath = folder + fname + "[" + std::to_string(n) + "]" + ext;
    if (newPath.size() >= MAX_PATH) return E_FAIL;

    const bool wasOpen = static_cast<bool>(output_);
    if (output_.close() != 0) return E_FAIL;
    // A client may hold the old file open (it was told its name): the output is then copied to
    // the new name, and the old file stays for the module to delete. When neither works the
    // output stays where it was and later writes go on into it.
    if (!::MoveFileA(outputPath_, newPath.c_str()) && !::CopyFileA(outputPath_, newPath.c_str(), TRUE)) {
        if (wasOpen) OpenOutput("ab");
        return E_FAIL;
    }
    lstrcpynA(outputPath_, newPath.c_str(), sizeof outputPath_);
    Module().AddTempFile(outputPath_);
    if (wasOpen && FAILED(OpenOutput("ab"))) return E_FAIL;
    if (protocolSink_ && !aborted_) {
        const std::wstring wide = ToWide(outputPath_);
        protocolSink_->ReportProgress(BINDSTATUS_CACHEFILENAMEAVAILABLE, wide.c_str());
    }
    return S_OK;
} QM_COM_CATCH

}  // namespace engine
