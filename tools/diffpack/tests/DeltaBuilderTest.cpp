// Deltas of large files, whose new data is scanned in slices on several threads and joined:
// the joined triples must replay to the new file exactly, as the applier replays them.
#include "tools/diffpack/DeltaBuilder.h"
#include "tools/diffpack/fixtures/ContentGen.h"

#include <gtest/gtest.h>

#include <cstring>

namespace diffpack {
namespace {

uint32_t le32(const uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

// Replays a delta by the package format's rules (32-bit old position, every read checked).
bool replay(const fixtures::Bytes& old, const Delta& d, fixtures::Bytes& out)
{
    out.clear();
    uint32_t pos = 0;
    size_t di = 0, ei = 0;
    for (size_t c = 0; c + 12 <= d.control.size(); c += 12) {
        const uint32_t x = le32(&d.control[c]), y = le32(&d.control[c + 4]), z = le32(&d.control[c + 8]);
        if (uint64_t(pos) + x > old.size() || di + x > d.diff.size() || ei + y > d.extra.size()) return false;
        for (uint32_t k = 0; k < x; ++k) out.push_back(static_cast<uint8_t>(old[pos + k] + d.diff[di + k]));
        di += x;
        pos += x;
        out.insert(out.end(), d.extra.begin() + static_cast<ptrdiff_t>(ei),
                   d.extra.begin() + static_cast<ptrdiff_t>(ei + y));
        ei += y;
        pos += z;
    }
    return true;
}

TEST(DeltaBuilder, LargeFilesScannedInSlicesReplayExactly)
{
    fixtures::Rng rng(77);
    const size_t size = 9u << 20;
    const fixtures::Bytes old = fixtures::makeContent(rng, fixtures::ContentKind::Code, size);
    struct Case {
        const char* name;
        fixtures::Bytes data;
        size_t maxExtra; // literal bytes the delta may need: the slices must still find the old data
    };
    std::vector<Case> cases;
    cases.push_back({"unchanged but one byte", old, 0});
    cases.back().data[size / 2] ^= 1;
    {
        // A block from the end moved to the front, bytes inserted at and around the slice
        // borders (quarters), a cut in the middle: matches cross every join.
        fixtures::Bytes n(old.begin() + static_cast<ptrdiff_t>(size - 300000), old.end());
        n.insert(n.end(), old.begin(), old.begin() + static_cast<ptrdiff_t>(size / 4 - 7));
        n.insert(n.end(), 5000, 0xAB);
        n.insert(n.end(), old.begin() + static_cast<ptrdiff_t>(size / 4),
                 old.begin() + static_cast<ptrdiff_t>(size / 2));
        n.insert(n.end(), old.begin() + static_cast<ptrdiff_t>(size / 2 + 100000), old.end() - 300000);
        cases.push_back({"moved, inserted and cut", n, 16 * 1024});
    }
    cases.push_back({"edited", fixtures::mutateContent(rng, old, 400, fixtures::ContentKind::Code), size / 8});
    cases.push_back({"shorter than the old",
                     fixtures::Bytes(old.begin() + 1000, old.begin() + static_cast<ptrdiff_t>(size / 2)), 0});
    for (const Case& c : cases) {
        Delta d;
        ASSERT_TRUE(buildDelta(old.data(), old.size(), c.data.data(), c.data.size(), d)) << c.name;
        fixtures::Bytes rebuilt;
        ASSERT_TRUE(replay(old, d, rebuilt)) << c.name << ": a triple reads outside its data";
        ASSERT_EQ(rebuilt.size(), c.data.size()) << c.name;
        EXPECT_TRUE(rebuilt == c.data) << c.name;
        EXPECT_LE(d.extra.size(), c.maxExtra) << c.name;
    }
}

// Files that are their old version with a few edits take their triples from long exact matches
// without the suffix sort; edits at the very ends, insertions, cuts and files shorter than the
// matcher's window must all replay exactly, with little more literal data than the edits.
TEST(DeltaBuilder, NearlyUnchangedFilesReplayExactly)
{
    fixtures::Rng rng(41);
    const fixtures::Bytes old = fixtures::makeContent(rng, fixtures::ContentKind::Text, 3u << 20);
    struct Case {
        const char* name;
        fixtures::Bytes oldData;
        fixtures::Bytes data;
        size_t maxExtra;
    };
    std::vector<Case> cases;
    auto edited = [&](auto edit) {
        fixtures::Bytes n = old;
        edit(n);
        return n;
    };
    cases.push_back({"first byte", old, edited([](fixtures::Bytes& n) { n[0] ^= 0x20; }), 64});
    cases.push_back({"last byte", old, edited([](fixtures::Bytes& n) { n.back() ^= 0x20; }), 64});
    cases.push_back(
        {"inserted near the end", old, edited([](fixtures::Bytes& n) { n.insert(n.end() - 10, 300, 'q'); }), 400});
    cases.push_back({"cut in the middle", old,
                     edited([](fixtures::Bytes& n) { n.erase(n.begin() + 1000000, n.begin() + 1000500); }), 64});
    // Each edit brings at most 4096 fresh bytes.
    cases.push_back(
        {"a few edits", old, fixtures::mutateContent(rng, old, 12, fixtures::ContentKind::Text), 12 * 4096});
    cases.push_back({"appended", old, edited([](fixtures::Bytes& n) { n.insert(n.end(), 5000, 'z'); }), 5064});
    cases.push_back({"new shorter than a window", old, fixtures::Bytes(old.begin(), old.begin() + 20), 20});
    cases.push_back({"old shorter than a window", fixtures::Bytes(old.begin(), old.begin() + 20),
                     fixtures::Bytes(old.begin(), old.begin() + 4000), 4000});
    for (const Case& c : cases) {
        Delta d;
        ASSERT_TRUE(buildDelta(c.oldData.data(), c.oldData.size(), c.data.data(), c.data.size(), d)) << c.name;
        fixtures::Bytes rebuilt;
        ASSERT_TRUE(replay(c.oldData, d, rebuilt)) << c.name << ": a triple reads outside its data";
        EXPECT_TRUE(rebuilt == c.data) << c.name;
        EXPECT_LE(d.extra.size(), c.maxExtra) << c.name;
    }
}

// A table of 12-byte records of three increasing addresses (like a program's function table)
// whose code moved by a few hundred bytes: every record differs in its low bytes, so the match
// search finds no seed in it, but the table is still to be taken as differences against the
// old table, not as literal bytes.
TEST(DeltaBuilder, TableOfMovedAddressesBecomesDifferences)
{
    fixtures::Rng rng(31);
    const size_t records = 60000;
    auto table = [&](uint32_t shift) {
        fixtures::Bytes t;
        uint32_t at = 0x1000;
        fixtures::Rng r(9); // the same record lengths in both versions
        for (size_t i = 0; i < records; ++i) {
            const uint32_t len = 16 + static_cast<uint32_t>(fixtures::randomIndex(r, 400));
            const uint32_t moved = i >= records / 3 ? shift : 0;
            const uint32_t fields[3] = {at + moved, at + len + moved, 0x2000000 + static_cast<uint32_t>(i) * 8 + moved};
            for (uint32_t f : fields)
                for (int k = 0; k < 4; ++k) t.push_back(static_cast<uint8_t>(f >> (8 * k)));
            at += len;
        }
        return t;
    };
    const fixtures::Bytes code = fixtures::makeContent(rng, fixtures::ContentKind::Code, 1u << 20);
    fixtures::Bytes old = code, n = code;
    const fixtures::Bytes oldTable = table(0), newTable = table(0x1D3);
    old.insert(old.end(), oldTable.begin(), oldTable.end());
    n.insert(n.begin() + 1000, 0x1D3 % 64, 0x90);
    n.insert(n.end(), newTable.begin(), newTable.end());

    Delta d;
    ASSERT_TRUE(buildDelta(old.data(), old.size(), n.data(), n.size(), d));
    fixtures::Bytes rebuilt;
    ASSERT_TRUE(replay(old, d, rebuilt));
    EXPECT_TRUE(rebuilt == n);
    EXPECT_LT(d.extra.size(), newTable.size() / 50) << "the table was taken as literal bytes";
}

} // namespace
} // namespace diffpack
