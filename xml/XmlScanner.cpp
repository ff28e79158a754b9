/*
 * Cuts a document text into nodes, one per call, without keeping state between calls. The first
 * characters at the given offset choose the kind of node, and a finder suited to that kind looks
 * for its end, so that a ">" inside a quoted value or a comment does not end it early. A node
 * covers its text from start for length characters, and the caller goes on right behind it. When
 * the end can't be found, the result is an error node that takes in the rest of the text.
 */
#include "xml/XmlScanner.h"

#include "xml/XmlNames.h"

namespace quelo {
namespace xmlimpl {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// First occurrence of the terminator `term` (of length 2 or 3) at or after `from`.
std::size_t findTerminator(const wchar_t* t, std::size_t n, std::size_t from, const wchar_t* term,
                           std::size_t termLength)
{
    if (n < termLength) return npos;
    for (std::size_t q = from; q + termLength <= n; ++q) {
        if (t[q] != term[0]) continue;
        std::size_t k = 1;
        while (k < termLength && t[q + k] == term[k]) ++k;
        if (k == termLength) return q;
    }
    return npos;
}

// The ">" that ends a tag, with quoted values tracked: an "=" not directly after another "="
// makes a value expected, a quote while one is expected opens a value that only the same quote
// closes, any other non-space character cancels the expectation. With `stopAtLt`, a "<"
// ends the scan too (reported through `atLt`).
std::size_t findTagEnd(const wchar_t* t, std::size_t n, std::size_t q, bool stopAtLt, bool* atLt)
{
    bool expectValue = false;
    bool afterEquals = false;
    wchar_t quote = 0;
    for (; q < n; ++q) {
        wchar_t c = t[q];
        // Tested before the quote state, so with stopAtLt a "<" ends the scan even inside a quoted
        // value.
        if (stopAtLt && c == L'<') {
            *atLt = true;
            return q;
        }
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == L'>') return q;
        if (c == L'=') {
            // A doubled equals sign cancels the value: in b=="x>y" the quote is an ordinary
            // character and the tag ends at the first ">", while in b="x>y" that ">" is skipped.
            expectValue = !afterEquals;
            afterEquals = true;
            continue;
        }
        afterEquals = false;
        if ((c == L'"' || c == L'\'') && expectValue) {
            quote = c;
            expectValue = false;
            continue;
        }
        // White space keeps the expectation alive, so b = "x" still opens a quoted value.
        if (!isSpace(c)) expectValue = false;
    }
    return npos;
}

// The ">" of a markup declaration: the first one outside a quoted stretch.
std::size_t findDeclarationEnd(const wchar_t* t, std::size_t n, std::size_t q)
{
    wchar_t quote = 0;
    for (; q < n; ++q) {
        wchar_t c = t[q];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == L'"' || c == L'\'') {
            quote = c;
        } else if (c == L'>') {
            return q;
        }
    }
    return npos;
}

// The letters begin ELEMENT, ENTITY, ATTLIST and NOTATION; the rest of the keyword is not checked.
bool isDeclarationLetter(wchar_t c)
{
    return c == L'E' || c == L'A' || c == L'N';
}

// The ">" of a document type declaration; comments and markup declarations inside it end at
// their own terminators.
std::size_t findDoctypeEnd(const wchar_t* t, std::size_t n, std::size_t q)
{
    while (q < n) {
        wchar_t c = t[q];
        if (c == L'>') return q;
        if (c == L'<' && q + 3 < n && t[q + 1] == L'!' && t[q + 2] == L'-' && t[q + 3] == L'-') {
            // The search starts behind the opening dashes, so they can't also serve as the closing
            // ones.
            std::size_t e = findTerminator(t, n, q + 4, L"-->", 3);
            if (e == npos) return npos;
            q = e + 3;
            continue;
        }
        if (c == L'<' && q + 2 < n && t[q + 1] == L'!' && isDeclarationLetter(t[q + 2])) {
            // In <!DOCTYPE r [<!ENTITY e "a>b">]> this skips both the quoted ">" and the entity's
            // own, leaving the last one to end the document type.
            std::size_t e = findDeclarationEnd(t, n, q + 2);
            if (e == npos) return npos;
            q = e + 1;
            continue;
        }
        ++q;
    }
    return npos;
}

std::size_t nameEnd(const wchar_t* t, std::size_t n, std::size_t q)
{
    while (q < n && !endsTagName(t[q])) ++q;
    return q;
}

// The node reaches the end of the text, so the caller's next scan yields End and at most one such
// error comes out of a pass.
Node unterminated(Node node, std::size_t n, const wchar_t* what)
{
    node.kind = NodeKind::Error;
    node.length = n - node.start;
    node.problem = what;
    node.unterminated = true;
    return node;
}

// A node that begins with a character the grammar does not allow: it runs like a start tag to
// its next ">", or ends just before the next "<".
Node errorNode(Node node, const wchar_t* t, std::size_t n, const wchar_t* what)
{
    node.kind = NodeKind::Error;
    node.problem = what;
    bool atLt = false;
    // Starts one past the node's own "<", which would otherwise stop the scan at once and give a
    // node of length 0.
    std::size_t e = findTagEnd(t, n, node.start + 1, true, &atLt);
    if (e == npos) return unterminated(node, n, L"tag");
    // A "<" is left for the next node: <1<a> gives an error node of length 2, then a start tag at
    // offset 2.
    node.length = (atLt ? e : e + 1) - node.start;
    return node;
}

