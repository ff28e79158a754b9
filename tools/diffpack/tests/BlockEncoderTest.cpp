// A new file stitched from short pieces of the old one gives a delta of many short triples, while
// the applier reserves only max(result size, 12) bytes for the unpacked control part.
#include "tools/diffpack/BlockEncoder.h"
#include "tools/diffpack/DeltaBuilder.h"
#include "tools/diffpack/fixtures/ContentGen.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace diffpack
