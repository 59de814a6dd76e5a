// Icon stamping: the images of an icon file replace a program's icon images in their own
// language, the group icon describes them, and a damaged icon file or an unsuitable program
// leaves the program file exactly as it was.
#include "IconStamp.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Returns the folder of the running test program with its trailing backslash, since the fixture
// programs are copied from there; with no backslash in the path, npos + 1 wraps to 0 and the
// result is empty.
std::string ExeFolder() {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path);
    return s.substr(0, s.find_last_of('\\') + 1);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, because a
// failed stream's iterator already equals the end iterator.
std::vector<BYTE> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates before writing, so an empty vector leaves an empty file; the refusal cases rely on
// this for their "empty file" case.
void WriteAll(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Writes the low byte first, as the icon formats are little-endian; for example, 300 (0x012C)
// becomes 2C 01.
void Put16(std::vector<BYTE>& v, unsigned x) {
    v.push_back(static_cast<BYTE>(x));
    v.push_back(static_cast<BYTE>(x >> 8));
}
// Writes a 32-bit value as its low half and then its high half, each little-endian, so 40 becomes
// 28 00 00 00.
void Put32(std::vector<BYTE>& v, unsigned x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// A 32-bit DIB icon image of size x size pixels in one colour, with its mask.
std::vector<BYTE> DibImage(int size, BYTE shade) {
    // The 40-byte header begins with its own size, then the width.
    std::vector<BYTE> d;
    Put32(d, 40);
    Put32(d, size);
    // The height is doubled because an icon DIB's height covers both the colour rows and the mask
    // rows.
    Put32(d, size * 2);
    Put16(d, 1);
    Put16(d, 32);
    // Fills the six remaining header fields (compression through important colours) with zero.
    for (int i = 0; i < 6; ++i) Put32(d, 0);
    // Each pixel is four bytes (blue, green, red, alpha); red is the pixel index's low byte, so
    // pixels within one image differ, and alpha 255 makes every pixel opaque.
    for (int i = 0; i < size * size; ++i) {
        d.push_back(shade);
        d.push_back(static_cast<BYTE>(255 - shade));
        d.push_back(static_cast<BYTE>(i));
        d.push_back(255);
    }
    // The mask holds one bit per pixel, with each row padded to whole 32-bit words and left all
    // zero; for size 16 that is 4 bytes × 16 rows = 64 bytes, so the image is 40 + 1024 + 64 =
    // 1128 bytes.
    d.insert(d.end(), static_cast<size_t>(((size + 31) / 32) * 4 * size), 0);
    return d;
}

// One image of an icon file: its width and height in pixels (always square here) and its DIB
// bytes.
struct Image {
    int size;
    std::vector<BYTE> data;
};

// Builds an icon file: a 6-byte header (reserved 0, type 1 for icon, image count), one 16-byte
// directory entry per image, then the images in the same order.
std::vector<BYTE> Ico(const std::vector<Image>& images) {
    std::vector<BYTE> out;
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, static_cast<unsigned>(images.size()));
    // The first image starts right after the directory; with two images that is 6 + 32 = 38, and
    // each later offset adds the sizes of the images before it.
    unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
    for (const Image& im : images) {
        // Width and height are single bytes, so a size of 256 would be stored as 0.
        out.push_back(static_cast<BYTE>(im.size));
        out.push_back(static_cast<BYTE>(im.size));
        out.push_back(0);
        out.push_back(0);
        Put16(out, 1);
        Put16(out, 32);
        Put32(out, static_cast<unsigned>(im.data.size()));
        Put32(out, offset);
        offset += static_cast<unsigned>(im.data.size());
    }
    for (const Image& im : images) out.insert(out.end(), im.data.begin(), im.data.end());
    return out;
}

std::vector<Image> Images(std::initializer_list<int> sizes) {
    std::vector<Image> images;
    BYTE shade = 30;
    // The shade rises by 40 before each use (70, 110, 150, ...), so each image of one call has a
    // different colour and a swapped slot shows as a mismatch.
    for (int s : sizes) images.push_back({s, DibImage(s, shade += 40)});
    return images;
}

// Deleter that frees a loaded module when its Module goes out of scope.
struct ModuleCloser {
    void operator()(HMODULE m) const { FreeLibrary(m); }
};
using Module = std::unique_ptr<std::remove_pointer<HMODULE>::type, ModuleCloser>;

// Loads the program only as a data file, so its resources can be read without running any of its
// code; a load failure gives an empty Module, which the tests assert on.
Module OpenResources(const std::string& path) {
    return Module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

// Looks a resource up in exactly one language and copies its bytes out; a resource missing in that
// language gives an empty vector, which then fails the comparison instead of crashing.
std::vector<BYTE> Resource(HMODULE m, LPCSTR type, LPCSTR name, WORD language) {
    HRSRC r = FindResourceExA(m, type, name, language);
    if (!r) return {};
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(m, r)));
    return std::vector<BYTE>(p, p + SizeofResource(m, r));
}

