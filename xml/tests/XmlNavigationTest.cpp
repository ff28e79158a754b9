// Navigation with the three positions, name matching, and reading attributes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/XML.h"

namespace {

// Records by position: root is 1, its four children are 2 to 5, and the last pack holds item 6,
// other 7 and item 8. The declaration and the white space get no record, so the tests can expect
// root at 1.
const wchar_t kDoc[] = L"<?xml version=\"1.0\"?>\r\n"
                       L"<root id=\"r\">\r\n"
                       L"  <pack n=\"1\"/>\r\n"
                       L"  <packs n=\"2\"/>\r\n"
                       L"  <Pack n=\"3\"/>\r\n"
                       L"  <pack n=\"4\"><item v=\"a\"/><other/><item v=\"b\"/></pack>\r\n"
                       L"</root>\r\n";

// GoogleTest builds a new fixture object for each test, so every test starts with a freshly parsed
// kDoc and no element chosen. If the parse fails, the assertion in SetUp keeps the test body from
// running.
class XmlNavigation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.SetDoc(kDoc)) << std::string(x.GetResultText().begin(), x.GetResultText().end());
    }
    XML x;
};

TEST_F(XmlNavigation, FindElementMatchesWholeNamesWithCase)
{
    ASSERT_TRUE(x.FindElement(L"root"));
    EXPECT_EQ(x.GetCurrentPos(), 1u);
    // No child has been chosen, so going in leaves the current position at 0 and the loop below
    // starts from the first child.
    ASSERT_TRUE(x.IntoElement());
    std::vector<std::wstring> found;
    while (x.FindElement(L"pack")) found.push_back(x.GetAttribute(L"n"));
    // "packs" and "Pack" are other names.
    EXPECT_EQ(found, (std::vector<std::wstring>{L"1", L"4"}));
    // Not found leaves the positions where they were.
    EXPECT_EQ(x.GetAttribute(L"n"), L"4");
}

TEST_F(XmlNavigation, FindElementWithoutNameTakesEverySibling)
{
    // A null name and an empty name both accept any element.
    ASSERT_TRUE(x.FindElement(static_cast<const wchar_t*>(nullptr)));
    ASSERT_TRUE(x.IntoElement());
    std::vector<std::wstring> found;
    while (x.FindElement(L"")) found.push_back(x.GetAttribute(L"n"));
    // The items inside the fourth child are not listed, because the search moves along siblings
    // and does not descend.
    EXPECT_EQ(found, (std::vector<std::wstring>{L"1", L"2", L"3", L"4"}));
}

TEST_F(XmlNavigation, NotFoundKeepsPositions)
{
    ASSERT_TRUE(x.FindElement(L"root"));
    ASSERT_TRUE(x.FindChildElement(L"packs"));
    XML::Pos child = x.GetChildPos();
    // A name given by the caller ends at the space, so this looks for "packs" and fails because
    // the child position already stands on the last one.
    EXPECT_FALSE(x.FindChildElement(L"packs x")); // would match "packs", which is no later
    EXPECT_FALSE(x.FindChildElement(L"missing"));
    EXPECT_EQ(x.GetChildPos(), child);
    EXPECT_FALSE(x.FindElement(L"root"));
    EXPECT_EQ(x.GetCurrentPos(), 1u);
    // A miss at the current level must leave the child position alone too, not just the current
    // one.
    EXPECT_EQ(x.GetChildPos(), child);
}

// The child position doubles as the search cursor: a hit moves it forward and the next search
// begins behind it. "packs" and "Pack" lie between the two hits and are passed over.
TEST_F(XmlNavigation, ChildSearchContinuesAfterChildPosition)
{
    ASSERT_TRUE(x.FindElement(L"root"));
    ASSERT_TRUE(x.FindChildElement(L"pack"));
    EXPECT_EQ(x.GetChildAttribute(L"n"), L"1");
    ASSERT_TRUE(x.FindChildElement(L"pack"));
    EXPECT_EQ(x.GetChildAttribute(L"n"), L"4");
    EXPECT_FALSE(x.FindChildElement(L"pack"));
    EXPECT_EQ(x.GetChildAttribute(L"n"), L"4");
}

TEST_F(XmlNavigation, FindChildElementFirstFindsCurrent)
{
    // With no current element, the first element becomes current.
    ASSERT_TRUE(x.FindChildElement(L"Pack"));
    EXPECT_EQ(x.GetCurrentPos(), 1u);
    EXPECT_EQ(x.GetAttribute(L"id"), L"r");
    EXPECT_EQ(x.GetChildAttribute(L"n"), L"3");
}

