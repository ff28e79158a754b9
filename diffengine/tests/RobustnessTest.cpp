// Thousands of damaged packages applied to one base folder: every one must end with a non-zero
// code, without a crash, leaving no new folder and an untouched base folder.
//
// Each kind of damage is chosen so that it changes what the package means (a changed byte in a
// stored file's content, a size that no longer adds up, a path that leaves the folder...);
// bytes that a reader may legitimately ignore (the reserved header bytes, the move after the
// last control triple, the padding bits at the end of a compressed stream) are left alone.
#include "EngineFixture.h"
#include <windows.h>
#include <shlobj.h>
#include <bzlib.h>
#include <lzma.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>

using namespace difftest;
using namespace diffengine;
using quelo::test::TempFolder;

namespace {

using Rng = std::mt19937;

Bytes randomBytes(Rng& rng, size_t n)
{
    Bytes b(n);
    for (uint8_t& c : b) c = static_cast<uint8_t>(rng());
    return b;
}

size_t pick(Rng& rng, size_t n)
{
    return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
}

// A delta of several triples: slices of the base with a few edited bytes, each followed by new
// bytes, the base position jumping between slices.
struct Delta {
    DeltaParts parts;
    Bytes result;
};
Delta segmentDelta(Rng& rng, const Bytes& old)
{
    struct Segment {
        size_t from, length;
        Bytes inserted;
    };
    std::vector<Segment> segs;
    const int n = 3 + static_cast<int>(pick(rng, 4));
    for (int k = 0; k < n; ++k) {
        size_t length = 32 + pick(rng, 300);
        size_t from = k == 0 ? 0 : pick(rng, old.size() - length);
        segs.push_back({from, length, randomBytes(rng, pick(rng, 60))});
    }
    Delta d;
    std::vector<ControlTriple> t;
    for (size_t k = 0; k < segs.size(); ++k) {
        const Segment& s = segs[k];
        for (size_t i = 0; i < s.length; ++i) {
            uint8_t o = old[s.from + i];
            uint8_t v = pick(rng, 10) == 0 ? static_cast<uint8_t>(rng()) : o;
            d.result.push_back(v);
            d.parts.diff.push_back(static_cast<uint8_t>(v - o));
        }
        d.result.insert(d.result.end(), s.inserted.begin(), s.inserted.end());
        d.parts.extra.insert(d.parts.extra.end(), s.inserted.begin(), s.inserted.end());
        uint32_t z = k + 1 < segs.size() ? static_cast<uint32_t>(segs[k + 1].from - (s.from + s.length)) : 0;
        t.push_back({static_cast<uint32_t>(s.length), static_cast<uint32_t>(s.inserted.size()), z});
    }
    d.parts.control = triples(t);
    return d;
}

// Whether a damaged compressed stream still decodes to `expected` (within its length), by
// the libraries themselves. Such a change is no damage: a decoder may ignore bytes (an unused
// Huffman table of a short bzip2 stream, padding bits, an LZMA stream's bytes after its last
// output byte, literal context bits that small bytes never use).
bool decodesAlike(uint8_t method, const uint8_t* data, size_t length, const Bytes& expected)
{
    Bytes out(expected.size() + 1);
    if (method == kMethodBzip2) {
        unsigned int n = static_cast<unsigned int>(expected.size());
        int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                            const_cast<char*>(reinterpret_cast<const char*>(data)),
                                            static_cast<unsigned int>(length), 0, 0);
        return rc == BZ_OK && n == expected.size() && std::equal(expected.begin(), expected.end(), out.begin());
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, data + length - kLzmaPropsSize, kLzmaPropsSize) != LZMA_OK)
        return false;
    lzma_stream s = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&s, filters);
    free(filters[0].options);
    if (rc != LZMA_OK) return false;
    s.next_in = data;
    s.avail_in = length - kLzmaPropsSize;
    s.next_out = out.data();
    s.avail_out = expected.size();
    while (s.avail_out > 0) {
        const size_t before = s.avail_in + s.avail_out;
        rc = lzma_code(&s, LZMA_FINISH);
        if (rc != LZMA_OK || s.avail_in + s.avail_out == before) break;
    }
    const size_t produced = expected.size() - s.avail_out;
    lzma_end(&s);
    return (rc == LZMA_OK || rc == LZMA_STREAM_END) && produced == expected.size() &&
           std::equal(expected.begin(), expected.end(), out.begin());
}