// Called once per language of the enumerated resource; returning TRUE keeps the enumeration going.
BOOL CALLBACK AddLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
    reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
    return TRUE;
}

// Lists every language a resource exists in, so the tests can prove that a stamped image replaced
// the old one instead of being added beside it in another language.
std::vector<WORD> LanguagesOf(HMODULE m, LPCSTR type, LPCSTR name) {
    std::vector<WORD> languages;
    EnumResourceLanguagesA(m, type, name, AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// One entry of a group icon resource as read back from the stamped program; id is the RT_ICON
// number of the image it names.
struct GroupEntry {
    int width, height, bits;
    DWORD bytes;
    int id;
};

// A group icon resource has a 6-byte header with the count at bytes 4–5, then 14-byte entries:
// width, height, colour count, reserved, planes, bit count at 6–7, byte size at 8–11 and image id
// at 12–13.
std::vector<GroupEntry> GroupEntries(const std::vector<BYTE>& g) {
    std::vector<GroupEntry> entries;
    if (g.size() < 6) return entries;
    int count = g[4] | (g[5] << 8);
    // Stops at whichever comes first, the declared count or the end of the data, so a short or
    // empty resource yields fewer entries and is never read past its end.
    for (int i = 0; i < count && 6u + 14u * (i + 1) <= g.size(); ++i) {
        const BYTE* e = &g[6 + 14 * i];
        entries.push_back({e[0], e[1], e[6] | (e[7] << 8),
                           static_cast<DWORD>(e[8] | (e[9] << 8) | (e[10] << 16) | (e[11] << 24)), e[12] | (e[13] << 8)});
    }
    return entries;
}

class IconStampTest : public ::testing::Test {
protected:
    // Gives each test its own temporary folder, named by process id and test name, so tests and
    // parallel runs do not share files.
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::string(temp) + "iconstamp-" + std::to_string(GetCurrentProcessId()) + "-" + info->name();
        // A test name containing '/' would otherwise turn the folder name into a path with a
        // subfolder.
        for (char& c : dir_)
            if (c == '/') c = '_';
        CreateDirectoryA(dir_.c_str(), nullptr);
        dir_ += "\\";
    }
    // Deletes only the files directly in the test folder and then the folder; the '.' and '..'
    // entries are not files and are not deleted.
    void TearDown() override {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileA((dir_ + fd.cFileName).c_str());
            while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir_.c_str());
    }
    // A copy of a fixture program to stamp.
    std::string Program(const char* fixture) {
        std::string copy = dir_ + fixture;
        EXPECT_TRUE(CopyFileA((ExeFolder() + fixture).c_str(), copy.c_str(), FALSE)) << fixture;
        return copy;
    }
    // Every call with the default name overwrites the same icon.ico, so each case stamps with its
    // own bytes.
    std::string IcoFile(const std::vector<BYTE>& bytes, const char* name = "icon.ico") {
        WriteAll(dir_ + name, bytes);
        return dir_ + name;
    }
    std::string dir_;
};

