// Parsing: the well-formedness verdict and the exact result text for each kind of problem.
#include <gtest/gtest.h>

#include <string>

#include "xml/XML.h"

namespace {

// One row of the table: the input, the verdict expected from SetDoc, and the complete result text,
// which is empty for a well-formed document.
struct ParseCase {
    const wchar_t* text;
    bool wellFormed;
    const wchar_t* result;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay in the
// same namespace as ParseCase. Without it a failing row would be shown as the raw bytes of the
// struct.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    // Each wide character is cut down to one char below, so rows with characters outside ASCII do
    // not print faithfully.
    std::wstring w = c.text;
    *os << '"' << std::string(w.begin(), w.end()) << '"';
}

class XmlParseResultText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlParseResultText, VerdictAndText)
{
    const ParseCase& c = GetParam();
    XML x;
    EXPECT_EQ(x.SetDoc(c.text), c.wellFormed);
    // The verdict is returned by the parse and can be asked for later; both must agree.
    EXPECT_EQ(x.IsWellFormed(), c.wellFormed);
    EXPECT_EQ(x.GetResultText(), std::wstring(c.result));
    // The text is kept exactly as given, with a leading byte order mark and with any markup that
    // was found to be wrong.
    EXPECT_EQ(x.GetDoc(), std::wstring(c.text));
}