// Block indexes of the sample package.
enum : uint32_t {
    kAppDelta = 0,    // stored delta
    kLibDelta = 1,    // bzip2 delta
    kCfgDelta = 2,    // LZMA delta
    kPluginsDir = 3,  // new folder
    kPluginWhole = 4, // stored whole content
    kReadmeWhole = 5, // bzip2 whole content
    kNotesWhole = 6,  // LZMA whole content
    kKeepNothing = 7,
    kOldRemoved = 8,
    kEmptyWhole = 9, // empty file
    kBlockTotal = 10,
};

constexpr int kShards = 4;

class Robustness : public ::testing::TestWithParam<int> {
protected:
    TempFolder root{L"rb"};
    std::wstring base = root / L"base";
    std::wstring target = root / L"new";
    std::wstring packagePath = root / L"damaged.pkt";
    PackageBuilder pb;
    Bytes good;
    Tree baseTree;
    int applied = 0;
    std::map<int, int> codes; // result code -> packages

    void SetUp() override
    {
        Rng rng(20240611);
        ASSERT_TRUE(::CreateDirectoryW(base.c_str(), nullptr));
        const Bytes app = randomBytes(rng, 3000), lib = randomBytes(rng, 4000), cfg = randomBytes(rng, 1500);
        // Few files: every file operation goes through the Wine server, which bounds the pace.
        write(L"app.exe", app);
        write(L"core.dll", lib);
        write(L"cfg.ini", cfg);
        ASSERT_TRUE(::CreateDirectoryW((base + L"\\old").c_str(), nullptr));

        Delta a = segmentDelta(rng, app), l = segmentDelta(rng, lib), c = segmentDelta(rng, cfg);
        pb.deltaParts(L"app.exe", app, a.parts, a.result, kMethodStored);
        pb.deltaParts(L"core.dll", lib, l.parts, l.result, kMethodBzip2);
        pb.deltaParts(L"cfg.ini", cfg, c.parts, c.result, kMethodLzma);
        pb.folder(L"plugins");
        pb.whole(L"plugins\\p.dll", randomBytes(rng, 2000), kMethodStored);
        std::string text;
        for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the release notes\r\n";
        pb.whole(L"readme.txt", toBytes(text), kMethodBzip2);
        pb.whole(L"notes.txt", toBytes(text.substr(1000)), kMethodLzma);
        pb.nothing(L"keep.txt");
        pb.removed(L"old\\");
        pb.whole(L"empty.txt", Bytes());
        good = pb.build();
        baseTree = readTree(base);

        // The undamaged package works, so every failure below is the damage's doing.
        ASSERT_TRUE(writeFile(packagePath, good));
        ASSERT_EQ(patchDir(base, target, packagePath), kPatchOk);
        Tree t = readTree(target);
        ASSERT_EQ(t.size(), 8u);
        ASSERT_EQ(t[L"app.exe"], std::string(a.result.begin(), a.result.end()));
        quelo::test::removeTree(target);
        ASSERT_FALSE(exists(target));
    }

    void TearDown() override
    {
        EXPECT_EQ(readTree(base), baseTree) << "the base folder was written";
        std::string summary;
        for (const auto& c : codes) summary += " " + std::to_string(c.first) + ":" + std::to_string(c.second);
        std::printf("applied %d damaged packages; codes%s\n", applied, summary.c_str());
    }

