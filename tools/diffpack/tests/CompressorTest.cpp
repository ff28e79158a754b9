// The packed forms as the applier's unpacking reads them: LZMA streams carry no end mark (the
// reader stops at the unpacked length it knows) and empty data is the properties alone; every
// method must give back the exact bytes within a room of exactly the unpacked length.
#include "tools/diffpack/Compressor.h"
#include "tools/diffpack/fixtures/ContentGen.h"

#include "diffengine/DiffFormat.h"
#include "diffengine/Unpack.h"

#include <gtest/gtest.h>

#include <thread>

namespace diffpack {
namespace {

TEST(Compressor, PackedFormsUnpackExactlyInTheirRoom)
{
    fixtures::Rng rng(11);
    struct Case {
        const char* name;
        fixtures::Bytes data;
        PackContent content;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, PackContent::Plain});
    cases.push_back({"one byte", {0x7F}, PackContent::Plain});
    cases.push_back({"text", fixtures::makeContent(rng, fixtures::ContentKind::Text, 300000), PackContent::Plain});
    cases.push_back(
        {"control triples", fixtures::makeContent(rng, fixtures::ContentKind::Code, 1200), PackContent::Control});
    fixtures::Bytes sparse(2u << 20, 0);
    for (size_t i = 0; i < sparse.size(); i += 1 + fixtures::randomIndex(rng, 300))
        sparse[i] = static_cast<uint8_t>(fixtures::randomIndex(rng, 256));
    cases.push_back({"difference bytes", sparse, PackContent::Difference});
    cases.push_back({"random", fixtures::makeContent(rng, fixtures::ContentKind::Random, 100000), PackContent::Plain});
    for (const Case& c : cases) {
        for (uint8_t method : {diffengine::kMethodBzip2, diffengine::kMethodLzma}) {
            std::vector<uint8_t> packed;
            PackHints hints;
            hints.content = c.content;
            ASSERT_EQ(packData(method, c.data.data(), c.data.size(), SIZE_MAX, packed, SharedLimit{}, hints),
                      PackResult::Ok)
                << c.name << " method " << int(method);
            if (method == diffengine::kMethodLzma && c.data.empty())
                EXPECT_EQ(packed.size(), diffengine::kLzmaPropsSize) << "empty data needs no stream";
            std::vector<uint8_t> back(c.data.size() + 1, 0xEE);
            size_t produced = 0;
            ASSERT_TRUE(diffengine::unpack(method, packed.data(), packed.size(), back.data(), c.data.size(), produced))
                << c.name << " method " << int(method);
            ASSERT_EQ(produced, c.data.size()) << c.name;
            back.resize(produced);
            EXPECT_TRUE(back == c.data) << c.name << " method " << int(method);
            // A cut stream runs out of input before the length is produced.
            if (packed.size() > 16 && c.data.size() > 1000) {
                std::vector<uint8_t> cut(packed.begin(), packed.end() - static_cast<ptrdiff_t>(packed.size() / 2));
                if (method == diffengine::kMethodLzma)
                    cut.insert(cut.end(), packed.end() - diffengine::kLzmaPropsSize, packed.end());
                std::vector<uint8_t> room(c.data.size());
                EXPECT_FALSE(diffengine::unpack(method, cut.data(), cut.size(), room.data(), room.size(), produced))
                    << c.name << " method " << int(method);
            }
        }
    }
}

// An LZMA trial that is on its way past its limit gives up; one within the limit completes. The
// bzip2 form of the same data is the reference that scales the estimate.
TEST(Compressor, LzmaTrialStopsOnlyWhenLosing)
{
    fixtures::Rng rng(12);
    const fixtures::Bytes data = fixtures::makeContent(rng, fixtures::ContentKind::Code, 3u << 20);
    std::vector<uint8_t> bz, lz;
    PackProfile profile;
    PackHints record;
    record.record = &profile;
    ASSERT_EQ(packData(diffengine::kMethodBzip2, data.data(), data.size(), SIZE_MAX, bz, SharedLimit{}, record),
              PackResult::Ok);
    ASSERT_FALSE(profile.empty());
    EXPECT_EQ(profile.back().input, data.size());
    ASSERT_EQ(packData(diffengine::kMethodLzma, data.data(), data.size(), SIZE_MAX, lz, SharedLimit{}, PackHints{}),
              PackResult::Ok);
    PackHints use;
    use.reference = &profile;
    std::vector<uint8_t> again;
    EXPECT_EQ(packData(diffengine::kMethodLzma, data.data(), data.size(), lz.size(), again, SharedLimit{}, use),
              PackResult::Ok);
    EXPECT_TRUE(again == lz);
    EXPECT_EQ(packData(diffengine::kMethodLzma, data.data(), data.size(), lz.size() / 2, again, SharedLimit{}, use),
              PackResult::OverLimit);
}

// A trial whose limit and reference come while it runs ends exactly as it would have with them
// known from the start, whenever they come: before it starts, while it packs, or once it has
// packed its whole stream; `lateUsed` is what the trial's other parts take of the limit.
TEST(Compressor, LzmaWithALateLimitEndsAsWithTheLimitKnown)
{
    fixtures::Rng rng(13);
    // A text and then the same text again: LZMA packs the second half to almost nothing, bzip2
    // (blocks of 900 kB) as the first, so with bzip2's profile as the reference LZMA's projection
    // at half way is about twice its final size, and stops a trial that would have fitted.
    fixtures::Bytes data = fixtures::makeContent(rng, fixtures::ContentKind::Text, 512u << 10);
    data.insert(data.end(), data.begin(), data.end());
    std::vector<uint8_t> bz, lz;
    PackProfile profiles[2];
    PackHints record;
    record.record = &profiles[1];
    ASSERT_EQ(packData(diffengine::kMethodBzip2, data.data(), data.size(), SIZE_MAX, bz, SharedLimit{}, record),
              PackResult::Ok);
    ASSERT_EQ(packData(diffengine::kMethodLzma, data.data(), data.size(), SIZE_MAX, lz, SharedLimit{}, PackHints{}),
              PackResult::Ok);
    const size_t used = 1000;
    // Each case ends as it ends with the limit known (Ok or OverLimit, whichever it is); the first
    // and the one that fits at the end but is stopped early by its projection are checked too.
    struct Case {
        const char* name;
        size_t limit; // for this part alone
        bool reference;
        int expected; // a PackResult, or -1: as with the limit known
    };
    const int any = -1;
    const Case cases[] = {
        {"no limit", SIZE_MAX, true, int(PackResult::Ok)},
        {"exactly the size", lz.size(), true, any},
        {"one byte short", lz.size() - 1, false, int(PackResult::OverLimit)},
        {"half", lz.size() / 2, true, int(PackResult::OverLimit)},
        {"fits at the end, stopped early by the projection", lz.size() + lz.size() / 2, true,
         int(PackResult::OverLimit)},
        {"below the properties", 3, true, int(PackResult::OverLimit)},
        {"nothing left by the other parts", 0, true, int(PackResult::OverLimit)},
    };
    for (const Case& c : cases) {
        PackHints known;
        known.reference = c.reference ? &profiles[1] : nullptr;
        std::vector<uint8_t> expected;
        const PackResult atStart =
            packData(diffengine::kMethodLzma, data.data(), data.size(), c.limit, expected, SharedLimit{}, known);
        ASSERT_NE(atStart, PackResult::Failed) << c.name;
        if (c.expected != any) ASSERT_EQ(int(atStart), c.expected) << c.name;
        const size_t whole = c.limit == SIZE_MAX ? SIZE_MAX : c.limit + used;
        for (int when = 0; when < 3; ++when) {
            LateLimit late;
            PackHints hints;
            hints.late = &late;
            hints.latePart = 1;
            hints.lateUsed = used;
            const PackProfile* references = c.reference ? profiles : nullptr;
            if (when == 0) late.publish(whole, references);
            std::vector<uint8_t> out;
            PackResult result = PackResult::Failed;
            // The limit given directly is not used.
            std::thread packer([&] {
                result = packData(diffengine::kMethodLzma, data.data(), data.size(), 1, out, SharedLimit{}, hints);
            });
            if (when == 2) late.awaitWaiter(); // the packer is through its stream (or below its properties)
            if (when > 0) late.publish(whole, references);
            packer.join();
            EXPECT_EQ(result, atStart) << c.name << " published " << when;
            if (atStart == PackResult::Ok) EXPECT_TRUE(out == expected) << c.name << " published " << when;
        }
    }
}

} // namespace
} // namespace diffpack
