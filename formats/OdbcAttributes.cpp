#include "OdbcAttributes.h"

#include <strings.h>

#include <vector>

namespace formats {

namespace {

const char kSeparator[] = "\\0";  // backslash and zero

// The text cut at every backslash-zero, empty pieces left out.
std::vector<std::string> Pieces(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
    return pieces;
}

}  // namespace

std::string BuildOdbcAttributes(const OdbcFields& fields) {
    std::string text;
    auto pair = [&text](const std::string& key, const std::string& value) {
        text += key + "=" + value + kSeparator;
    };
    if (!fields.dsn.empty()) pair("DSN", fields.dsn);
    if (!fields.description.empty()) pair("DESCRIPTION", fields.description);
    if (!fields.source.empty()) pair("DBQ", fields.source);
    // The custom text read as tokens between "=" and ";": key, value, key, value...
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= fields.custom.size()) {
        size_t end = fields.custom.find_first_of("=;", start);
        if (end == std::string::npos) end = fields.custom.size();
        if (end > start) tokens.push_back(fields.custom.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) pair(tokens[i], tokens[i + 1]);
    return text + kSeparator;
}

OdbcFields SplitOdbcAttributes(const std::string& attributes) {
    OdbcFields fields;
    for (const std::string& piece : Pieces(attributes, kSeparator)) {
        size_t eq = piece.find('=');
        std::string key = piece.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : piece.substr(eq + 1);
        if (strcasecmp(key.c_str(), "DESCRIPTION") == 0) {
            fields.description = value;
        } else if (strcasecmp(key.c_str(), "DBQ") == 0) {
            fields.source = value;
        } else if (strcasecmp(key.c_str(), "DSN") != 0) {
            if (!fields.custom.empty()) fields.custom += ';';
            fields.custom += key + "=" + value;
        }
    }
    return fields;
}

std::string OdbcAttributeList(const std::string& attributes) {
    std::string out;
    for (size_t i = 0; i < attributes.size(); ++i) {
        if (attributes[i] == '\\' && i + 1 < attributes.size() && attributes[i + 1] == '0') {
            out += '\0';
            ++i;
        } else {
            out += attributes[i];
        }
    }
    // The list ends with an empty string: two NULs in a row.
    while (out.size() < 2 || out[out.size() - 1] != '\0' || out[out.size() - 2] != '\0') out += '\0';
    return out;
}

}  // namespace formats
