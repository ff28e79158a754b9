// bzip2 streams whose blocks are packed on threads and joined bit by bit: libbz2's own decoder,
// run as the applier runs it (until the first stream end), must give back every byte, and the
// checksums it verifies must hold.
#include "tools/diffpack/Bzip2Blocks.h"
#include "tools/diffpack/fixtures/ContentGen.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>

namespace diffpack {
namespace {

// Decodes until the first stream end; false on any decoder error or when the data runs out first.
bool decodeFirstStream(const std::vector<uint8_t>& packed, size_t room, std::vector<uint8_t>& out, size_t& consumed)
{
    bz_stream s;
    std::memset(&s, 0, sizeof s);
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
    out.assign(room + 1, 0);
    s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(packed.data()));
    s.avail_in = static_cast<unsigned int>(packed.size());
    s.next_out = reinterpret_cast<char*>(out.data());
    s.avail_out = static_cast<unsigned int>(out.size());
    int rc;
    do {
        rc = BZ2_bzDecompress(&s);
    } while (rc == BZ_OK && s.avail_in > 0 && s.avail_out > 0);
    out.resize(out.size() - s.avail_out);
    consumed = packed.size() - s.avail_in;
    BZ2_bzDecompressEnd(&s);
    return rc == BZ_STREAM_END;
}

fixtures::Bytes runsOf(fixtures::Rng& rng, size_t size)
{
    // Runs around libbz2's first-stage lengths (4 and 255), so that pieces end inside and
    // right after long runs.
    const size_t lengths[] = {1, 2, 3, 1, 2, 3, 4, 5, 254, 255, 256, 259, 510, 511};
    fixtures::Bytes b;
    while (b.size() < size)
        b.insert(b.end(), lengths[fixtures::randomIndex(rng, 14)], static_cast<uint8_t>(fixtures::randomIndex(rng, 3)));
    b.resize(size);
    return b;
}

TEST(Bzip2Blocks, JoinedStreamDecodesAsOneStream)
{
    fixtures::Rng rng(5);
    struct Case {
        const char* name;
        fixtures::Bytes data;
        size_t minBlocks;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, 0});
    cases.push_back({"one byte", {0x42}, 1});
    cases.push_back({"zeros: a block for every 2 MiB", fixtures::Bytes(70u << 20, 0), 35});
    cases.push_back({"random", fixtures::makeContent(rng, fixtures::ContentKind::Random, 3u << 20), 4});
    cases.push_back({"runs", runsOf(rng, 64u << 20), 2});
    cases.push_back({"code", fixtures::makeContent(rng, fixtures::ContentKind::Code, 5u << 20), 2});
    {
        // Text, then random bytes within one piece: written as blocks of their own.
        fixtures::Bytes mixed = fixtures::makeContent(rng, fixtures::ContentKind::Text, 400000);
        const fixtures::Bytes noise = fixtures::makeContent(rng, fixtures::ContentKind::Random, 300000);
        mixed.insert(mixed.end(), noise.begin(), noise.end());
        cases.push_back({"text then random", mixed, 1});
    }
    for (const Case& c : cases) {
        const std::vector<size_t> ends = bzip2BlockEnds(c.data.data(), c.data.size());
        EXPECT_GE(ends.size(), c.minBlocks) << c.name;
        // However long its runs, no piece holds more than 2 MiB of input.
        for (size_t i = 0; i < ends.size(); ++i)
            EXPECT_LE(ends[i] - (i ? ends[i - 1] : 0), size_t(2) << 20) << c.name << " piece " << i;
        std::vector<uint8_t> packed;
        PackProfile profile;
        ASSERT_EQ(packBzip2Blocks(c.data.data(), c.data.size(), SIZE_MAX, packed, SharedLimit{}, &profile),
                  PackResult::Ok)
            << c.name;
        // One point per block written (a piece may be written as several blocks), in order.
        ASSERT_GE(profile.size(), ends.size()) << c.name;
        for (size_t i = 1; i < profile.size(); ++i) {
            EXPECT_LT(profile[i - 1].input, profile[i].input) << c.name;
            EXPECT_LE(profile[i - 1].output, profile[i].output) << c.name;
        }
        if (!profile.empty()) {
            EXPECT_EQ(profile.back().input, c.data.size()) << c.name;
            EXPECT_LE(profile.back().output, packed.size()) << c.name;
        }
        std::vector<uint8_t> back;
        size_t consumed = 0;
        ASSERT_TRUE(decodeFirstStream(packed, c.data.size(), back, consumed)) << c.name;
        EXPECT_EQ(consumed, packed.size()) << c.name << ": the stream ends before its last block";
        EXPECT_TRUE(back == c.data) << c.name;
    }
}

