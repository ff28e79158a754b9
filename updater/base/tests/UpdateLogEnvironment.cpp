// Linked into every updater test program: what the updater's wWinMain does at start, done
// once for the test process, so that the shared helpers' lines (folder removal, file
// replacement) reach the update log as they do in the program.
#include "common/LogHook.h"
#include "updater/base/UpdateLog.h"
#include <gtest/gtest.h>

namespace {

class UpdateLogEnvironment : public ::testing::Environment {
public:
    void SetUp() override { quelo::setLogWriter(&quelo::WriteLog); }
    void TearDown() override { quelo::setLogWriter(nullptr); }
};

[[maybe_unused]] const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new UpdateLogEnvironment);

} // namespace
