// Attribute access inside one start tag: the attribute scan, entity decoding of values read
// and escaping of values written.
#pragma once
#include <cstddef>
#include <string>

namespace quelo {
namespace xmlimpl {

struct AttributeScan {
    bool found = false;
    // Found: the value's characters (without quotes) and the stretch that holds it in the
    // text (with its quotes, if any). An attribute written without "=" has its own name as
    // value and no value stretch (`bare`); a new value is then inserted at `valueEnd`.
    std::size_t valueStart = 0;
    std::size_t valueEnd = 0;
    std::size_t stretchStart = 0;
    std::size_t stretchEnd = 0;
    bool bare = false;
    // Not found: where a new attribute goes (just before the whitespace that precedes the
    // token ending the tag).
    std::size_t insertAt = 0;
};

// Scans the start tag text[tagStart, tagEnd) (tagStart at its "<") for the attribute `name`.
AttributeScan scanAttributes(const wchar_t* text, std::size_t tagStart, std::size_t tagEnd, const wchar_t* name,
                             std::size_t nameLength);

// Replaces the five predefined entities and character references in a raw value.
std::wstring decodeEntities(const wchar_t* value, std::size_t length);

// Escapes the five characters "<&>'\"" as entities; every "&" is escaped.
std::wstring escapeValue(const wchar_t* value, std::size_t length);

} // namespace xmlimpl
} // namespace quelo
