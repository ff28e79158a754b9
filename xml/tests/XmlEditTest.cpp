// Editing: setting attributes, adding elements, and the index kept in step with the text.
#include <gtest/gtest.h>

#include <string>

#include "xml/XML.h"
#include "testsupport/TestSupport.h"
#include "xml/tests/XmlTestSupport.h"

namespace {

using quelo::test::readFileOrEmpty;
using quelo::test::TempFolder;
using quelo::xmlimpl::Document;
using quelo::xmlimpl::Name;
using xmltest::indexMatchesReparse;

const wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

Name n(const wchar_t* s)
{
    return Name{s, std::wcslen(s)};
}

TEST(XmlEdit, ComposeDocumentFromDeclaration)
{
    XML x;
    EXPECT_FALSE(x.SetDoc(kDeclaration));
    EXPECT_EQ(x.GetResultText(), L"No root element");
    ASSERT_TRUE(x.AddElement(L"History"));
    ASSERT_TRUE(x.SetAttribute(L"Version", L"1"));
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.AddElement(L"Item"));
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetDoc(), std::wstring(kDeclaration) + L"<History Version=\"1\">\r\n<Item/>\r\n</History>\r\n");
    EXPECT_EQ(x.GetAttribute(L"Version"), L"1");

    XML reread;
    EXPECT_TRUE(reread.SetDoc(x.GetDoc()));
}

TEST(XmlEdit, SecondChildLandsAfterFirstOnItsOwnLine)
{
    XML x;
    x.SetDoc(kDeclaration);
    ASSERT_TRUE(x.AddElement(L"r"));
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.AddElement(L"a"));
    ASSERT_TRUE(x.SetAttribute(L"n", L"1"));
    ASSERT_TRUE(x.AddElement(L"b"));
    ASSERT_TRUE(x.SetAttribute(L"n", L"2"));
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetDoc(), std::wstring(kDeclaration) + L"<r>\r\n<a n=\"1\"/>\r\n<b n=\"2\"/>\r\n</r>\r\n");
    // The edited index still navigates the edited text.
    ASSERT_TRUE(x.IntoElement());
    XML::Pos b = x.GetCurrentPos();
    ASSERT_TRUE(x.OutOfElement());
    EXPECT_EQ(x.GetChildPos(), b);
    EXPECT_EQ(x.GetChildAttribute(L"n"), L"2");
}

TEST(XmlEdit, AddElementAfterCurrentBeforeNextSibling)
{
    XML x;
    ASSERT_TRUE(x.SetDoc(L"<r>\r\n  <a/>\r\n  <c/>\r\n</r>"));
    ASSERT_TRUE(x.FindElement(L"r"));
    ASSERT_TRUE(x.FindChildElement(L"a"));
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.AddElement(L"b"));
    EXPECT_EQ(x.GetDoc(), L"<r>\r\n  <a/>\r\n  <b/>\r\n<c/>\r\n</r>");
    EXPECT_TRUE(x.FindElement(L"c"));
    EXPECT_FALSE(x.FindElement());
}

TEST(XmlEdit, AddElementIntoEmptyPair)
{
    XML x;
    ASSERT_TRUE(x.SetDoc(L"<r><p></p></r>"));
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.FindChildElement(L"p"));
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.IntoElement());
    ASSERT_TRUE(x.AddElement(L"n"));
    EXPECT_EQ(x.GetDoc(), L"<r><p>\r\n<n/>\r\n</p></r>");
}

TEST(XmlEdit, AddElementAtDocumentEndAddsSecondRoot)
{
    XML x;
    ASSERT_TRUE(x.SetDoc(L"<a/>\r\n"));
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.AddElement(L"b"));
    EXPECT_EQ(x.GetDoc(), L"<a/>\r\n<b/>\r\n");
    EXPECT_FALSE(XML().SetDoc(x.GetDoc()));
}

