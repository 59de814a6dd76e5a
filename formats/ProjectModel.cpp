/*
 * Holds the button kind table with its placeholder texts, the equality tests of the project
 * records, default buttons per kind, and CheckProject. CheckProject tests choices, then units,
 * then single texts, then each list item by item. It stops at the first fault, so *why names
 * exactly one fault, with list items counted from 1.
 */
#include "ProjectModel.h"

#include <strings.h>

namespace formats {

const char* const kButtonKinds[10] = {"BACK", "FORWARD", "OPEN",   "SAVE",  "HOME",
                                      "REFRESH", "STOP", "SEARCH", "PRINT", "USER"};
const char kDefaultAction[] = "<default action>";
const char kDefaultBitmap[] = "<default bitmap>";
const char kNoBitmap[] = "<none>";

bool operator==(const ToolbarButton& a, const ToolbarButton& b) {
    return a.name == b.name && a.url == b.url && a.bitmap == b.bitmap && a.bitmapOver == b.bitmapOver &&
           a.bitmapPressed == b.bitmapPressed && a.bitmapDisabled == b.bitmapDisabled;
}

bool operator==(const PredefinedPage& a, const PredefinedPage& b) { return a.name == b.name && a.url == b.url; }

namespace {

// Compares without regard to case by strcasecmp: "Back" gives 0, "USER" gives 9, and any name not
// in the table, the empty one included, gives -1.
int ButtonKindIndex(const std::string& name) {
    for (int i = 0; i < 10; ++i)
        if (strcasecmp(name.c_str(), kButtonKinds[i]) == 0) return i;
    return -1;
}

}  // namespace

bool IsButtonKind(const std::string& name) { return ButtonKindIndex(name) >= 0; }

ToolbarButton DefaultButton(const std::string& kind) {
    ToolbarButton b;
    int i = ButtonKindIndex(kind);
    // An unknown kind keeps its spelling as given, so CheckProject later refuses it as an unknown
    // name.
    if (i < 0) {
        b.name = kind;
        return b;
    }
    // A known kind takes its name from the table, so "back" becomes "BACK".
    b.name = kButtonKinds[i];
    const std::string name = b.name;
    if (name == "USER") {
        b.bitmapDisabled = kNoBitmap;
        return b;
    }
    // SEARCH alone starts with an empty action; each other kind except USER gets the action
    // placeholder.
    b.url = name == "SEARCH" ? "" : kDefaultAction;
    b.bitmap = b.bitmapOver = b.bitmapPressed = kDefaultBitmap;
    b.bitmapDisabled = (name == "BACK" || name == "FORWARD") ? kDefaultBitmap : kNoBitmap;
    return b;
}

bool IsCustomButtonValue(const std::string& value) {
    return !value.empty() && value.compare(0, 8, "<default") != 0 && value != kNoBitmap;
}

bool operator==(const BrowserSettings& a, const BrowserSettings& b) {
    return a.title == b.title && a.urlType == b.urlType && a.newWindow == b.newWindow &&
           a.contextMenu == b.contextMenu && a.titleBar == b.titleBar && a.minimize == b.minimize &&
           a.maximize == b.maximize && a.pageTitle == b.pageTitle && a.resizable == b.resizable &&
           a.saveSize == b.saveSize && a.statusBar == b.statusBar && a.allowFullScreen == b.allowFullScreen &&
           a.exitConfirmation == b.exitConfirmation && a.exitText == b.exitText && a.width == b.width &&
           a.height == b.height && a.unitX == b.unitX && a.unitY == b.unitY && a.timeout == b.timeout &&
           a.allowUI == b.allowUI && a.cache == b.cache && a.maxFiles == b.maxFiles && a.maxKbytes == b.maxKbytes &&
           a.defaultPages == b.defaultPages && a.home == b.home && a.offline == b.offline &&
           a.predefinedPages == b.predefinedPages && a.buttons == b.buttons;
}

// The folder and the unread lists are left out, but the splash bitmap, "Encrypt all ASP files" and
// the icons, which the file does not keep, are compared.
bool ProjectModel::operator==(const ProjectModel& o) const {
    return settings == o.settings && splashBitmap == o.splashBitmap && installs == o.installs &&
           dataSources == o.dataSources && files == o.files && localComponents == o.localComponents &&
           encryptAsp == o.encryptAsp && language == o.language && defaultDir == o.defaultDir &&
           licence == o.licence && licence2 == o.licence2 && icons == o.icons;
}

namespace {

// Checks one stored text: no control character but TAB, and short enough for its line
// ("key=" of up to 16 characters stands before it).
bool CheckText(const char* what, const std::string& value, std::string* why) {
    // Taking each byte as unsigned keeps bytes from 0x80 up out of the control test, so 8-bit
    // characters such as accented letters pass.
    for (unsigned char c : value) {
        if (c < 0x20 && c != '\t') {
            if (why) *why = std::string(what) + (c == '\r' || c == '\n' ? " holds a line break" : " holds a control character");
            return false;
        }
    }
    // The 16 covers the longest "key=" before the value: with kMaxProjectLine at 4094, a value of
    // 4078 characters passes and one of 4079 is refused.
    if (value.size() + 16 > kMaxProjectLine) {
        if (why) *why = std::string(what) + " is longer than " + std::to_string(kMaxProjectLine - 16) + " characters";
        return false;
    }
    return true;
}

// Accepts 0 through last inclusive; the setup language is called with last 3 and the other radio
// groups with 2, matching their enums.
bool CheckChoice(const char* what, int value, int last, std::string* why) {
    if (value >= 0 && value <= last) return true;
    if (why) *why = std::string(what) + " is " + std::to_string(value) + ", not a choice from 0 to " + std::to_string(last);
    return false;
}

bool CheckUnit(const char* what, const std::string& unit, std::string* why) {
    if (unit == "px" || unit == "dbu" || unit == "perc") return true;
    if (why) *why = std::string(what) + " \"" + unit + "\" is not one of px, dbu, perc";
    return false;
}

// Turns a zero-based index into the number a user sees: index 0 of the buttons reads "button 1".
std::string Numbered(const char* what, size_t i) { return std::string(what) + " " + std::to_string(i + 1); }

}  // namespace

bool CheckProject(const ProjectModel& project, std::string* why) {
    const BrowserSettings& p = project.settings;
    if (!CheckChoice("address bar style", p.urlType, 2, why) || !CheckChoice("new window choice", p.newWindow, 2, why) ||
        !CheckChoice("full screen choice", p.allowFullScreen, 2, why) ||
        !CheckChoice("setup language", project.language, 3, why) || !CheckUnit("width unit", p.unitX, why) ||
        !CheckUnit("height unit", p.unitY, why))
        return false;
    // The single texts, checked in this order; the icons and the splash bitmap are not among them.
    const std::pair<const char*, const std::string*> texts[] = {
        {"application name", &p.title},   {"exit text", &p.exitText},   {"maximum files", &p.maxFiles},
        {"maximum kilobytes", &p.maxKbytes}, {"home page", &p.home},   {"installation folder", &project.defaultDir},
        {"English licence file", &project.licence}, {"Polish licence file", &project.licence2}};
    for (const auto& t : texts)
        if (!CheckText(t.first, *t.second, why)) return false;
    for (size_t i = 0; i < p.defaultPages.size(); ++i)
        if (!CheckText(Numbered("default page", i).c_str(), p.defaultPages[i], why)) return false;
    for (size_t i = 0; i < p.buttons.size(); ++i) {
        const ToolbarButton& b = p.buttons[i];
        // The name is checked before the fields, so a button with an unknown name reports only
        // that.
        if (!IsButtonKind(b.name)) {
            if (why) *why = Numbered("button", i) + " has the unknown name \"" + b.name + "\"";
            return false;
        }
        for (const std::string* v : {&b.url, &b.bitmap, &b.bitmapOver, &b.bitmapPressed, &b.bitmapDisabled})
            if (!CheckText(Numbered("button", i).c_str(), *v, why)) return false;
    }
    for (size_t i = 0; i < p.predefinedPages.size(); ++i)
        if (!CheckText(Numbered("predefined page", i).c_str(), p.predefinedPages[i].name, why) ||
            !CheckText(Numbered("predefined page", i).c_str(), p.predefinedPages[i].url, why))
            return false;
    for (size_t i = 0; i < project.files.size(); ++i)
        if (!CheckText(Numbered("file item", i).c_str(), project.files[i].path, why) ||
            !CheckText(Numbered("file item", i).c_str(), project.files[i].target, why))
            return false;
    for (size_t i = 0; i < project.installs.size(); ++i)
        if (!CheckText(Numbered("installation", i).c_str(), project.installs[i].exe, why) ||
            !CheckText(Numbered("installation", i).c_str(), project.installs[i].message, why))
            return false;
    // The attribute text is checked like any other; its "\0" separators are a backslash and a
    // zero, not control characters, so they pass.
    for (size_t i = 0; i < project.dataSources.size(); ++i)
        for (const std::string* v : {&project.dataSources[i].dsn, &project.dataSources[i].driver, &project.dataSources[i].attributes})
            if (!CheckText(Numbered("data source", i).c_str(), *v, why)) return false;
    return true;
}

}  // namespace formats
