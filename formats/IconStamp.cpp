/*
 * Reads and checks an icon file, then writes its images into a program file's icon resources.
 * ParseIco checks the file header and directory, copies out each image and lets CheckImage test
 * the image's own header against its bytes; ReadIcoFile bounds the file's size and feeds ParseIco.
 * StampIcon first reads the icon, then has SurveyProgram load the program as data to find the
 * languages of image firstId and the group icons that show it. Only then does it open a resource
 * update through the given functions, write the images in each language, rewrite each found group,
 * and commit or discard the whole update at once.
 */
#include "IconStamp.h"

#include "File.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

WORD Word(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
// The last byte is widened to DWORD before the shift by 24, so a high bit set does not pass
// through a signed int.
DWORD Dword(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
void PutWord(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}
void PutDword(std::vector<BYTE>& out, DWORD v) {
    PutWord(out, static_cast<WORD>(v));
    PutWord(out, static_cast<WORD>(v >> 16));
}

std::string Format(const char* fmt, unsigned a, unsigned b = 0, unsigned c = 0) {
    char text[256];
    // Output is cut to 255 characters; every call passes three values whatever the format uses.
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

const BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Checks one image's own header against its bytes, and fills in planes and bit count when
// the directory left them 0 (many icon editors do).
bool CheckImage(IcoImage& image, unsigned index, std::string& reason) {
    const std::vector<BYTE>& d = image.data;
    if (d.size() >= sizeof kPngSignature && std::memcmp(d.data(), kPngSignature, sizeof kPngSignature) == 0) {
        // Beyond the signature a PNG needs its first chunk, IHDR: 4 length, 4 type, 13 data and 4
        // CRC bytes, 25 in all.
        if (d.size() < 8 + 25) {
            reason = Format("image %u is a cut PNG stream", index);
            return false;
        }
        if (!image.planes) image.planes = 1;
        if (!image.bitCount) image.bitCount = 32;
        return true;
    }
    if (d.size() < sizeof(BITMAPINFOHEADER)) {
        reason = Format("image %u holds %u bytes, too few for an image header", index, static_cast<unsigned>(d.size()));
        return false;
    }
    // Offsets follow BITMAPINFOHEADER: size at 0, width 4, height 8, planes 12, bit count 14,
    // colours used 32.
    DWORD headerSize = Dword(&d[0]);
    LONG width = static_cast<LONG>(Dword(&d[4]));
    LONG height = static_cast<LONG>(Dword(&d[8]));
    WORD planes = Word(&d[12]);
    WORD bits = Word(&d[14]);
    DWORD clrUsed = Dword(&d[32]);
    if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > d.size()) {
        reason = Format("image %u has an image header of %u bytes", index, headerSize);
        return false;
    }
    // An icon DIB's height counts the colour image and the mask, so it is twice the icon's height
    // and must be even: a 32 x 32 icon stores 64.
    if (width < 1 || width > 256 || height < 2 || height > 512 || (height & 1) || planes != 1 ||
        (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
        reason = Format("image %u is not an icon image (%d x %d)", index, static_cast<unsigned>(width),
                        static_cast<unsigned>(height / 2));
        return false;
    }
    // With no count given, a palette holds 2^bits entries up to 8 bits (4 bits gives 16) and none
    // above.
    DWORD colors = clrUsed ? clrUsed : (bits <= 8 ? (1u << bits) : 0);
    if (colors > 256) {
        reason = Format("image %u declares %u colours", index, colors);
        return false;
    }
    unsigned long long rows = static_cast<unsigned long long>(height / 2);
    // Rows are padded to 4 bytes: a 32 x 32 image of 4 bits has xorStride 16, andStride 4 and 32
    // rows, so need = 40 + 16 * 4 + 20 * 32 = 744 bytes.
    unsigned long long xorStride = ((static_cast<unsigned long long>(width) * bits + 31) / 32) * 4;
    unsigned long long andStride = ((static_cast<unsigned long long>(width) + 31) / 32) * 4;
    unsigned long long need = headerSize + colors * 4ull + (xorStride + andStride) * rows;
    if (need > d.size()) {
        reason = Format("image %u needs %u bytes but holds %u", index, static_cast<unsigned>(need),
                        static_cast<unsigned>(d.size()));
        return false;
    }
    if (!image.planes) image.planes = 1;
    if (!image.bitCount) image.bitCount = bits;
    return true;
}

// A resource name as the enumeration gives it: a number, or a text copied out.
struct ResName {
    bool numeric = true;
    WORD id = 0;
    std::string text;
    // The first call's count includes the closing NUL, which the resize drops; a failed conversion
    // yields an empty string.
    std::wstring Wide() const {
        int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
        std::wstring w(n > 0 ? n : 1, L'\0');
        if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &w[0], n);
        w.resize(w.size() - 1);
        return w;
    }
    // For a text name the pointer lives only as long as this ResName.
    LPCSTR Ansi() const { return numeric ? MAKEINTRESOURCEA(id) : text.c_str(); }
};

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    ResName n;
    if (IS_INTRESOURCE(name)) {
        n.id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    } else {
        n.numeric = false;
        n.text = name;
    }
    reinterpret_cast<std::vector<ResName>*>(param)->push_back(n);
    // TRUE lets the enumeration go on to the next entry.
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

std::vector<WORD> Languages(HMODULE module, LPCSTR type, LPCSTR name) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, type, name, CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

struct GroupToRewrite {
    ResName name;
    WORD language;
};

struct LibraryCloser {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};

// What the program holds: the languages of its first stamped image, and the group icons that
// show it. Images firstId+1 and firstId+2 shown by any other group would be overwritten under
// that group's feet, so such a program is refused.
bool SurveyProgram(const std::string& programPath, WORD firstId, std::vector<WORD>& imageLanguages,
                   std::vector<GroupToRewrite>& groups, std::string& reason) {
    // Loaded as a data file, only to read resources; the module is freed when SurveyProgram
    // returns, before StampIcon opens the program for update.
    std::unique_ptr<std::remove_pointer<HMODULE>::type, LibraryCloser> module(
        LoadLibraryExA(programPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) {
        reason = "cannot read the program's resources: " + SystemErrorText(GetLastError());
        return false;
    }
    HMODULE m = module.get();
    imageLanguages = Languages(m, MAKEINTRESOURCEA(3) /* RT_ICON */, MAKEINTRESOURCEA(firstId));
    if (imageLanguages.empty()) {
        reason = Format("the program has no icon image %u to replace", firstId);
        return false;
    }
    std::vector<ResName> names;
    EnumResourceNamesA(m, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, CollectName, reinterpret_cast<LONG_PTR>(&names));
    for (const ResName& name : names) {
        for (WORD language : Languages(m, MAKEINTRESOURCEA(14), name.Ansi())) {
            HRSRC found = FindResourceExA(m, MAKEINTRESOURCEA(14), name.Ansi(), language);
            HGLOBAL loaded = found ? LoadResource(m, found) : nullptr;
            const BYTE* p = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
            DWORD size = found ? SizeofResource(m, found) : 0;
            // A group that cannot be loaded or is shorter than its 6-byte header is passed over.
            if (!p || size < 6) continue;
            WORD count = Word(p + 4);
            bool showsFirst = false, showsOthers = false;
            // Group entries are 14 bytes after the 6-byte header, the image id at offset 12 of
            // each; the loop stops at the count or at the resource's end, whichever comes first,
            // so 48 bytes hold at most 3 entries.
            for (WORD i = 0; i < count && 6u + 14u * (i + 1u) <= size; ++i) {
                WORD id = Word(p + 6 + 14 * i + 12);
                if (id == firstId) showsFirst = true;
                else if (id > firstId && id < firstId + kStampedImages) showsOthers = true;
            }
            // With firstId 1, a group showing 1 and 2 is rewritten, one showing only 2 and 3
            // refuses the program, and one showing 4 is left alone.
            if (showsFirst) {
                groups.push_back({name, language});
            } else if (showsOthers) {
                reason = Format("icon images %u to %u are shared with another icon of the program", firstId,
                                firstId + kStampedImages - 1);
                return false;
            }
        }
    }
    if (groups.empty()) {
        reason = Format("no group icon of the program shows icon image %u", firstId);
        return false;
    }
    return true;
}

std::wstring WidePath(const std::string& path) {
    int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &w[0], n);
    w.resize(n - 1);
    return w;
}

}  // namespace

bool ParseIco(const BYTE* data, size_t size, std::vector<IcoImage>& images, std::string& reason) {
    images.clear();
    if (size < 6) {
        reason = "not an icon file: shorter than its header";
        return false;
    }
    // The reserved word must be 0 and the type 1, an icon.
    if (Word(data) != 0 || Word(data + 2) != 1) {
        reason = "not an icon file: wrong header";
        return false;
    }
    WORD count = Word(data + 4);
    if (count == 0) {
        reason = "the icon file holds no image";
        return false;
    }
    if (count > kMaxIcoImages) {
        reason = Format("the icon file declares %u images, more than %u", count, kMaxIcoImages);
        return false;
    }
    // Counted in 64 bits; with 3 images the directory ends at byte 54, before which no image may
    // start.
    unsigned long long directoryEnd = 6ull + 16ull * count;
    if (directoryEnd > size) {
        reason = Format("the icon file's directory of %u images is cut short", count);
        return false;
    }
    // Images are parsed into a local vector and swapped in only when all pass, so on any failure
    // images stays as cleared above.
    std::vector<IcoImage> parsed(count);
    for (WORD i = 0; i < count; ++i) {
        const BYTE* e = data + 6 + 16 * i;
        IcoImage& image = parsed[i];
        image.width = e[0];
        image.height = e[1];
        image.colorCount = e[2];
        image.planes = Word(e + 4);
        image.bitCount = Word(e + 6);
        DWORD bytes = Dword(e + 8);
        DWORD offset = Dword(e + 12);
        if (bytes == 0 || bytes > kMaxIcoImageBytes) {
            reason = Format("image %u has a size of %u bytes", i, bytes);
            return false;
        }
        // The end is summed in 64 bits, so an offset near 4 GB cannot wrap past the size check.
        if (offset < directoryEnd || static_cast<unsigned long long>(offset) + bytes > size) {
            reason = Format("image %u lies outside the file (offset %u, %u bytes)", i, offset, bytes);
            return false;
        }
        image.data.assign(data + offset, data + offset + bytes);
        if (!CheckImage(image, i, reason)) return false;
    }
    images.swap(parsed);
    return true;
}

bool ReadIcoFile(const std::string& path, std::vector<IcoImage>& images, std::string& reason) {
    images.clear();
    if (path.empty()) {
        reason = "no icon file named";
        return false;
    }
    CFile file;
    CFileException error;
    if (!file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &error)) {
        reason = "cannot open " + path + ": " + error.GetErrorText();
        return false;
    }
    std::vector<BYTE> bytes;
    try {
        DWORD length = file.GetLength();
        // Bound before allocating: a directory of the largest count with that many largest
        // images is far smaller than this.
        if (length > 6u + 16u * kMaxIcoImages + 64u * 1024 * 1024) {
            reason = "the icon file is too large";
            return false;
        }
        bytes.resize(length);
        // A short read counts as failure; a zero length skips the read and lets ParseIco report
        // the file as too short.
        if (length && file.Read(bytes.data(), length) != length) {
            reason = "cannot read " + path;
            return false;
        }
    } catch (CException* e) {
        reason = "cannot read " + path + ": " + e->GetErrorText();
        e->Delete();
        return false;
    }
    return ParseIco(bytes.data(), bytes.size(), images, reason);
}

