// The attribute text of an ODBC data source as the project and the setup script carry it:
// "KEY=value" pairs each followed by the two characters backslash and zero, and one more
// backslash-zero at the end, e.g. "DSN=Sales\0DBQ=<PROGRAM DIR>\data.mdb\0\0". The ODBC page
// builds it from its fields and splits it back; Setup turns it into the NUL-separated list the
// ODBC installer takes.
#pragma once

#include <string>

namespace formats {

// The ODBC page's editing fields.
struct OdbcFields {
    std::string dsn;
    std::string description;
    std::string source;   // DBQ
    std::string custom;   // "key1=value1;key2=value2"
};

// DSN, DESCRIPTION and DBQ pairs (each only when not empty), then the custom pairs (split at
// ";", each at its first "=", so that a value may hold "="; a key without "=" ends them), then
// the closing backslash-zero. Built again from what SplitOdbcAttributes gives back for a text
// built here (with the item's DSN), the text comes out unchanged.
std::string BuildOdbcAttributes(const OdbcFields& fields);

// The pairs back into fields (cut as OdbcAttributeList cuts them): DESCRIPTION and DBQ (in any case) fill their fields, DSN is
// passed over (the item keeps its name apart), every other pair joins custom with ";".
OdbcFields SplitOdbcAttributes(const std::string& attributes);

// The NUL-separated list for the ODBC installer, ended by an empty string ("DSN=a\0\0" gives
// "DSN=a" NUL NUL). A backslash-zero separates only where the end, another separator or the
// next "keyword=" follows, so a path like "C:\data\0421.mdb" stays whole; empty pairs go.
std::string OdbcAttributeList(const std::string& attributes);

}  // namespace formats
