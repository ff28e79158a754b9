/*
 * Implements a copy-on-write string over reference-counted blocks. Copies and whole-string slices
 * only share a block; writers call detach() first, which gives them a block of their own, then
 * edit the characters and restore length and terminator. The static empty block stands in for
 * every zero-length result made here and is left out of counting, so each place that adds or drops
 * a reference tests for it.
 */
#include "uitoolkit/core/LuString.h"

#include <windows.h>

#include <climits>
#include <cstring>

#include "common/TextConvert.h"
#include "uitoolkit/core/LuMemPool.h"

LuString::Block* LuString::emptyBlock()
{
    // Never freed: its count starts so high that no number of copies brings it to zero.
    static Block block = {INT_MAX / 2, 0, 0, block.storage, {0}};
    return &block;
}

LuString::Block* LuString::allocate(int capacity)
{
    // The caller owns the single reference of a new block and must still fill in the characters,
    // length and final terminator.
    if (capacity <= 0) return emptyBlock();
    // Header (16 bytes) plus capacity + 1 characters, as 2 x capacity + 20 bytes.
    auto* b = static_cast<Block*>(mp_alloc(2 * static_cast<size_t>(capacity) + 20));
    b->refs = 1;
    b->capacity = capacity;
    b->length = 0;
    b->chars = b->storage;
    b->storage[0] = 0;
    return b;
}

void LuString::release(Block* b)
{
    if (b == emptyBlock()) return;
    if (--b->refs == 0) mp_free(b);
}

LuString::LuString() : block_(emptyBlock())
{}

LuString::LuString(const wchar_t* text, int length) : block_(emptyBlock())
{
    // Null text or a length of zero or less leaves the shared empty block in place. Zeros inside
    // the given length are copied like other characters.
    if (text && length > 0) {
        block_ = allocate(length);
        std::memcpy(block_->chars, text, sizeof(wchar_t) * length);
        block_->length = length;
        block_->chars[length] = 0;
    }
}

LuString::LuString(const wchar_t* text) : LuString(text, text ? static_cast<int>(wcslen(text)) : 0)
{}

LuString::LuString(const char* ansiText) : block_(emptyBlock())
{
    if (ansiText && *ansiText) {
        std::wstring wide = quelo::AnsiToWide(ansiText);
        *this = LuString(wide);
    }
}

LuString::LuString(const std::wstring& text) : LuString(text.data(), static_cast<int>(text.size()))
{}

LuString::LuString(const LuString& other) : block_(other.block_)
{
    if (block_ != emptyBlock()) ++block_->refs;
}

LuString::LuString(LuString&& other) noexcept : block_(other.block_)
{
    // The source must hold a valid block, because its destructor and later calls use it without a
    // null test.
    other.block_ = emptyBlock();
}

LuString::~LuString()
{
    release(block_);
}

LuString& LuString::operator=(const LuString& other)
{
    // Strings that already share a block, including self-assignment, need no change to the count.
    if (block_ != other.block_) {
        Block* b = other.block_;
        if (b != emptyBlock()) ++b->refs;
        release(block_);
        block_ = b;
    }
    return *this;
}

LuString& LuString::operator=(LuString&& other) noexcept
{
    // Without this test a self-move would release the block and then read it again.
    if (this != &other) {
        release(block_);
        block_ = other.block_;
        other.block_ = emptyBlock();
    }
    return *this;
}

// Every in-place edit goes through here first, because writing to a shared block would change the
// other strings too. The contents survive, but pointers from an earlier c_str() may no longer
// belong to this string.
void LuString::detach(int capacity)
{
    // A request below the current length is raised, so the copy further down always fits.
    if (capacity < block_->length) capacity = block_->length;
    if (block_ != emptyBlock() && block_->refs == 1 && block_->capacity >= capacity) return;
    if (capacity == 0) {
        release(block_);
        block_ = emptyBlock();
        return;
    }
    // Growth: at least half again the old capacity, so appends in a loop stay linear.
    int grown = block_->capacity + block_->capacity / 2;
    // A block of capacity 10 asked for 11 gets 15, while one asked for 30 gets exactly 30. A
    // shared block that already has room is copied at the requested size.
    if (capacity > block_->capacity && grown > capacity) capacity = grown;
    Block* b = allocate(capacity);
    // The extra character is the terminator.
    std::memcpy(b->chars, block_->chars, sizeof(wchar_t) * (block_->length + 1));
    b->length = block_->length;
    release(block_);
    block_ = b;
}

int LuString::compare(const LuString& other) const
{
    if (block_ == other.block_) return 0;
    // Length decides first, so "b" sorts before "aa". The order is consistent, which map keys
    // need, but not alphabetical.
    if (block_->length != other.block_->length) return block_->length < other.block_->length ? -1 : 1;
    for (int i = 0; i < block_->length; ++i) {
        if (block_->chars[i] != other.block_->chars[i]) return block_->chars[i] < other.block_->chars[i] ? -1 : 1;
    }
    return 0;
}

int LuString::find(wchar_t c, int from) const
{
    if (from < 0) from = 0;
    for (int i = from; i < block_->length; ++i)
        if (block_->chars[i] == c) return i;
    return npos;
}