    void write(const std::wstring& rel, const Bytes& b)
    {
        const std::wstring path = base + L"\\" + rel;
        ::SHCreateDirectoryExW(nullptr, path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
        ASSERT_TRUE(writeFile(path, b));
    }

    // Applies one damaged package and checks the outcome.
    void apply(const Bytes& damaged, const std::string& what)
    {
        ASSERT_TRUE(writeFile(packagePath, damaged));
        const int rc = patchDir(base, target, packagePath);
        ++applied;
        ++codes[rc];
        EXPECT_NE(rc, kPatchOk) << what;
        EXPECT_FALSE(exists(target)) << what << " left its new folder, rc " << rc;
        if (exists(target)) quelo::test::removeTree(target);
    }

    const BlockLayout& at(uint32_t block) const { return pb.layout()[block]; }

    // Regions of block data where a changed byte alters the meaning: every byte of stored
    // content and stored delta parts except the move after the last triple; the part offsets
    // of the delta descriptions (stored and unpacked lengths may grow unnoticed: a stored part
    // may hold unused bytes, a compressed stream ends on its own); compressed streams, where
    // a change counts only when the stream no longer decodes alike (see decodesAlike), and
    // without the LZMA dictionary size, which a reader may shrink.
    struct Region {
        size_t offset, length;
        uint8_t method = kMethodStored; // of a compressed stream
        const Bytes* unpacked = nullptr;
        size_t streamOffset = 0, streamLength = 0;
    };
    std::vector<Region> dataRegions() const
    {
        std::vector<Region> r;
        const BlockLayout& app = at(kAppDelta);
        r.push_back({app.partOffset[0], app.partLength[0] - 4});
        r.push_back({app.partOffset[1], app.partLength[1]});
        r.push_back({app.partOffset[2], app.partLength[2]});
        r.push_back({at(kPluginWhole).dataOffset, at(kPluginWhole).dataLength});
        for (uint32_t b : {kAppDelta, kLibDelta, kCfgDelta})
            for (int p = 0; p < 3; ++p) r.push_back({at(b).dataOffset + 8 * p + 4, 4});
        auto stream = [&](uint32_t block, size_t offset, size_t length, const Bytes& unpacked) {
            const uint8_t method = pb.blocks[block].method;
            const size_t body = method == kMethodLzma ? length - kLzmaPropsSize + 1 : length; // + lc/lp/pb
            r.push_back({offset, body, method, &unpacked, offset, length});
        };
        for (uint32_t b : {kLibDelta, kCfgDelta}) {
            const DeltaParts& parts = pb.blocks[b].parts;
            const Bytes* raw[3] = {&parts.control, &parts.diff, &parts.extra};
            for (int p = 0; p < 3; ++p) stream(b, at(b).partOffset[p], at(b).partLength[p], *raw[p]);
        }
        for (uint32_t b : {kReadmeWhole, kNotesWhole})
            stream(b, at(b).dataOffset, at(b).dataLength, pb.blocks[b].content);
        return r;
    }

    // Changes one byte of a region; returns its place in the region.
    size_t flipInRegion(Rng& rng, Bytes& b, const Region& region)
    {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const size_t at = pick(rng, region.length);
            const uint8_t old = b[region.offset + at];
            b[region.offset + at] ^= static_cast<uint8_t>(1 + pick(rng, 255));
            if (!region.unpacked ||
                !decodesAlike(region.method, b.data() + region.streamOffset, region.streamLength, *region.unpacked))
                return at;
            b[region.offset + at] = old;
        }
        ADD_FAILURE() << "no damaging change found in a stream";
        return 0;
    }