// The content kind only changes how hard libbz2 tries its main sort before its fallback sort;
// the stream must be the same bytes either way, split blocks included.
TEST(Bzip2Blocks, ContentKindLeavesTheStreamAsItIs)
{
    fixtures::Rng rng(8);
    fixtures::Bytes sparse(6u << 20, 0);
    for (size_t i = 0; i < sparse.size(); i += 1 + fixtures::randomIndex(rng, 300))
        sparse[i] = static_cast<uint8_t>(fixtures::randomIndex(rng, 256));
    const fixtures::Bytes inputs[] = {sparse, fixtures::makeContent(rng, fixtures::ContentKind::Code, 2u << 20)};
    for (const fixtures::Bytes& data : inputs) {
        std::vector<uint8_t> plain, difference;
        ASSERT_EQ(
            packBzip2Blocks(data.data(), data.size(), SIZE_MAX, plain, SharedLimit{}, nullptr, PackContent::Plain),
            PackResult::Ok);
        ASSERT_EQ(packBzip2Blocks(data.data(), data.size(), SIZE_MAX, difference, SharedLimit{}, nullptr,
                                  PackContent::Difference),
                  PackResult::Ok);
        EXPECT_TRUE(plain == difference) << data.size() << " bytes";
    }
}

TEST(Bzip2Blocks, CorruptedBlockFailsItsChecksum)
{
    fixtures::Rng rng(6);
    const fixtures::Bytes data = fixtures::makeContent(rng, fixtures::ContentKind::Text, 4u << 20);
    std::vector<uint8_t> packed;
    ASSERT_EQ(packBzip2Blocks(data.data(), data.size(), SIZE_MAX, packed, SharedLimit{}), PackResult::Ok);
    ASSERT_GE(bzip2BlockEnds(data.data(), data.size()).size(), 2u);
    // The stream checksum at the end covers every block's checksum.
    std::vector<uint8_t> bad = packed;
    bad[bad.size() - 2] ^= 0x10;
    std::vector<uint8_t> back;
    size_t consumed = 0;
    EXPECT_FALSE(decodeFirstStream(bad, data.size(), back, consumed));
}

TEST(Bzip2Blocks, StopsAtTheLimit)
{
    fixtures::Rng rng(7);
    const fixtures::Bytes data = fixtures::makeContent(rng, fixtures::ContentKind::Random, 2u << 20);
    std::vector<uint8_t> packed;
    ASSERT_EQ(packBzip2Blocks(data.data(), data.size(), SIZE_MAX, packed, SharedLimit{}), PackResult::Ok);
    const size_t full = packed.size();
    EXPECT_EQ(packBzip2Blocks(data.data(), data.size(), full - 1, packed, SharedLimit{}), PackResult::OverLimit);
    EXPECT_EQ(packBzip2Blocks(data.data(), data.size(), full, packed, SharedLimit{}), PackResult::Ok);
    std::atomic<size_t> best{full / 2};
    EXPECT_EQ(packBzip2Blocks(data.data(), data.size(), SIZE_MAX, packed, SharedLimit{&best, 0}),
              PackResult::OverLimit);
}

} // namespace
} // namespace diffpack
