#include "AppTitle.h"

#include "FileName.h"

#include <windows.h>

#include <cctype>

namespace formats {

namespace {

// A file name as the file system compares it: trailing dots and blanks dropped, in upper case
// (the ANSI code page's letters as the system folds them).
std::wstring FoldedName(std::string name) {
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return FoldedForComparison(name);
}

// Splits a folded name at its last dot (a leading dot starts no extension).
void SplitName(const std::wstring& name, std::wstring* base, std::wstring* extension) {
    size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos || dot == 0) dot = name.size();
    *base = name.substr(0, dot);
    *extension = dot < name.size() ? name.substr(dot + 1) : std::wstring();
}

// A name that is already a short name of its own, which the system gives no other.
bool IsPlainShortName(const std::wstring& name) {
    std::wstring base, extension;
    SplitName(name, &base, &extension);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return false;
    for (wchar_t c : base + extension)
        if (c <= L' ' || c > 0x7E || wcschr(L".+,;=[]", c)) return false;
    return true;
}

// True when alias has the form of a short name the system may have made for name: a base of
// at most 8 characters with "~" after the first few characters of the long name's base (the
// system's "UNINST~1", or the hashed "UNIN~K2P"), and the long name's extension cut to 3.
bool MayBeShortNameOf(const std::wstring& alias, const std::wstring& name) {
    if (IsPlainShortName(name)) return false;
    std::wstring aliasBase, aliasExtension;
    SplitName(alias, &aliasBase, &aliasExtension);
    size_t tilde = aliasBase.find(L'~');
    if (aliasBase.size() > 8 || aliasExtension.size() > 3 || tilde == 0 || tilde == std::wstring::npos ||
        tilde + 1 == aliasBase.size())
        return false;
    // The long name as the system shortens it: blanks dropped, the base's dots dropped, and
    // characters a short name cannot hold made "_".
    std::wstring compact;
    for (wchar_t c : name)
        if (c != L' ') compact += wcschr(L"+,;=[]", c) ? L'_' : c;
    std::wstring base, extension, stem;
    SplitName(compact, &base, &extension);
    for (wchar_t c : base)
        if (c != L'.') stem += c;
    return stem.compare(0, tilde, aliasBase, 0, tilde) == 0 && stem.size() >= tilde &&
           extension.substr(0, 3) == aliasExtension;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::wstring foldedA = FoldedName(a), foldedB = FoldedName(b);
    return foldedA == foldedB || MayBeShortNameOf(foldedA, foldedB) || MayBeShortNameOf(foldedB, foldedA);
}

}  // namespace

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

std::string ClashingRootFile(const std::string& title, const std::vector<std::string>& rootFileNames) {
    const std::string program = title + ".exe";
    if (SameFile(program, kUninstallProgramFile)) return kUninstallProgramFile;
    for (const std::string& name : rootFileNames)
        if (SameFile(program, name)) return name;
    return std::string();
}

bool CheckProgramFileClash(const std::string& title, const std::vector<std::string>& rootFileNames, std::string* why) {
    const std::string clash = ClashingRootFile(title, rootFileNames);
    if (clash.empty()) return true;
    if (why) {
        *why = "the program file " + title + ".exe would replace " + clash +
               (clash == kUninstallProgramFile ? ", the program that removes the installation"
                                              : ", which the package installs in the same folder");
    }
    return false;
}

}  // namespace formats
