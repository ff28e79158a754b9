// A small builder of diff packages for the engine's tests: blocks of every type, the three
// compression methods, hand-made delta parts, and the offsets of every field so that tests can
// damage a package in a chosen place.
#pragma once
#include "diffengine/DiffFormat.h"
#include "diffengine/Sha1.h"
#include <cstdint>
#include <string>
#include <vector>

namespace difftest {

using Bytes = std::vector<uint8_t>;

Bytes toBytes(const std::string& s);
Bytes bzip2Compress(const Bytes& data);
// Raw LZMA1 with the 5 property bytes appended.
Bytes lzmaCompress(const Bytes& data);
Bytes compress(uint8_t method, const Bytes& data);
diffengine::Sha1Digest digestOf(const Bytes& data);

// Delta parts that turn `oldData` into `newData`: one triple adding the common prefix length,
// the rest as extra bytes.
struct DeltaParts {
    Bytes control, diff, extra;
};
DeltaParts simpleDelta(const Bytes& oldData, const Bytes& newData);
Bytes triples(const std::vector<diffengine::ControlTriple>& t);

struct TestBlock {
    std::wstring path;
    uint8_t type = diffengine::kBlockNothing;
    uint8_t method = diffengine::kMethodStored;
    uint32_t resultSize = 0;
    diffengine::Sha1Digest baseSha1{};
    diffengine::Sha1Digest resultSha1{};
    Bytes content;    // type 1, unpacked
    DeltaParts parts; // type 0, unpacked
    // Unpacked lengths written into the DiffDescription; by default the parts' real lengths.
    bool overrideLengths = false;
    uint32_t controlLength = 0, diffLength = 0, extraLength = 0;
    // Type 5: the base file's path, a string after the blocks' own; or this index when set.
    std::wstring source;
    uint32_t sourceIndex = UINT32_MAX;
};

// Where the builder put things, for targeted damage.
struct BlockLayout {
    size_t entryOffset = 0; // of the BlockDescription
    size_t dataOffset = 0;  // of the block's data (DiffDescription for deltas)
    size_t dataLength = 0;
    size_t partOffset[3] = {0, 0, 0}; // control, diff, extra (deltas)
    size_t partLength[3] = {0, 0, 0};
};

class PackageBuilder {
public:
    uint32_t version = 2;

    TestBlock& add(TestBlock b);
    TestBlock& whole(const std::wstring& path, const Bytes& content, uint8_t method = diffengine::kMethodStored);
    TestBlock& delta(const std::wstring& path, const Bytes& oldData, const Bytes& newData,
                     uint8_t method = diffengine::kMethodStored);
    // A delta with hand-made parts; the result digest is that of `expected`.
    TestBlock& deltaParts(const std::wstring& path, const Bytes& oldData, DeltaParts parts, const Bytes& expected,
                          uint8_t method = diffengine::kMethodStored);
    // A delta of type 5: the new file at `path` from the base file at `source`.
    TestBlock& deltaFrom(const std::wstring& path, const std::wstring& source, const Bytes& oldData,
                         const Bytes& newData, uint8_t method = diffengine::kMethodStored);
    TestBlock& folder(const std::wstring& path);
    TestBlock& removed(const std::wstring& path);
    TestBlock& nothing(const std::wstring& path);

    // The package bytes: header, string table, block table, then the data of each block in
    // order, so that the file ends with the last data-bearing block's data.
    Bytes build();
    const std::vector<BlockLayout>& layout() const { return layout_; }
    size_t stringTableOffset() const { return stringTableOffset_; }
    size_t blockTableOffset() const { return blockTableOffset_; }

    std::vector<TestBlock> blocks;

private:
    std::vector<BlockLayout> layout_;
    size_t stringTableOffset_ = 0;
    size_t blockTableOffset_ = 0;
};

// Recomputes the body digest in the header after the bytes were changed.
void sign(Bytes& package);
void putU32(Bytes& b, size_t offset, uint32_t v);
uint32_t getU32(const Bytes& b, size_t offset);

} // namespace difftest
