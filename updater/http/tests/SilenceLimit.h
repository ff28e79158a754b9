// Shortens the HTTP silence limit of this process for the scope of a test. Only the checked
// build (the one the tests run) has the seam; elsewhere the tests build and keep the limit.
#pragma once
#include <windows.h>
#include "updater/http/HttpSocket.h"

namespace quelo::test {

struct SilenceLimit {
    explicit SilenceLimit(DWORD ms)
    {
#ifdef QUELO_TEST_SEAMS
        HttpSocket::setSilenceLimitForTests(ms);
#else
        (void)ms;
#endif
    }
    ~SilenceLimit()
    {
#ifdef QUELO_TEST_SEAMS
        HttpSocket::setSilenceLimitForTests(0);
#endif
    }
    SilenceLimit(const SilenceLimit&) = delete;
    SilenceLimit& operator=(const SilenceLimit&) = delete;
};

} // namespace quelo::test
