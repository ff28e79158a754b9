// Generated and mutated documents: whatever the input, parsing ends with a result text and a
// consistent index, navigation reaches every element exactly once, and reads and edits stay
// inside the text. Seeds are fixed, so every run sees the same documents.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "xml/XML.h"
#include "xml/XmlUtf8.h"
#include "testsupport/TestSupport.h"
#include "xml/tests/XmlTestSupport.h"

namespace {

using quelo::xmlimpl::Document;
using quelo::xmlimpl::Name;
using xmltest::indexIsConsistent;
using xmltest::indexMatchesReparse;

// Source of all random choices. Values are reduced with % and not with the standard distributions,
// whose results may differ between libraries. Adding, removing or reordering a draw changes the
// documents that follow from the same seed.
class Random {
public:
    explicit Random(std::uint32_t seed) : engine_(seed) {}
    // The result lies in 0 to n - 1. For n = 0 it is 0 and nothing is drawn, which avoids a
    // division by zero.
    std::uint32_t below(std::uint32_t n) { return n ? engine_() % n : 0; }
    // chance(20) is true for the 20 values 0 to 19 out of 100.
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    template <typename T, size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[below(N)];
    }

private:
    std::mt19937 engine_; // its sequence is fixed by the standard
};

// The last two names hold characters at which a caller's name is cut off, so a search for "a=b"
// looks for "a".
const wchar_t* const kNames[] = {L"a", L"b", L"pack", L"packs", L"Version", L"x:y", L"_n", L"\x4E2D", L"a=b", L"e[1]"};
const wchar_t* const kAttrNames[] = {L"n", L"Name", L"v", L"x", L"checked", L"a"};
// Some values contain the quote that may be put around them, such as it's between single quotes.
// The value then ends early and the rest spills into the tag.
const wchar_t* const kValues[] = {L"1",    L"",          L"a&amp;b",    L"&#65;&#x42;", L"&bogus;",
                                  L"x>y",  L"it's",      L"say \"hi\"", L"&lt;&gt;",    L"\x4E2D\xD83D\xDE00",
                                  L"&#0;", L"&#1234567;"};
const wchar_t* const kStray[] = {
    L"<",    L">",   L"]]>",           L"--",       L"-->", L"<!--",   L"<![CDATA[", L"\"", L"'",
    L"</a>", L"<a>", L"<!DOCTYPE x [", L"<!ENTITY", L"<?",  L"?>",     L"/>",        L"=",  L"==",
    L"&",    L"<!",  L"<![",           L"<!-",      L"</",  L"\xD800", L"\0"};

// A mostly sensible document of random shape.
std::wstring generate(Random& r)
{
    std::wstring s;
    if (r.chance(20)) s += L"\xFEFF";
    if (r.chance(60)) s += L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    if (r.chance(10)) s += L"<!DOCTYPE r [<!ELEMENT r ANY><!ENTITY e \"a>b\"><!-- ]> -->]>\r\n";
    // Names of the elements still waiting for an end tag, innermost last. The pointers refer to
    // string literals, so they stay valid.
    std::vector<const wchar_t*> open;
    // The number of elements still to be written, 1 to 40 for an ordinary document.
    int budget = 1 + int(r.below(40));
    bool deep = r.chance(3);
    // A deep document gets 500 to 3499 elements. They are neither self-closed nor ended before the
    // budget is spent, so they form one chain.
    if (deep) budget = 500 + int(r.below(3000));
    int rootsLeft = r.chance(95) ? 1 : 2;
    // Once the budget is spent the loop goes on until open is empty, so the remaining elements get
    // their end tags.
    while (budget > 0 || !open.empty()) {
        // With nothing open and no root left to write, the rest of the budget cannot be used;
        // without this test a new root would be started.
        if (open.empty() && (budget <= 0 || rootsLeft == 0)) break;
        bool close = !open.empty() && (budget <= 0 || (!deep && r.chance(35)));
        if (close) {
            if (!r.chance(2)) // now and then an element is left without end tag
                s += std::wstring(L"</") + open.back() + L">";
            // The name is dropped even when its end tag was left out, so the generator carries on
            // at the outer level while the parser sees the element as open.
            open.pop_back();
            continue;
        }
        --budget;
        if (open.empty()) --rootsLeft;
        // Text, comments and the like are placed inside open elements and not between roots.
        if (!open.empty() && r.chance(15)) {
            switch (r.below(5)) {
            case 0:
                s += L"text & more";
                break;
            case 1:
                s += L"<!-- c - - -->";
                break;
            case 2:
                s += L"<![CDATA[ <x> ]] ]]>";
                break;
            case 3:
                s += L"<?pi data?>";
                break;
            default:
                s += L"\r\n  ";
                break;
            }
        }
        const wchar_t* name = deep ? L"d" : r.pick(kNames);
        s += L"<";
        s += name;
        int attrs = deep ? 0 : int(r.below(4));
        for (int i = 0; i < attrs; ++i) {
            s += r.chance(20) ? L"\r\n\t" : L" ";
            s += r.pick(kAttrNames);
            switch (r.below(5)) {
            case 0:
                s += L"=\"";
                s += r.pick(kValues);
                s += L"\"";
                break;
            case 1:
                s += L"='";
                s += r.pick(kValues);
                s += L"'";
                break;
            // An unquoted value, or a bare name, directly before "/>" takes away the slash's
            // closing effect, so that the element stays open for the parser. This is one way in
            // which a document becomes ill-formed before any mutation.
            case 2:
                s += L"=v1";
                break;
            case 3:
                s += L" = \"spaced\"";
                break;
            default:
                break; // bare
            }
        }
        if (!deep && r.chance(30)) {
            s += r.chance(50) ? L"/>" : L" />";
        } else {
            s += L">";
            open.push_back(name);
        }
    }
    if (r.chance(30)) s += L"\r\n<!-- trailer -->\r\n";
    return s;
}

