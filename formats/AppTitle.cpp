#include "AppTitle.h"

#include "FileName.h"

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

}  // namespace formats
