#include "diffengine/DiffPackage.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include "diffengine/Unpack.h"
#include "common/Handle.h"
#include <windows.h>
#include <cstring>
#include <new>

namespace diffengine {

using bsdwrapper::kLogError;

namespace {

// Copies the bytes because a field inside the file's data may start at any address, where a direct
// 32-bit load could be misaligned.
uint32_t readU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// True when [offset, offset + length) lies inside a file of `size` bytes.
bool inFile(uint64_t offset, uint64_t length, uint64_t size)
{
    // The sum is taken in 64 bits, so 32-bit file fields cannot wrap: offset 0xFFFFFFFF with
    // length 2 gives 4294967297 and is refused. A length of 0 at the very end of the file passes.
    return offset + length <= size;
}

} // namespace

void DiffPackage::Clear()
{
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity, which
    // can be as much as the largest package.
    std::vector<uint8_t>().swap(data_);
    fileName_.clear();
    header_ = PackageHeader{};
    loaded_ = false;
    strings_.clear();
    blocks_.clear();
    removedFolders_.clear();
}

int DiffPackage::Open(const std::wstring& path)
{
    if (loaded_ && path == fileName_) return kPatchOk;
    Clear();

    if (path.empty()) {
        logMessage(kLogError, L"Invalid Package FileName ,FileName must not be empty string");
        return kPatchEmptyFileName;
    }
    // Deleting is shared too: the install run may hold the package open (able to rename it,
    // sharing reading only) while the engine reads it.
    quelo::ScopedHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        logMessage(kLogError, L"package file %ls can't be opened", path.c_str());
        return kPatchMissingInput;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) {
        logMessage(kLogError, L"Read package %ls failed", path.c_str());
        return kPatchReadFailed;
    }
    if (static_cast<uint64_t>(size.QuadPart) > kMaxPackageSize) {
        logMessage(kLogError, L"total size of %ls is %lld ,it's too large to patch", path.c_str(),
                   static_cast<long long>(size.QuadPart));
        return kPatchPackageTooLarge;
    }
    const size_t bytes = static_cast<size_t>(size.QuadPart);
    try {
        data_.resize(bytes);
    } catch (const std::bad_alloc&) {
        logMessage(kLogError, L"Malloc memory for read package failed ,the malloc size is %d", static_cast<int>(bytes));
        Clear();
        return kPatchOutOfMemory;
    }
    size_t done = 0;
    while (done < bytes) {
        DWORD got = 0;
        DWORD want = static_cast<DWORD>(bytes - done > (1u << 24) ? (1u << 24) : bytes - done);
        if (!::ReadFile(file.get(), data_.data() + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    if (done != bytes) {
        logMessage(kLogError, L"Read package %ls failed", path.c_str());
        Clear();
        return kPatchReadFailed;
    }
    fileName_ = path;
    int rc;
    try {
        rc = check();
    } catch (const std::bad_alloc&) {
        // The tables of a package that passed the size checks may still need more memory than
        // the process has.
        logMessage(kLogError, L"Malloc memory for the tables of %ls failed", path.c_str());
        rc = kPatchOutOfMemory;
    }
    if (rc != kPatchOk) {
        Clear();
        return rc;
    }
    loaded_ = true;
    return kPatchOk;
}

int DiffPackage::check()
{
    const wchar_t* name = fileName_.c_str();
    // At least one body byte is required: a file of exactly 174 bytes is refused. The test also
    // keeps the header copy below inside the data.
    if (data_.size() <= kHeaderSize) return kPatchNotAPackage;
    std::memcpy(&header_, data_.data(), kHeaderSize);

    if (header_.fourcc != kPackageFourcc) {
        logMessage(kLogError, L"%ls is not a diff package file ,fourcc mismatched ,target fourcc is %d", name,
                   static_cast<int>(header_.fourcc));
        return kPatchNotAPackage;
    }
    if (header_.version > kMaxPackageVersion) {
        logMessage(kLogError, L"The version of %ls is %d ,which is a unsupported package version", name,
                   static_cast<int>(header_.version));
        return kPatchUnsupportedVersion;
    }
    // The digest starts after the header, so the offsets and counts in the header are not covered
    // by it and get range checks of their own below.
    Sha1Digest body;
    if (!sha1(data_.data() + kHeaderSize, data_.size() - kHeaderSize, body)) return kPatchDigestFailed;
    if (std::memcmp(body.data(), header_.bodySha1, kSha1Size) != 0) {
        logMessage(kLogError, L"The sha1 of %ls is is mismatched,expected sha1= %ls ,current sha1=%ls", name,
                   digestHex(header_.bodySha1).c_str(), digestHex(body).c_str());
        return kPatchPackageDigestMismatch;
    }
    // The strings must come before the blocks, since checkBlocks looks up the names of removed
    // folders in them.
    if (!parseStrings()) {
        logMessage(kLogError, L"%ls is corrupted,parse strings failed", name);
        return kPatchStringsCorrupt;
    }
    if (!checkBlocks()) {
        logMessage(kLogError, L"%ls is corrupted,check blocks failed", name);
        return kPatchCorruptData;
    }
    return kPatchOk;
}

bool DiffPackage::parseStrings()
{
    const uint64_t size = data_.size();
    uint64_t pos = header_.stringTableOffset;
    // Every string takes at least its terminator: a count the rest of the file cannot hold is
    // refused before anything is reserved for it.
    if (header_.stringCount > 0 && (pos >= size || header_.stringCount > (size - pos) / 2)) return false;
    strings_.reserve(header_.stringCount);
    for (uint32_t i = 0; i < header_.stringCount; ++i) {
        if (pos >= size) return false;
        std::wstring s;
        for (;;) {
            if (pos + 2 > size) return false;
            wchar_t c = static_cast<wchar_t>(data_[pos] | (data_[pos + 1] << 8));
            pos += 2;
            if (c == L'\0') break;
            // The test runs before the unit is added: a text of 511 units followed by its
            // terminator passes, a 512th unit other than 0 fails the table.
            if (s.size() >= kMaxStringChars) return false;
            s.push_back(c);
        }
        strings_.push_back(std::move(s));
    }
    return true;
}

bool DiffPackage::checkBlocks()
{
    const uint64_t size = data_.size();
    const wchar_t* name = fileName_.c_str();
    if (!inFile(header_.blockTableOffset, uint64_t(kBlockDescriptionSize) * header_.blockCount, size)) {
        logMessage(kLogError, L"the block description table of %ls is invalid", name);
        return false;
    }
    blocks_.resize(header_.blockCount);
    for (uint32_t i = 0; i < header_.blockCount; ++i) {
        BlockDescription& b = blocks_[i];
        std::memcpy(&b, data_.data() + header_.blockTableOffset + uint64_t(kBlockDescriptionSize) * i,
                    kBlockDescriptionSize);
        if (!inFile(b.dataOffset, b.storedLength, size)) {
            logMessage(kLogError, L"the block description is invalid,block index is %d,package name is %ls",
                       static_cast<int>(i), name);
            return false;
        }
        if (isDeltaBlock(b.type)) {
            // A type-5 block also names its base file by a string of the table.
            bool ok = b.storedLength == (b.type == kBlockDelta ? kDiffDescriptionSize : kDeltaFromSize);
            const uint8_t* d = data_.data() + b.dataOffset;
            if (ok) {
                for (int part = 0; part < 3 && ok; ++part)
                    ok = inFile(readU32(d + 8 * part + 4), readU32(d + 8 * part), size);
            }
            if (ok && b.type == kBlockDeltaFrom) ok = readU32(d + kDiffDescriptionSize) < strings_.size();
            if (!ok) {
                logMessage(kLogError, L"the diff description is invalid,block index is %d,package name is %ls",
                           static_cast<int>(i), name);
                return false;
            }
        } else if (b.type == kBlockRemovedFolder) {
            // The removed folder is named by string i. A package with fewer strings than
            // blocks cannot name it: treat that as a broken table rather than read past it.
            if (i >= strings_.size()) {
                logMessage(kLogError, L"the block description is invalid,block index is %d,package name is %ls",
                           static_cast<int>(i), name);
                return false;
            }
            removedFolders_.insert(strings_[i]);
        }
    }
    return true;
}

// The pointer refers into blocks_ and is valid until the next Clear or an Open that loads another
// path.
const BlockDescription* DiffPackage::block(uint32_t index) const
{
    if (!loaded_ || index >= blocks_.size()) return nullptr;
    return &blocks_[index];
}

const std::wstring* DiffPackage::blockPath(uint32_t index) const
{
    const BlockDescription* b = block(index);
    // The path index is not checked while loading, so a package can load and still have a block
    // without a path; callers must expect null.
    if (!b || b->pathIndex >= strings_.size()) return nullptr;
    return &strings_[b->pathIndex];
}

const std::wstring* DiffPackage::sourcePath(uint32_t index) const
{
    const BlockDescription* b = block(index);
    if (!b || !isDeltaBlock(b->type)) return nullptr;
    if (b->type == kBlockDelta) return blockPath(index);
    const uint32_t source = readU32(data_.data() + b->dataOffset + kDiffDescriptionSize);
    return source < strings_.size() ? &strings_[source] : nullptr;
}

bool DiffPackage::readWholeBlock(uint32_t index, uint8_t* room, size_t roomSize, size_t& length) const
{
    length = 0;
    const BlockDescription* b = block(index);
    if (!b || b->type != kBlockWhole) return false;
    // The result size is the room the content may take; content that ends before it is the
    // file as it is, and the result digest decides whether it is the right one.
    if (b->storedLength == 0) return true;
    const uint8_t* src = data_.data() + b->dataOffset;
    bool ok;
    if (b->method == kMethodStored) {
        ok = unpack(b->method, src, b->storedLength, room, roomSize, length);
    } else {
        // The limit passed on is the result size, not the room: with a result size of 1000 and a
        // room of 4096, the content still may not unpack beyond 1000 bytes.
        if (roomSize < b->resultSize) return false;
        ok = unpack(b->method, src, b->storedLength, room, b->resultSize, length);
    }
    return ok;
}

bool DiffPackage::readDeltaParts(uint32_t index, Part& control, Part& diff, Part& extra) const
{
    control.length = diff.length = extra.length = 0;
    const BlockDescription* b = block(index);
    if (!b || !isDeltaBlock(b->type)) return false;
    DiffDescription dd;
    std::memcpy(&dd, data_.data() + b->dataOffset, sizeof(dd));
    struct Source {
        uint32_t stored, offset, unpacked;
        Part* part;
    };
    const Source parts[3] = {
        {dd.controlStored, dd.controlOffset, dd.controlLength, &control},
        {dd.diffStored, dd.diffOffset, dd.diffLength, &diff},
        {dd.extraStored, dd.extraOffset, dd.extraLength, &extra},
    };
    for (const Source& s : parts) {
        const uint8_t* src = data_.data() + s.offset;
        if (b->method == kMethodStored) {
            if (!unpack(kMethodStored, src, s.stored, s.part->data, s.part->room, s.part->length)) return false;
        } else {
            if (s.unpacked > s.part->room) return false;
            if (!unpack(b->method, src, s.stored, s.part->data, s.unpacked, s.part->length)) return false;
        }
    }
    return true;
}

} // namespace diffengine