ResourceUpdateApi ResourceUpdateApi::System() {
    ResourceUpdateApi api;
    api.begin = ::BeginUpdateResourceW;
    api.update = ::UpdateResourceW;
    api.end = ::EndUpdateResourceW;
    return api;
}

bool StampIcon(const std::string& programPath, const std::string& icoPath, std::string& reason,
               const ResourceUpdateApi& api, WORD firstId) {
    std::vector<IcoImage> images;
    if (!ReadIcoFile(icoPath, images, reason)) return false;
    std::vector<WORD> imageLanguages;
    std::vector<GroupToRewrite> groups;
    if (!SurveyProgram(programPath, firstId, imageLanguages, groups, reason)) return false;
    // The icon and the program are checked before these functions, so their reasons come first.
    if (!api.begin || !api.update || !api.end) {
        reason = "no resource-update functions";
        return false;
    }

    // The three images to write and the group directory that describes them.
    const IcoImage* chosen[kStampedImages];
    for (int i = 0; i < kStampedImages; ++i)
        chosen[i] = &images[static_cast<size_t>(i) < images.size() ? i : images.size() - 1];
    std::vector<BYTE> group;
    // A group directory: reserved 0, type 1 and the count, then per image width, height, colours,
    // a reserved 0, planes, bit count, byte size and the id firstId + i, 6 + 3 * 14 = 48 bytes.
    PutWord(group, 0);
    PutWord(group, 1);
    PutWord(group, kStampedImages);
    for (int i = 0; i < kStampedImages; ++i) {
        const IcoImage& image = *chosen[i];
        group.push_back(image.width);
        group.push_back(image.height);
        group.push_back(image.colorCount);
        group.push_back(0);
        PutWord(group, image.planes);
        PutWord(group, image.bitCount);
        PutDword(group, static_cast<DWORD>(image.data.size()));
        PutWord(group, static_cast<WORD>(firstId + i));
    }

    std::wstring widePath = WidePath(programPath);
    // FALSE keeps the program's other resources, so only those named below are replaced.
    HANDLE update = api.begin(widePath.c_str(), FALSE);
    if (!update) {
        reason = "cannot open the program for resource update: " + SystemErrorText(GetLastError());
        return false;
    }
    bool ok = true;
    // Each image goes in once per language that image firstId has, so it replaces the existing
    // image instead of adding one beside it; after a failure the inner loop does nothing.
    for (WORD language : imageLanguages) {
        for (int i = 0; i < kStampedImages && ok; ++i) {
            // The update function takes a non-const pointer to the data.
            IcoImage& image = const_cast<IcoImage&>(*chosen[i]);
            ok = api.update(update, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(firstId + i), language, image.data.data(),
                            static_cast<DWORD>(image.data.size())) != FALSE;
        }
    }
    // Every group that showed image firstId gets the same directory, under its own name and
    // language.
    for (const GroupToRewrite& g : groups) {
        if (!ok) break;
        // wideName stays alive across the call because name may point into it.
        std::wstring wideName = g.name.numeric ? std::wstring() : g.name.Wide();
        LPCWSTR name = g.name.numeric ? MAKEINTRESOURCEW(g.name.id) : wideName.c_str();
        ok = api.update(update, MAKEINTRESOURCEW(14), name, g.language, group.data(),
                        static_cast<DWORD>(group.size())) != FALSE;
    }
    if (!ok) {
        reason = "cannot replace the icon resources: " + SystemErrorText(GetLastError());
        // TRUE discards every pending change, leaving the program file as it was.
        api.end(update, TRUE);
        return false;
    }
    if (!api.end(update, FALSE)) {
        reason = "cannot write the program file: " + SystemErrorText(GetLastError());
        return false;
    }
    return true;
}
