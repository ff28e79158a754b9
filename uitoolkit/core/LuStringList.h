// A list of LuString with lookup by exact equality (the command line's argument list).
#pragma once
#include <vector>

#include "uitoolkit/core/LuString.h"

class LuStringList {
public:
    LuStringList() = default;
    LuStringList(std::initializer_list<LuString> items) : items_(items) {}

    int size() const { return static_cast<int>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    const LuString& at(int i) const { return items_.at(static_cast<size_t>(i)); }
    const LuString& operator[](int i) const { return items_[static_cast<size_t>(i)]; }
    void append(const LuString& s) { items_.push_back(s); }
    void removeAt(int i) { items_.erase(items_.begin() + i); }
    void clear() { items_.clear(); }
    // The first index at or after `from` whose string equals s, -1 when none does.
    int indexOf(const LuString& s, int from = 0) const;
    bool contains(const LuString& s) const { return indexOf(s) >= 0; }

    std::vector<LuString>::const_iterator begin() const { return items_.begin(); }
    std::vector<LuString>::const_iterator end() const { return items_.end(); }

private:
    std::vector<LuString> items_;
};