TEST_F(XmlNavigation, IntoAndOutOfElement)
{
    EXPECT_FALSE(x.IntoElement());  // no current element
    EXPECT_FALSE(x.OutOfElement()); // no parent
    ASSERT_TRUE(x.FindElement(L"root"));
    ASSERT_TRUE(x.FindChildElement(L"pack"));
    ASSERT_TRUE(x.FindChildElement(L"pack"));
    XML::Pos pack4 = x.GetChildPos();
    ASSERT_TRUE(x.IntoElement());
    // Going in shifts the positions by one level: current becomes parent, child becomes current,
    // and child is cleared.
    EXPECT_EQ(x.GetParentPos(), 1u);
    EXPECT_EQ(x.GetCurrentPos(), pack4);
    EXPECT_EQ(x.GetChildPos(), 0u);
    ASSERT_TRUE(x.IntoElement()); // into pack 4 with no child chosen: current becomes 0
    EXPECT_EQ(x.GetParentPos(), pack4);
    EXPECT_EQ(x.GetCurrentPos(), 0u);
    std::vector<std::wstring> items;
    while (x.FindElement(L"item")) items.push_back(x.GetAttribute(L"v"));
    EXPECT_EQ(items, (std::vector<std::wstring>{L"a", L"b"}));
    XML::Pos lastItem = x.GetCurrentPos();
    // Going out is the reverse shift: parent becomes current and current becomes child, so the
    // item visited last stays selected as the child.
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetParentPos(), 1u);
    EXPECT_EQ(x.GetCurrentPos(), pack4);
    EXPECT_EQ(x.GetChildPos(), lastItem);
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetParentPos(), 0u);
    EXPECT_EQ(x.GetCurrentPos(), 1u);
    EXPECT_EQ(x.GetChildPos(), pack4);
    // At the top there is no parent to go to. The refusal must leave the positions as they are,
    // since the search below still needs root as the current element.
    EXPECT_FALSE(x.OutOfElement());
    // The search goes on after the child that was left.
    EXPECT_FALSE(x.FindChildElement(L"pack"));
}

TEST_F(XmlNavigation, GetAttributeNeedsACurrentElement)
{
    // Record 1 exists, but with no current element every position is refused.
    EXPECT_EQ(x.GetAttribute(1, L"id"), L"");
    ASSERT_TRUE(x.FindElement(L"root"));
    EXPECT_EQ(x.GetAttribute(1, L"id"), L"r");
    // Position 0 is the document's own record and 999999 lies far beyond the eight elements; both
    // give an empty string.
    EXPECT_EQ(x.GetAttribute(0, L"id"), L"");
    EXPECT_EQ(x.GetAttribute(999999, L"id"), L"");
    EXPECT_EQ(x.GetChildAttribute(L"n"), L""); // child position 0
    // An empty name matches no attribute, unlike in FindElement, where it accepts any element.
    EXPECT_EQ(x.GetAttribute(L""), L"");
    ASSERT_TRUE(x.IntoElement()); // current becomes 0 again
    EXPECT_EQ(x.GetAttribute(1, L"id"), L"");
}

struct AttributeCase {
    const wchar_t* tag;
    const wchar_t* name;
    const wchar_t* value;
};

class XmlAttributeValue : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(XmlAttributeValue, Reads)
{
    const AttributeCase& c = GetParam();
    XML x;
    // The verdict is ignored on purpose: a row such as <a x=1 y=2> leaves its element without an
    // end, yet the attributes of the start tag must still be readable.
    x.SetDoc(c.tag);
    ASSERT_TRUE(x.FindElement());
    // Values come back with entities decoded once, so &amp;amp; gives &amp;. Numbers are reduced
    // to 16 bits: 65601 - 65536 = 65 gives A, while 65536 becomes 0 and the entity stays as
    // written. An entity that is not recognised also stays as text.
    EXPECT_EQ(x.GetAttribute(c.name), std::wstring(c.value));
    // The overload with a position and a wide string must read the same value as the one that uses
    // the current element.
    EXPECT_EQ(x.GetAttribute(x.GetCurrentPos(), std::wstring(c.name)), std::wstring(c.value));
}

