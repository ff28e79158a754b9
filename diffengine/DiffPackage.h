// A loaded diff package: the whole file in memory, checked, with its strings and blocks.
#pragma once
#include "diffengine/DiffFormat.h"
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace diffengine {

class DiffPackage {
public:
    // Loads and checks a package file, unless the same path is loaded already. A different
    // path clears the object first; any failure leaves nothing loaded. Returns 0 or a
    // PatchCode, with a level-2 message for each failure.
    int Open(const std::wstring& path);
    void Clear();

    bool loaded() const { return loaded_; }
    const std::wstring& fileName() const { return fileName_; }
    size_t size() const { return data_.size(); }
    const uint8_t* data() const { return data_.data(); }
    // Header, block count and blocks of a loaded package; null / 0 otherwise.
    const PackageHeader* header() const { return loaded_ ? &header_ : nullptr; }
    uint32_t blockCount() const { return loaded_ ? static_cast<uint32_t>(blocks_.size()) : 0; }
    // The entry of block `index`, or null when nothing is loaded or the index is too large.
    const BlockDescription* block(uint32_t index) const;
    // The string the block's path index names, or null.
    const std::wstring* blockPath(uint32_t index) const;
    // The path of a delta's base file: the block's own (type 0) or the string it names (type 5).
    const std::wstring* sourcePath(uint32_t index) const;
    const std::vector<std::wstring>& strings() const { return strings_; }
    // Paths of the type-4 blocks, as the package writes them.
    const std::set<std::wstring>& removedFolders() const { return removedFolders_; }

    // Unpacks a whole-content block into `room` (`roomSize` bytes). Stored data needs room for
    // its stored length; compressed data is unpacked up to the result size, which the room must
    // hold; content may end before it. `length` receives the content's length. False when the
    // block is not of type 1 or cannot be unpacked (stored length 0 is the empty file).
    bool readWholeBlock(uint32_t index, uint8_t* room, size_t roomSize, size_t& length) const;

    // One part of a delta: a buffer, its room, and the length unpacked into it.
    struct Part {
        uint8_t* data = nullptr;
        size_t room = 0;
        size_t length = 0;
    };
    // Unpacks the control, diff and extra parts of a delta block. Stored parts need room for
    // their stored lengths; compressed parts are unpacked up to their unpacked lengths, which
    // must fit their rooms. False when the block is not of type 0 or any part fails.
    bool readDeltaParts(uint32_t index, Part& control, Part& diff, Part& extra) const;

private:
    int check();
    bool parseStrings();
    bool checkBlocks();

    std::vector<uint8_t> data_;
    std::wstring fileName_;
    PackageHeader header_{};
    bool loaded_ = false;
    std::vector<std::wstring> strings_;
    std::vector<BlockDescription> blocks_;
    std::set<std::wstring> removedFolders_;
};

} // namespace diffengine