TEST_F(IconStampTest, ThreeImagesReplaceTheProgramsImagesInTheirLanguage) {
    std::string program = Program("icon_program_en.exe");
    std::vector<Image> images = Images({16, 32, 48});
    std::string reason;
    ASSERT_TRUE(StampIcon(program, IcoFile(Ico(images)), reason)) << reason;

    Module m = OpenResources(program);
    ASSERT_TRUE(m);
    // The test expects the fixture's first group (200) to use images 1 to 3, so each of these must
    // now hold the matching image from the icon file.
    for (int id = 1; id <= 3; ++id) {
        SCOPED_TRACE(id);
        // Replaced, not added beside: the images stay in English only.
        EXPECT_EQ(LanguagesOf(m.get(), RT_ICON, MAKEINTRESOURCEA(id)), std::vector<WORD>{0x409});
        EXPECT_EQ(Resource(m.get(), RT_ICON, MAKEINTRESOURCEA(id), 0x409), images[id - 1].data);
    }
    std::vector<GroupEntry> group = GroupEntries(Resource(m.get(), RT_GROUP_ICON, MAKEINTRESOURCEA(200), 0x409));
    ASSERT_EQ(group.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(group[i].id, i + 1);
        EXPECT_EQ(group[i].width, images[i].size);
        EXPECT_EQ(group[i].height, images[i].size);
        EXPECT_EQ(group[i].bits, 32);
        // Checks the byte size recorded in the group against the image that was written.
        EXPECT_EQ(group[i].bytes, images[i].data.size());
    }
    // The program's second icon (image 4, group 201) is untouched.
    Module fixture = OpenResources(ExeFolder() + "icon_program_en.exe");
    EXPECT_EQ(Resource(m.get(), RT_ICON, MAKEINTRESOURCEA(4), 0x409),
              Resource(fixture.get(), RT_ICON, MAKEINTRESOURCEA(4), 0x409));
    EXPECT_EQ(Resource(m.get(), RT_GROUP_ICON, MAKEINTRESOURCEA(201), 0x409),
              Resource(fixture.get(), RT_GROUP_ICON, MAKEINTRESOURCEA(201), 0x409));
    // The stamped icon loads as an icon.
    HICON icon = static_cast<HICON>(LoadImageA(m.get(), MAKEINTRESOURCEA(200), IMAGE_ICON, 32, 32, 0));
    EXPECT_NE(icon, nullptr);
    if (icon) DestroyIcon(icon);
}

// The stamp always fills the group's three slots: one image goes into all three, two images repeat
// the last in the third slot, and of five images only the first three are used.
TEST_F(IconStampTest, FewerOrMoreImagesFillExactlyThreeSlots) {
    struct Case {
        std::initializer_list<int> sizes;
        int expected[3];  // index of the file's image in each slot
    } cases[] = {
        {{32}, {0, 0, 0}},
        {{16, 32}, {0, 1, 1}},
        {{16, 24, 32, 48, 64}, {0, 1, 2}},
    };
    // Each case stamps a freshly copied program, so no case sees the result of the one before it.
    for (const Case& c : cases) {
        std::string program = Program("icon_program_en.exe");
        std::vector<Image> images = Images(c.sizes);
        SCOPED_TRACE(images.size());
        std::string reason;
        ASSERT_TRUE(StampIcon(program, IcoFile(Ico(images)), reason)) << reason;
        Module m = OpenResources(program);
        for (int slot = 0; slot < 3; ++slot)
            EXPECT_EQ(Resource(m.get(), RT_ICON, MAKEINTRESOURCEA(slot + 1), 0x409), images[c.expected[slot]].data);
        std::vector<GroupEntry> group = GroupEntries(Resource(m.get(), RT_GROUP_ICON, MAKEINTRESOURCEA(200), 0x409));
        ASSERT_EQ(group.size(), 3u);
        for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(group[slot].width, images[c.expected[slot]].size);
    }
}

