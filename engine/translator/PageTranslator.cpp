#include "PageTranslator.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "AnsiText.h"
#include "EngineStrings.h"
#include "Fennoway2Lib.h"
#include "ScopedWin.h"
#include "SecuredPage.h"
#include "UrlMap.h"

namespace engine {

namespace {

// Longest "file" or "virtual" value an include may carry.
constexpr size_t kMaxIncludeValue = 259;

// Include files are scanned recursively, so their nesting must stay well inside a thread's
// stack; and a file included twice at every level would otherwise multiply the work without
// end. No real page comes near either bound; past one the translation fails as out of memory.
constexpr size_t kMaxIncludeDepth = 100;  // include files nested below the page
constexpr int kMaxIncludes = 1000;        // include files read for one translation

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

// First occurrence of `pat` (n bytes, n >= 1) in [from, end), or end. Binary safe.
const char* FindBytes(const char* from, const char* end, const char* pat, size_t n) {
    while (from + n <= end) {
        const char* hit = static_cast<const char*>(memchr(from, pat[0], static_cast<size_t>(end - from) - n + 1));
        if (!hit) return end;
        if (memcmp(hit + 1, pat + 1, n - 1) == 0) return hit;
        from = hit + 1;
    }
    return end;
}

// The same without regard to ASCII case. A pattern that starts with a letter is sought byte by
// byte: searching for each case of the letter separately would scan the rest of the text for
// the missing case again at every candidate.
const char* FindNoCase(const char* from, const char* end, const char* pat, size_t n) {
    const char first = FoldAscii(pat[0]);
    if (first < 'a' || first > 'z') {
        while (from + n <= end) {
            const char* hit = static_cast<const char*>(memchr(from, first, static_cast<size_t>(end - from) - n + 1));
            if (!hit) return end;
            if (EqualNoCase(hit + 1, pat + 1, n - 1)) return hit;
            from = hit + 1;
        }
        return end;
    }
    if (from + n > end) return end;
    for (const char* last = end - n; from <= last; ++from)
        if (FoldAscii(*from) == first && EqualNoCase(from + 1, pat + 1, n - 1)) return from;
    return end;
}

// The next occurrence of a fixed token at or after a position that only moves forward.
// Remembering the last answer keeps the scan linear: a token found far ahead is not searched
// for again at every element before it.
class TokenFinder {
public:
    TokenFinder(const char* pat, bool noCase, const char* end)
        : pat_(pat), n_(strlen(pat)), noCase_(noCase), end_(end) {}
    const char* From(const char* from) {
        if (!(found_ && from >= searchedFrom_ && found_ >= from)) {
            searchedFrom_ = from;
            found_ = noCase_ ? FindNoCase(from, end_, pat_, n_) : FindBytes(from, end_, pat_, n_);
        }
        return found_;
    }

private:
    const char* pat_;
    size_t n_;
    bool noCase_;
    const char* end_;
    const char* searchedFrom_ = nullptr;
    const char* found_ = nullptr;
};

// The identity of an open file, so that the same file reached under two spellings of its
// path is still one file for the cycle test.
struct FileIdentity {
    DWORD volume = 0, indexHigh = 0, indexLow = 0;
    bool known() const { return indexHigh != 0 || indexLow != 0; }
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
};

FileIdentity IdentityOf(HANDLE file) {
    FileIdentity id;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(file, &info)) {
        id.volume = info.dwVolumeSerialNumber;
        id.indexHigh = info.nFileIndexHigh;
        id.indexLow = info.nFileIndexLow;
    }
    return id;
}

FileIdentity IdentityOfPath(const std::string& path) {
    ScopedHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    return file ? IdentityOf(file.get()) : FileIdentity();
}

std::string LowerAscii(std::string s) {
    for (char& c : s) c = FoldAscii(c);
    return s;
}

// The ASP error code, the title and the detail text of each error number.
struct ErrorText {
    int number;
    const char* code;
    UINT title;   // 0: no title line
    UINT detail;  // 0: no detail line
};

const ErrorText kErrorTexts[] = {
    {kPageFileNotOpened, "", IDS_FILE_NOT_FOUND, IDS_FILE_CANNOT_BE_OPENED},
    {kPageDecodeError, "", IDS_DECODE_ERROR, 0},
    {kPageCommentNotClosed, "'ASP 0127'", IDS_MISSING_COMMENT_CLOSE, IDS_MISSING_COMMENT_CLOSE_TEXT},
    {kPageMissingIncludeAttribute, "'ASP 0128'", IDS_MISSING_INCLUDE_ATTRIBUTE, IDS_MISSING_INCLUDE_ATTRIBUTE_TEXT},
    {kPageSingleQuoteNotClosed, "'ASP 0125'", IDS_MISSING_ATTRIBUTE_CLOSE, IDS_MISSING_ATTRIBUTE_CLOSE_TEXT},
    {kPageDoubleQuoteNotClosed, "'ASP 0125'", IDS_MISSING_ATTRIBUTE_CLOSE, IDS_MISSING_ATTRIBUTE_CLOSE_TEXT},
    {kPageIncludeNotFound, "'ASP 0126'", IDS_INCLUDE_NOT_FOUND, IDS_INCLUDE_NOT_FOUND_TEXT},
    {kPageMissingAttributeValue, "'ASP 0238'", IDS_MISSING_ATTRIBUTE_VALUE, IDS_MISSING_ATTRIBUTE_VALUE_TEXT},
    {kPageInvalidFileAttribute, "'ASP 0130'", IDS_INVALID_FILE_ATTRIBUTE, IDS_INVALID_FILE_ATTRIBUTE_TEXT},
    {kPageCyclicInclude, "'ASP 0135'", IDS_CYCLIC_INCLUDE, IDS_CYCLIC_INCLUDE_TEXT},
    {kPageScriptNotClosed, "'ASP 0116'", IDS_MISSING_SCRIPT_CLOSE, IDS_MISSING_SCRIPT_CLOSE_TEXT},
    {kPageOutOfMemory, "'ASP 0100'", IDS_OUT_OF_MEMORY, 0},
    {kPageDirectiveOutOfOrder, "'ASP 0140'", IDS_PAGE_COMMAND_ORDER, IDS_PAGE_COMMAND_ORDER_TEXT},
    {kPageDirectiveRepeated, "'ASP 0141'", IDS_PAGE_COMMAND_REPEATED, IDS_PAGE_COMMAND_REPEATED_TEXT},
    {kPageInvalidDirective, "'ASP 0221'", IDS_INVALID_PAGE_COMMAND, IDS_INVALID_PAGE_COMMAND_TEXT},
    {kPageUnknownLanguage, "'ASP 0129'", IDS_UNKNOWN_SCRIPT_LANGUAGE, IDS_UNKNOWN_SCRIPT_LANGUAGE_TEXT},
    {kPageEngineNotLoaded, "'ASP 0129'", IDS_SCRIPT_ENGINE_LOAD_FAILED, IDS_SCRIPT_ENGINE_LOAD_FAILED_TEXT},
    {kPageScriptTimedOut, "'ASP 0113'", IDS_SCRIPT_TIMED_OUT, IDS_SCRIPT_TIMED_OUT_TEXT},
    {kPageLocation, "", 0, 0},
    {kPageNulInElement, "", IDS_NUL_IN_ELEMENT, IDS_NUL_IN_ELEMENT_TEXT},
};

const ErrorText kUnknownError = {0, "", IDS_UNKNOWN_ERROR, 0};

const ErrorText& ErrorTextOf(int number) {
    for (const ErrorText& e : kErrorTexts)
        if (e.number == number) return e;
    return kUnknownError;
}

// printf into a std::string, however long the result.
std::string Format(const char* format, const char* arg) {
    const int n = _scprintf(format, arg);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _snprintf(&out[0], out.size(), format, arg);
    out.resize(static_cast<size_t>(n));
    return out;
}

const char kParagraph[] = "<p><font face=\"Arial\" size=2>";
const char kParagraphEnd[] = "</font>\n";

}  // namespace

