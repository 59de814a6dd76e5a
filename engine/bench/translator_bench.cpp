// Throughput of the page translator on a generated 5 MB page, and of Request's form parsing
// on 1 MB bodies, each against a plain read of the same bytes in the same run.
#include <windows.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "EngineGlobals.h"
#include "Fennoway2Lib.h"
#include "PageTranslator.h"
#include "Request.h"
#include "ScopedWin.h"

namespace {

// Reads the performance counter as seconds from an arbitrary origin, so only the difference of two
// readings means anything.
double Seconds() {
    LARGE_INTEGER f, t;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(f.QuadPart);
}

// Best of `runs` timings of `work`.
template <class F>
double Best(int runs, F work) {
    // Starting at 1e30 lets the first run always become the best; keeping the minimum drops runs
    // slowed by other load on the machine.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const double start = Seconds();
        work();
        const double t = Seconds() - start;
        if (t < best) best = t;
    }
    return best;
}

// The loops below add their sums here; because it is volatile, those stores cannot be dropped, so
// the reading loops they come from are kept too.
volatile unsigned g_sink = 0;

// Returns 0 when the file cannot be opened; otherwise returns the bytes read, and the buffer holds
// one more byte, set to zero after them.
size_t ReadWholeFile(const std::string& path, std::vector<char>* buffer) {
    ScopedHandle f(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!f) return 0;
    const DWORD size = ::GetFileSize(f.get(), nullptr);
    buffer->resize(size + 1);
    DWORD got = 0;
    ::ReadFile(f.get(), buffer->data(), size, &got, nullptr);
    (*buffer)[got] = 0;
    return got;
}

// The ratio is plain time over work time: for example, a plain read of 0.01 s against 0.05 s of
// work prints 0.200, a fifth of plain read speed.
void Report(const char* what, double bytes, double work, double plain) {
    const double mb = bytes / (1024.0 * 1024.0);
    printf("%-34s %8.1f MB/s   plain read %8.1f MB/s   ratio %.3f\n", what, mb / work, mb / plain, plain / work);
}

void TranslatorBench() {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string home = std::string(temp) + "qm_translator_bench\\";
    ::CreateDirectoryA(home.c_str(), nullptr);
    strncpy(engine::EngineSettings().homeDir, home.c_str(), sizeof engine::EngineSettings().homeDir - 1);

    // A page as sites write them: markup with expressions, code blocks and comments.
    std::string page;
    int n = 0;
    // Each pass adds one table row, with a different number in its code block, until the page
    // reaches 5 MB, so it ends slightly past that size.
    while (page.size() < 5u * 1024 * 1024) {
        page += "<tr class=\"row\">\r\n  <td><%= rs(\"name\") %></td>\r\n  <td>Static cell text of the table</td>\r\n";
        page += "  <!-- a plain comment -->\r\n<% If total > " + std::to_string(n++) +
                " Then\r\n     total = total + 1\r\n   End If %>\r\n</tr>\r\n";
    }
    const std::string path = home + "page.asp";
    {
        ScopedHandle f(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ::WriteFile(f.get(), page.data(), static_cast<DWORD>(page.size()), &written, nullptr);
    }

    std::vector<char> buffer;
    // The plain read loads the whole file but looks at only one byte in 64, so it costs about what
    // reading costs and not a full scan.
    const double plain = Best(7, [&] {
        const size_t got = ReadWholeFile(path, &buffer);
        unsigned sum = 0;
        for (size_t i = 0; i < got; i += 64) sum += static_cast<unsigned char>(buffer[i]);
        g_sink += sum;
    });
    engine::PageTranslator translator;
    int result = -1;
    // The same translator runs the page seven times; the result printed is the last run's.
    const double work = Best(7, [&] { result = translator.TranslatePage("http://home/page.asp", 0); });
    printf("translated %u bytes: result %d, %d static blocks, %u script bytes\n", static_cast<unsigned>(page.size()),
           result, translator.StaticBlockCount(), static_cast<unsigned>(translator.Script().length()));
    Report("translator (5 MB page)", static_cast<double>(page.size()), work, plain);
    ::DeleteFileA(path.c_str());
    ::RemoveDirectoryA(home.c_str());
}

void FormBench(const char* what, const std::string& body) {
    // The body's bytes are put into a byte array, which becomes the post data that Request parses.
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(body.size()));
    void* data = nullptr;
    ::SafeArrayAccessData(array, &data);
    memcpy(data, body.data(), body.size());
    ::SafeArrayUnaccessData(array);
    VARIANT post;
    ::VariantInit(&post);
    post.vt = VT_ARRAY;
    post.parray = array;
    VARIANT query;
    ::VariantInit(&query);
    query.vt = VT_BSTR;
    // An empty query string leaves the body as the only thing to parse.
    query.bstrVal = ::SysAllocString(L"");

    // The plain read: the body's bytes copied out of the array and looked at once.
    std::vector<char> copy(body.size());
    const double plain = Best(7, [&] {
        void* p = nullptr;
        ::SafeArrayAccessData(array, &p);
        memcpy(copy.data(), p, body.size());
        ::SafeArrayUnaccessData(array);
        unsigned sum = 0;
        for (size_t i = 0; i < copy.size(); i += 64) sum += static_cast<unsigned char>(copy[i]);
        g_sink += sum;
    });
    // Each run fills a fresh Request, as each page run does; releasing it is not parsing.
    ComPtr<IQuillmarshRequest> request;
    HRESULT hr = E_FAIL;
    double work = 1e30;
    // Only _Init is timed, and hr keeps the last run's answer.
    for (int run = 0; run < 7; ++run) {
        engine::CRequest::Create(nullptr, IID_IQuillmarshRequest, request.put_void());
        const double start = Seconds();
        hr = request->_Init(query, post, nullptr);
        const double t = Seconds() - start;
        if (t < work) work = t;
    }
    long fields = 0;
    ComPtr<IDispatch> form;
    request->get_Form(form.put());
    ComPtr<IQuillmarshRequestDictionary> dict;
    // Count comes from the last run's Request; if there is no Form, or no dictionary interface,
    // fields stays 0.
    if (form) form->QueryInterface(IID_IQuillmarshRequestDictionary, dict.put_void());
    if (dict) dict->get_Count(&fields);
    printf("parsed %u bytes: hr 0x%08lX, %ld names\n", static_cast<unsigned>(body.size()), static_cast<unsigned long>(hr),
           fields);
    Report(what, static_cast<double>(body.size()), work, plain);
    ::VariantClear(&post);
    ::VariantClear(&query);
}

}  // namespace

int main() {
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    TranslatorBench();

    std::string fields;
    // Names cycle through item0 to item1999, so each name appears many times before the body
    // passes 1 MB.
    for (int i = 0; fields.size() < 1024 * 1024; ++i)
        fields += "item" + std::to_string(i % 2000) + "=some+value+with%20escapes%21+" + std::to_string(i) + "&";
    FormBench("form parsing (1 MB, 2000 names)", fields);
    std::string text = "comment=";
    while (text.size() < 1024 * 1024) text += "A+long+text%2C+typed+into+a+text+area%0D%0A";
    FormBench("form parsing (1 MB, one field)", text);
    ::CoUninitialize();
    return 0;
}