wchar_t randomChar(Random& r)
{
    static const wchar_t interesting[] = L"<>\"'/=!-[]?&; \t\r\nxA#0\xFEFF\xD800\xDC00\xFFFF";
    // The - 1 leaves out the terminator of the literal.
    if (r.chance(70)) return interesting[r.below(sizeof interesting / sizeof interesting[0] - 1)];
    // The sum lies in 1 to 0xFFFF, so no nul character comes from here.
    return wchar_t(1 + r.below(0xFFFF));
}

void mutate(Random& r, std::wstring& s)
{
    int count = int(r.below(4));
    for (int i = 0; i < count; ++i) {
        // Earlier changes may have altered the length, so it is taken afresh for each one.
        std::uint32_t n = std::uint32_t(s.size());
        // The position may equal n, the end of the text; resize, insert, erase and substr all
        // accept that.
        std::uint32_t at = r.below(n + 1);
        switch (r.below(6)) {
        case 0:
            s.resize(at);
            break; // cut
        case 1:
            // In an empty text below(0) would give index 0, which is not a character of the text.
            if (n) s[r.below(n)] = randomChar(r);
            break; // flip
        case 2:
            s.insert(at, r.pick(kStray));
            break; // stray markup
        case 3:
            // erase stops at the end of the text, so the count needs no limit of its own.
            s.erase(at, r.below(20));
            break; // hole
        case 4:
            s.insert(at, s.substr(r.below(n + 1), r.below(30)));
            break; // repeat a stretch
        default:
            s.insert(at, 1, randomChar(r));
            break;
        }
    }
}

std::string toUtf8Mutated(Random& r, const std::wstring& text)
{
    std::string bytes = quelo::xmlimpl::encodeUtf8(text);
    int flips = int(r.below(6));
    // The text can be empty, and then there is no position to pick for a changed byte.
    for (int i = 0; i < flips && !bytes.empty(); ++i) {
        static const unsigned char bad[] = {0x80, 0xBF, 0xC0, 0xC3, 0xE4, 0xED, 0xF0, 0xF7, 0xF8, 0xFF, 0x00, 0x3C};
        std::uint32_t at = r.below(std::uint32_t(bytes.size()));
        if (r.chance(50))
            bytes[at] = char(r.pick(bad));
        else
            bytes.insert(bytes.begin() + at, char(r.pick(bad)));
    }
    // The cut can fall inside a multi-byte sequence, so the decoder also meets input that breaks
    // off early.
    if (r.chance(30)) bytes.resize(r.below(std::uint32_t(bytes.size()) + 1));
    return bytes;
}

Name name(const wchar_t* s)
{
    // wcslen reads up to the terminator, so s must be a non-null, terminated string.
    return Name{s, std::wcslen(s)};
}

// The text as ASCII for a failure message, other units as \x escapes.
std::string printable(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            // A 16-bit unit needs at most 7 bytes, for example \xFFFF and the terminator, so 12
            // are enough.
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\x%X", unsigned(c));
            out += buf;
        }
    }
    return out;
}

