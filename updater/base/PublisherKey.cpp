// The one translation unit that holds the publisher key, so a build with another key (the
// test programs') compiles only this file again.
#include "updater/base/PublisherKey.h"

#ifndef QUELO_PUBLISHER_KEY
#define QUELO_PUBLISHER_KEY L""
#endif

namespace quelo {

const std::wstring& publisherKey()
{
    static const std::wstring key = QUELO_PUBLISHER_KEY;
    return key;
}

} // namespace quelo
