// The element index itself: records, levels, links, segments and recovery.
#include <gtest/gtest.h>

#include <string>

#include "xml/XML.h"
#include "xml/tests/XmlTestSupport.h"

namespace {

using quelo::xmlimpl::Document;
using quelo::xmlimpl::ElementRecord;
using quelo::xmlimpl::Pos;
using quelo::xmlimpl::RecordStore;
using xmltest::indexIsConsistent;

// The verdict of setDoc is dropped here, so ill-formed texts can be passed in as well. The callers
// pass literals, which makes the string a temporary that is gone by the time they read doc.text();
// the document therefore has to hold its own text.
Document parsed(const std::wstring& text)
{
    Document doc;
    doc.setDoc(text.data(), text.size());
    return doc;
}

TEST(XmlIndex, RecordsOfANestedDocument)
{
    //                   0         1         2         3
    //                   0123456789012345678901234567890123456
    Document doc = parsed(L"<r><a x='1'><b/></a><c></c></r>");
    const RecordStore& recs = doc.records();
    // Four elements plus record 0, which stands for the whole document: its length is the full 31
    // characters of text and its first child is the root element.
    ASSERT_EQ(recs.size(), 5u);
    const ElementRecord& d = recs[0];
    EXPECT_EQ(d.start, 0u);
    EXPECT_EQ(d.length, 31u);
    EXPECT_EQ(d.firstChild, 1u);
    EXPECT_FALSE(d.has(ElementRecord::IllFormed));

    struct Expect {
        Pos pos;
        std::uint32_t start, length, tag, end, level;
        Pos parent, first, next, prev;
    };
    // An element's length covers both tags and what lies between them: a starts at 3 and has 9 + 4
    // (for b) + 4 = 17 characters, so it ends at 20, where c starts. The next links stop with 0 at
    // the last sibling, while prev of the first sibling wraps round to the last, which gives the
    // last child without a walk along the list.
    const Expect expected[] = {
        {1, 0, 31, 3, 4, 0, 0, 2, 0, 1}, // r: its own last child link
        {2, 3, 17, 9, 4, 1, 1, 3, 4, 4}, // a: prev of a first child = last child (c)
        {3, 12, 4, 4, 0, 2, 2, 0, 0, 3}, // b: self-closing
        {4, 20, 7, 3, 4, 1, 1, 0, 0, 2}, // c
    };
    for (const Expect& e : expected) {
        const ElementRecord& r = recs[e.pos];
        SCOPED_TRACE(e.pos);
        EXPECT_EQ(r.start, e.start);
        EXPECT_EQ(r.length, e.length);
        EXPECT_EQ(r.startTagLength, e.tag);
        EXPECT_EQ(r.endTagLength, e.end);
        EXPECT_EQ(r.level(), e.level);
        EXPECT_EQ(r.parent, e.parent);
        EXPECT_EQ(r.firstChild, e.first);
        EXPECT_EQ(r.next, e.next);
        EXPECT_EQ(r.prev, e.prev);
    }
    // Because prev wraps instead of ending in 0, this flag is what tells the head of a sibling
    // list when going backwards.
    EXPECT_TRUE(recs[1].has(ElementRecord::FirstChild));
    EXPECT_TRUE(recs[2].has(ElementRecord::FirstChild));
    EXPECT_FALSE(recs[4].has(ElementRecord::FirstChild));
    EXPECT_TRUE(indexIsConsistent(doc));
}

TEST(XmlIndex, NotEndedElementKeepsStartTagAndLosesChildren)
{
    //                      0         1         2
    //                      0123456789012345678901234
    Document doc = parsed(L"<r><a><b/><c></c></r>");
    const RecordStore& recs = doc.records();
    ASSERT_EQ(recs.size(), 5u);
    EXPECT_TRUE(recs[0].has(ElementRecord::IllFormed));
    const ElementRecord& a = recs[2];
    EXPECT_TRUE(a.has(ElementRecord::NotEnded));
    EXPECT_EQ(a.length, 3u);
    EXPECT_EQ(a.endTagLength, 0u);
    EXPECT_EQ(a.firstChild, 0u);
    // b and c now follow a under r.
    EXPECT_EQ(recs[3].parent, 1u);
    EXPECT_EQ(recs[4].parent, 1u);
    EXPECT_EQ(a.next, 3u);
    // r did get its end tag, so its length still spans the whole text, unlike that of a, which
    // shrank to its start tag.
    EXPECT_EQ(recs[1].length, 21u);
    EXPECT_TRUE(indexIsConsistent(doc));
}

TEST(XmlIndex, UnclosedNestingAtEndOfText)
{
    Document doc = parsed(L"<a><b><c><d/>");
    // The first problem was c left open, but the moved children give the root siblings.
    EXPECT_EQ(doc.resultText(), L"Root element has sibling");
    EXPECT_TRUE(indexIsConsistent(doc));
    // Every element ends up at the top, in document order.
    const RecordStore& recs = doc.records();
    Pos p = recs[0].firstChild;
    std::wstring order;
    // The names are single letters, so the character after "<" is the whole name.
    for (; p != 0; p = recs[p].next) order += doc.text()[recs[p].start + 1];
    EXPECT_EQ(order, L"abcd");
}

TEST(XmlIndex, StoreKeepsRecordsAcrossSegments)
{
    RecordStore store;
    store.reset(8);
    // Three full segments and part of a fourth, counting record 0, so the loop crosses three
    // segment boundaries.
    const std::uint32_t total = 3 * RecordStore::kSegmentSize + 123;
    for (std::uint32_t i = 1; i < total; ++i) {
        Pos p = store.add();
        ASSERT_EQ(p, i);
        // The two fields get different functions of the index, so a record that shares a slot with
        // another, or is lost while the store grows, shows up in the second loop.
        store[p].start = i * 7u;
        store[p].next = i ^ 0x5555u;
    }
    ASSERT_EQ(store.size(), total);
    for (std::uint32_t i = 1; i < total; ++i) {
        ASSERT_EQ(store[i].start, i * 7u) << i;
        ASSERT_EQ(store[i].next, i ^ 0x5555u) << i;
    }
    // Growth by half, never far beyond the need.
    EXPECT_LE(store.capacity(), total + total / 2 + RecordStore::kSegmentSize);
    // A reset keeps the capacity and starts over at record 1.
    store.reset(8);
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.add(), 1u);
    // Record 1 held 7 before the reset, so 0 here shows that a reused record is handed out
    // cleared.
    EXPECT_EQ(store[1].start, 0u);
}