// A ">" ends the text and belongs to it, so a>b gives two nodes, a> and b. Callers pass a q that
// is not at a "<", which makes the node at least one character long.
Node textNode(Node node, const wchar_t* t, std::size_t n, std::size_t q)
{
    node.kind = NodeKind::Text;
    while (q < n) {
        wchar_t c = t[q];
        if (c == L'<') break;
        ++q;
        if (c == L'>') break;
    }
    node.length = q - node.start;
    return node;
}

} // namespace

// Gives, for example, "Comment at offset 12 unterminated" or "Incorrect tag name character at
// offset 12".
std::wstring Node::message() const
{
    std::wstring what = problem ? problem : L"";
    std::wstring offset = std::to_wstring(start);
    if (unterminated) return what + L" at offset " + offset + L" unterminated";
    return L"Incorrect " + what + L" at offset " + offset;
}

// Every kind but End has a length of at least 1, which callers need in order to move forward.
Node scanNode(const wchar_t* t, std::size_t n, std::size_t p)
{
    Node node;
    node.start = p;
    if (p >= n) {
        node.kind = NodeKind::End;
        return node;
    }
    wchar_t c = t[p];
    if (isSpace(c)) {
        std::size_t q = p;
        while (q < n && isSpace(t[q])) ++q;
        // White space before other text joins that text, as node.start is still p; only a run up
        // to a "<" or the end of the text is a Whitespace node.
        if (q < n && t[q] != L'<') return textNode(node, t, n, q);
        node.kind = NodeKind::Whitespace;
        node.length = q - p;
        return node;
    }
    if (c != L'<') return textNode(node, t, n, p);

    wchar_t c1 = p + 1 < n ? t[p + 1] : 0;
    if (p + 1 < n && isNameStart(c1)) {
        node.kind = NodeKind::StartTag;
        node.nameStart = p + 1;
        std::size_t q = nameEnd(t, n, p + 1);
        node.nameLength = q - node.nameStart;
        bool unused = false;
        std::size_t e = findTagEnd(t, n, q, false, &unused);
        if (e == npos) return unterminated(node, n, L"Element tag");
        node.length = e + 1 - p;
        if (t[e - 1] == L'/') {
            std::size_t slash = e - 1;
            wchar_t before = t[slash - 1];
            // The slash counts only right after the name, white space or a quote. In <a b=c/> it
            // belongs to the unquoted value, so the element stays open and needs an end tag.
            node.selfClosing = slash == q || isSpace(before) || before == L'"' || before == L'\'';
        }
        return node;
    }
    if (c1 == L'/') {
        node.kind = NodeKind::EndTag;
        node.nameStart = p + 2;
        node.nameLength = nameEnd(t, n, p + 2) - node.nameStart;
        // Quotes are not tracked in an end tag, so the first ">" ends it.
        std::size_t e = findTerminator(t, n, p + 2, L">", 1);
        if (e == npos) return unterminated(node, n, L"Element end tag");
        node.length = e + 1 - p;
        return node;
    }
    if (c1 == L'?') {
        node.kind = NodeKind::Instruction;
        node.nameStart = p + 2;
        node.nameLength = nameEnd(t, n, p + 2) - node.nameStart;
        // Searching from behind the "<?" keeps its question mark from counting as part of the
        // terminator, so <?> alone is unterminated.
        std::size_t e = findTerminator(t, n, p + 2, L"?>", 2);
        if (e == npos) return unterminated(node, n, L"Processing instruction");
        node.length = e + 2 - p;
        return node;
    }
    if (c1 == L'!') {
        wchar_t c2 = p + 2 < n ? t[p + 2] : 0;
        bool has2 = p + 2 < n;
        bool has3 = p + 3 < n;
        if (has2 && c2 == L'-') {
            if (!has3 || t[p + 3] != L'-') return errorNode(node, t, n, L"comment tag");
            node.kind = NodeKind::Comment;
            std::size_t e = findTerminator(t, n, p + 4, L"-->", 3);
            if (e == npos) return unterminated(node, n, L"Comment");
            node.length = e + 3 - p;
            return node;
        }
        if (has2 && c2 == L'[') {
            // Only the C after the bracket is checked; the section then runs to the first "]]>",
            // whatever the keyword says.
            if (!has3 || t[p + 3] != L'C') return errorNode(node, t, n, L"tag");
            node.kind = NodeKind::CData;
            std::size_t e = findTerminator(t, n, p + 4, L"]]>", 3);
            if (e == npos) return unterminated(node, n, L"CDATA Section");
            node.length = e + 3 - p;
            return node;
        }
        if (has2 && c2 == L'D') {
            node.kind = NodeKind::Declaration;
            std::size_t e = findDoctypeEnd(t, n, p + 3);
            if (e == npos) return unterminated(node, n, L"Doctype");
            node.length = e + 1 - p;
            return node;
        }
        if (has2 && isDeclarationLetter(c2)) {
            node.kind = NodeKind::Declaration;
            std::size_t e = findDeclarationEnd(t, n, p + 2);
            if (e == npos) return unterminated(node, n, L"Doctype");
            node.length = e + 1 - p;
            return node;
        }
        return errorNode(node, t, n, L"! tag");
    }
    // Also reached when "<" is the last character: errorNode then finds no end and reports an
    // unterminated tag instead.
    return errorNode(node, t, n, L"tag name character");
}

} // namespace xmlimpl
} // namespace quelo
