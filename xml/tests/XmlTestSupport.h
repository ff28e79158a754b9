// Helpers shared by the XML document tests: structural checks of the element index.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "xml/XmlDocument.h"
#include "xml/XmlIndexBuilder.h"

namespace xmltest {

// Checks the invariants every index must keep, whatever the text: ranges inside the text,
// a "<" at every start, consistent sibling and parent links, every record reached once.
// Iterative, since robustness documents nest deeply.
inline ::testing::AssertionResult indexIsConsistent(const quelo::xmlimpl::Document& doc)
{
    using quelo::xmlimpl::ElementRecord;
    using quelo::xmlimpl::Pos;
    const auto& recs = doc.records();
    const std::wstring& text = doc.text();
    const std::uint32_t count = recs.size();
    // The rest of the check reads recs[0], so an empty index has to be turned away first. Record 0
    // stands for the whole text rather than an element, which is why its length must equal the
    // text size.
    if (count == 0) return ::testing::AssertionFailure() << "no record 0";
    if (recs[0].length != text.size()) return ::testing::AssertionFailure() << "record 0 length " << recs[0].length;
    std::vector<char> seen(count, 0);
    std::vector<Pos> todo{0};
    std::uint32_t reached = 0;
    while (!todo.empty()) {
        Pos p = todo.back();
        todo.pop_back();
        // Indexing with p is in range because record 0 exists and a child is pushed only after its
        // bounds check. A second visit means two chains share a record or a link leads back up,
        // which would otherwise keep the walk going forever.
        if (seen[p]) return ::testing::AssertionFailure() << "record " << p << " reached twice";
        seen[p] = 1;
        ++reached;
        const ElementRecord& r = recs[p];
        // Record 0 has no tags of its own, so the tag checks apply to real elements only.
        if (p != 0) {
            if (r.start >= text.size() || text[r.start] != L'<')
                return ::testing::AssertionFailure() << "record " << p << " start " << r.start;
            // The shortest start tag is three characters, as in "<a>". The end is summed in 64
            // bits because a 32-bit sum could wrap: start 10 with length 4294967290 would give 4
            // and pass. These bounds also keep the index in the next check inside the text.
            if (r.startTagLength < 3 || r.startTagLength > r.length || std::uint64_t(r.start) + r.length > text.size())
                return ::testing::AssertionFailure() << "record " << p << " lengths";
            if (text[r.start + r.startTagLength - 1] != L'>')
                return ::testing::AssertionFailure() << "record " << p << " start tag end";
            // An endTagLength of 0 means there is no end tag to look at. For "<a>x</a>" at start
            // 0, length 8 and end tag length 4 lead to index 4, the "<" of "</a>".
            if (r.endTagLength != 0 && text[r.start + r.length - r.endTagLength] != L'<')
                return ::testing::AssertionFailure() << "record " << p << " end tag";
        }
        // 0 serves as the null link, which is unambiguous because record 0 is never a child.
        Pos first = r.firstChild;
        if (first == 0) continue;
        if (first >= count) return ::testing::AssertionFailure() << "record " << p << " first child out of range";
        if (!recs[first].has(ElementRecord::FirstChild))
            return ::testing::AssertionFailure() << "record " << first << " lacks first-child flag";
        Pos prev = 0, c = first;
        std::uint32_t guard = 0;
        while (c != 0) {
            // A valid chain cannot have more steps than there are records, so the guard ends a
            // chain that loops.
            if (c >= count || ++guard > count)
                return ::testing::AssertionFailure() << "sibling chain of " << p << " broken";
            const ElementRecord& cr = recs[c];
            if (cr.parent != p)
                return ::testing::AssertionFailure()
                       << "record " << c << " parent " << cr.parent << " instead of " << p;
            // The first child is exempt because its prev holds the last child instead; that link
            // is checked after the loop.
            if (prev != 0 && cr.prev != prev) return ::testing::AssertionFailure() << "record " << c << " prev link";
            if (prev != 0 && cr.has(ElementRecord::FirstChild))
                return ::testing::AssertionFailure() << "record " << c << " wrongly first";
            // Siblings must follow text order without overlapping. A gap is allowed, since
            // character data may lie between them.
            if (prev != 0 && cr.start < recs[prev].start + recs[prev].length)
                return ::testing::AssertionFailure() << "record " << c << " overlaps its sibling";
            todo.push_back(c);
            prev = c;
            c = cr.next;
        }
        // Here prev is the last child visited, and the first child's prev must point to it. An
        // only child therefore points to itself.
        if (recs[first].prev != prev) return ::testing::AssertionFailure() << "last-child link of " << p;
    }
    // A record that is still in the array but linked from nowhere fails here, so an edit may not
    // leave orphans behind.
    if (reached != count) return ::testing::AssertionFailure() << reached << " of " << count << " records reached";
    return ::testing::AssertionSuccess();
}

// One element in document order: what a fresh parse must reproduce after edits.
struct Flat {
    // Record numbers are left out because an edited index may number its elements differently from
    // a fresh one. The level is the stored value while depth is counted from the links, so nesting
    // is still compared when levels are ignored.
    std::uint32_t start, length, startTagLength, endTagLength, level, depth;
    bool operator==(const Flat& o) const
    {
        return start == o.start && length == o.length && startTagLength == o.startTagLength &&
               endTagLength == o.endTagLength && level == o.level && depth == o.depth;
    }
};

// Needs a record 0 and links without loops, as it checks neither; indexMatchesReparse runs
// indexIsConsistent first for that reason.
inline std::vector<Flat> flatten(const quelo::xmlimpl::Document& doc)
{
    std::vector<Flat> out;
    const auto& recs = doc.records();
    std::vector<std::pair<quelo::xmlimpl::Pos, std::uint32_t>> todo;
    for (quelo::xmlimpl::Pos c = recs[0].firstChild; c != 0; c = recs[c].next) todo.emplace_back(c, 0);
    // The stack is popped from the back, so reversing puts the first top-level element on top.
    std::reverse(todo.begin(), todo.end());
    while (!todo.empty()) {
        auto [p, depth] = todo.back();
        todo.pop_back();
        const auto& r = recs[p];
        out.push_back(Flat{r.start, r.length, r.startTagLength, r.endTagLength, r.level(), depth});
        std::vector<std::pair<quelo::xmlimpl::Pos, std::uint32_t>> kids;
        for (quelo::xmlimpl::Pos c = r.firstChild; c != 0; c = recs[c].next) kids.emplace_back(c, depth + 1);
        // Children go on in reverse for the same reason. For "<a><b/><c/></a><d/>" the stack holds
        // d, a; popping a leaves d, c, b, and the output is a, b, c, d with depths 0, 1, 1, 0.
        todo.insert(todo.end(), kids.rbegin(), kids.rend());
    }
    return out;
}

// The edited index equals the index a fresh parse of the edited text builds. Levels may be
// left out: in a broken document the elements that follow an unclosed one keep the depth at
// which they were read, while an element added beside them gets its parent's depth + 1.
inline ::testing::AssertionResult indexMatchesReparse(const quelo::xmlimpl::Document& doc, bool compareLevels = true)
{
    ::testing::AssertionResult consistent = indexIsConsistent(doc);
    if (!consistent) return consistent;
    quelo::xmlimpl::Document fresh;
    fresh.setDoc(doc.text().data(), doc.text().size());
    std::vector<Flat> a = flatten(doc), b = flatten(fresh);
    // Equal sizes are required before the loop, which uses one index for both lists.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " elements, reparse has " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        // Copies are compared so that clearing the levels leaves the originals intact for the
        // failure message.
        Flat x = a[i], y = b[i];
        if (!compareLevels) x.level = y.level = 0;
        // Depth takes part in the comparison but is not printed, so a failure whose printed pairs
        // all agree means the nesting differs.
        if (!(x == y))
            return ::testing::AssertionFailure()
                   << "element " << i << ": start " << a[i].start << "/" << b[i].start << " length " << a[i].length
                   << "/" << b[i].length << " tag " << a[i].startTagLength << "/" << b[i].startTagLength << " end "
                   << a[i].endTagLength << "/" << b[i].endTagLength << " level " << a[i].level << "/" << b[i].level;
    }
    return ::testing::AssertionSuccess();
}

} // namespace xmltest
