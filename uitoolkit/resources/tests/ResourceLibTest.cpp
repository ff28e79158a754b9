#include <gtest/gtest.h>

#include <string>

#include "testsupport/TestSupport.h"
#include "uitoolkit/resources/LuResourceLib.h"

namespace {

std::string text(const LuBytes& b)
{
    // The length is passed because the bytes have no terminating zero.
    return std::string(reinterpret_cast<const char*>(b.data), b.size);
}

TEST(ResourceLib, EmbeddedTableFilesFollowEachOther)
{
    // Offsets follow from adding up the sizes: one starts at 0, two at 3 and three at 3 + 0 + 4 =
    // 7. The data is static because the library refers to it after the test has ended.
    static const unsigned char blob[] = "abcDEFGxy";
    static const wchar_t* const names[] = {L"rt/one", L"rt/empty", L"rt/two", L"rt/three"};
    static const unsigned int sizes[] = {3, 0, 4, 2};
    auto& lib = LuResourceLib::instance();
    lib.registerEmbedded(4, names, blob, sizes);
    LuBytes b;
    ASSERT_TRUE(lib.load(L"dll:///rt/one", b));
    EXPECT_EQ(text(b), "abc");
    ASSERT_TRUE(lib.load(L"dll:///rt/two", b));
    EXPECT_EQ(text(b), "DEFG");
    ASSERT_TRUE(lib.load(L"dll:///rt/three", b));
    EXPECT_EQ(text(b), "xy");
    EXPECT_EQ(b.data, blob + 7) << "embedded data is referenced, not copied";
    EXPECT_FALSE(lib.load(L"dll:///rt/empty", b)) << "empty entries are skipped";
    EXPECT_FALSE(lib.load(L"dll:///rt/four", b));
    EXPECT_FALSE(lib.load(L"dll:///RT/ONE", b)) << "embedded names are exact";
}

TEST(ResourceLib, FilesAreReadWhole)
{
    quelo::test::TempFolder dir(L"res");
    // The marked first and last bytes make a shifted or shortened read show up.
    std::string content(70000, 'q');
    content[0] = 'A';
    content.back() = 'Z';
    ASSERT_TRUE(quelo::test::writeFile(dir / L"pic.bin", content));
    std::wstring url = L"file:///" + dir.path() + L"pic.bin";
    for (auto& c : url) {
        if (c == L'\\') c = L'/';
    }
    LuBytes b;
    ASSERT_TRUE(LuResourceLib::instance().load(url, b));
    EXPECT_EQ(text(b), content);
    EXPECT_FALSE(LuResourceLib::instance().load(L"file:///" + dir.path() + L"missing.bin", b));
    ASSERT_TRUE(quelo::test::writeFile(dir / L"empty.bin", std::string()));
    // An empty file counts as a failure, just like an empty embedded entry.
    EXPECT_FALSE(LuResourceLib::instance().load(L"file:///" + dir.path() + L"empty.bin", b));
}

TEST(ResourceLib, UnknownSchemesGiveNothing)
{
    LuBytes b;
    EXPECT_FALSE(LuResourceLib::instance().load(L"zip:///a/b.png", b));
    EXPECT_FALSE(LuResourceLib::instance().load(L"no scheme at all", b));
    // A scheme without a mapping is what makes the load fail.
    EXPECT_EQ(LuResourceLib::instance().mapping(L"zip"), nullptr);
    EXPECT_NE(LuResourceLib::instance().mapping(L"file"), nullptr);
}

} // namespace