// Offsets count wide characters from 0. The first problem is the one reported: <a></b> also leaves
// a open, but the text names 'b'. Verdicts on the root override it, so <a><b> reports a sibling,
// because b has moved out beside a. In the mismatch text the end tag's offset is that of its
// slash, 7 in <a><b></a>, while the start tag's offset is that of its "<".
const ParseCase kParseCases[] = {
    // Well-formed documents, with everything that creates no record around the root.
    {L"<a/>", true, L""},
    {L"<?xml version=\"1.0\"?>\r\n<a x=\"1\">text<b/>  <c></c></a>\r\n", true, L""},
    {L"\xFEFF<a/>", true, L""},
    {L"<a><!-- a -- b - --><![CDATA[ <b> ]] ]]></a>", true, L""},
    {L"<a>]]> -- stray > text</a>", true, L""},
    {L"<!DOCTYPE a [<!ELEMENT a ANY><!ENTITY e \"x>y\"><!-- ]> -->]><a/>", true, L""},
    {L"<!ENTITY e 'x>y'><a/>", true, L""},
    {L"<a x='>' y=\">\"/>", true, L""},
    {L"<a x = \">\"/>", true, L""},
    {L"<a x='1'/>", true, L""},
    {L"<a\r\n/>", true, L""},
    {L"<a x=\"1\" />", true, L""},
    {L"<_a/>", true, L""},
    {L"<:a></:a>", true, L""},
    {L"<\x4E2D></\x4E2D>", true, L""},
    {L"<a></a >", true, L""},
    {L"<a><?pi ?> ?></a>", true, L""},
    // The root verdicts replace whatever the pass found.
    {L"", false, L"Empty document"},
    {L" \r\n\t", false, L"No root element"},
    {L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", false, L"No root element"},
    {L"just text", false, L"No root element"},
    {L"<1/>", false, L"No root element"},
    {L"<a></a><b/>", false, L"Root element has sibling"},
    {L"<a/><b>", false, L"Root element has sibling"},
    // Bad characters after "<", "<!", "<!-" and "<![".
    {L"<a>< b/></a>", false, L"Incorrect tag name character at offset 3"},
    {L"<a><1></a>", false, L"Incorrect tag name character at offset 3"},
    {L"<a><=\">\"></a>", false, L"Incorrect tag name character at offset 3"},
    {L"<a><!x></a>", false, L"Incorrect ! tag at offset 3"},
    {L"<a><!></a>", false, L"Incorrect ! tag at offset 3"},
    {L"<a><!-x></a>", false, L"Incorrect comment tag at offset 3"},
    {L"<a><![x></a>", false, L"Incorrect tag at offset 3"},
    {L"<a><![CDAT></a>", false, L"CDATA Section at offset 3 unterminated"},
    // The text ends inside a node.
    {L"<r><a x=\"1>", false, L"Element tag at offset 3 unterminated"},
    {L"<r><a", false, L"Element tag at offset 3 unterminated"},
    {L"<a x=\"1>", false, L"No root element"}, // the only tag never completed
    {L"<a></a", false, L"Element end tag at offset 3 unterminated"},
    {L"<a><!-- c --</a>", false, L"Comment at offset 3 unterminated"},
    {L"<a><!--></a>", false, L"Comment at offset 3 unterminated"},
    {L"<a><![CDATA[ x ]]</a>", false, L"CDATA Section at offset 3 unterminated"},
    {L"<a><?pi x </a>", false, L"Processing instruction at offset 3 unterminated"},
    {L"<r><?xml version=\"1.0\"", false, L"Processing instruction at offset 3 unterminated"},
    {L"<r><!DOCTYPE a [<!ELEMENT a ANY>", false, L"Doctype at offset 3 unterminated"},
    {L"<r><!DOCTYPE a [<!-- > ", false, L"Doctype at offset 3 unterminated"},
    {L"<r><!ENTITY e \"y>", false, L"Doctype at offset 3 unterminated"},
    {L"<a>x<", false, L"tag at offset 4 unterminated"},
    {L"<a><!", false, L"tag at offset 3 unterminated"},
    {L"<a><1 x=\"<", false, L"Incorrect tag name character at offset 3"},
    {L"<a><1 x=\"", false, L"tag at offset 3 unterminated"},
    // End tags that close nothing or close over open elements.
    {L"<a><b></a>", false, L"End tag 'a' at offset 7 does not match start tag 'b' at offset 3"},
    {L"<a><b><c></a>", false, L"End tag 'a' at offset 10 does not match start tag 'c' at offset 6"},
    {L"<a></b></a>", false, L"No start tag for end tag 'b' at offset 3"},
    {L"<a></a></a>", false, L"No start tag for end tag 'a' at offset 7"},
    {L"<a></></a>", false, L"No start tag for end tag '' at offset 3"},
    {L"<ab></a></ab>", false, L"No start tag for end tag 'a' at offset 4"},
    {L"<a></ab></a>", false, L"No start tag for end tag 'ab' at offset 3"},
    {L"<A></a></A>", false, L"No start tag for end tag 'a' at offset 3"},
    // Elements left open. Their children move out beside them, so an open root with children
    // ends up with siblings.
    {L"<a>", false, L"Element 'a' at offset 0 not ended"},
    {L"<a>text<!-- c -->", false, L"Element 'a' at offset 0 not ended"},
    {L"<r></r><a>", false, L"Root element has sibling"},
    {L"<a><b>", false, L"Root element has sibling"},
    {L"<a><b></b>", false, L"Root element has sibling"},
    {L"<a></b>", false, L"No start tag for end tag 'b' at offset 3"},
    {L"<a></b><c>", false, L"Root element has sibling"},
    // Whether a slash before ">" closes the tag.
    {L"<a x=1/>", false, L"Element 'a' at offset 0 not ended"},
    {L"<a x/>", false, L"Element 'a' at offset 0 not ended"},
    {L"<a/ >", false, L"Element 'a' at offset 0 not ended"},
    // "==" expects no value, so the quote that follows opens nothing.
    {L"<a x == \">\"/>", false, L"Element 'a' at offset 0 not ended"},
    {L"<a x=\"1\" y'>'/>", false, L"Element 'a' at offset 0 not ended"},
};

// A row appears in the test name by its index, and PrintTo supplies the readable text beside it.
INSTANTIATE_TEST_SUITE_P(Cases, XmlParseResultText, ::testing::ValuesIn(kParseCases));

TEST(XmlParse, ConstructedDocumentIsEmpty)
{
    XML x;
    // A new object reports the same result as one that was given an empty text, so callers need no
    // separate state for "nothing parsed yet".
    EXPECT_EQ(x.GetResultText(), L"Empty document");
    EXPECT_FALSE(x.IsWellFormed());
    EXPECT_EQ(x.GetDoc(), L"");
    EXPECT_EQ(x.GetCurrentPos(), 0u);
    EXPECT_FALSE(x.FindElement());
}

TEST(XmlParse, NullTextIsEmpty)
{
    XML x;
    // A good document goes in first, so the checks below show that a null text replaces it and
    // does not leave it in place.
    ASSERT_TRUE(x.SetDoc(L"<a/>"));
    EXPECT_FALSE(x.SetDoc(static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(x.GetResultText(), L"Empty document");
    EXPECT_EQ(x.GetDoc(), L"");
}

TEST(XmlParse, WideStringKeepsEmbeddedNul)
{
    XML x;
    // The explicit length is needed: 3 characters for the start tag, 1 for the nul and 4 for the
    // end tag make 8. Built from the pointer alone, the string would stop after 3.
    std::wstring text(L"<a>\0</a>", 8);
    EXPECT_TRUE(x.SetDoc(text));
    EXPECT_EQ(x.GetDoc().size(), 8u);
}

TEST(XmlParse, SetDocResetsPositionsAndResultText)
{
    XML x;
    // The second root makes this document ill-formed, which leaves a result text for the next
    // SetDoc to clear.
    ASSERT_FALSE(x.SetDoc(L"<a><b/></a><c/>"));
    EXPECT_EQ(x.GetResultText(), L"Root element has sibling");
    ASSERT_TRUE(x.FindElement(L"a"));
    ASSERT_TRUE(x.FindChildElement(L"b"));
    // Now a is the parent and b the current element, so both positions are nonzero before the new
    // text is set.
    ASSERT_TRUE(x.IntoElement());
    EXPECT_TRUE(x.SetDoc(L"<r/>"));
    EXPECT_EQ(x.GetResultText(), L"");
    EXPECT_EQ(x.GetParentPos(), 0u);
    EXPECT_EQ(x.GetCurrentPos(), 0u);
    EXPECT_EQ(x.GetChildPos(), 0u);
}

TEST(XmlParse, IllFormedDocumentKeepsTextAndIndex)
{
    XML x;
    // b is cut back to its start tag but stays a child of a, and its attribute can still be read.
    ASSERT_FALSE(x.SetDoc(L"<a><b x='1'></a>"));
    ASSERT_TRUE(x.FindElement(L"a"));
    ASSERT_TRUE(x.FindChildElement(L"b"));
    EXPECT_EQ(x.GetChildAttribute(L"x"), L"1");
}

TEST(XmlParse, SelfClosingDependsOnQuoting)
{
    // The unquoted value runs into the slash; quoted, the slash closes the tag.
    XML x;
    EXPECT_FALSE(x.SetDoc(L"<a x=1/>"));
    ASSERT_TRUE(x.FindElement(L"a"));
    EXPECT_EQ(x.GetAttribute(L"x"), L"1/");
    // The same object is parsed again without any cleaning up; the new verdict must not be
    // affected by the failed parse before it.
    EXPECT_TRUE(x.SetDoc(L"<a x='1'/>"));
    ASSERT_TRUE(x.FindElement(L"a"));
    EXPECT_EQ(x.GetAttribute(L"x"), L"1");
}

TEST(XmlParse, GreaterThanInsideQuotedValueStaysInTag)
{
    XML x;
    ASSERT_TRUE(x.SetDoc(L"<a x=\"1>2\" y='<b>'><c/></a>"));
    ASSERT_TRUE(x.FindElement(L"a"));
    EXPECT_EQ(x.GetAttribute(L"x"), L"1>2");
    EXPECT_EQ(x.GetAttribute(L"y"), L"<b>");
    ASSERT_TRUE(x.IntoElement());
    // The <b> inside the attribute value has no record. This miss leaves the current position at
    // 0, so the next search still begins at the first child and finds c.
    EXPECT_FALSE(x.FindElement(L"b"));
    EXPECT_TRUE(x.FindElement(L"c"));
    EXPECT_FALSE(x.FindElement());
}

TEST(XmlParse, MarkupInsideCommentsAndCDataMakesNoElements)
{
    XML x;
    // The comment, the CDATA section and the processing instruction each hold something that looks
    // like an element, but w is the single child that r gets.
    ASSERT_TRUE(x.SetDoc(L"<r><!-- <x/> --><![CDATA[<y/>]]><?p <z/>?><w/></r>"));
    ASSERT_TRUE(x.FindElement(L"r"));
    ASSERT_TRUE(x.IntoElement());
    EXPECT_TRUE(x.FindElement(L"w"));
    EXPECT_FALSE(x.FindElement());
}

} // namespace

namespace {

TEST(XmlParse, MovedDocumentsStayUsable)
{
    XML a;
    ASSERT_TRUE(a.SetDoc(L"<a x='1'/>"));
    // The index has to move together with the text, since reading the attribute needs both.
    XML b(std::move(a));
    ASSERT_TRUE(b.FindElement());
    EXPECT_EQ(b.GetAttribute(L"x"), L"1");
    EXPECT_EQ(a.GetDoc(), L""); // NOLINT: a moved-from document is a valid empty one
    EXPECT_FALSE(a.FindElement());
    // The moved-from object can be filled again, and its new text matters for the assignment that
    // follows.
    EXPECT_TRUE(a.SetDoc(L"<c/>"));
    a = std::move(b);
    EXPECT_EQ(a.GetDoc(), L"<a x='1'/>");
    // Move assignment exchanges the two documents: b ends up with the text that a held before.
    // Move construction differs, as it leaves its source empty.
    EXPECT_EQ(b.GetDoc(), L"<c/>");
}

} // namespace