// This fixture's group is named "APPICON" instead of numbered and its resources are Polish
// (0x415); the stamped images and group must stay in that language.
TEST_F(IconStampTest, NamedGroupInPolishResourcesIsStampedInPolish) {
    std::string program = Program("icon_program_pl.exe");
    std::vector<Image> images = Images({16, 32, 48});
    std::string reason;
    ASSERT_TRUE(StampIcon(program, IcoFile(Ico(images)), reason)) << reason;
    Module m = OpenResources(program);
    for (int id = 1; id <= 3; ++id) {
        EXPECT_EQ(LanguagesOf(m.get(), RT_ICON, MAKEINTRESOURCEA(id)), std::vector<WORD>{0x415});
        EXPECT_EQ(Resource(m.get(), RT_ICON, MAKEINTRESOURCEA(id), 0x415), images[id - 1].data);
    }
    EXPECT_EQ(LanguagesOf(m.get(), RT_GROUP_ICON, "APPICON"), std::vector<WORD>{0x415});
    EXPECT_EQ(GroupEntries(Resource(m.get(), RT_GROUP_ICON, "APPICON", 0x415)).size(), 3u);
}

// Every refusal leaves the program file byte for byte as it was.
TEST_F(IconStampTest, RefusalsLeaveTheProgramUnchanged) {
    // good holds two images (16 and 32 pixels): the header takes bytes 0–5, the entries take 6–21
    // and 22–37, and the first image starts at 38; within an entry, +8 is the byte size and +12
    // the offset.
    std::vector<BYTE> good = Ico(Images({16, 32}));
    auto patched = [&](size_t at, std::vector<BYTE> bytes) {
        std::vector<BYTE> v = good;
        std::memcpy(&v[at], bytes.data(), bytes.size());
        return v;
    };
    // The first n bytes of good; cut(4) ends inside the header, and 6 + 16 + 8 = 30 ends inside
    // the second entry.
    auto cut = [&](size_t n) { return std::vector<BYTE>(good.begin(), good.begin() + n); };
    // The first image is 16 pixels, and its size does not depend on the shade, so this equals its
    // length in good (1128 bytes).
    const DWORD firstSize = static_cast<DWORD>(DibImage(16, 0).size());
    std::vector<BYTE> tooMany = good;
    tooMany[4] = 0x2C;  // 300 images
    tooMany[5] = 0x01;
    std::vector<BYTE> badDib = good;
    // 6 + 32 is the first image's start (38), and +4 in its DIB header is the width field.
    badDib[6 + 32 + 4] = 0;  // first image's width 0
    // A one-image directory whose single 12-byte image starts at offset 22, right after the
    // directory, and is only the 12 bytes of pngStart.
    std::vector<BYTE> png = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 12, 0, 0, 0, 22, 0, 0, 0};
    const BYTE pngStart[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    png.insert(png.end(), std::begin(pngStart), std::end(pngStart));

    struct Case {
        const char* what;
        const char* program;
        std::vector<BYTE> ico;
        bool writeIco;
    } cases[] = {
        {"empty file", "icon_program_en.exe", {}, true},
        {"header cut", "icon_program_en.exe", cut(4), true},
        {"cursor file type", "icon_program_en.exe", patched(2, {2, 0}), true},
        {"no images", "icon_program_en.exe", patched(4, {0, 0}), true},
        {"count above the cap", "icon_program_en.exe", tooMany, true},
        {"directory cut", "icon_program_en.exe", cut(6 + 16 + 8), true},
        {"size zero", "icon_program_en.exe", patched(6 + 8, {0, 0, 0, 0}), true},
        {"size past the end", "icon_program_en.exe", patched(6 + 8, {0xF0, 0xFF, 0x0F, 0}), true},
        {"offset wraps", "icon_program_en.exe", patched(6 + 12, {0xF0, 0xFF, 0xFF, 0xFF}), true},
        {"offset in the directory", "icon_program_en.exe", patched(6 + 12, {6, 0, 0, 0}), true},
        {"image shorter than its header", "icon_program_en.exe", patched(6 + 8, {20, 0, 0, 0}), true},
        {"image not an icon", "icon_program_en.exe", badDib, true},
        {"pixels cut", "icon_program_en.exe",
         patched(6 + 8, {static_cast<BYTE>(firstSize - 64), static_cast<BYTE>((firstSize - 64) >> 8), 0, 0}), true},
        {"PNG stream cut", "icon_program_en.exe", png, true},
        {"missing icon file", "icon_program_en.exe", {}, false},
        {"program without icons", "icon_program_none.exe", good, true},
        {"images shared with another icon", "icon_program_shared.exe", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = Program(c.program);
        std::vector<BYTE> before = ReadAll(program);
        // The missing-file case names a path that is never written, so StampIcon must fail on
        // opening the icon file.
        std::string ico = c.writeIco ? IcoFile(c.ico) : dir_ + "absent.ico";
        std::string reason;
        EXPECT_FALSE(StampIcon(program, ico, reason));
        // Every refusal must also give a reason, not only return false.
        EXPECT_FALSE(reason.empty());
        // Byte-for-byte comparison with the copy taken before the stamp.
        EXPECT_EQ(ReadAll(program), before);
        DeleteFileA(ico.c_str());
    }
}

// A commit that fails (the program file locked, a full disk) keeps the unstamped program;
// so does a system without the update functions.
HANDLE WINAPI NoBegin(LPCWSTR, BOOL) {
    // Makes beginning an update fail as if the function were not implemented, so nothing can be
    // written at all.
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
}
BOOL WINAPI FailingEnd(HANDLE h, BOOL) {
    // Closes the real update with discard set, so the handle is released without writing, and then
    // reports a full disk.
    EndUpdateResourceW(h, TRUE);
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
}
BOOL WINAPI FailingUpdate(HANDLE, LPCWSTR, LPCWSTR, WORD, LPVOID, DWORD) {
    // Fails each resource update, so the stamp must give up before committing.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
}

TEST_F(IconStampTest, FailingUpdateFunctionsKeepTheUnstampedProgram) {
    // Each copy of the system functions has exactly one function replaced, so each loop pass tests
    // one failure point.
    ResourceUpdateApi noBegin = ResourceUpdateApi::System();
    noBegin.begin = NoBegin;
    ResourceUpdateApi failingEnd = ResourceUpdateApi::System();
    failingEnd.end = FailingEnd;
    ResourceUpdateApi failingUpdate = ResourceUpdateApi::System();
    failingUpdate.update = FailingUpdate;
    for (const ResourceUpdateApi* api : {&noBegin, &failingEnd, &failingUpdate}) {
        std::string program = Program("icon_program_en.exe");
        std::vector<BYTE> before = ReadAll(program);
        std::string reason;
        EXPECT_FALSE(StampIcon(program, IcoFile(Ico(Images({32}))), reason, *api));
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(ReadAll(program), before);
    }
}

// Checks that a PNG image is accepted although its entry gives zero width, height, planes and bit
// count; the parsed image still reports 1 plane and 32 bits.
TEST(IcoParse, AcceptsPngImagesAndZeroPlanes) {
    std::vector<BYTE> pngData = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    pngData.resize(8 + 25 + 12, 0x11);
    // Header with a count of 1, then the first 8 bytes of the entry, all zero; the size and offset
    // 22 follow, and the PNG bytes start right after.
    std::vector<BYTE> ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put32(ico, static_cast<unsigned>(pngData.size()));
    Put32(ico, 22);
    ico.insert(ico.end(), pngData.begin(), pngData.end());
    std::vector<IcoImage> images;
    std::string reason;
    ASSERT_TRUE(ParseIco(ico.data(), ico.size(), images, reason)) << reason;
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].data, pngData);
    EXPECT_EQ(images[0].planes, 1);
    EXPECT_EQ(images[0].bitCount, 32);
}

}  // namespace
