#include <gtest/gtest.h>
#include <string>
#include "updater/http/MemoryBuffer.h"

using quelo::MemoryBuffer;

TEST(MemoryBufferTest, AppendsAndKeepsCapacityAMultipleOf1024)
{
    MemoryBuffer b;
    EXPECT_EQ(b.append("abc", 3), 3u);
    EXPECT_EQ(b.capacity(), 1024u);
    std::string chunk(1023, 'x');
    size_t expected = 3;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(b.append(chunk.data(), chunk.size()), chunk.size());
        expected += chunk.size();
        ASSERT_EQ(b.capacity() % 1024, 0u);
        ASSERT_GE(b.capacity(), b.size());
    }
    EXPECT_EQ(b.size(), expected);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data()), 3), "abc");
    EXPECT_EQ(b.data()[b.size() - 1], 'x');
}

TEST(MemoryBufferTest, GrowsGeometricallyNotPerChunk)
{
    MemoryBuffer b;
    std::string chunk(1023, 'y');
    int reallocations = 0;
    size_t last = 0;
    for (int i = 0; i < 4096; ++i) { // about 4 MiB in 1023-byte chunks
        b.append(chunk.data(), chunk.size());
        if (b.capacity() != last) {
            ++reallocations;
            last = b.capacity();
        }
    }
    EXPECT_LT(reallocations, 20);
}

TEST(MemoryBufferTest, ReserveTakesTheAnnouncedLengthOnce)
{
    MemoryBuffer b;
    ASSERT_TRUE(b.reserve(5000));
    EXPECT_EQ(b.capacity(), 5120u);
    const unsigned char* before = nullptr;
    std::string chunk(1000, 'z');
    for (int i = 0; i < 5; ++i) {
        b.append(chunk.data(), chunk.size());
        if (i == 0) before = b.data();
    }
    EXPECT_EQ(b.size(), 5000u);
    EXPECT_EQ(b.data(), before) << "no copy while the body fits the reserved block";
}

TEST(MemoryBufferTest, RefusesEmptyAndNullAppends)
{
    MemoryBuffer b;
    EXPECT_EQ(b.append("a", 0), 0u);
    EXPECT_EQ(b.append(nullptr, 5), 0u);
    EXPECT_EQ(b.size(), 0u);
    b.append("abc", 3);
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.data(), nullptr);
}