// Visits every element through the navigation operations, reading attributes on the way;
// returns the number of elements visited.
std::uint32_t walk(Document& doc, Random& r)
{
    // The failure returns below give 0. They are reached after an element was found, so the
    // caller, which compares with the number of elements, cannot mistake 0 for a complete walk.
    std::uint32_t visited = 0;
    std::uint32_t depth = 0;
    // An element costs two steps, one to find it and one to leave it, and the final miss at the
    // top costs one more. Five records hold four elements and need 9 steps, while the limit is 36.
    // It stops a walk over links that form a cycle.
    const std::uint64_t limit = 4ull * doc.records().size() + 16;
    std::uint64_t steps = 0;
    while (++steps < limit) {
        if (doc.findElement(name(L""))) {
            ++visited;
            std::wstring v = doc.getAttribute(doc.currentPos(), name(r.pick(kAttrNames)));
            // Decoding does not lengthen a value, so one longer than the text would mean that the
            // read went outside it.
            if (v.size() > doc.text().size()) return 0;
            doc.intoElement();
            ++depth;
        } else {
            if (depth == 0) break;
            // Leaving makes the element just finished current again, so the next search goes on
            // with its following sibling. That is why the walk needs no stack and no recursion,
            // just a depth count.
            if (!doc.outOfElement()) return 0;
            --depth;
        }
    }
    return visited;
}

// The document must come straight from setDoc, because the walk starts at the top. The assertions
// return from this function alone, so callers have to test HasFatalFailure to stop their own loop.
void checkDocument(Document& doc, Random& r, const std::wstring& what)
{
    // The trace keeps at most 200 characters, so a long document does not flood the output.
    SCOPED_TRACE(std::string(what.begin(), what.begin() + std::min<size_t>(what.size(), 200)));
    ASSERT_TRUE(indexIsConsistent(doc));
    if (doc.wellFormed())
        ASSERT_TRUE(doc.resultText().empty());
    else
        ASSERT_FALSE(doc.resultText().empty());
    // Record 0 is the document and not an element, hence the - 1.
    ASSERT_EQ(walk(doc, r), doc.records().size() - 1);
    // The named searches and the child search must agree with the walk's limits too.
    doc.setDoc(doc.text().data(), doc.text().size());
    for (int i = 0; i < 3; ++i) {
        doc.findChildElement(name(r.pick(kNames)));
        doc.findElement(name(r.pick(kNames)));
        doc.intoElement();
    }
    doc.outOfElement();
    // Edits: on a well-formed document the index must equal a fresh parse afterwards; on any
    // other it must at least stay consistent.
    bool wasWellFormed = doc.wellFormed();
    // Setting the text again puts the positions back to the top after the searches. The pointer
    // refers to the document's own text, so setDoc must cope with a source that it is about to
    // replace.
    doc.setDoc(doc.text().data(), doc.text().size());
    if (doc.findElement(name(L""))) {
        doc.setAttribute(doc.currentPos(), name(r.pick(kAttrNames)), name(r.pick(kValues)));
        if (doc.findChildElement(name(L"")))
            doc.setAttribute(doc.childPos(), name(r.pick(kAttrNames)), name(r.pick(kValues)));
        doc.intoElement();
        doc.addElement(name(L"added"));
        doc.outOfElement();
        // The verdict was taken before the edits, so they are judged by what the document was like
        // when they began.
        if (wasWellFormed)
            ASSERT_TRUE(indexMatchesReparse(doc));
        else
            ASSERT_TRUE(indexIsConsistent(doc));
    }
    // A run of element additions, in and out of elements as the state files are composed:
    // whatever the document, every accepted addition leaves a text that scans to the index
    // that was kept, so later edits land where the index says.
    doc.setDoc(doc.text().data(), doc.text().size());
    // The moves are drawn at random and may fail; an addition is tried after each draw from
    // whatever position results. The last case does not move, so additions also follow one another
    // directly.
    for (int i = 0; i < 6; ++i) {
        switch (r.below(4)) {
        case 0:
            doc.findElement(name(L""));
            break;
        case 1:
            doc.intoElement();
            break;
        case 2:
            doc.outOfElement();
            break;
        default:
            break;
        }
        // The text is copied before the addition changes it, so that a failure can show both
        // states.
        std::wstring before = doc.text();
        if (doc.addElement(name(r.pick(kNames))))
            ASSERT_TRUE(indexMatchesReparse(doc, wasWellFormed))
                << "after addition " << i << "\nbefore: " << printable(before) << "\nafter: " << printable(doc.text());
    }
}

TEST(XmlRobustness, GeneratedAndMutatedTexts)
{
    Random r(20240611);
    DWORD began = GetTickCount();
    int wellFormed = 0;
    const int kDocuments = 8000;
    for (int i = 0; i < kDocuments; ++i) {
        std::wstring text = generate(r);
        // Every fourth document stays as generated, 2000 of the 8000; the others get up to three
        // changes, and sometimes none.
        if (i % 4 != 0) mutate(r, text);
        Document doc;
        if (doc.setDoc(text.data(), text.size())) ++wellFormed;
        checkDocument(doc, r, text);
        // A fatal failure inside checkDocument ends that call but not this loop, so without this
        // line the later documents would bury the first failure.
        if (HasFatalFailure()) return;
    }
    // The generator must keep producing both kinds, or the test proves little.
    EXPECT_GT(wellFormed, kDocuments / 8);
    // Both counts must exceed 1000 of the 8000 documents.
    EXPECT_LT(wellFormed, kDocuments - kDocuments / 8);
    // The unsigned subtraction stays correct when the tick counter wraps round to 0 between the
    // two readings.
    EXPECT_LT(GetTickCount() - began, 60000u);
}

