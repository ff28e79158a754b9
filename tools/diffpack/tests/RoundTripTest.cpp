// Property: for random version pairs, the writer's package applied to the old version builds a
// folder that is exactly the new version, and leaves the old version as it was.
#include "tools/diffpack/PackageWriter.h"
#include "tools/diffpack/fixtures/VersionFixture.h"
#include "tools/diffpack/tests/TestSupport.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

namespace diffpack {
namespace {

using quelo::test::TempFolder;

const MethodChoice kMethods[] = {MethodChoice::Smallest, MethodChoice::Stored, MethodChoice::Bzip2, MethodChoice::Lzma};

class RoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(RoundTrip, AppliedPackageRebuildsTheNewVersionExactly)
{
    const uint32_t seed = static_cast<uint32_t>(GetParam());
    const fixtures::VersionPair pair = fixtures::makeRandomPair(seed);
    TempFolder dir(L"rt");
    ASSERT_FALSE(dir.path().empty());
    const std::wstring oldDir = dir / L"old", newDir = dir / L"new", outDir = dir / L"out";
    const std::wstring package = dir / L"update.pkt";
    ASSERT_TRUE(fixtures::writeVersion(oldDir, pair.oldVersion));
    ASSERT_TRUE(fixtures::writeVersion(newDir, pair.newVersion));

    WriterOptions options;
    // The remainders by 4 and by 3 have no common period below 12, so any twelve consecutive seeds
    // cover every pair of method and format version. Seed 7, for example, gives 7 % 4 = 3, LZMA,
    // and 7 % 3 = 1, version 1.
    options.method = kMethods[seed % 4];
    options.formatVersion = seed % 3;
    WriterStats stats;
    std::wstring error;
    ASSERT_TRUE(writePackage(oldDir, newDir, package, options, &stats, error)) << quelo::test::narrow(error);

    const testing::ApplyResult applied = testing::applyPackage(oldDir, outDir, package);
    std::string log;
    // The engine's messages are joined before the code is checked, so a failing seed shows why the
    // package was refused.
    for (const auto& m : applied.messages) log += quelo::test::narrow(m) + "\n";
    ASSERT_EQ(applied.code, 0) << log;
    EXPECT_EQ(quelo::test::narrow(fixtures::compareWithDisk(outDir, pair.newVersion)), "");
    EXPECT_EQ(quelo::test::narrow(fixtures::compareWithDisk(oldDir, pair.oldVersion)), "") << "the base was changed";
}

// The end of the range is exclusive: seeds 1 to 100 run, each as its own test, so a failure names
// the seed that repeats it.
INSTANTIATE_TEST_SUITE_P(Seeds, RoundTrip, ::testing::Range(1, 101));

} // namespace
} // namespace diffpack
