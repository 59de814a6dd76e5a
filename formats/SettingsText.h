// The browser settings text: the one text that shapes a packaged browser (window, address
// field, server values, default pages, toolbar buttons, predefined urls), ending in a [Check]
// section whose two codes bind it to its own length, to a checksum of its bytes and to
// numbers 1 and 4 of the version of the program that wrote it. The wizard writes it with
// BuildSettingsText and the browser refuses it with VerifySettingsText when it was edited
// after the build, so both sides share this code and the version numbers of one build.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace formats {

// A toolbar button of the settings: a built-in name ("BACK", "FORWARD", "OPEN", "SAVE",
// "HOME", "REFRESH", "STOP", "SEARCH", "PRINT") or "USER", its url and the paths of its four
// images. A url or path that is empty, starts with "<default" or is "<none>" is not written.
struct ToolbarButton {
    std::string name;
    std::string url;
    std::string bitmap;          // normal
    std::string bitmapOver;      // mouse over
    std::string bitmapPressed;   // pressed
    std::string bitmapDisabled;  // disabled
};

// A page of the address field's pick list.
struct PredefinedPage {
    std::string name;  // as shown in the list
    std::string url;
};

// The values of the wizard's pages that the settings text is made of. The defaults are the
// pages' own defaults.
struct BrowserSettings {
    // Application page
    std::string title = "YourName Application";
    int urlType = 0;          // address field: 0 off, 1 predefined pages only, 2 free typing
    int newWindow = 2;        // a page's new window: 0 cancel, 1 system browser, 2 own browser
    bool contextMenu = false;
    bool titleBar = true;
    bool minimize = true;
    bool maximize = true;
    bool pageTitle = true;
    bool resizable = true;
    bool saveSize = true;
    bool statusBar = true;
    int allowFullScreen = 1;  // 0 no, 1 yes, 2 only
    bool exitConfirmation = false;
    std::string exitText = "Do you wish to close application?";
    int width = 640;
    int height = 480;
    std::string unitX = "px";  // "px", "dbu" or "perc"
    std::string unitY = "px";
    // Server page
    int timeout = 300;
    bool allowUI = true;
    bool cache = true;
    std::string maxFiles;   // as entered, possibly empty
    std::string maxKbytes;  // as entered, possibly empty
    std::vector<std::string> defaultPages;
    // Urls page
    std::string home;
    bool offline = false;
    std::vector<PredefinedPage> predefinedPages;
    // Buttons page
    std::vector<ToolbarButton> buttons;
};

// The browser reads the buttons of the keys button1 to button14 (its slots 1 to 14; slot 0 is
// never written and slot 15 is its own): a text with more would lose the rest silently.
constexpr size_t kMaxToolbarButtons = 14;

// The longest url, in characters as written, that a settings text gives the browser (its home
// page, a toolbar button's url, a predefined page's url). The browser control hands the url of
// a failed navigation on to the system's shell code, whose buffers a longer url overruns; the
// browser's own prefix ("http://network-") adds up to 13 characters to what is written. The
// builds and the wizard refuse a longer url, and the browser one it reads.
constexpr size_t kMaxSettingsUrl = 500;

// A url of the settings: the home page, or toolbar button or predefined page `number` (from 1)
// with its name.
struct SettingsUrl {
    enum Kind { kHome, kButton, kPredefinedPage };
    Kind kind = kHome;
    size_t number = 0;
    std::string name;
};

// The first url that the settings text of `settings` carries and that is longer than
// kMaxSettingsUrl, in the order home page, buttons, predefined pages (only those the text
// carries: button urls worth storing, predefined pages with the pick list); false when none.
bool FindOverlongUrl(const BrowserSettings& settings, SettingsUrl* found);

// Numbers 1 and 4 of a program's file version, which the check codes carry.
struct CheckVersion {
    uint32_t v1 = 0;
    uint32_t v4 = 0;
};

struct SettingsTextResult {
    bool ok = false;
    std::string error;  // why the text was refused, when !ok
    // The same as a kind, for a caller that says it in its own words: the url (FindOverlongUrl
    // names it), the count of buttons, or the value that holds a line break.
    enum Problem { kNone, kOverlongUrl, kTooManyButtons, kLineBreak } problem = kNone;
    std::string value;  // kLineBreak: the value
    std::string text;   // the whole text, [Check] included, with no line end after Code2
    // The image files of the buttons in the order of their entry numbers (the first is entry
    // 2): the package builders add them to the archive in exactly this order.
    std::vector<std::string> bitmapFiles;
};

// Builds the settings text. Refused (ok false, with the reason): more toolbar buttons than
// the browser reads, a value holding CR or LF, which would start a line of its own, and a url
// longer than kMaxSettingsUrl.
SettingsTextResult BuildSettingsText(const BrowserSettings& settings, CheckVersion version);

// The checksum of the check codes: `length` bytes taken as 16-bit little-endian words (an odd
// last byte alone as the low byte), added with the carry folded back after each word, folded
// once more, plus `length`; unsigned 32-bit arithmetic.
uint32_t SettingsChecksum(const void* data, size_t length);

// Code1 binds the checksum S to the version, Code2 the length L of the text before [Check].
uint32_t CheckCode1(uint32_t checksum, CheckVersion version);
uint32_t CheckCode2(uint32_t length);
// The length that a Code2 stands for.
uint32_t LengthFromCode2(uint32_t code2);

// The browser's check of a whole settings file against its own version numbers: L taken from
// [Check] Code2, the first L bytes summed, Code1 recomputed and compared. False, with the
// reason, when a code is missing, L is 0 or beyond the data, or Code1 differs.
bool VerifySettingsText(const void* data, size_t size, CheckVersion version, std::string* reason = nullptr);

}  // namespace formats
