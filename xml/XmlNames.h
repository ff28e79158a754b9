// Character classes and name matching shared by the scanner, the index builder, navigation
// and the attribute scan.
#pragma once
#include <cstddef>
#include <cwchar>

namespace quelo {
namespace xmlimpl {

inline bool isSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

// A character that may follow "<" to open an element start tag.
inline bool isNameStart(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || c == L'_' || c == L':' || c >= L'a';
}

// End of a start-tag name (and of an end-tag or processing-instruction name).
inline bool endsTagName(wchar_t c)
{
    return isSpace(c) || c == L'/' || c == L'>';
}

// End of the name token that callers' names are matched against.
inline bool endsNameToken(wchar_t c)
{
    switch (c) {
    case L' ':
    case L'\t':
    case L'\n':
    case L'\r':
    case L'<':
    case L'>':
    case L'=':
    case L'\\':
    case L'/':
    case L'?':
    case L'!':
        return true;
    default:
        return false;
    }
}

// Length of the name token at `p` (leading whitespace skipped by the caller), at least one
// character while `p < end`.
inline std::size_t nameTokenLength(const wchar_t* text, std::size_t p, std::size_t end)
{
    std::size_t q = p;
    while (q < end && !endsNameToken(text[q])) ++q;
    if (q == p && p < end) ++q;
    return q - p;
}

// A name N matches a token of length L when the L characters equal N's first L characters
// and N ends there or continues with one of " =/[]".
inline bool nameMatches(const wchar_t* name, std::size_t nameLength, const wchar_t* token, std::size_t tokenLength)
{
    if (tokenLength > nameLength) return false;
    if (tokenLength && std::wmemcmp(name, token, tokenLength) != 0) return false;
    if (tokenLength == nameLength) return true;
    switch (name[tokenLength]) {
    case L' ':
    case L'=':
    case L'/':
    case L'[':
    case L']':
        return true;
    default:
        return false;
    }
}

inline bool continuesName(wchar_t c)
{
    return c == L' ' || c == L'=' || c == L'/' || c == L'[' || c == L']';
}

} // namespace xmlimpl
} // namespace quelo
