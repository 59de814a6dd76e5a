// The fields of a query string or url-encoded form body, split and url-decoded.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace engine {

// The names and values stand back to back in one text; each field gives where its name and
// value are, and the next field that carries the same name.
struct RequestFields {
    static constexpr size_t kNone = static_cast<size_t>(-1);
    struct Field {
        size_t name, nameLength, value, valueLength;
        size_t sameName;  // the next field with this name (ASCII case folded), or kNone
    };
    std::wstring text;
    std::vector<Field> fields;
    const wchar_t* Name(size_t i) const { return text.data() + fields[i].name; }
    const wchar_t* Value(size_t i) const { return text.data() + fields[i].value; }
};

// Splits ANSI text into its "&"-separated fields and url-decodes each name and value ("+" is
// a space, "%xx" a byte, each byte converted from the ANSI code page on its own). Empty runs
// between "&" do not count; a field without "=" has the empty value. The sameName chains are
// left unset (kNone).
void SplitRequestFields(const char* text, size_t length, RequestFields* out);

}  // namespace engine
