#include "OdbcAttributes.h"

#include <gtest/gtest.h>

using namespace formats;

namespace {

// A literal with its NULs, without the terminating one.
template <size_t N>
std::string Bytes(const char (&text)[N]) {
    return std::string(text, N - 1);
}

}  // namespace

TEST(OdbcAttributes, BuiltFromThePageFields) {
    struct Case {
        OdbcFields fields;
        const char* text;
    };
    const Case cases[] = {
        {{"x", "", "", "a=1;b=2"}, "DSN=x\\0a=1\\0b=2\\0\\0"},
        {{"", "new dsn; please select and edit", "", ""}, "DESCRIPTION=new dsn; please select and edit\\0\\0"},
        {{"Sales", "Sales data", "<PROGRAM DIR>\\s.mdb", ""},
         "DSN=Sales\\0DESCRIPTION=Sales data\\0DBQ=<PROGRAM DIR>\\s.mdb\\0\\0"},
        {{"", "", "", ""}, "\\0"},
        {{"x", "", "", "a=1;b"}, "DSN=x\\0a=1\\0\\0"},         // a key without a value ends the list
        {{"x", "", "", "a=1;;b=2;"}, "DSN=x\\0a=1\\0b=2\\0\\0"}, // empty pieces are passed over
        {{"x", "", "", "a"}, "DSN=x\\0\\0"},
        {{"x", "", "", "pwd=b=c;uid="}, "DSN=x\\0pwd=b=c\\0uid=\\0\\0"},  // a value is all after the first "="
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, BuildOdbcAttributes(c.fields)) << c.fields.custom;
}

TEST(OdbcAttributes, SplitBackIntoTheFields) {
    OdbcFields f = SplitOdbcAttributes("DSN=x\\0description=Shop data\\0Dbq=C:\\d.mdb\\0uid=a\\0pwd=b=c\\0\\0");
    EXPECT_EQ("", f.dsn);
    EXPECT_EQ("Shop data", f.description);
    EXPECT_EQ("C:\\d.mdb", f.source);
    EXPECT_EQ("uid=a;pwd=b=c", f.custom);

    OdbcFields round = {"Sales", "Sales data", "<PROGRAM DIR>\\0421\\s.mdb", "uid=a;pwd=b"};
    OdbcFields back = SplitOdbcAttributes(BuildOdbcAttributes(round));
    EXPECT_EQ(round.description, back.description);
    EXPECT_EQ(round.source, back.source);
    EXPECT_EQ(round.custom, back.custom);
}

// What the split gives back builds the very text again, so showing an item on the ODBC page
// and editing one of its fields changes nothing else of it.
TEST(OdbcAttributes, SplitAndBuildAgree) {
    const char* const texts[] = {
        "DSN=x\\0a=1\\0b=2\\0\\0",
        "DSN=Sales\\0DESCRIPTION=Sales data\\0DBQ=C:\\data\\0421.mdb\\0\\0",
        "DSN=s\\0DBQ=<PROGRAM DIR>\\0421\\s.mdb\\0uid=a\\0pwd=b=c\\0\\0",
        "DSN=s\\0UID=\\0PWD=x\\0\\0",
        "DESCRIPTION=new dsn; please select and edit\\0\\0",
        "\\0",
    };
    for (const char* text : texts) {
        OdbcFields f = SplitOdbcAttributes(text);
        std::string t = text;
        if (t.compare(0, 4, "DSN=") == 0) f.dsn = t.substr(4, t.find("\\0") - 4);
        EXPECT_EQ(text, BuildOdbcAttributes(f)) << text;
    }
}

TEST(OdbcAttributes, TheTextBecomesTheInstallersNulSeparatedList) {
    const std::pair<std::string, std::string> cases[] = {
        {"DSN=Sales\\0DBQ=C:\\data.mdb\\0\\0", Bytes("DSN=Sales\0DBQ=C:\\data.mdb\0\0")},
        {"DSN=x\\0a=1\\0b=2\\0\\0", Bytes("DSN=x\0a=1\0b=2\0\0")},
        {"DSN=a\\0", Bytes("DSN=a\0\0")},
        {"DSN=a\\0\\0\\0", Bytes("DSN=a\0\0")},
        {"DBQ=C:\\data\\0421.mdb\\0uid=x\\0\\0", Bytes("DBQ=C:\\data\\0421.mdb\0uid=x\0\0")},
        {"DBQ=C:\\0 a\\0\\0", Bytes("DBQ=C:\\0 a\0\0")},
        {"DSN=a", Bytes("DSN=a\0\0")},
        {"", Bytes("\0\0")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, OdbcAttributeList(c.first)) << c.first;
}