// The rows fix the reading rules: with duplicates the first one wins, a bare attribute has its own
// name as value, and an unquoted value runs up to white space or the end of the tag, taking a
// slash with it. Spaces after "=" are skipped, so in <a x= y="2"> the value of x is the text
// y="2".
const AttributeCase kAttributeCases[] = {
    {L"<a x=\"1\"/>", L"x", L"1"},
    {L"<a x='1'/>", L"x", L"1"},
    {L"<a x = \"1\" />", L"x", L"1"},
    {L"<a\r\n\tx=\"1\"\r\n/>", L"x", L"1"},
    {L"<a x=1/>", L"x", L"1/"},
    {L"<a x=1 y=2>", L"y", L"2"},
    {L"<a x=\"\"/>", L"x", L""},
    {L"<a x=\"it's\" y='say \"hi\"'/>", L"x", L"it's"},
    {L"<a x=\"it's\" y='say \"hi\"'/>", L"y", L"say \"hi\""},
    {L"<a x=\"1>2\"/>", L"x", L"1>2"},
    {L"<a xy=\"1\" x=\"2\"/>", L"x", L"2"},
    {L"<a x=\"1\" xy=\"2\"/>", L"xy", L"2"},
    {L"<a x=\"1\" X=\"2\"/>", L"X", L"2"},
    {L"<a x=\"1\" x=\"2\"/>", L"x", L"1"},
    {L"<a a=\"1\"/>", L"a", L"1"}, // the element name is not an attribute
    {L"<a x=\"1\"/>", L"a", L""},
    {L"<a x=\"1\"/>", L"y", L""},
    {L"<a checked x=\"1\"/>", L"checked", L"checked"},
    {L"<a x=\"1\" checked />", L"checked", L"checked"},
    {L"<a x= y=\"2\">", L"x", L"y=\"2\""},
    {L"<a x=>", L"x", L""},
    {L"<a \"q\" x=\"1\"/>", L"x", L"1"},
    {L"<a x=\"1\"/>", L"x y", L"1"}, // caller names end at " =/[]"
    {L"<a x=\"1\"/>", L"x=", L"1"},
    {L"<a x=\"1\"/>", L"x.", L""},
    // Entity decoding.
    {L"<a v=\"a&amp;b&#65;c&foo;d\"/>", L"v", L"a&bAc&foo;d"},
    {L"<a v=\"&lt;&gt;&apos;&quot;&amp;\"/>", L"v", L"<>'\"&"},
    {L"<a v='&#x41;&#x4e2D;&#X41;'/>", L"v", L"A\x4E2D&#X41;"},
    {L"<a v='&#0;&#x0;&#;&#x;&#65'/>", L"v", L"&#0;&#x0;&#;&#x;&#65"},
    {L"<a v='&#65601;&#x1F600;'/>", L"v", L"A\xF600"}, // reduced to 16 bits
    {L"<a v='&#0000065;'/>", L"v", L"&#0000065;"},     // ";" 8 after "#"
    {L"<a v='&#000065;&#x000041;'/>", L"v", L"AA"},    // ";" 7 after "#" / "x"
    {L"<a v='&#65536;'/>", L"v", L"&#65536;"},         // 0 after reduction
    {L"<a v='x&amp'/>", L"v", L"x&amp"},
    {L"<a v='&amp;amp;'/>", L"v", L"&amp;"},
    {L"<a v='&#x4G;'/>", L"v", L"&#x4G;"},
};

// The rows become tests numbered by their place in the table, so inserting one renumbers those
// behind it.
INSTANTIATE_TEST_SUITE_P(Cases, XmlAttributeValue, ::testing::ValuesIn(kAttributeCases));

TEST(XmlNavigationIllFormed, NotEndedChildrenFollowAsSiblings)
{
    // "b" is not ended, so "c" moves out to follow it under "a".
    XML x;
    // The end tag of a closes over the open b. The verdict is false, but the index is built and
    // can be navigated.
    ASSERT_FALSE(x.SetDoc(L"<a><b x='1'><c y='2'/></a>"));
    ASSERT_TRUE(x.FindElement(L"a"));
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.FindElement(L"b"));
    EXPECT_EQ(x.GetAttribute(L"x"), L"1");
    // c no longer counts as a child of b; the next search finds it by going on from b at the same
    // level.
    EXPECT_FALSE(x.FindChildElement());
    ASSERT_TRUE(x.FindElement(L"c"));
    EXPECT_EQ(x.GetAttribute(L"y"), L"2");
}

} // namespace
