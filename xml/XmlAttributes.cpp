/*
 * Finds one attribute in a start tag and converts values between their raw and their plain form.
 * scanAttributes() pulls tokens one at a time from nextToken(), telling it whether a value is due,
 * and returns offsets into the full document text, not into the tag. A reader passes the value
 * range to decodeEntities(); a writer replaces the stretch with the output of escapeValue() or
 * inserts at the given offset. Nothing here changes the text or keeps state between calls.
 */
#include "xml/XmlAttributes.h"

#include <cstdint>
#include <cwchar>

#include "xml/XmlNames.h"

namespace quelo {
namespace xmlimpl {

namespace {

// None means only whitespace was left. Value is an unquoted run after "=", and Plain is a name or
// a single punctuation character.
enum class TokenKind { None, Quoted, Value, Plain };

struct Token {
    TokenKind kind = TokenKind::None;
    std::size_t start = 0; // first character (the opening quote for Quoted)
    std::size_t end = 0;   // just past the token (past the closing quote)
    std::size_t contentStart = 0;
    std::size_t contentEnd = 0;
    std::size_t spaceStart = 0; // where the whitespace before the token began
};

bool endsPlainToken(wchar_t c)
{
    return c == L'=' || isSpace(c) || c == L'>' || c == L'/' || c == L'?';
}

// valueExpected decides where an unquoted run stops. After "=", only whitespace or ">" ends it, so
// in "<a b=c/>" the value is "c/", slash included; as a plain token it would end before the slash.
Token nextToken(const wchar_t* t, std::size_t p, std::size_t end, bool valueExpected)
{
    Token tok;
    tok.spaceStart = p;
    while (p < end && isSpace(t[p])) ++p;
    tok.start = p;
    if (p >= end) return tok;
    wchar_t c = t[p];
    std::size_t q = p + 1;
    if (c == L'"' || c == L'\'') {
        while (q < end && t[q] != c) ++q;
        tok.kind = TokenKind::Quoted;
        tok.contentStart = p + 1;
        tok.contentEnd = q;
        // A quote that is never closed takes everything up to the end, and no closing quote is
        // skipped.
        tok.end = q < end ? q + 1 : end;
        return tok;
    }
    if (valueExpected) {
        // Starting again at p allows an empty value: if a ">" comes first, nothing is consumed and
        // the next call returns it as a plain token.
        q = p;
        while (q < end && !isSpace(t[q]) && t[q] != L'>') ++q;
        tok.kind = TokenKind::Value;
    } else {
        // At least one character: a lone "=", ">", "/" or "?" is a token of its own.
        if (!endsPlainToken(c)) {
            while (q < end && !endsPlainToken(t[q])) ++q;
        }
        tok.kind = TokenKind::Plain;
    }
    tok.contentStart = p;
    tok.contentEnd = q;
    tok.end = q;
    return tok;
}

// The kind is checked because an unquoted value can itself be "=", as the second one in "a==".
bool isEquals(const wchar_t* t, const Token& tok)
{
    return tok.kind == TokenKind::Plain && tok.end - tok.start == 1 && t[tok.start] == L'=';
}

struct NamedEntity {
    const wchar_t* text;
    std::size_t length;
    wchar_t value;
};
// The semicolon is part of each text, so "&lt" without it is not replaced.
const NamedEntity kEntities[] = {
    {L"&lt;", 4, L'<'}, {L"&amp;", 5, L'&'}, {L"&gt;", 4, L'>'}, {L"&apos;", 6, L'\''}, {L"&quot;", 6, L'"'},
};

int digitValue(wchar_t c, bool hex)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (hex && c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (hex && c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

} // namespace

// In "<v no="5.1"/>" with tagStart 0, looking for "no" gives the value 7 to 10 and the stretch 6
// to 11, quotes included. Looking for an absent name gives insertAt 11, just before the slash. The
// first match wins when a name occurs twice.
AttributeScan scanAttributes(const wchar_t* t, std::size_t tagStart, std::size_t tagEnd, const wchar_t* name,
                             std::size_t nameLength)
{
    AttributeScan scan;
    // The final ">" is never part of a token: a quote left open inside the tag must not
    // swallow it, or an edit of that value would cut the tag open.
    std::size_t end = tagEnd;
    if (end > tagStart + 1 && t[end - 1] == L'>') --end;
    std::size_t p = tagStart + 1;
    // The first plain token is the tag's own name and must not match, so "<no no="1">" finds the
    // attribute and not the element name.
    bool first = true;
    bool valueExpected = false;
    bool matched = false;       // the last name token was the wanted one
    bool matchedEquals = false; // ... and an "=" followed it
    std::size_t matchedNameStart = 0;
    std::size_t matchedNameEnd = 0;
    for (;;) {
        Token tok = nextToken(t, p, end, valueExpected);
        // This comes before the end-of-tag check, so "<a b=>" counts as found with an empty value.
        if (matchedEquals) {
            // The value of the wanted attribute (empty when the tag ends right after "=").
            scan.found = true;
            if (tok.kind == TokenKind::None) {
                scan.valueStart = scan.valueEnd = scan.stretchStart = scan.stretchEnd = tok.start;
            } else {
                scan.valueStart = tok.contentStart;
                scan.valueEnd = tok.contentEnd;
                scan.stretchStart = tok.start;
                scan.stretchEnd = tok.end;
            }
            return scan;
        }
        if (matched) {
            if (isEquals(t, tok)) {
                matchedEquals = true;
                valueExpected = true;
                p = tok.end;
                continue;
            }
            scan.found = true;
            scan.bare = true;
            scan.valueStart = matchedNameStart;
            scan.valueEnd = matchedNameEnd;
            // The empty stretch right after the name is where a writer puts "=" and the quoted
            // value.
            scan.stretchStart = scan.stretchEnd = matchedNameEnd;
            return scan;
        }
        if (tok.kind == TokenKind::None) {
            // The closing ">" itself.
            scan.insertAt = tok.spaceStart;
            return scan;
        }
        p = tok.end;
        // Another attribute's value is skipped here, or the value in "a=no" would be taken for an
        // attribute called "no".
        if (valueExpected) {
            valueExpected = false;
            continue;
        }
        if (tok.kind != TokenKind::Plain) continue; // a quoted stretch where no value belongs
        if (first) {
            first = false;
            continue;
        }
        if (isEquals(t, tok)) {
            valueExpected = true;
            continue;
        }
        wchar_t c = t[tok.start];
        // The scan ends at the first such character, even in mid-tag: in "<a / b="1">" the
        // attribute b is not found, and a new one goes before the space ahead of the slash.
        if (c == L'>' || c == L'/' || c == L'?') {
            scan.insertAt = tok.spaceStart;
            return scan;
        }
        if (nameMatches(name, nameLength, t + tok.start, tok.end - tok.start)) {
            matched = true;
            matchedNameStart = tok.start;
            matchedNameEnd = tok.end;
        }
    }
}

// Works in one pass and never looks again at its own output, so "&amp;lt;" becomes "&lt;" and not
// "<".
std::wstring decodeEntities(const wchar_t* v, std::size_t n)
{
    std::wstring out;
    out.reserve(n);
    std::size_t i = 0;
    while (i < n) {
        wchar_t c = v[i];
        if (c != L'&') {
            out.push_back(c);
            ++i;
            continue;
        }
        bool replaced = false;
        for (const NamedEntity& e : kEntities) {
            if (i + e.length <= n && std::wmemcmp(v + i, e.text, e.length) == 0) {
                out.push_back(e.value);
                i += e.length;
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (i + 1 < n && v[i + 1] == L'#') {
            std::size_t base = i + 1; // the "#", or the "x" after it
            bool hex = i + 2 < n && v[i + 2] == L'x';
            if (hex) base = i + 2;
            std::uint32_t value = 0;
            std::size_t k = base + 1;
            // The loop reads up to seven digits, but the check after it accepts at most six, so a
            // longer reference stays as written. In "&#65;" base is 1, k stops at 4 on the
            // semicolon, and value 65 gives "A".
            while (k < n && k - base <= 7) {
                int d = digitValue(v[k], hex);
                if (d < 0) break;
                value = value * (hex ? 16 : 10) + std::uint32_t(d);
                ++k;
            }
            if (k > base + 1 && k < n && k - base <= 7 && v[k] == L';') {
                wchar_t ch = wchar_t(value & 0xFFFF);
                // A reference that comes out as zero is left as text, so decoding puts no null
                // character into the value.
                if (ch != 0) {
                    out.push_back(ch);
                    i = k + 1;
                    continue;
                }
            }
        }
        // An "&" that starts nothing known is kept, and the characters after it are then copied as
        // ordinary text.
        out.push_back(c);
        ++i;
    }
    return out;
}

// Existing entities are not recognised: "&amp;" becomes "&amp;amp;", which decodes back to exactly
// what was passed in.
std::wstring escapeValue(const wchar_t* v, std::size_t n)
{
    std::wstring out;
    // The reserve is only an estimate, 51 for 40 characters; the string still grows when many
    // characters need escaping.
    out.reserve(n + n / 10 + 7);
    for (std::size_t i = 0; i < n; ++i) {
        switch (v[i]) {
        case L'<':
            out += L"&lt;";
            break;
        case L'&':
            out += L"&amp;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        default:
            out.push_back(v[i]);
            break;
        }
    }
    return out;
}

} // namespace xmlimpl
} // namespace quelo
