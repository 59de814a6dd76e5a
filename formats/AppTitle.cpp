#include "AppTitle.h"

#include "FileName.h"

#include <cctype>

namespace formats {

bool CheckApplicationTitle(const std::string& title, std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (title.empty()) return fail("the title is empty");
    for (unsigned char c : title) {
        if (c < 0x20 || c == 0x7F) return fail("the title holds a control character");
        if (std::string("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string::npos)
            return fail(std::string("the title holds the character ") + static_cast<char>(c));
    }
    if (title == "." || title == "..") return fail("the title is \"" + title + "\"");
    if (title.back() == '.' || title.back() == ' ') return fail("the title ends in a dot or a blank");
    if (IsDeviceName(title)) return fail("the title is a device name");
    return true;
}

bool CheckApplicationName(const std::string& name, std::string* why) {
    if (!CheckApplicationTitle(name, why)) return false;
    if (name.size() > kMaxApplicationName) {
        if (why) *why = "the name is longer than " + std::to_string(kMaxApplicationName) + " characters";
        return false;
    }
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "quillmarsh") {
        if (why) *why = "the name is the browser's own";
        return false;
    }
    return true;
}

}  // namespace formats