TEST(XmlEdit, AddElementRefusesEmptyName)
{
    XML x;
    x.SetDoc(kDeclaration);
    EXPECT_FALSE(x.AddElement(L""));
    EXPECT_FALSE(x.AddElement(static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(x.GetDoc(), kDeclaration);
}

struct SetCase {
    const wchar_t* before;
    const wchar_t* name;
    const wchar_t* value;
    const wchar_t* after;
};

class XmlSetAttributeText : public ::testing::TestWithParam<SetCase> {};

TEST_P(XmlSetAttributeText, Rewrites)
{
    const SetCase& c = GetParam();
    Document doc;
    doc.setDoc(c.before, std::wcslen(c.before));
    ASSERT_TRUE(doc.findElement(n(L"")));
    ASSERT_TRUE(doc.setAttribute(doc.currentPos(), n(c.name), n(c.value)));
    EXPECT_EQ(doc.text(), std::wstring(c.after));
    EXPECT_EQ(doc.getAttribute(doc.currentPos(), n(c.name)), std::wstring(c.value));
    EXPECT_TRUE(indexMatchesReparse(doc));
}

const SetCase kSetCases[] = {
    {L"<a/>", L"x", L"1", L"<a x=\"1\"/>"},
    {L"<a></a>", L"x", L"1", L"<a x=\"1\"></a>"},
    {L"<a y=\"2\" />", L"x", L"1", L"<a y=\"2\" x=\"1\" />"},
    {L"<a\r\n/>", L"x", L"1", L"<a x=\"1\"\r\n/>"},
    {L"<a x='old'/>", L"x", L"new", L"<a x=\"new\"/>"},
    {L"<a x='old'/>", L"x", L"it's", L"<a x=\"it&apos;s\"/>"},
    {L"<a x=\"1\"/>", L"x", L"&amp;", L"<a x=\"&amp;amp;\"/>"},
    {L"<a x=\"1\"/>", L"x", L"<&>'\"", L"<a x=\"&lt;&amp;&gt;&apos;&quot;\"/>"},
    {L"<a x=\"long value\"><b/></a>", L"x", L"", L"<a x=\"\"><b/></a>"},
    {L"<a x=1 y=2></a>", L"x", L"3", L"<a x=\"3\" y=2></a>"},
    {L"<a x= ></a>", L"x", L"3", L"<a x= \"3\"></a>"},
    {L"<a checked></a>", L"checked", L"yes", L"<a checked=\"yes\"></a>"},
    {L"<a xy=\"1\"/>", L"x", L"2", L"<a xy=\"1\" x=\"2\"/>"},
    {L"<?p?><a><b/></a><!-- -->", L"x", L"1", L"<?p?><a x=\"1\"><b/></a><!-- -->"},
};

INSTANTIATE_TEST_SUITE_P(Cases, XmlSetAttributeText, ::testing::ValuesIn(kSetCases));

TEST(XmlEdit, SetAttributeRefusals)
{
    XML x;
    ASSERT_TRUE(x.SetDoc(L"<a x=\"1\"><b/></a>"));
    // No current element: refused whatever the position.
    EXPECT_FALSE(x.SetAttribute(1, L"x", L"2"));
    EXPECT_FALSE(x.SetAttribute(L"x", L"2"));
    ASSERT_TRUE(x.FindElement());
    EXPECT_FALSE(x.SetAttribute(0, L"x", L"2"));
    EXPECT_FALSE(x.SetAttribute(77, L"x", L"2"));
    EXPECT_FALSE(x.SetChildAttribute(L"x", L"2")); // child position 0
    EXPECT_FALSE(x.SetAttribute(L"", L"2"));
    EXPECT_EQ(x.GetDoc(), L"<a x=\"1\"><b/></a>");
    // The child position is a valid target.
    ASSERT_TRUE(x.FindChildElement(L"b"));
    EXPECT_TRUE(x.SetChildAttribute(L"y", L"3"));
    EXPECT_EQ(x.GetDoc(), L"<a x=\"1\"><b y=\"3\"/></a>");
    EXPECT_TRUE(x.SetAttribute(x.GetChildPos(), std::wstring(L"y"), std::wstring(L"4")));
    EXPECT_EQ(x.GetDoc(), L"<a x=\"1\"><b y=\"4\"/></a>");
    EXPECT_TRUE(x.SetAttribute(L"x", static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(x.GetDoc(), L"<a x=\"\"><b y=\"4\"/></a>");
}

TEST(XmlEdit, IndexFollowsMixedEdits)
{
    // Edits in start tags of parents, earlier siblings and nested elements shift everything
    // after them; every step must leave the index a fresh parse would build.
    Document doc;
    const wchar_t* text = L"<?xml version=\"1.0\"?>\r\n<r a='1'>\r\n <s x='1'><t/><t y=\"2\"></t></s>\r\n"
                          L" <s/>\r\n <u></u>\r\n</r>\r\n<!-- tail -->";
    ASSERT_TRUE(doc.setDoc(text, std::wcslen(text)));
    ASSERT_TRUE(doc.findElement(n(L"r")));
    ASSERT_TRUE(doc.setAttribute(doc.currentPos(), n(L"a"), n(L"a much longer value")));
    EXPECT_TRUE(indexMatchesReparse(doc));
    ASSERT_TRUE(doc.findChildElement(n(L"s")));
    ASSERT_TRUE(doc.setAttribute(doc.childPos(), n(L"x"), n(L"")));
    EXPECT_TRUE(indexMatchesReparse(doc));
    ASSERT_TRUE(doc.intoElement());
    ASSERT_TRUE(doc.findChildElement(n(L"t")));
    ASSERT_TRUE(doc.findChildElement(n(L"t")));
    ASSERT_TRUE(doc.setAttribute(doc.childPos(), n(L"y"), n(L"<&>")));
    EXPECT_TRUE(indexMatchesReparse(doc));
    ASSERT_TRUE(doc.intoElement());       // current: the second t
    ASSERT_TRUE(doc.intoElement());       // parent: the second t, current: none
    ASSERT_TRUE(doc.addElement(n(L"v"))); // into the empty pair <t></t>
    EXPECT_TRUE(indexMatchesReparse(doc));
    ASSERT_TRUE(doc.outOfElement());
    ASSERT_TRUE(doc.addElement(n(L"w"))); // after the second t
    EXPECT_TRUE(indexMatchesReparse(doc));
    ASSERT_TRUE(doc.outOfElement());
    ASSERT_TRUE(doc.findElement(n(L"s"))); // the self-closing one
    ASSERT_TRUE(doc.intoElement());
    ASSERT_TRUE(doc.addElement(n(L"k"))); // opens <s/>
    ASSERT_TRUE(doc.addElement(n(L"k")));
    EXPECT_TRUE(indexMatchesReparse(doc));
    ASSERT_TRUE(doc.outOfElement());
    ASSERT_TRUE(doc.outOfElement());
    ASSERT_TRUE(doc.addElement(n(L"second"))); // a second root, before the comment
    EXPECT_TRUE(indexMatchesReparse(doc));
    EXPECT_EQ(doc.text(), L"<?xml version=\"1.0\"?>\r\n<r a=\"a much longer value\">\r\n <s x=\"\"><t/>"
                          L"<t y=\"&lt;&amp;&gt;\">\r\n<v/>\r\n</t><w/>\r\n</s>\r\n"
                          L" <s>\r\n<k/>\r\n<k/>\r\n</s>\r\n <u></u>\r\n</r>\r\n<second/>\r\n<!-- tail -->");
}

TEST(XmlEdit, SaveWritesTheEditedText)
{
    TempFolder dir{L"xml"};
    std::wstring path = dir / L"history.xml";
    XML x;
    x.SetDoc(kDeclaration);
    x.AddElement(L"H");
    x.SetAttribute(L"t", L"\x4E2D");
    ASSERT_TRUE(x.SaveFile(path));
    EXPECT_EQ(readFileOrEmpty(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<H t=\"\xE4\xB8\xAD\"/>\r\n");
    XML back;
    ASSERT_TRUE(back.LoadFile(path));
    ASSERT_TRUE(back.FindElement(L"H"));
    EXPECT_EQ(back.GetAttribute(L"t"), L"\x4E2D");
}

} // namespace

namespace {

TEST(XmlEdit, RefusesEditsThatWouldReshapeATag)
{
    // "<a b/>" is an open element (the slash follows a name); an attribute written before
    // the slash would make it close itself and orphan its end tag.
    XML x;
    ASSERT_TRUE(x.SetDoc(L"<a b/></a>"));
    ASSERT_TRUE(x.FindElement());
    EXPECT_FALSE(x.SetAttribute(L"c", L"1"));
    EXPECT_FALSE(x.SetAttribute(L"b", L"1"));
    EXPECT_EQ(x.GetDoc(), L"<a b/></a>");
    // Self-closing through the quote before the slash; the unquoted value takes the slash.
    ASSERT_TRUE(x.SetDoc(L"<a x = q\"/>"));
    ASSERT_TRUE(x.FindElement());
    EXPECT_EQ(x.GetAttribute(L"x"), L"q\"/");
    EXPECT_FALSE(x.SetAttribute(L"x", L"1"));
    EXPECT_FALSE(x.SetAttribute(L"y", L"1")); // it would go after the slash
    EXPECT_EQ(x.GetDoc(), L"<a x = q\"/>");
    // The end tag of "<a<b/>" would not match it ("a<b" is not a name token), so it stays shut.
    ASSERT_TRUE(x.SetDoc(L"<a<b/>"));
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.IntoElement());
    EXPECT_FALSE(x.AddElement(L"c"));
    EXPECT_EQ(x.GetDoc(), L"<a<b/>");
}

TEST(XmlEdit, AddElementRefusesNamesThatDoNotReadBack)
{
    XML x;
    x.SetDoc(L"<r/>");
    ASSERT_TRUE(x.FindElement());
    ASSERT_TRUE(x.IntoElement());
    for (const wchar_t* bad : {L"a b", L"a/", L"a>", L"1a", L" a", L"<a", L"a\r\n"})
        EXPECT_FALSE(x.AddElement(bad)) << std::string(bad, bad + wcslen(bad));
    EXPECT_EQ(x.GetDoc(), L"<r/>");
    EXPECT_TRUE(x.AddElement(L"x:y"));
    EXPECT_EQ(x.GetDoc(), L"<r>\r\n<x:y/>\r\n</r>");
}

} // namespace

namespace {

// An element that is never closed keeps only its start tag; what follows it scans as its
// siblings. An element added "into" it could not scan as its child, and growing it would
// misplace every later addition, so the addition is refused and the text stays as it was.
TEST(XmlEdit, NoChildForAnElementThatIsNeverClosed)
{
    const std::wstring text = L"<r>\r\n <a/>";
    Document doc;
    doc.setDoc(text.data(), text.size());
    ASSERT_TRUE(doc.findElement(n(L"r")));
    ASSERT_TRUE(doc.intoElement());
    EXPECT_FALSE(doc.addElement(n(L"n")));
    EXPECT_EQ(doc.text(), text);
    ASSERT_TRUE(doc.outOfElement());
    // Beside it, an addition is sound: it lands before the sibling that follows.
    ASSERT_TRUE(doc.addElement(n(L"m")));
    EXPECT_EQ(doc.text(), L"<r>\r\n <m/>\r\n<a/>");
    EXPECT_TRUE(indexMatchesReparse(doc, false));
}

} // namespace