// One file being scanned: the page itself or an include file, alive while it is scanned.
struct PageTranslator::FileContext {
    std::unique_ptr<char[]> text;  // the file's bytes, decoded, NUL-terminated
    size_t length = 0;
    std::string url;
    std::string urlPath;
    std::string filePath;
    // "|path|path..." from the page down to this file, and the files' identities.
    std::string includeChain;
    std::vector<FileIdentity> identities;
    const char* lastClose = nullptr;  // the most recent "%>" of this file
};

PageTranslator::PageTranslator() { language_.Assign("VBScript"); }

PageTranslator::~PageTranslator() = default;

bool PageTranslator::GetStaticBlock(int index, const char** text, size_t* length) const {
    if (index < 0 || index >= StaticBlockCount()) {
        if (text) *text = nullptr;
        if (length) *length = 0;
        return false;
    }
    const auto& b = blocks_.blocks[static_cast<size_t>(index)];
    if (text) *text = blocks_.text.data() + b.first;
    if (length) *length = b.second;
    return true;
}

StaticBlockSet PageTranslator::PutStaticBlocksAside() {
    StaticBlockSet saved;
    saved.text.swap(blocks_.text);
    saved.blocks.swap(blocks_.blocks);
    blockOpen_ = false;
    return saved;
}

