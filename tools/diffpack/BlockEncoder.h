// The block of one file of the new version: a delta against the old file of the same path or
// the whole content, each packed by the smallest method or by one the caller forces.
#pragma once
#include "diffengine/DiffFormat.h"
#include "diffengine/Sha1.h"
#include "tools/diffpack/DeltaBuilder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace diffpack {

// Which compression the writer uses: per block the smallest of the three, or always one.
enum class MethodChoice { Smallest, Stored, Bzip2, Lzma };

struct EncodedBlock {
    // Packed data of one part: either owned bytes or a view of the caller's input.
    struct Part {
        std::vector<uint8_t> owned;
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t unpacked = 0;
    };

    uint8_t type = diffengine::kBlockWhole; // kBlockDelta or kBlockWhole
    uint8_t method = diffengine::kMethodStored;
    uint32_t resultSize = 0;
    diffengine::Sha1Digest baseSha1{};
    diffengine::Sha1Digest resultSha1{};
    // A delta has three parts (control, diff, extra), whole content one.
    Part parts[3];
    int partCount = 0;
    // The block's bytes in the package: the parts, plus the 36-byte description of a delta.
    size_t packedSize = 0;

    Delta delta; // keeps the unpacked delta alive while stored parts point into it
};

// Encodes the new file (newData, newSize) against the old one (oldData may be null or empty: the
// block is then whole content). A delta is used unless whole content packs strictly smaller.
// An empty new file gives an empty stored whole-content block. `progress` sees the bytes of the
// new file scanned while the delta is searched. False with a message when memory runs out or a
// digest cannot be computed. Input pointers must stay valid as long as the block is used.
bool encodeFileBlock(const uint8_t* oldData, size_t oldSize, const uint8_t* newData, size_t newSize,
                     MethodChoice choice, EncodedBlock& block, std::wstring& error, const DeltaProgress& progress = {});

} // namespace diffpack