    // One change of the block table, header or delta descriptions that breaks the package.
    std::string alterTable(Rng& rng, Bytes& b)
    {
        static const uint32_t dataBlocks[] = {kAppDelta, kLibDelta, kCfgDelta, kPluginWhole, kReadmeWhole, kNotesWhole};
        const uint32_t blk = dataBlocks[pick(rng, 6)];
        const size_t e = at(blk).entryOffset;
        const uint32_t size = static_cast<uint32_t>(b.size());
        auto other = [&](uint32_t now) {
            uint32_t v;
            do {
                switch (pick(rng, 5)) {
                case 0:
                    v = 0;
                    break;
                case 1:
                    v = 0xFFFFFFFFu - static_cast<uint32_t>(pick(rng, 16));
                    break;
                case 2:
                    v = now + 1 + static_cast<uint32_t>(pick(rng, 8));
                    break;
                case 3:
                    v = now - 1 - static_cast<uint32_t>(pick(rng, 8));
                    break;
                default:
                    v = static_cast<uint32_t>(rng());
                    break;
                }
            } while (v == now);
            return v;
        };
        switch (pick(rng, 14)) {
        case 0:
            b[e + offsetof(BlockDescription, type)] = static_cast<uint8_t>(5 + pick(rng, 251));
            return "type";
        case 1: {
            const uint32_t swap = blk <= kCfgDelta ? blk + 4 : blk - 4; // a delta read as whole, or the reverse
            b[at(swap).entryOffset + offsetof(BlockDescription, type)] ^= 1;
            return "type swap";
        }
        case 2: {
            uint8_t& m = b[e + offsetof(BlockDescription, method)];
            m = pick(rng, 2) ? static_cast<uint8_t>(3 + pick(rng, 253))
                             : static_cast<uint8_t>((m + 1 + pick(rng, 2)) % 3);
            return "method";
        }
        case 3: {
            const uint32_t stored = blk == kAppDelta ? kAppDelta : kPluginWhole;
            const size_t at = this->at(stored).entryOffset + offsetof(BlockDescription, storedLength);
            putU32(b, at, other(getU32(b, at)));
            return "stored length";
        }
        case 4: {
            const size_t at = e + offsetof(BlockDescription, dataOffset);
            putU32(b, at, other(getU32(b, at)));
            return "data offset";
        }
        case 5: {
            const size_t at = e + offsetof(BlockDescription, resultSize);
            const uint32_t now = getU32(b, at);
            // A whole block's result size is only the room its content may take (the digest
            // decides), so for those only a room too small for the content is damage.
            putU32(b, at, blk <= kCfgDelta ? other(now) : static_cast<uint32_t>(pick(rng, now)));
            return "result size";
        }
        case 6:
            b[at(static_cast<uint32_t>(pick(rng, 3))).entryOffset + offsetof(BlockDescription, baseSha1) +
              pick(rng, 20)] ^= 0x01;
            return "base digest";
        case 7:
            b[e + offsetof(BlockDescription, resultSha1) + pick(rng, 20)] ^= 0x80;
            return "result digest";
        case 8: {
            const size_t at = e + offsetof(BlockDescription, pathIndex);
            if (blk <= kCfgDelta && pick(rng, 2))
                putU32(b, at, (blk + 1 + static_cast<uint32_t>(pick(rng, 2))) % 3);
            else
                putU32(b, at, kBlockTotal + static_cast<uint32_t>(pick(rng, 0xFFFFFF)));
            return "path index";
        }
        case 9: {
            switch (pick(rng, 6)) {
            case 0:
                putU32(b, offsetof(PackageHeader, blockCount), 0);
                break;
            case 1:
                putU32(b, offsetof(PackageHeader, blockCount),
                       size / 58 + 1 + static_cast<uint32_t>(pick(rng, 1 << 20)));
                break;
            case 2:
                putU32(b, offsetof(PackageHeader, stringCount), 0xFFFFFFFFu - static_cast<uint32_t>(pick(rng, 1000)));
                break;
            case 3:
                putU32(b, offsetof(PackageHeader, stringCount), static_cast<uint32_t>(pick(rng, 9)));
                break;
            case 4:
                putU32(b, offsetof(PackageHeader, blockTableOffset),
                       size - 58 * kBlockTotal + 1 + static_cast<uint32_t>(pick(rng, 1 << 20)));
                break;
            default:
                putU32(b, offsetof(PackageHeader, stringTableOffset), size + static_cast<uint32_t>(pick(rng, 1 << 20)));
                break;
            }
            return "header field";
        }
        default: {
            // A delta description: a part outside the file, a stored part cut short, or a
            // compressed part's unpacked length made smaller.
            const uint32_t d = static_cast<uint32_t>(pick(rng, 3));
            const size_t dd = at(d).dataOffset;
            const int part = static_cast<int>(pick(rng, 3));
            switch (pick(rng, 3)) {
            case 0:
                putU32(b, dd + 8 * part + 4, size + static_cast<uint32_t>(pick(rng, 100)));
                break;
            case 1:
                putU32(b, dd + 8 * part, size + 1 + static_cast<uint32_t>(pick(rng, 100)));
                break;
            default:
                if (d == kAppDelta) {
                    uint32_t stored = getU32(b, dd + 8 * part);
                    putU32(b, dd + 8 * part, stored - 1 - static_cast<uint32_t>(pick(rng, stored)));
                } else {
                    uint32_t len = getU32(b, dd + 24 + 4 * part);
                    putU32(b, dd + 24 + 4 * part, len - 1 - static_cast<uint32_t>(pick(rng, len)));
                }
            }
            return "delta description";
        }
        }
    }

    // Rewrites a block path in place into one that leaves the new folder.
    std::string unsafePath(Rng& rng, Bytes& b)
    {
        // String i starts after the strings before it.
        static const uint32_t pathBlocks[] = {kAppDelta,    kLibDelta,    kCfgDelta,  kPluginsDir,
                                              kPluginWhole, kReadmeWhole, kNotesWhole};
        const uint32_t blk = pathBlocks[pick(rng, 7)];
        size_t at = pb.stringTableOffset();
        for (uint32_t i = 0; i < blk; ++i) at += 2 * (pb.blocks[i].path.size() + 1);
        const size_t len = pb.blocks[blk].path.size();
        auto put = [&](size_t i, wchar_t c) {
            b[at + 2 * i] = static_cast<uint8_t>(c);
            b[at + 2 * i + 1] = 0;
        };
        switch (pick(rng, 4)) {
        case 0:
            put(0, L'.');
            put(1, L'.');
            put(2, L'\\');
            return "parent component";
        case 1:
            put(1, L':');
            return "drive";
        case 2:
            put(0, L'\\');
            return "rooted";
        default:
            put(pick(rng, len), L':');
            return "colon";
        }
    }

