// A new file stitched from short pieces of the old one gives a delta of many short triples, while
// the applier reserves only max(result size, 12) bytes for the unpacked control part.
#include "tools/diffpack/BlockEncoder.h"
#include "tools/diffpack/DeltaBuilder.h"
#include "tools/diffpack/fixtures/ContentGen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace diffpack {
namespace {

// Pieces of 9 to 13 bytes from random places of the old data; the old data is either random
// or drawn from a few letters (which compress well).
fixtures::Bytes stitched(fixtures::Rng& rng, const fixtures::Bytes& old, size_t pieces)
{
    fixtures::Bytes b;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t len = 9 + fixtures::randomIndex(rng, 5);
        const size_t at = fixtures::randomIndex(rng, old.size() - len);
        b.insert(b.end(), old.begin() + static_cast<ptrdiff_t>(at), old.begin() + static_cast<ptrdiff_t>(at + len));
    }
    return b;
}

TEST(BlockEncoder, DeltaBlocksFitTheAppliersRooms)
{
    const MethodChoice choices[] = {MethodChoice::Smallest, MethodChoice::Stored, MethodChoice::Bzip2,
                                    MethodChoice::Lzma};
    int overfullRaw = 0, deltas = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        fixtures::Rng rng(seed);
        const bool letters = seed % 2 == 0;
        fixtures::Bytes oldData(64 + fixtures::randomIndex(rng, 4000));
        for (uint8_t& c : oldData)
            c = static_cast<uint8_t>(letters ? 'a' + fixtures::randomIndex(rng, 4) : fixtures::randomIndex(rng, 256));
        // Every third file is a plain edit, for which a delta fits and wins.
        fixtures::Bytes newData;
        if (seed % 3 == 0) {
            newData = oldData;
            newData[fixtures::randomIndex(rng, newData.size())] ^= 0x55;
        } else {
            newData = stitched(rng, oldData, 1 + fixtures::randomIndex(rng, 300));
        }

        Delta raw;
        ASSERT_TRUE(buildDelta(oldData.data(), oldData.size(), newData.data(), newData.size(), raw));
        ASSERT_EQ(raw.diff.size() + raw.extra.size(), newData.size());
        if (raw.control.size() > controlRoom(newData.size())) ++overfullRaw;

        for (MethodChoice choice : choices) {
            EncodedBlock block;
            std::wstring error;
            ASSERT_TRUE(
                encodeFileBlock(oldData.data(), oldData.size(), newData.data(), newData.size(), choice, block, error));
            if (block.type != diffengine::kBlockDelta) continue;
            ++deltas;
            EXPECT_LE(block.parts[0].unpacked, controlRoom(newData.size())) << "seed " << seed;
            EXPECT_LE(block.parts[1].unpacked, newData.size()) << "seed " << seed;
            EXPECT_LE(block.parts[2].unpacked, newData.size()) << "seed " << seed;
        }
    }
    // A triple starts only at a match well longer than the running alignment explains, so even
    // these inputs stay below the limit now (the check stays for any other triple source);
    // deltas are chosen where they fit.
    EXPECT_EQ(overfullRaw, 0);
    EXPECT_GT(deltas, 0);
}


// Files of megabytes have their whole-content trials beside the delta's LZMA trial; the choice
// must still be the smallest form (LZMA within its allowance over bzip2), as the single-method
// encodings of the same file show.
TEST(BlockEncoder, LargeFilesTakeTheSmallestFormOfDeltaAndWholeContent)
{
    fixtures::Rng rng(9);
    const fixtures::Bytes text = fixtures::makeContent(rng, fixtures::ContentKind::Text, 1600000);
    const fixtures::Bytes random = fixtures::makeContent(rng, fixtures::ContentKind::Random, 1600000);
    fixtures::Bytes half = text;
    const fixtures::Bytes other = fixtures::makeContent(rng, fixtures::ContentKind::Code, 800000);
    std::copy(other.begin(), other.end(), half.begin() + 400000);
    struct Case {
        const char* name;
        const fixtures::Bytes& oldData;
        fixtures::Bytes newData;
        int type; // the form that must win, or -1 for either
    };
    const Case cases[] = {
        {"new text against random bytes", random, text, diffengine::kBlockWhole},
        {"an edited version", text, fixtures::mutateContent(rng, text, 40, fixtures::ContentKind::Text),
         diffengine::kBlockDelta},
        {"half of it new code", text, half, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t single = SIZE_MAX;
        for (MethodChoice choice : {MethodChoice::Stored, MethodChoice::Bzip2, MethodChoice::Lzma}) {
            EncodedBlock block;
            std::wstring error;
            ASSERT_TRUE(encodeFileBlock(c.oldData.data(), c.oldData.size(), c.newData.data(), c.newData.size(), choice,
                                        block, error));
            single = std::min(single, block.packedSize);
        }
        EncodedBlock block;
        std::wstring error;
        ASSERT_TRUE(encodeFileBlock(c.oldData.data(), c.oldData.size(), c.newData.data(), c.newData.size(),
                                    MethodChoice::Smallest, block, error));
        if (c.type >= 0) {
            EXPECT_EQ(block.type, c.type);
        }
        EXPECT_LE(block.packedSize, single + single / 200);
        EXPECT_EQ(block.partCount, block.type == diffengine::kBlockDelta ? 3 : 1);
        size_t parts = block.type == diffengine::kBlockDelta ? diffengine::kDiffDescriptionSize : 0;
        for (int i = 0; i < block.partCount; ++i) parts += block.parts[i].size;
        EXPECT_EQ(parts, block.packedSize);
    }
}

} // namespace
} // namespace diffpack