TEST(XmlIndex, StoreReservesForTheText)
{
    RecordStore store;
    // This asks for 46875 + 8 = 46883 records. Reserved room does not count as used, so the size
    // stays at 1 for record 0.
    store.reset(3000000 / 64 + 8);
    EXPECT_GE(store.capacity(), 3000000u / 64 + 8);
    EXPECT_EQ(store.size(), 1u);
}

TEST(XmlIndex, ManyElementsAcrossSegmentsNavigate)
{
    // r is record 1 and the children are records 2 to 70001, which takes the positions past 65535.
    const int count = 70000;
    std::wstring text = L"<r>";
    for (int i = 0; i < count; ++i) text += L"<e n=\"" + std::to_wstring(i) + L"\"/>";
    text += L"</r>";
    XML x;
    ASSERT_TRUE(x.SetDoc(text));
    ASSERT_TRUE(x.FindElement(L"r"));
    ASSERT_TRUE(x.IntoElement());
    int seen = 0;
    // The search resumes after the current element, and the final miss leaves the last e current,
    // which the position check below relies on.
    while (x.FindElement(L"e")) {
        ASSERT_EQ(x.GetAttribute(L"n"), std::to_wstring(seen));
        ++seen;
    }
    EXPECT_EQ(seen, count);
    EXPECT_GT(x.GetCurrentPos(), 0xFFFFu); // the last ones live in the second segment
}

} // namespace