TEST(XmlRobustness, InvalidUtf8Bytes)
{
    Random r(777);
    const int kDocuments = 4000;
    for (int i = 0; i < kDocuments; ++i) {
        std::wstring text = generate(r);
        std::string bytes = toUtf8Mutated(r, text);
        Document doc;
        std::wstring decoded;
        quelo::xmlimpl::decodeUtf8(bytes.data(), bytes.size(), decoded);
        // Each decoded unit has to account for at least one input byte, even where the bytes are
        // invalid.
        ASSERT_LE(decoded.size(), bytes.size());
        // No nul may come out of the decoder, whatever bytes went in.
        ASSERT_EQ(decoded.find(L'\0'), std::wstring::npos);
        doc.setDoc(decoded.data(), decoded.size());
        checkDocument(doc, r, decoded);
        if (HasFatalFailure()) return;
    }
}

TEST(XmlRobustness, LoadFileOfMutatedBytes)
{
    Random r(4242);
    quelo::test::TempFolder dir{L"xml"};
    std::wstring path = dir / L"m.xml";
    for (int i = 0; i < 300; ++i) {
        std::string bytes = toUtf8Mutated(r, generate(r));
        // The same file is overwritten in each round, so the folder holds a single document at a
        // time.
        ASSERT_TRUE(quelo::test::writeFile(path, bytes));
        XML x;
        bool ok = x.LoadFile(path);
        // The expected text counts bytes in the file and wide characters in the decoded document,
        // which differ as soon as a character takes more than one byte.
        std::wstring prefix =
            std::to_wstring(bytes.size()) + L" bytes to " + std::to_wstring(x.GetDoc().size()) + L" wide chars";
        ASSERT_EQ(x.GetResultText().compare(0, prefix.size(), prefix), 0);
        // Loading succeeds exactly when nothing follows the two counts; otherwise the parse
        // problem is appended to them.
        ASSERT_EQ(ok, x.GetResultText() == prefix);
        while (x.FindChildElement()) x.GetChildAttribute(L"n");
    }
}

// Shapes that would cost quadratic time or deep recursion in a naive parser.
struct Pathological {
    const char* name;
    std::wstring text;
};

std::wstring repeat(const wchar_t* s, int times)
{
    std::wstring out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

TEST(XmlRobustness, PathologicalShapesStayFast)
{
    const int n = 200000;
    // The shapes aim at different costs: 200000 nested levels, a recovery that has to move that
    // many children outwards, end tags that match nothing in a long chain of open elements, a
    // quote that swallows the remaining text, and a single tag with 200000 attributes.
    const Pathological cases[] = {
        {"deep_closed", repeat(L"<a>", n) + repeat(L"</a>", n)},
        {"deep_unclosed", repeat(L"<a>", n)},
        {"deep_with_stray_end_tags", repeat(L"<a>", n) + repeat(L"</b>", n)},
        {"deep_mixed_names_closed_from_outside", repeat(L"<a><b>", n / 2) + repeat(L"</a>", n / 2)},
        {"deep_names_with_equals", repeat(L"<a=b>", n) + repeat(L"</a=b[>", n)},
        {"unterminated_quote", L"<r x=\"" + repeat(L"<a>", n)},
        {"many_error_nodes", repeat(L"<1<!<!-<![", n)},
        {"long_comment_dashes", L"<r><!--" + repeat(L"-", 3 * n) + L"</r>"},
        {"many_attributes", L"<r " + repeat(L"a=\"1\" ", n) + L"/>"},
    };
    for (const Pathological& c : cases) {
        SCOPED_TRACE(c.name);
        // The time covers the parse, the consistency check, the walk and the attribute read
        // together, so the test helpers must not take quadratic time either.
        DWORD began = GetTickCount();
        Document doc;
        doc.setDoc(c.text.data(), c.text.size());
        EXPECT_TRUE(indexIsConsistent(doc));
        Random r(1);
        EXPECT_EQ(walk(doc, r), doc.records().size() - 1);
        doc.findElement(name(L""));
        // No attribute is called zz, so the search has to go through the whole start tag, which is
        // the costly case for the tag with many attributes.
        doc.getAttribute(doc.currentPos(), name(L"zz"));
        // The index stays a small multiple of the text.
        EXPECT_LE(doc.records().capacity() * sizeof(quelo::xmlimpl::ElementRecord), 24 * c.text.size() + (1u << 22));
        EXPECT_LT(GetTickCount() - began, 10000u);
    }
}

} // namespace