void PageTranslator::RestoreStaticBlocks(StaticBlockSet&& saved) {
    blocks_.text.swap(saved.text);
    blocks_.blocks.swap(saved.blocks);
    blockOpen_ = false;
}

int PageTranslator::TranslatePage(const char* url, int targetLine) {
    script_.Clear();
    blockCount_ = 0;
    directiveSeen_ = false;
    targetLine_ = targetLine > 0 ? targetLine : 0;
    scriptLine_ = 0;
    blocks_.Clear();
    blockOpen_ = false;
    error_ = PageErrorInfo();
    includeCount_ = 0;

    FileContext main;
    main.url = url ? url : "";
    if (FAILED(MapUrlToPath(main.url.c_str(), &main.urlPath, &main.filePath, nullptr))) {
        // Not a local url: the report names the url as it was given.
        main.urlPath = main.url;
        mainUrlPath_ = main.urlPath;
        return Fail(main, kPageIncludeNotFound, nullptr, main.url);
    }
    mainUrlPath_ = main.urlPath;
    main.includeChain = "|" + main.filePath;

    const int result = ParsePageText(main, true);
    if (result == kPageOk && blockOpen_) {
        // The block left collecting at the end holds only blanks: it is dropped.
        blocks_.text.Truncate(blockStart_);
        blockOpen_ = false;
    }
    return result;
}

