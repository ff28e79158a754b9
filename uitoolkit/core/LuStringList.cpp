/*
 * Linear search by exact equality; a negative start counts as zero.
 */
#include "uitoolkit/core/LuStringList.h"

int LuStringList::indexOf(const LuString& s, int from) const
{
    for (int i = from < 0 ? 0 : from; i < size(); ++i)
        if (items_[static_cast<size_t>(i)] == s) return i;
    return -1;
}
