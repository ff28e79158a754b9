// LuString: a reference-counted UTF-16 string whose buffer is shared between copies until one
// of them is written (copy on write). Blocks come from the memory pool; one shared block
// serves every empty string. The counts are plain integers: a string and its copies must stay
// on one thread.
#pragma once
#include <cstddef>
#include <string>

class LuString {
public:
    static constexpr int npos = -1;

    LuString();
    LuString(const wchar_t* text); // copies; null gives the empty string
    LuString(const wchar_t* text, int length);
    explicit LuString(const char* ansiText); // converts from the system ANSI code page
    LuString(const std::wstring& text);
    LuString(const LuString& other);
    LuString(LuString&& other) noexcept;
    ~LuString();
    LuString& operator=(const LuString& other);
    LuString& operator=(LuString&& other) noexcept;

    int length() const { return block_->length; }
    bool isEmpty() const { return block_->length == 0; }
    // The character at i; 0 outside the string.
    wchar_t at(int i) const { return i >= 0 && i < block_->length ? block_->chars[i] : 0; }
    // Always zero-terminated.
    const wchar_t* c_str() const { return block_->chars; }
    std::wstring toStdWString() const { return std::wstring(block_->chars, block_->length); }

    // Exact comparison: the shorter string sorts first; equal lengths compare code units.
    int compare(const LuString& other) const;
    bool operator==(const LuString& o) const { return compare(o) == 0; }
    bool operator!=(const LuString& o) const { return compare(o) != 0; }
    bool operator<(const LuString& o) const { return compare(o) < 0; }

    // Index of the first (or, backwards, last) occurrence at or after (before) `from`; npos when
    // missing. A backwards search from npos starts at the end.
    int find(wchar_t c, int from = 0) const;
    int find(const LuString& s, int from = 0) const;
    int findLast(wchar_t c, int from = npos) const;
    int findLast(const LuString& s, int from = npos) const;

    LuString left(int n) const;
    LuString right(int n) const;
    LuString mid(int pos, int n = npos) const;

    LuString& append(const LuString& s);
    LuString& append(const wchar_t* text, int length);
    LuString& append(wchar_t c);
    LuString& operator+=(const LuString& s) { return append(s); }
    LuString& operator+=(wchar_t c) { return append(c); }
    // Replaces every occurrence of `from` (not empty) by `to`, left to right, not overlapping.
    LuString& replace(const LuString& from, const LuString& to);
    // Cuts the string to at most n characters.
    LuString& truncate(int n);
    LuString& toUpper();
    // Removes every trailing occurrence of c.
    LuString& trimTrailing(wchar_t c);

    // The text of v in the radix (2 to 36, lower-case digits; a minus sign for negative values).
    static LuString number(long long v, int radix = 10);

    // How many strings share this buffer (1 for an unshared string; the empty block reports
    // a large count). For tests of the sharing rule.
    int shareCount() const { return block_->refs; }
    // The buffer's capacity in characters.
    int capacity() const { return block_->capacity; }

private:
    struct Block {
        int refs;
        int capacity;
        int length;
        wchar_t* chars;
        wchar_t storage[1];
    };
    static Block* emptyBlock();
    static Block* allocate(int capacity);
    static void release(Block* b);
    // Makes the block unshared with room for at least `capacity` characters.
    void detach(int capacity);

    Block* block_;
};

LuString operator+(const LuString& a, const LuString& b);
