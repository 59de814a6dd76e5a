/*
 * Builds the browser settings text from BrowserSettings and checks a settings file against its
 * [Check] codes. BuildSettingsText first refuses overlong urls, too many buttons and values
 * holding line breaks. It then writes the sections through TextBuilder, numbering button images
 * from entry 2 and collecting their paths. Last, it appends [Check] with codes computed over the
 * bytes already written. VerifySettingsText reads both codes back with ReadCheckCode, recovers the
 * covered length from Code2 and recomputes Code1 over that prefix, so both sides depend on
 * SettingsChecksum and the constants below staying identical.
 */
#include "SettingsText.h"

#include <string.h>

#include "ProjectModel.h"

namespace formats {

namespace {

// The constants that wizard and browser share: changing one makes every package refuse to run.
constexpr uint32_t kCode1Base = 604913275u;
constexpr uint32_t kCode2Base = 0xD7A3E619u;
constexpr uint32_t kCode2Mask = 0x5E3BC174u;

const char* const kEol = "\r\n";

bool HasLineBreak(const std::string& v) { return v.find_first_of("\r\n") != std::string::npos; }

// Appends any mix of strings and numbers in order: the variadic Add passes one argument at a time
// to the single-argument overloads. Callers cast numbers to long long or unsigned long so that
// each one matches an overload exactly.
class TextBuilder {
public:
    void Add(const char* s) { text_ += s; }
    void Add(const std::string& s) { text_ += s; }
    void Add(long long n) { text_ += std::to_string(n); }
    void Add(unsigned long n) { text_ += std::to_string(n); }
    template <typename T, typename... Rest>
    void Add(const T& first, const Rest&... rest) {
        Add(first);
        Add(rest...);
    }
    // Returned by reference so the builder can measure and checksum the text written so far, then
    // append [Check] to the same buffer.
    std::string& text() { return text_; }

private:
    std::string text_;
};

// Zero-padded to at least three digits, as the browser spells the pick list's keys.
std::string ThreeDigits(size_t n) {
    // For example 7 gives "007" and 42 gives "042", while 1000 stays "1000".
    std::string s = std::to_string(n);
    if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
    return s;
}

// Trims blanks and tabs, as the profile functions do around names and values.
void Trim(const char*& begin, const char*& end) {
    while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
}

// Compares an unterminated range with a C word, folding only ASCII A to Z; the lengths must match,
// so "Checks" is not "Check".
bool EqualsNoCase(const char* begin, const char* end, const char* word) {
    const size_t n = strlen(word);
    if (static_cast<size_t>(end - begin) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = begin[i], b = word[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

enum class CodeRead { kMissing, kNotANumber, kOk };

// Reads an unsigned decimal key of the first [Check] section, as the browser's profile
// reads find it: section and key names without regard to case, blanks around them ignored.
CodeRead ReadCheckCode(const char* data, size_t size, const char* key, uint32_t* value) {
    // Lines are split at LF with one trailing CR removed. The first matching key inside the first
    // [Check] section decides the result, and later duplicates are never read.
    const char* p = data;
    const char* const end = data + size;
    bool inCheck = false;
    bool seenCheck = false;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(memchr(p, '\n', end - p));
        if (!lineEnd) lineEnd = end;
        const char* b = p;
        const char* e = lineEnd;
        if (e > b && e[-1] == '\r') --e;
        p = lineEnd < end ? lineEnd + 1 : end;
        Trim(b, e);
        // A header without "]" takes the rest of the line as its name. A different header before
        // the first [Check] only clears inCheck, so the search goes on; a header after [Check]
        // ends it.
        if (b < e && *b == '[') {
            if (seenCheck) break;  // only the first [Check] section counts
            const char* close = static_cast<const char*>(memchr(b, ']', e - b));
            const char* nb = b + 1;
            const char* ne = close ? close : e;
            Trim(nb, ne);
            inCheck = EqualsNoCase(nb, ne, "Check");
            seenCheck = inCheck;
            continue;
        }
        if (!inCheck) continue;
        const char* eq = static_cast<const char*>(memchr(b, '=', e - b));
        if (!eq) continue;
        const char* kb = b;
        const char* ke = eq;
        Trim(kb, ke);
        if (!EqualsNoCase(kb, ke, key)) continue;
        const char* vb = eq + 1;
        const char* ve = e;
        Trim(vb, ve);
        // At most ten digits are accepted, so the 64-bit accumulator cannot overflow. "4294967296"
        // passes the digit test but exceeds 32 bits and is refused below. An empty value, a sign
        // or any other non-digit gives kNotANumber rather than kMissing.
        if (vb == ve || ve - vb > 10) return CodeRead::kNotANumber;
        uint64_t n = 0;
        for (const char* c = vb; c < ve; ++c) {
            if (*c < '0' || *c > '9') return CodeRead::kNotANumber;
            n = n * 10 + static_cast<unsigned>(*c - '0');
        }
        if (n > 0xFFFFFFFFu) return CodeRead::kNotANumber;
        *value = static_cast<uint32_t>(n);
        return CodeRead::kOk;
    }
    return CodeRead::kMissing;
}

bool Refuse(std::string* reason, const std::string& why) {
    if (reason) *reason = why;
    return false;
}

}  // namespace

// Example: "AB" is the word 0x4241, so the result is 0x4241 + 2 = 0x4243. For "ABC", 0x43 is added
// as a lone low byte, giving 0x4284 + 3 = 0x4287.
uint32_t SettingsChecksum(const void* data, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < length; i += 2) {
        sum += static_cast<uint32_t>(p[i]) | (static_cast<uint32_t>(p[i + 1]) << 8);
        // Folding after each word keeps sum at most 0xFFFF before the next addition, so the 32-bit
        // sum never wraps: 0xFFFF + 0xFFFF = 0x1FFFE folds to 0xFFFF.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    if (i < length) {  // the odd last byte pairs with the NUL after the text
        sum += p[i];
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return (sum & 0xFFFF) + static_cast<uint32_t>(length);
}

uint32_t CheckCode1(uint32_t checksum, CheckVersion version) {
    // The weighted version numbers are added to the base in wrapping unsigned arithmetic, then
    // XORed with the complement of the checksum. For example, v1 2 and v4 5 add 154 + 40 = 194. A
    // reader with another v1 or v4 computes a different Code1 for the same text.
    return (77u * version.v1 + 8u * version.v4 + kCode1Base) ^ ~checksum;
}

uint32_t CheckCode2(uint32_t length) { return (kCode2Base - length) ^ kCode2Mask; }

// The exact inverse of CheckCode2: the same XOR removes the mask, and subtracting from the base
// again undoes the first subtraction modulo 2^32. So LengthFromCode2(CheckCode2(L)) is L for every
// L.
uint32_t LengthFromCode2(uint32_t code2) { return kCode2Base - (code2 ^ kCode2Mask); }

// The lambda writes into found only for the url it reports, so found is untouched when the result
// is false.
bool FindOverlongUrl(const BrowserSettings& s, SettingsUrl* found) {
    auto overlong = [found](const std::string& url, SettingsUrl::Kind kind, size_t number, const std::string& name) {
        if (url.size() <= kMaxSettingsUrl) return false;
        found->kind = kind;
        found->number = number;
        found->name = name;
        return true;
    };
    if (overlong(s.home, SettingsUrl::kHome, 0, std::string())) return true;
    // A button url is checked only where IsCustomButtonValue admits it, the same test that decides
    // whether url%d is written; the number is the button's position from 1.
    for (size_t i = 0; i < s.buttons.size(); ++i)
        if (IsCustomButtonValue(s.buttons[i].url) && overlong(s.buttons[i].url, SettingsUrl::kButton, i + 1, s.buttons[i].name))
            return true;
    // Predefined page urls count only with urlType 1, the one case in which BuildSettingsText
    // writes [ListUrl].
    if (s.urlType == 1)
        for (size_t i = 0; i < s.predefinedPages.size(); ++i)
            if (overlong(s.predefinedPages[i].url, SettingsUrl::kPredefinedPage, i + 1, s.predefinedPages[i].name))
                return true;
    return false;
}

SettingsTextResult BuildSettingsText(const BrowserSettings& s, CheckVersion version) {
    SettingsTextResult result;
    SettingsUrl url;
    // The url check runs before the button count, so a text with both faults reports the url.
    if (FindOverlongUrl(s, &url)) {
        result.error = "the url of " +
                       (url.kind == SettingsUrl::kHome     ? std::string("the home page")
                        : url.kind == SettingsUrl::kButton ? "toolbar button " + std::to_string(url.number)
                                                           : "predefined page " + std::to_string(url.number)) +
                       " is longer than " + std::to_string(kMaxSettingsUrl) + " characters";
        result.problem = SettingsTextResult::kOverlongUrl;
        return result;
    }
    if (s.buttons.size() > kMaxToolbarButtons) {
        result.error = "too many toolbar buttons: " + std::to_string(s.buttons.size()) + " (the browser shows at most " +
                       std::to_string(kMaxToolbarButtons) + ")";
        result.problem = SettingsTextResult::kTooManyButtons;
        return result;
    }
    // Every value stands on a line of its own: a line break inside one would add keys.
    struct Named {
        const char* what;
        const std::string* value;
    };
    // The list holds pointers into s, which outlives the loop below. Every image path is checked,
    // including ones that will not be written.
    std::vector<Named> values = {{"application name", &s.title}, {"exit text", &s.exitText},
                                 {"width unit", &s.unitX},       {"height unit", &s.unitY},
                                 {"home page", &s.home},         {"maximum cached files", &s.maxFiles},
                                 {"maximum cached kilobytes", &s.maxKbytes}};
    for (const std::string& page : s.defaultPages) values.push_back({"default page", &page});
    for (const PredefinedPage& page : s.predefinedPages) {
        values.push_back({"predefined page name", &page.name});
        values.push_back({"predefined page url", &page.url});
    }
    for (const ToolbarButton& b : s.buttons) {
        for (const std::string* v : {&b.name, &b.url, &b.bitmap, &b.bitmapOver, &b.bitmapPressed, &b.bitmapDisabled})
            values.push_back({"toolbar button", v});
    }
    for (const Named& v : values) {
        if (HasLineBreak(*v.value)) {
            result.error = std::string(v.what) + " holds a line break: \"" + *v.value + "\"";
            result.problem = SettingsTextResult::kLineBreak;
            result.value = *v.value;
            return result;
        }
    }

    TextBuilder t;
    t.Add("[Settings]\r\n\tTitle=", s.title);
    t.Add("\r\n\tMenu=", s.contextMenu ? "1" : "0");
    t.Add("\r\n\tUrlType=", static_cast<long long>(s.urlType));
    t.Add("\r\n\tNewWindow=", static_cast<long long>(s.newWindow));
    // The browser reads "Status" with default 1, so the "on" key need not be the one it reads.
    t.Add(s.statusBar ? "\r\n\tStatusBar=1" : "\r\n\tStatus=0");
    if (s.exitConfirmation)
        t.Add("\r\n\tExitConfirmation=1\r\n\tExitText=", s.exitText);
    else
        t.Add("\r\n\tExitConfirmation=0");
    // AllowFullScreen 2 forces every window key off and writes no size or unit keys, whatever
    // titleBar, resizable, width or unitX hold.
    if (s.allowFullScreen == 2) {
        t.Add("\r\n\tAllowFullScreen=2\r\n\tTitleBar=0\r\n\tMinimize=0\r\n\tMaximize=0\r\n\tResizable=0\r\n\tSaveSize=0");
    } else {
        t.Add(s.allowFullScreen == 0 ? "\r\n\tAllowFullScreen=0" : "\r\n\tAllowFullScreen=1");
        if (s.titleBar) {
            t.Add("\r\n\tTitleBar=1");
            t.Add(s.minimize ? "\r\n\tMinimize=1" : "\r\n\tMinimize=0");
            t.Add(s.maximize ? "\r\n\tMaximize=1" : "\r\n\tMaximize=0");
            t.Add(s.pageTitle ? "\r\n\tPageTitle=1" : "\r\n\tPageTitle=0");
        } else {
            t.Add("\r\n\tTitleBar=0\r\n\tMinimize=0\r\n\tMaximize=0");
        }
        if (s.resizable)
            t.Add("\r\n\tResizable=1", s.saveSize ? "\r\n\tSaveSize=1" : "\r\n\tSaveSize=0");
        else
            t.Add("\r\n\tResizable=0\r\n\tSaveSize=0");
        t.Add("\r\n\tFixedX=", static_cast<long long>(s.width), "\r\n\tFixedY=", static_cast<long long>(s.height));
        t.Add("\r\n\tTypeX=", s.unitX, "\r\n\tTypeY=", s.unitY);
    }
    if (!s.home.empty()) t.Add("\r\n\tHome=", s.home);
    t.Add("\r\n\tOffline=", s.offline ? "1" : "0");

    t.Add("\r\n[Server]\r\n");
    t.Add("\tTimeout=", static_cast<long long>(s.timeout), kEol);
    t.Add("\tAllowUI=", s.allowUI ? "1" : "0", kEol);
    t.Add("\tCache=", s.cache ? "1" : "0", kEol);
    // Without the cache neither limit is written; with it both are written as entered, even when
    // empty.
    if (s.cache) t.Add("\tMaxfiles=", s.maxFiles, "\r\n\tMaxkbytes=", s.maxKbytes, kEol);
    // The browser stops at the first missing number, so the pages it is given are numbered
    // without gaps: an empty entry of the list is skipped, not counted.
    unsigned long page = 0;
    for (const std::string& p : s.defaultPages)
        if (!p.empty()) t.Add("\tdefaultpage", ++page, "=", p, kEol);

    t.Add("\r\n[Buttons]\r\n");
    // Example: button 1 with a normal and a pressed image writes bitmap1=2 and bitmapd1=3, and
    // button 2 with a normal image then gets bitmap2=4. bitmapFiles lists the three paths in that
    // order.
    unsigned long entry = 2;  // entries 0 and 1 of a package are the settings and the CRC list
    for (size_t i = 0; i < s.buttons.size(); ++i) {
        const ToolbarButton& b = s.buttons[i];
        const unsigned long n = static_cast<unsigned long>(i + 1);
        t.Add("\tbutton", n, "=", b.name, kEol);
        if (IsCustomButtonValue(b.url)) t.Add("\turl", n, "=", b.url, kEol);
        const struct {
            const char* key;
            const std::string* path;
        } images[] = {{"\tbitmap", &b.bitmap},
                      {"\tbitmapu", &b.bitmapOver},
                      {"\tbitmapd", &b.bitmapPressed},
                      {"\tbitmapx", &b.bitmapDisabled}};
        for (const auto& image : images) {
            if (!IsCustomButtonValue(*image.path)) continue;
            t.Add(image.key, n, "=", entry++, kEol);
            result.bitmapFiles.push_back(*image.path);
        }
    }
    if (s.urlType == 1) {
        t.Add("[ListUrl]\r\n");
        for (size_t i = 0; i < s.predefinedPages.size(); ++i) {
            const std::string n = ThreeDigits(i + 1);
            t.Add("\tUrl", n, "=", s.predefinedPages[i].url, kEol);
            t.Add("\tApp", n, "=", s.predefinedPages[i].name, kEol);
        }
    }

    // length and Code1 cover exactly the bytes written so far, the text before "[Check]"; the
    // [Check] section itself lies outside both codes.
    std::string& text = t.text();
    const uint32_t length = static_cast<uint32_t>(text.size());
    const uint32_t code1 = CheckCode1(SettingsChecksum(text.data(), text.size()), version);
    t.Add("[Check]\r\n\tCode1=", static_cast<unsigned long>(code1), "\r\n\tCode2=",
          static_cast<unsigned long>(CheckCode2(length)));
    result.text.swap(text);
    result.ok = true;
    return result;
}

bool VerifySettingsText(const void* data, size_t size, CheckVersion version, std::string* reason) {
    const char* text = static_cast<const char*>(data);
    uint32_t code1 = 0, code2 = 0;
    // Code2 is read first, so a file with neither code is reported as missing Code2.
    switch (ReadCheckCode(text, size, "Code2", &code2)) {
        case CodeRead::kMissing: return Refuse(reason, "no Code2 in [Check]");
        case CodeRead::kNotANumber: return Refuse(reason, "Code2 is not a number");
        case CodeRead::kOk: break;
    }
    switch (ReadCheckCode(text, size, "Code1", &code1)) {
        case CodeRead::kMissing: return Refuse(reason, "no Code1 in [Check]");
        case CodeRead::kNotANumber: return Refuse(reason, "Code1 is not a number");
        case CodeRead::kOk: break;
    }
    const uint32_t length = LengthFromCode2(code2);
    if (length == 0) return Refuse(reason, "Code2 gives an empty text");
    // A length beyond the data would make the checksum read past it, so it is refused before
    // summing.
    if (length > size)
        return Refuse(reason, "Code2 gives a text of " + std::to_string(length) + " bytes, beyond the file's " +
                                  std::to_string(size));
    // Only the first length bytes are summed, so anything after them, the [Check] section
    // included, does not enter Code1. An edit inside the prefix is caught only when it changes the
    // checksum or the length.
    if (CheckCode1(SettingsChecksum(text, length), version) != code1)
        return Refuse(reason, "Code1 does not match the text and this program's version");
    return true;
}

}  // namespace formats