    // Each test's cases are split into shards that run as separate tests, so a parallel run
    // spreads them; the seeds of case i stay the same whatever the shard.
    void runCases(uint32_t seed, int count, const std::function<std::string(Rng&, Bytes&)>& damage)
    {
        const int shard = GetParam();
        for (int i = shard * count / kShards; i < (shard + 1) * count / kShards; ++i) {
            Rng rng(seed * 7919u + static_cast<uint32_t>(i));
            Bytes b = good;
            const std::string what = damage(rng, b) + " #" + std::to_string(i);
            apply(b, what);
            if (::testing::Test::HasFailure()) return;
        }
    }
};

TEST_P(Robustness, BodyChangedWithoutNewDigestAndDamagedHeaders)
{
    runCases(1, 1200, [&](Rng& rng, Bytes& b) -> std::string {
        if (pick(rng, 2)) {
            // 1 to 4 different body bytes flipped; the header digest no longer matches.
            std::vector<size_t> at;
            for (size_t n = 1 + pick(rng, 4); at.size() < n;) {
                size_t p = kHeaderSize + pick(rng, b.size() - kHeaderSize);
                if (std::find(at.begin(), at.end(), p) == at.end()) at.push_back(p);
            }
            for (size_t p : at) b[p] ^= static_cast<uint8_t>(1 + pick(rng, 255));
            return "body bytes";
        }
        switch (pick(rng, 3)) {
        case 0:
            b[pick(rng, 4)] ^= static_cast<uint8_t>(1 + pick(rng, 255));
            return "fourcc";
        case 1:
            putU32(b, offsetof(PackageHeader, version), 3 + static_cast<uint32_t>(pick(rng, 0xFFFFFFF0u)));
            return "version";
        default:
            b[offsetof(PackageHeader, bodySha1) + pick(rng, 20)] ^= static_cast<uint8_t>(1 + pick(rng, 255));
            return "digest";
        }
    });
}

TEST_P(Robustness, CutFiles)
{
    runCases(2, 1200, [&](Rng& rng, Bytes& b) -> std::string {
        b.resize(pick(rng, 4) == 0 ? pick(rng, kHeaderSize + 1) : pick(rng, b.size()));
        // Mostly with a digest that fits the cut body, so that the tables are what fails.
        if (b.size() > kHeaderSize && pick(rng, 4) != 0) sign(b);
        return "cut at " + std::to_string(b.size());
    });
}

TEST_P(Robustness, DataBytesChangedUnderAValidDigest)
{
    const auto regions = dataRegions();
    runCases(3, 900, [&](Rng& rng, Bytes& b) -> std::string {
        const size_t r = pick(rng, regions.size());
        const size_t at = flipInRegion(rng, b, regions[r]);
        sign(b);
        return "data region " + std::to_string(r) + " byte " + std::to_string(at);
    });
}

TEST_P(Robustness, TablesAndLengthsAlteredUnderAValidDigest)
{
    runCases(4, 1000, [&](Rng& rng, Bytes& b) -> std::string {
        std::string what = alterTable(rng, b);
        sign(b);
        return what;
    });
}

TEST_P(Robustness, UnsafePathsAndCombinedDamage)
{
    const auto regions = dataRegions();
    runCases(5, 700, [&](Rng& rng, Bytes& b) -> std::string {
        if (pick(rng, 3) == 0) {
            std::string what = unsafePath(rng, b);
            sign(b);
            return what;
        }
        // Several changes of tables and data at once (a path refusal would hide the others).
        std::string what;
        for (size_t n = 2 + pick(rng, 4), k = 0; k < n; ++k) {
            if (pick(rng, 2)) {
                what += alterTable(rng, b) + ",";
            } else {
                flipInRegion(rng, b, regions[pick(rng, regions.size())]);
                what += "data,";
            }
        }
        sign(b);
        return what;
    });
}

INSTANTIATE_TEST_SUITE_P(Shards, Robustness, ::testing::Range(0, kShards));

} // namespace
