/*
 * Builds the element index in one forward pass: a node from the scanner can add a record, close an
 * open element or be noted as a problem, while a stack of open elements tells which parent a new
 * record belongs to. Start tags append records and link them into their parent's sibling list; end
 * tags search the stack for their start tag and fix the element's final length. Elements that an
 * end tag skips, or that are still open when the text ends, hand their children to their own
 * parent. Record 0 and the verdict on the root are filled in last.
 */
#include "xml/XmlIndexBuilder.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "xml/XmlNames.h"
#include "xml/XmlScanner.h"

namespace quelo {
namespace xmlimpl {

namespace {

// The name is not stored but read back from the text just after the record's start offset, so that
// offset must not change while the element is open.
struct OpenElement {
    Pos record;
    std::uint32_t nameLength;  // the start tag's name, for messages
    std::uint32_t tokenLength; // the name token that end tags are matched against
};

// Only the low 16 bits of a character are mixed in, so different names may share a hash; findOpen
// compares the names again before it accepts a hit.
std::uint64_t hashStep(std::uint64_t h, wchar_t c)
{
    return (h ^ static_cast<std::uint16_t>(c)) * 0x100000001B3ull;
}
constexpr std::uint64_t kHashSeed = 0xCBF29CE484222325ull;

// The length goes into the returned key only, so findOpen can carry the running hash on to longer
// prefixes of the same name.
std::uint64_t hashKey(std::uint64_t h, std::size_t length)
{
    return h ^ (std::uint64_t(length) * 0x9E3779B97F4A7C15ull);
}

// One builder serves one parse, since run does not clear the stack, the lookup or the message. The
// text is read through a bare pointer, so the string must outlive the builder unchanged.
class Builder {
public:
    Builder(const std::wstring& text, RecordStore& records) : t_(text.data()), n_(text.size()), records_(records) {}

    ParseResult run();

private:
    // Marks the document ill-formed. Only the first problem's message is kept, so the
    // message is built (by `make`) only for that one: a broken document may hold a great many.
    template <typename MakeMessage>
    void note(MakeMessage&& make)
    {
        illFormed_ = true;
        if (message_.empty()) message_ = make();
    }
    std::wstring nameOf(const OpenElement& e) const
    {
        return std::wstring(t_ + records_[e.record].start + 1, e.nameLength);
    }
    void startTag(const Node& node);
    void endTag(const Node& node);
    long findOpen(const wchar_t* name, std::size_t nameLength);
    void unend(Pos record);
    void popTo(std::size_t depth);
    void push(const OpenElement& e);

    // Lookup of open elements by name token, built only when an end tag has to search deeper
    // than a few levels, so that stray end tags under deep nesting stay cheap.
    void buildLookup();
    std::uint64_t tokenKey(const OpenElement& e) const;

