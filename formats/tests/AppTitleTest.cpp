#include "AppTitle.h"

#include <gtest/gtest.h>

using namespace formats;

TEST(ApplicationTitle, AcceptsPlainNamesAndRefusesWhatCannotNameAFile) {
    struct Case {
        std::string title;
        bool valid;
    };
    const Case cases[] = {
        {"Shop", true},
        {"My Shop 2.0", true},
        {"Sklep \xB1\xE6\xEA", true},  // Polish letters in the ANSI code page
        {"img[1] (demo)", true},
        {".hidden", true},
        {"a", true},
        {"CONSOLE", true},
        {"com10", true},
        {"", false},
        {".", false},
        {"..", false},
        {"Shop.", false},
        {"Shop ", false},
        {"a\\b", false},
        {"a/b", false},
        {"C:Shop", false},
        {"Shop*", false},
        {"Shop?", false},
        {"\"Shop\"", false},
        {"<Shop>", false},
        {"a|b", false},
        {"Shop\tTwo", false},
        {"Shop\r\n", false},
        {std::string("a\0b", 3), false},
        {"\x7F", false},
        {"CON", false},
        {"nul.txt", false},
        {"com1", false},
        {"Lpt9", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(c.valid, CheckApplicationTitle(c.title, &why)) << '"' << c.title << '"';
        EXPECT_EQ(c.valid, why.empty()) << '"' << c.title << "\": " << why;
    }
}

TEST(ApplicationName, ATitleOfAtMost128CharactersThatIsNotTheBrowsersOwnName) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"Shop", true},
        {std::string(128, 'n'), true},
        {std::string(129, 'n'), false},
        {"quillmarsh", false},
        {"QuillMarsh", false},
        {"quillmarsh2", true},
        {"a\\b", false},
        {"CON", false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(c.valid, CheckApplicationName(c.name, &why)) << '"' << c.name.substr(0, 20) << '"';
        EXPECT_EQ(c.valid, why.empty()) << why;
    }
}