int PageTranslator::ParsePageText(FileContext& ctx, bool isMain) {
    {
        ScopedHandle file(::CreateFileA(ctx.filePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        // The report names the url: a page never learns where the site lies on the disk.
        if (!file) return Fail(ctx, kPageFileNotOpened, nullptr, ctx.urlPath);

        DWORD sizeHigh = 0;
        const DWORD size = ::GetFileSize(file.get(), &sizeHigh);
        if (size == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR)
            return Fail(ctx, kPageFileNotOpened, nullptr, ctx.urlPath);
        // A page must fit in memory with its terminator.
        if (sizeHigh != 0 || size == 0xFFFFFFFFu) return Fail(ctx, kPageOutOfMemory, nullptr, "");
        ctx.text.reset(new (std::nothrow) char[static_cast<size_t>(size) + 1]);
        if (!ctx.text) return Fail(ctx, kPageOutOfMemory, nullptr, "");
        size_t got = 0;
        while (got < size) {
            DWORD n = 0;
            if (!::ReadFile(file.get(), ctx.text.get() + got, size - static_cast<DWORD>(got), &n, nullptr) || n == 0)
                break;  // a file that shrank while being read: what was read counts
            got += n;
        }
        if (secured::DecodeSecuredPage(ctx.text.get(), got, &ctx.length) != secured::kDecodeOk) {
            ctx.length = 0;
            return Fail(ctx, kPageDecodeError, nullptr, "");
        }
    }

    const char* const text = ctx.text.get();
    const char* const end = text + ctx.length;
    TokenFinder nextScript("<%", false, end);
    TokenFinder nextComment("<!--", false, end);
    TokenFinder nextCommentEnd("-->", false, end);
    TokenFinder nextScriptEnd("%>", false, end);
    TokenFinder nextInclude("#include", true, end);
    ctx.lastClose = nullptr;

    const char* p = text;
    while (p < end) {
        const char* a = nextScript.From(p);
        const char* c = nextComment.From(p);
        if (a == end && c == end) break;

        if (c < a) {
            const char* close = nextCommentEnd.From(c + 4);
            if (close == end) return Fail(ctx, kPageCommentNotClosed, c, "");
            const char* inc = nextInclude.From(c + 4);
            if (inc < close) {
                if (const void* nul = memchr(c, 0, static_cast<size_t>(close - c)))
                    return Fail(ctx, kPageNulInElement, static_cast<const char*>(nul), "");
                if (int r = AppendStatic(ctx, p, c)) return r;
                if (int r = CloseStaticBlock(ctx)) return r;
                if (int r = ParseInclude(ctx, inc + 8, close)) return r;
                p = close + 3;
            } else if (a < close) {
                // A script element inside an HTML comment runs; the comment's opening is text.
                if (int r = AppendStatic(ctx, p, a)) return r;
                p = a;
            } else {
                if (int r = AppendStatic(ctx, p, close + 3)) return r;
                p = close + 3;
            }
            continue;
        }

        ++blockCount_;
        const char* e = nextScriptEnd.From(a + 2);
        if (e == end) return Fail(ctx, kPageScriptNotClosed, a, "");
        ctx.lastClose = e;
        if (const void* nul = memchr(a + 2, 0, static_cast<size_t>(e - (a + 2))))
            return Fail(ctx, kPageNulInElement, static_cast<const char*>(nul), "");
        if (int r = AppendStatic(ctx, p, a)) return r;

        const char* q = a + 2;
        while (q < e && IsBlank(*q)) ++q;
        if (q < e && *q == '@') {
            if (directiveSeen_) return Fail(ctx, kPageDirectiveRepeated, q, "");
            directiveSeen_ = true;
            if (blockCount_ > 1) return Fail(ctx, kPageDirectiveOutOfOrder, q, "");
            if (int r = ParseDirective(ctx, q + 1, e)) return r;
        } else if (q < e && *q == '=') {
            const char* x = q + 1;
            // Pages may end their lines with CR LF or with LF alone.
            const char* lf = FindBytes(x, e, "\n", 1);
            if (lf < e) {
                const char* after = lf + 1;
                while (after < e && IsBlank(*after)) ++after;
                const char* lineEnd = (lf > x && lf[-1] == '\r') ? lf - 1 : lf;
                if (after < e) {
                    // More code follows the first line: the element is a code block, "=" and all.
                    if (int r = AddCode(ctx, a + 2, e)) return r;
                } else if (int r = AddExpression(ctx, x, lineEnd)) {
                    return r;
                }
            } else if (int r = AddExpression(ctx, x, e)) {
                return r;
            }
        } else if (int r = AddCode(ctx, a + 2, e)) {
            return r;
        }
        p = e + 2;
    }

    if (int r = AppendStatic(ctx, p, end)) return r;
    if (int r = CloseStaticBlock(ctx)) return r;
    if (isMain && targetLine_ > 0) {
        // A script line past everything the page produced: the page's last "%>" stands for
        // it, or the page itself when it has none. The script text is never the answer.
        if (ctx.lastClose) {
            scriptLine_ = targetLine_ - 1;
            return CountScriptLine(ctx, ctx.lastClose);
        }
        return Fail(ctx, kPageLocation, nullptr, "");
    }
    return kPageOk;
}

int PageTranslator::ParseDirective(FileContext& ctx, const char* at, const char* end) {
    struct Keyword {
        const char* word;
        const char* attribute;
    };
    static const Keyword kKeywords[] = {{"LANGUAGE", "language"},
                                        {"LCID", "lcid"},
                                        {"CODEPAGE", "codepage"},
                                        {"ENABLESESSIONSTATE", "enablesessionstate"},
                                        {"TRANSACTION", "transaction"}};
    const char* q = at;
    bool anyWord = false;
    for (;;) {
        while (q < end && IsBlank(*q)) ++q;
        if (q >= end) break;
        anyWord = true;
        const char* w = q;
        const char* wordEnd = w;
        while (wordEnd < end && !IsBlank(*wordEnd) && *wordEnd != '=') ++wordEnd;
        const size_t wordLength = static_cast<size_t>(wordEnd - w);

        const Keyword* keyword = nullptr;
        for (const Keyword& k : kKeywords) {
            const size_t n = strlen(k.word);
            if (wordLength >= n && EqualNoCase(w, k.word, n)) {
                keyword = &k;
                break;
            }
        }
        if (!keyword) return Fail(ctx, kPageInvalidDirective, w, std::string(w, wordLength));

        AttrValue value;
        int error = 0;
        const AttrResult found = FindAttribute(ctx, keyword->attribute, w, end, &value, &error);
        if (found != AttrResult::kFound) return error;
        const std::string text(value.start, value.length);
        if (keyword == &kKeywords[0]) {
            if (!language_.Assign(text.c_str(), text.size())) return Fail(ctx, kPageOutOfMemory, nullptr, "");
        } else if (keyword == &kKeywords[1]) {
            lcid_ = static_cast<LCID>(atoi(text.c_str()));
            lcidGiven_ = true;
        }
        q = value.after;
    }
    if (!anyWord) return Fail(ctx, kPageInvalidDirective, at - 1, "");
    return kPageOk;
}

PageTranslator::AttrResult PageTranslator::FindAttribute(FileContext& ctx, const char* name, const char* start,
                                                         const char* end, AttrValue* out, int* error) {
    *error = kPageOk;
    const size_t n = strlen(name);
    const char* m = start;
    for (;;) {
        m = FindNoCase(m, end, name, n);
        if (m == end) return AttrResult::kNotFound;
        const bool before = m == start || IsBlank(m[-1]);
        const char* after = m + n;
        const bool follows = after < end && (IsBlank(*after) || *after == '=');
        if (before && follows) break;
        ++m;
    }
    const std::string written(m, n);
    const char* t = m + n;
    while (t < end && IsBlank(*t)) ++t;
    if (t >= end || *t != '=') {
        *error = Fail(ctx, kPageMissingAttributeValue, t, name);
        return AttrResult::kError;
    }
    ++t;
    while (t < end && IsBlank(*t)) ++t;
    if (t < end && (*t == '"' || *t == '\'')) {
        const char quote = *t;
        const char* close = static_cast<const char*>(memchr(t + 1, quote, static_cast<size_t>(end - (t + 1))));
        if (!close) {
            *error = Fail(ctx, quote == '"' ? kPageDoubleQuoteNotClosed : kPageSingleQuoteNotClosed, t, written);
            return AttrResult::kError;
        }
        if (close == t + 1) {
            *error = quote == '"' ? Fail(ctx, kPageMissingIncludeAttribute, close, "")
                                  : Fail(ctx, kPageMissingAttributeValue, close, written);
            return AttrResult::kError;
        }
        out->start = t + 1;
        out->length = static_cast<size_t>(close - (t + 1));
        out->after = close + 1;
        return AttrResult::kFound;
    }
    const char* v = t;
    while (t < end && !IsBlank(*t)) ++t;
    if (t == v) {
        *error = Fail(ctx, kPageMissingAttributeValue, v, written);
        return AttrResult::kError;
    }
    out->start = v;
    out->length = static_cast<size_t>(t - v);
    out->after = t;
    return AttrResult::kFound;
}

int PageTranslator::ParseInclude(FileContext& ctx, const char* start, const char* end) {
    AttrValue value;
    int error = 0;
    AttrResult found = FindAttribute(ctx, "file", start, end, &value, &error);
    if (found == AttrResult::kFound) {
        const std::string v(value.start, value.length);
        if (v.size() > kMaxIncludeValue) return Fail(ctx, kPageIncludeNotFound, value.start, v);
        if (v[0] == '\\' || v[0] == '/') return Fail(ctx, kPageInvalidFileAttribute, value.start, v);
        return IncludeFile(ctx, v, value.start);
    }
    if (found == AttrResult::kError) return error;
    found = FindAttribute(ctx, "virtual", start, end, &value, &error);
    if (found == AttrResult::kFound) {
        const std::string v(value.start, value.length);
        if (v.size() > kMaxIncludeValue) return Fail(ctx, kPageIncludeNotFound, value.start, v);
        return IncludeFile(ctx, v, value.start);
    }
    if (found == AttrResult::kError) return error;
    return Fail(ctx, kPageMissingIncludeAttribute, start, "");
}

int PageTranslator::IncludeFile(FileContext& ctx, const std::string& value, const char* pos) {
    FileContext child;
    if (!CombineUrl(value.c_str(), ctx.url.c_str(), &child.url) || child.url.empty() ||
        child.url.find('?') != std::string::npos ||
        FAILED(MapUrlToPath(child.url.c_str(), &child.urlPath, &child.filePath, nullptr)))
        return Fail(ctx, kPageIncludeNotFound, pos, value);

    FileIdentity identity;
    {
        ScopedHandle probe(::CreateFileA(child.filePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr));
        if (!probe) return Fail(ctx, kPageIncludeNotFound, pos, value);
        identity = IdentityOf(probe.get());
    }
    // The page's own identity is taken at its first include only: it asks the system for the
    // volume, which is slow on some platforms, and a page without includes never needs it.
    if (ctx.identities.empty()) ctx.identities.push_back(IdentityOfPath(ctx.filePath));

    // A file already on the way down from the page includes itself. Whole entries of the
    // chain are compared, so that a.in is not taken for a.inc.
    const std::string chain = LowerAscii(ctx.includeChain) + "|";
    bool cyclic = chain.find("|" + LowerAscii(child.filePath) + "|") != std::string::npos;
    if (identity.known())
        for (const FileIdentity& id : ctx.identities) cyclic = cyclic || id == identity;
    if (cyclic) return Fail(ctx, kPageCyclicInclude, pos, value);
    if (ctx.identities.size() > kMaxIncludeDepth || ++includeCount_ > kMaxIncludes)
        return Fail(ctx, kPageOutOfMemory, pos, value);

    child.includeChain = ctx.includeChain + "|" + child.filePath;
    child.identities = ctx.identities;
    child.identities.push_back(identity);
    return ParsePageText(child, false);
}

int PageTranslator::AppendStatic(FileContext& ctx, const char* from, const char* to) {
    if (!blockOpen_) {
        blockOpen_ = true;
        blockStart_ = blocks_.text.length();
        blockHasText_ = false;
        blockFirstText_ = nullptr;
    }
    if (to <= from) return kPageOk;
    if (!blockHasText_) {
        for (const char* s = from; s < to; ++s) {
            if (!IsBlank(*s)) {
                blockHasText_ = true;
                blockFirstText_ = s;
                break;
            }
        }
    }
    if (!blocks_.text.Append(from, static_cast<size_t>(to - from))) return Fail(ctx, kPageOutOfMemory, from, "");
    return kPageOk;
}

int PageTranslator::CloseStaticBlock(FileContext& ctx) {
    if (!blockOpen_) return kPageOk;
    if (!blockHasText_) {
        // Blanks between script elements vanish; the block stays the one collecting.
        blocks_.text.Truncate(blockStart_);
        return kPageOk;
    }
    const int index = StaticBlockCount();
    blocks_.blocks.emplace_back(blockStart_, blocks_.text.length() - blockStart_);
    blockOpen_ = false;
    char line[48];
    const int n = _snprintf(line, sizeof line, "Response.WriteBlock(%d)\n", index);
    if (!script_.Append(line, static_cast<size_t>(n))) return Fail(ctx, kPageOutOfMemory, nullptr, "");
    // The block was opened in this file, so its first text lies in this file's text.
    return CountScriptLine(ctx, blockFirstText_);
}

int PageTranslator::AddExpression(FileContext& ctx, const char* from, const char* to) {
    if (int r = CloseStaticBlock(ctx)) return r;
    if (to <= from) return kPageOk;
    if (!script_.Append("Response.Write(", 15) || !script_.Append(from, static_cast<size_t>(to - from)) ||
        !script_.Append(")\n", 2))
        return Fail(ctx, kPageOutOfMemory, from, "");
    return CountScriptLine(ctx, from);
}

int PageTranslator::AddCode(FileContext& ctx, const char* from, const char* to) {
    if (int r = CloseStaticBlock(ctx)) return r;
    if (to <= from) return kPageOk;
    if (!script_.Append(from, static_cast<size_t>(to - from)) || !script_.Append('\n'))
        return Fail(ctx, kPageOutOfMemory, from, "");
    if (targetLine_ == 0) return kPageOk;
    if (int r = CountScriptLine(ctx, from)) return r;
    // The script engine starts a new line at every LF, whether or not a CR stands before it.
    for (const char* s = FindBytes(from, to, "\n", 1); s < to; s = FindBytes(s + 1, to, "\n", 1))
        if (int r = CountScriptLine(ctx, s + 1)) return r;
    return kPageOk;
}

int PageTranslator::CountScriptLine(FileContext& ctx, const char* pos) {
    if (targetLine_ == 0) return kPageOk;
    if (++scriptLine_ == targetLine_) return Fail(ctx, kPageLocation, pos, "");
    return kPageOk;
}

int PageTranslator::Fail(FileContext& ctx, int number, const char* pos, const std::string& name) {
    int line = 0, column = 0;
    if (pos && ctx.text) {
        const char* text = ctx.text.get();
        const char* lineStart = text;
        line = 1;
        for (const char* s = FindBytes(text, pos, "\n", 1); s < pos; s = FindBytes(s + 1, pos, "\n", 1)) {
            ++line;
            lineStart = s + 1;
        }
        column = static_cast<int>(pos - lineStart) + 1;
    }
    RecordError(ctx.urlPath, number, line, column, name);
    FormatPageError();
    return number;
}

void PageTranslator::RecordError(const std::string& urlPath, int number, int line, int column,
                                 const std::string& name) {
    error_.number = number;
    error_.urlPath = urlPath;
    error_.line = line;
    error_.column = column;
    error_.name = name;
}

void PageTranslator::FormatPageError() {
    const ErrorText& e = ErrorTextOf(error_.number);
    std::string report;
    if (e.title) {
        report += kParagraph;
        report += LoadEngineString(IDS_QUILLMARSH_ERROR);
        report += " ";
        report += e.code;
        report += kParagraphEnd;
        report += kParagraph;
        report += LoadEngineString(e.title);
        report += kParagraphEnd;
    }
    report += kParagraph;
    if (error_.line == 0) {
        report += error_.urlPath;
    } else {
        report += error_.urlPath;
        report += ", ";
        report += LoadEngineString(IDS_LINE);
        report += " ";
        report += std::to_string(error_.line);
    }
    report += kParagraphEnd;
    if (e.detail) {
        const std::string detail = LoadEngineString(e.detail);
        report += kParagraph;
        report += Format(detail.c_str(), error_.name.c_str());
        report += kParagraphEnd;
    }
    script_.Clear();
    if (!script_.Assign(report.c_str(), report.size())) script_.Clear();
}

int PageTranslator::ReportPageError(IQuillmarshResponse* response, int number, const char* name) {
    RecordError(mainUrlPath_, number, 0, 0, name ? name : "");
    FormatPageError();
    if (response) {
        ScopedVariant text;
        text.vt = VT_BSTR;
        text.bstrVal = AnsiToBstr(script_.data());
        if (text.bstrVal) response->Write(text);
    }
    return number;
}

}  // namespace engine