    const wchar_t* t_;
    std::size_t n_;
    RecordStore& records_;
    std::vector<OpenElement> open_;
    bool lookupBuilt_ = false;
    // Maps a token key to indexes into open_. Each list ascends because elements are pushed at the
    // top, and both findOpen and popTo rely on that order.
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> lookup_;
    bool illFormed_ = false;
    std::wstring message_;
};

constexpr std::size_t kLinearSearchDepth = 16;

std::uint64_t Builder::tokenKey(const OpenElement& e) const
{
    const wchar_t* p = t_ + records_[e.record].start + 1;
    std::uint64_t h = kHashSeed;
    for (std::uint32_t i = 0; i < e.tokenLength; ++i) h = hashStep(h, p[i]);
    return hashKey(h, e.tokenLength);
}

// Once this has run, push and popTo keep the lookup in step with the stack, so it is filled at
// most once per parse.
void Builder::buildLookup()
{
    lookupBuilt_ = true;
    for (std::size_t i = 0; i < open_.size(); ++i) lookup_[tokenKey(open_[i])].push_back(std::uint32_t(i));
}

void Builder::push(const OpenElement& e)
{
    open_.push_back(e);
    if (lookupBuilt_) lookup_[tokenKey(e)].push_back(std::uint32_t(open_.size() - 1));
}

void Builder::popTo(std::size_t depth)
{
    while (open_.size() > depth) {
        if (lookupBuilt_) {
            // The top element has the highest index in its list, so its entry is the last one. The
            // key is computed while the element is still on the stack.
            auto it = lookup_.find(tokenKey(open_.back()));
            if (it != lookup_.end() && !it->second.empty()) it->second.pop_back();
        }
        open_.pop_back();
    }
}

// The innermost open element whose name token the end-tag name matches, or -1.
long Builder::findOpen(const wchar_t* name, std::size_t nameLength)
{
    std::size_t depth = open_.size();
    // At depth 20 the loop tests stack indexes 19 down to 4, which leaves only 0 to 3 for the
    // lookup to find.
    std::size_t linearEnd = depth > kLinearSearchDepth ? depth - kLinearSearchDepth : 0;
    for (std::size_t i = depth; i > linearEnd; --i) {
        const OpenElement& e = open_[i - 1];
        if (nameMatches(name, nameLength, t_ + records_[e.record].start + 1, e.tokenLength)) return long(i - 1);
    }
    if (linearEnd == 0) return -1;
    if (!lookupBuilt_) buildLookup();
    // The tokens this name can match: the whole name, and every prefix that the name
    // continues with one of " =/[]".
    long best = -1;
    std::uint64_t h = kHashSeed;
    for (std::size_t length = 1; length <= nameLength; ++length) {
        h = hashStep(h, name[length - 1]);
        // For the end-tag name item[2] the lengths looked up are 4 (item), 6 (item[2) and 7 (the
        // whole name).
        if (length < nameLength && !continuesName(name[length])) continue;
        auto it = lookup_.find(hashKey(h, length));
        if (it == lookup_.end()) continue;
        const std::vector<std::uint32_t>& depths = it->second;
        for (std::size_t k = depths.size(); k > 0; --k) {
            std::uint32_t d = depths[k - 1];
            // Indexes only get smaller from here, so nothing left in this list can lie deeper than
            // the match already found.
            if (long(d) <= best) break;
            const OpenElement& e = open_[d];
            if (nameMatches(name, nameLength, t_ + records_[e.record].start + 1, e.tokenLength)) {
                best = long(d);
                break;
            }
        }
    }
    return best;
}

void Builder::startTag(const Node& node)
{
    Pos parent = open_.empty() ? 0 : open_.back().record;
    Pos r = records_.add();
    // References are taken only after add, which may reallocate the last segment and would leave
    // earlier ones dangling.
    ElementRecord& rec = records_[r];
    rec.start = std::uint32_t(node.start);
    rec.startTagLength = std::uint32_t(node.length);
    rec.length = rec.startTagLength;
    rec.setLevel(std::uint32_t(open_.size()));
    rec.parent = parent;
    ElementRecord& p = records_[parent];
    if (p.firstChild == 0) {
        p.firstChild = r;
        // An only child is its own last sibling, which lets the next append find the tail through
        // prev without walking the list.
        rec.prev = r;
        rec.setFlag(ElementRecord::FirstChild);
    } else {
        ElementRecord& first = records_[p.firstChild];
        Pos last = first.prev;
        records_[last].next = r;
        rec.prev = last;
        first.prev = r;
    }
    if (node.selfClosing) return;
    OpenElement e;
    e.record = r;
    e.nameLength = std::uint32_t(node.nameLength);
    // The token can be shorter than the tag's name: in <a=b> the name is 3 characters long, but
    // the token stops before the equals sign and has length 1.
    e.tokenLength = std::uint32_t(nameTokenLength(t_, node.start + 1, node.start + node.length));
    push(e);
}

// An element without an end tag keeps its start tag alone; its children move out to follow
// it as its next siblings.
void Builder::unend(Pos r)
{
    illFormed_ = true;
    ElementRecord& e = records_[r];
    e.length = e.startTagLength;
    e.endTagLength = 0;
    e.setFlag(ElementRecord::NotEnded);
    Pos first = e.firstChild;
    if (first == 0) return;
    Pos parent = e.parent;
    // Must be read before the first child's prev is overwritten below. If A, followed by B, holds
    // X and Y, the parent's list becomes A, X, Y, B.
    Pos last = records_[first].prev;
    for (Pos c = first; c != 0; c = records_[c].next) records_[c].parent = parent;
    Pos after = e.next;
    e.firstChild = 0;
    e.next = first;
    records_[first].prev = r;
    records_[first].clearFlag(ElementRecord::FirstChild);
    records_[last].next = after;
    // With no sibling after it, the moved stretch is the new tail, so the parent's first child,
    // which may be r itself, must point to it through prev.
    if (after != 0)
        records_[after].prev = last;
    else
        records_[records_[parent].firstChild].prev = last;
}

void Builder::endTag(const Node& node)
{
    const wchar_t* name = t_ + node.nameStart;
    long match = findOpen(name, node.nameLength);
    if (match < 0) {
        note([&] {
            return L"No start tag for end tag '" + std::wstring(name, node.nameLength) + L"' at offset " +
                   std::to_wstring(node.start);
        });
        return;
    }
    std::size_t depth = std::size_t(match);
    if (depth + 1 < open_.size()) {
        const OpenElement& inner = open_.back();
        note([&] {
            return L"End tag '" + std::wstring(name, node.nameLength) + L"' at offset " +
                   std::to_wstring(node.start + 1) + L" does not match start tag '" + nameOf(inner) + L"' at offset " +
                   std::to_wstring(records_[inner.record].start);
        });
        // Outermost first, so that every element is moved at most once.
        for (std::size_t i = depth + 1; i < open_.size(); ++i) unend(open_[i].record);
    }
    ElementRecord& e = records_[open_[depth].record];
    // In <a><b></a> the end tag starts at 6 and is 4 long, so a gets length 10, while b was cut
    // back to its start tag of length 3.
    e.length = std::uint32_t(node.start + node.length - e.start);
    e.endTagLength = std::uint32_t(node.length);
    // Drops the matched element and all those inside it; this comes last because the steps above
    // still read the stack.
    popTo(depth);
}

ParseResult Builder::run()
{
    // Room for one record per 64 characters plus 8, so 6,400 characters ask for 108; add grows the
    // store when tags are denser.
    records_.reset(std::uint64_t(n_) / 64 + 8);
    std::size_t p = 0;
    for (;;) {
        Node node = scanNode(t_, n_, p);
        if (node.kind == NodeKind::End) break;
        switch (node.kind) {
        case NodeKind::StartTag:
            startTag(node);
            break;
        case NodeKind::EndTag:
            endTag(node);
            break;
        case NodeKind::Error:
            note([&] { return node.message(); });
            break;
        default:
            break;
        }
        p = node.start + node.length;
    }
    if (!open_.empty()) {
        const OpenElement& inner = open_.back();
        note([&] {
            return L"Element '" + nameOf(inner) + L"' at offset " + std::to_wstring(records_[inner.record].start) +
                   L" not ended";
        });
        for (std::size_t i = 0; i < open_.size(); ++i) unend(open_[i].record);
        popTo(0);
    }

    ElementRecord& doc = records_[0];
    doc.start = 0;
    doc.length = std::uint32_t(n_);
    doc.firstChild = records_.size() > 1 ? 1 : 0;
    if (illFormed_) doc.setFlag(ElementRecord::IllFormed);

    ParseResult result;
    // A verdict on the root replaces the first problem's message: in <a><b></b> the unended a
    // loses b, which becomes its sibling, and the text reads "Root element has sibling".
    result.text = message_;
    if (n_ == 0)
        result.text = L"Empty document";
    else if (doc.firstChild == 0)
        result.text = L"No root element";
    else if (records_[doc.firstChild].next != 0)
        result.text = L"Root element has sibling";
    result.wellFormed = !illFormed_ && doc.firstChild != 0 && records_[doc.firstChild].next == 0;
    return result;
}

} // namespace

ParseResult buildIndex(const std::wstring& text, RecordStore& records)
{
    Builder builder(text, records);
    return builder.run();
}

} // namespace xmlimpl
} // namespace quelo