int LuString::find(const LuString& s, int from) const
{
    if (from < 0) from = 0;
    const int n = s.length();
    // An empty needle matches at any position up to and including the end: in "abc", from 3 gives
    // 3 and from 4 gives npos.
    if (n == 0) return from <= length() ? from : npos;
    for (int i = from; i + n <= length(); ++i)
        if (std::memcmp(block_->chars + i, s.c_str(), sizeof(wchar_t) * n) == 0) return i;
    return npos;
}

int LuString::findLast(wchar_t c, int from) const
{
    // For an empty string this makes from -1, so the loop is skipped and npos returned.
    if (from == npos || from >= length()) from = length() - 1;
    for (int i = from; i >= 0; --i)
        if (block_->chars[i] == c) return i;
    return npos;
}

int LuString::findLast(const LuString& s, int from) const
{
    const int n = s.length();
    // The last index where s still fits, negative when s is longer. For "ab" in "ababab" it is 4;
    // with from 3 the search starts at 3 and finds 2.
    int start = length() - n;
    if (from != npos && from < start) start = from;
    if (n == 0) return start >= 0 ? start : npos;
    for (int i = start; i >= 0; --i)
        if (std::memcmp(block_->chars + i, s.c_str(), sizeof(wchar_t) * n) == 0) return i;
    return npos;
}

LuString LuString::left(int n) const
{
    // Asking for the whole string or more shares the buffer instead of copying it.
    if (n >= length()) return *this;
    return n <= 0 ? LuString() : LuString(c_str(), n);
}

LuString LuString::right(int n) const
{
    if (n >= length()) return *this;
    return n <= 0 ? LuString() : LuString(c_str() + length() - n, n);
}

LuString LuString::mid(int pos, int n) const
{
    // A negative pos becomes 0 without shortening n: mid(-2, 3) of "hello" is "hel". At the other
    // end n is cut to what remains, so mid(3, 10) gives "lo".
    if (pos < 0) pos = 0;
    if (pos >= length()) return LuString();
    int avail = length() - pos;
    if (n == npos || n > avail) n = avail;
    if (pos == 0 && n == length()) return *this;
    return n <= 0 ? LuString() : LuString(c_str() + pos, n);
}

LuString& LuString::append(const wchar_t* text, int n)
{
    if (!text || n <= 0) return *this;
    // The text may point into this string's own buffer: keep that buffer alive over detach.
    Block* keep = block_;
    // The extra reference also makes detach() see the block as shared, so the text is copied from
    // a buffer that is neither moved nor freed.
    if (keep != emptyBlock()) ++keep->refs;
    detach(length() + n);
    std::memmove(block_->chars + block_->length, text, sizeof(wchar_t) * n);
    block_->length += n;
    block_->chars[block_->length] = 0;
    release(keep);
    return *this;
}

LuString& LuString::append(const LuString& s)
{
    // Appending to an empty string just shares the other's block.
    if (isEmpty()) return *this = s;
    LuString copy(s); // s may be *this
    return append(copy.c_str(), copy.length());
}

LuString& LuString::append(wchar_t c)
{
    return append(&c, 1);
}

LuString& LuString::replace(const LuString& from, const LuString& to)
{
    if (from.isEmpty() || isEmpty()) return *this;
    int pos = find(from);
    if (pos == npos) return *this;
    // The result is built apart and assigned last, so from and to may refer to this very string.
    LuString result;
    int start = 0;
    while (pos != npos) {
        result.append(c_str() + start, pos - start);
        result.append(to.c_str(), to.length());
        // The search resumes after the match in the source, so inserted text is never searched
        // again: replacing "aa" by "b" in "aaa" gives "ba".
        start = pos + from.length();
        pos = find(from, start);
    }
    result.append(c_str() + start, length() - start);
    return *this = result;
}

LuString& LuString::truncate(int n)
{
    if (n < 0) n = 0;
    if (n >= length()) return *this;
    if (n == 0) return *this = LuString();
    // Unsharing comes before shortening because length and terminator live in the block, where
    // other strings would see the cut.
    detach(length());
    block_->length = n;
    block_->chars[n] = 0;
    return *this;
}

LuString& LuString::toUpper()
{
    if (isEmpty()) return *this;
    detach(length());
    ::CharUpperBuffW(block_->chars, static_cast<DWORD>(block_->length));
    return *this;
}

LuString& LuString::trimTrailing(wchar_t c)
{
    int n = length();
    while (n > 0 && block_->chars[n - 1] == c) --n;
    // With nothing to trim, n equals the length and truncate() returns without unsharing.
    return truncate(n);
}

LuString LuString::number(long long v, int radix)
{
    if (radix < 2 || radix > 36) radix = 10;
    // Room for the longest case: 64 binary digits, a sign and the terminator.
    wchar_t buf[72];
    int i = 71;
    buf[i] = 0;
    bool negative = v < 0;
    // Negating in unsigned arithmetic keeps the lowest long long value correct, where a signed
    // negation would overflow.
    unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    // Digits are written from the end backwards, and the loop runs at least once so 0 gives "0".
    // For -255 in radix 16, u is 255, two rounds store "ff", and the sign makes "-ff".
    do {
        int d = static_cast<int>(u % radix);
        buf[--i] = static_cast<wchar_t>(d < 10 ? L'0' + d : L'a' + d - 10);
        u /= radix;
    } while (u);
    if (negative) buf[--i] = L'-';
    return LuString(buf + i);
}

LuString operator+(const LuString& a, const LuString& b)
{
    // Only r is written; appending detaches it from a's block, so a stays unchanged.
    LuString r(a);
    r.append(b);
    return r;
}
