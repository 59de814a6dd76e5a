// The ASP page translator: turns one page file, with the files it includes, into a script for
// the script engine and an ordered list of static text blocks. Static text never enters the
// script; the script calls Response.WriteBlock(n) where block n stood. Expressions become
// Response.Write calls and code blocks are copied as they stand. Translation errors leave a
// small HTML report (in the wording of the usual ASP error codes) in place of the script.
//
// Location mode: translating again with a target script line stops at the source element
// that produced that line and reports its file and source line (error 20).
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "CharBuffer.h"

struct IQuillmarshResponse;

namespace engine {

// Translation results: 0 or one of these error numbers.
enum PageError {
    kPageOk = 0,
    kPageFileNotOpened = 1,
    kPageDecodeError = 2,
    kPageCommentNotClosed = 3,
    kPageMissingIncludeAttribute = 4,
    kPageSingleQuoteNotClosed = 5,
    kPageDoubleQuoteNotClosed = 6,
    kPageIncludeNotFound = 7,
    kPageMissingAttributeValue = 8,
    kPageInvalidFileAttribute = 9,
    kPageCyclicInclude = 10,
    kPageScriptNotClosed = 11,
    kPageOutOfMemory = 12,
    kPageDirectiveOutOfOrder = 13,
    kPageDirectiveRepeated = 14,
    kPageInvalidDirective = 16,
    kPageUnknownLanguage = 17,
    kPageEngineNotLoaded = 18,
    kPageScriptTimedOut = 19,
    kPageLocation = 20,
    // A NUL byte inside a script element, directive or include element: a script cannot
    // carry it, so the page is refused rather than run cut short.
    kPageNulInElement = 21,
};

// The last error a translation recorded.
struct PageErrorInfo {
    int number = 0;
    std::string urlPath;  // the file's site-relative url path, as the report shows it
    int line = 0;         // from 1; 0 = no position
    int column = 0;       // from 1; recorded, never shown
    std::string name;
};

// The static blocks of one translation: their texts back to back in one buffer.
struct StaticBlockSet {
    CharBuffer text;
    std::vector<std::pair<size_t, size_t>> blocks;  // offset and length of each block
    void Clear() {
        text.Clear();
        blocks.clear();
    }
};

class PageTranslator {
public:
    PageTranslator();
    ~PageTranslator();
    PageTranslator(const PageTranslator&) = delete;
    PageTranslator& operator=(const PageTranslator&) = delete;

    // Translates the page at the local url. targetLine 0: a normal translation, the script
    // in Script() and the blocks ready for GetStaticBlock. targetLine > 0: location mode;
    // the result is then 20 with the report of the source file and line in Script().
    // Any other result is an error number with its HTML report in Script().
    int TranslatePage(const char* url, int targetLine);

    // Block `index` (from 0) of the translation in force; false (no text, length 0) when
    // there is no such block.
    bool GetStaticBlock(int index, const char** text, size_t* length) const;
    int StaticBlockCount() const { return static_cast<int>(blocks_.blocks.size()); }

    // Records `number` for the page itself (no position), formats its report into Script()
    // and, when `response` is given, writes the report through Response.Write. Returns
    // `number`. Used for the errors the script run meets (17, 18, 19, 20).
    int ReportPageError(IQuillmarshResponse* response, int number, const char* name);

    // The script text, or the HTML report after a failure.
    const CharBuffer& Script() const { return script_; }
    // Set by the page's directive; kept from one translation to the next.
    const char* Language() const { return language_.data(); }
    LCID Lcid() const { return lcid_; }
    bool LcidGiven() const { return lcidGiven_; }
    const PageErrorInfo& LastError() const { return error_; }

    // Server.Execute: the calling page's blocks are put aside while the executed page is
    // translated and runs, and restored when it returns.
    StaticBlockSet PutStaticBlocksAside();
    void RestoreStaticBlocks(StaticBlockSet&& saved);

private:
    struct FileContext;
    enum class AttrResult { kFound, kNotFound, kError };
    struct AttrValue {
        const char* start = nullptr;
        size_t length = 0;
        const char* after = nullptr;
    };

    int ParsePageText(FileContext& ctx, bool isMain);
    int ParseDirective(FileContext& ctx, const char* at, const char* end);
    int ParseInclude(FileContext& ctx, const char* start, const char* end);
    int IncludeFile(FileContext& ctx, const std::string& value, const char* pos);
    AttrResult FindAttribute(FileContext& ctx, const char* name, const char* start, const char* end, AttrValue* out,
                             int* error);
    int AppendStatic(FileContext& ctx, const char* from, const char* to);
    int CloseStaticBlock(FileContext& ctx);
    int AddExpression(FileContext& ctx, const char* from, const char* to);
    int AddCode(FileContext& ctx, const char* from, const char* to);
    int CountScriptLine(FileContext& ctx, const char* pos);
    int Fail(FileContext& ctx, int number, const char* pos, const std::string& name);
    void RecordError(const std::string& urlPath, int number, int line, int column, const std::string& name);
    void FormatPageError();

    CharBuffer script_;
    StaticBlockSet blocks_;
    CharBuffer language_;
    LCID lcid_ = LOCALE_SYSTEM_DEFAULT;
    bool lcidGiven_ = false;

    int blockCount_ = 0;
    bool directiveSeen_ = false;
    int targetLine_ = 0;
    int scriptLine_ = 0;
    int includeCount_ = 0;
    std::string mainUrlPath_;
    PageErrorInfo error_;

    // The block that collects static text now: its start in blocks_.text, whether it holds
    // anything but blanks, and where in the page its first non-blank byte stood.
    size_t blockStart_ = 0;
    bool blockHasText_ = false;
    const char* blockFirstText_ = nullptr;
    bool blockOpen_ = false;
};

}  // namespace engine
