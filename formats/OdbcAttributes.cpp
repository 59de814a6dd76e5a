#include "OdbcAttributes.h"

#include <cctype>
#include <strings.h>

#include <vector>

namespace formats {

namespace {

const char kSeparator[] = "\\0";  // backslash and zero

// A backslash-zero at i separates pairs only when the end, another separator or the next
// "keyword=" follows it: a path such as "DBQ=C:\data\0421.mdb" keeps its backslash and zero.
bool SeparatorAt(const std::string& text, size_t i) {
    if (text.compare(i, 2, kSeparator) != 0) return false;
    size_t next = i + 2;
    if (next == text.size() || text.compare(next, 2, kSeparator) == 0) return true;
    size_t k = next;
    while (k < text.size() && (isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_' || text[k] == ' ')) ++k;
    return k > next && k < text.size() && text[k] == '=';
}

// The pairs of the text, cut at its separators, empty pieces left out.
std::vector<std::string> Pairs(const std::string& text) {
    std::vector<std::string> pairs;
    std::string piece;
    for (size_t i = 0; i < text.size();) {
        if (SeparatorAt(text, i)) {
            if (!piece.empty()) pairs.push_back(piece);
            piece.clear();
            i += 2;
        } else {
            piece += text[i++];
        }
    }
    if (!piece.empty()) pairs.push_back(piece);
    return pairs;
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
    // The custom text as the split writes it: pairs between ";", each its key before the first
    // "=" and its value after it (which may hold "=" itself); a key without "=" ends them.
    size_t start = 0;
    while (start < fields.custom.size()) {
        size_t end = fields.custom.find(';', start);
        if (end == std::string::npos) end = fields.custom.size();
        std::string piece = fields.custom.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        size_t eq = piece.find('=');
        if (eq == std::string::npos) break;
        pair(piece.substr(0, eq), piece.substr(eq + 1));
    }
    return text + kSeparator;
}

OdbcFields SplitOdbcAttributes(const std::string& attributes) {
    OdbcFields fields;
    for (const std::string& piece : Pairs(attributes)) {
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
    std::string list;
    for (const std::string& pair : Pairs(attributes)) {
        list += pair;
        list += '\0';
    }
    list += '\0';  // the empty string that ends the list
    if (list.size() == 1) list += '\0';
    return list;
}

}  // namespace formats
