// The writer's input files: read whole up to a size, mapped above it; both give the file's bytes.
#include "tools/diffpack/FileContent.h"
#include "tools/diffpack/fixtures/ContentGen.h"
#include "testsupport/TestSupport.h"

#include "common/WholeFile.h"

#include <gtest/gtest.h>

namespace diffpack {
namespace {

TEST(FileContent, GivesTheBytesOfSmallAndLargeFiles)
{
    quelo::test::TempFolder dir;
    fixtures::Rng rng(3);
    // The sizes just below, at and just above the limit catch a switch between reading and mapping
    // that is off by one; 0 covers a file with nothing to map.
    const size_t sizes[] = {0,
                            1,
                            FileContent::kReadLimit - 1,
                            FileContent::kReadLimit,
                            FileContent::kReadLimit + 1,
                            3 * FileContent::kReadLimit + 17};
    for (size_t size : sizes) {
        // Random bytes make data from a wrong offset show up, which repetitive content could hide.
        const fixtures::Bytes bytes = fixtures::makeContent(rng, fixtures::ContentKind::Random, size);
        const std::wstring path = dir / (L"f" + std::to_wstring(size));
        ASSERT_EQ(quelo::writeWholeFile(path, bytes.data(), bytes.size()), static_cast<DWORD>(ERROR_SUCCESS));
        FileContent content;
        std::wstring error;
        ASSERT_TRUE(content.load(path, size, error)) << size << ": " << std::string(error.begin(), error.end());
        ASSERT_EQ(content.size(), size);
        // For an empty file only the size is checked, so data() need not give a usable pointer.
        if (size > 0) {
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.data())) << size;
        }
    }
}

TEST(FileContent, MissingFileNamesThePath)
{
    quelo::test::TempFolder dir;
    // The size passed in selects the way of loading, so 10 tries reading and four times the limit
    // tries mapping, though no file exists. Both must name the path in their error.
    for (uint64_t listed : {uint64_t(10), uint64_t(FileContent::kReadLimit) * 4}) {
        FileContent content;
        std::wstring error;
        EXPECT_FALSE(content.load(dir / L"missing.bin", listed, error)) << listed;
        EXPECT_NE(error.find(L"missing.bin"), std::wstring::npos) << listed;
    }
}

} // namespace
} // namespace diffpack
