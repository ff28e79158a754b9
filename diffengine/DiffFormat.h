// Layout of a diff package file and the result codes of the engine. Shared by the reader and
// applier in this folder and by the package writer in tools/, so that the format lives in one
// place. All integers are little-endian; texts are UTF-16LE; offsets count from the file start.
#pragma once
#include <cstddef>
#include <cstdint>

namespace diffengine {

// "PKT1" read as a little-endian 32-bit integer.
constexpr uint32_t kPackageFourcc = 0x31544B50u;
// Newest format version a reader accepts (0, 1 and 2 are read alike).
constexpr uint32_t kMaxPackageVersion = 2;
// The whole package is read into memory; larger files are refused.
constexpr uint64_t kMaxPackageSize = 104857600u; // 100 MiB
// A string of the string table holds at most this many units before its 0 terminator.
constexpr size_t kMaxStringChars = 511;
constexpr size_t kSha1Size = 20;

// Block types.
enum BlockType : uint8_t {
    kBlockDelta = 0,         // new file = base file of the same path + a delta (DiffDescription)
    kBlockWhole = 1,         // new file = the block's data
    kBlockNothing = 2,       // nothing to do for this path
    kBlockAddFolder = 3,     // a folder to create in the new folder
    kBlockRemovedFolder = 4, // a base folder that is not carried into the new folder
    // new file = the base file named by another string + a delta (DeltaFromDescription): a new
    // file whose best source is another file of the base folder. Appliers that know only types
    // 0 to 4 refuse it with kPatchBadBlockType, so writers use it only when asked.
    kBlockDeltaFrom = 5,
};

// The two delta types: the base file of the block's own path, or of the string a type-5 block names.
inline bool isDeltaBlock(uint8_t type)
{
    return type == kBlockDelta || type == kBlockDeltaFrom;
}

// Compression of a block's data, or of each of the three parts of a delta on its own.
enum CompressionMethod : uint8_t {
    kMethodStored = 0, // as is: unpacked length = stored length
    kMethodBzip2 = 1,  // one bzip2 stream
    kMethodLzma = 2,   // raw LZMA1 stream followed by its 5 property bytes
};
constexpr size_t kLzmaPropsSize = 5;

#pragma pack(push, 1)

// The first 174 bytes of a package. The body starts right after it.
struct PackageHeader {
    uint32_t fourcc;  // kPackageFourcc
    uint32_t version; // 0..kMaxPackageVersion
    uint32_t blockCount;
    uint32_t blockTableOffset; // BlockDescription[blockCount] at this offset
    uint32_t stringCount;
    uint32_t stringTableOffset;  // stringCount 0-terminated UTF-16LE texts at this offset
    uint8_t reserved1[2];        // not read; writers put zero
    uint8_t bodySha1[kSha1Size]; // SHA-1 of bytes [sizeof(PackageHeader), end of file)
    uint8_t reserved2[128];      // not read; writers put zero
};

// One entry of the block description table.
struct BlockDescription {
    uint32_t pathIndex;    // string table index of the block's relative path (writers: i for block i)
    uint8_t type;          // BlockType
    uint32_t storedLength; // bytes of data at dataOffset (36 for a delta)
    uint32_t dataOffset;
    uint32_t resultSize;           // size of the resulting file
    uint8_t baseSha1[kSha1Size];   // digest of the base file (delta blocks)
    uint8_t resultSha1[kSha1Size]; // digest of the resulting file (delta and whole blocks)
    uint8_t method;                // CompressionMethod
};

// The data of a delta block: three parts, each compressed by the block's method on its own.
struct DiffDescription {
    uint32_t controlStored;
    uint32_t controlOffset;
    uint32_t diffStored;
    uint32_t diffOffset;
    uint32_t extraStored;
    uint32_t extraOffset;
    uint32_t controlLength; // unpacked lengths (ignored for stored parts)
    uint32_t diffLength;
    uint32_t extraLength;
};

// The data of a type-5 block: the delta's parts as for type 0, then the string table index of
// the base file's path (relative to the base folder). The block's base digest is that file's.
struct DeltaFromDescription {
    DiffDescription parts;
    uint32_t sourceIndex;
};

// A control triple: take x bytes of the diff part added to the base file, copy y bytes of the
// extra part, then move the base position by z (signed, two's complement).
struct ControlTriple {
    uint32_t x;
    uint32_t y;
    uint32_t z;
};

#pragma pack(pop)

static_assert(sizeof(PackageHeader) == 174, "package header layout");
static_assert(sizeof(BlockDescription) == 58, "block description layout");
static_assert(sizeof(DiffDescription) == 36, "diff description layout");
static_assert(sizeof(ControlTriple) == 12, "control triple layout");
static_assert(sizeof(DeltaFromDescription) == 40, "cross-file delta description layout");

constexpr size_t kHeaderSize = sizeof(PackageHeader);
constexpr size_t kBlockDescriptionSize = sizeof(BlockDescription);
constexpr size_t kDiffDescriptionSize = sizeof(DiffDescription);
constexpr size_t kDeltaFromSize = sizeof(DeltaFromDescription);

// Result codes of loading and applying a package (0 is success).
enum PatchCode : int {
    kPatchOk = 0,
    kPatchOutOfMemory = 1,
    kPatchEmptyFileName = 2, // empty package name; PatchFile without a base file
    kPatchInvalidArgs = 3,
    kPatchMissingInput = 4, // base folder/file or package missing or of the wrong kind
    kPatchWriteFailed = 5,
    kPatchReadFailed = 6,
    kPatchEmptyBaseFile = 7,
    kPatchPackageTooLarge = 8,
    kPatchNotAPackage = 9,
    kPatchUnsupportedVersion = 10,
    kPatchDigestFailed = 11, // a digest cannot be computed
    kPatchPackageDigestMismatch = 12,
    kPatchStringsCorrupt = 13,
    kPatchBadBlockType = 15, // a block type the applier does not know
    kPatchNoBlockZero = 16,
    kPatchWholeBlockUnreadable = 17,
    kPatchDeltaUnreadable = 18,
    kPatchNotOneBlock = 21,
    kPatchNoBlocks = 22,
    kPatchBaseFolderUnlistable = 23,
    kPatchNewFolderFailed = 24,
    kPatchFolderFailed = 25,
    kPatchBaseMismatch = 26,
    kPatchCopyFailed = 27,
    kPatchOpenForWriteFailed = 29,
    kPatchResultMismatch = 30,
    kPatchCorruptData = 32,
    kPatchNoSpace = 33,
    kPatchNotSupported = 36,
};

} // namespace diffengine
