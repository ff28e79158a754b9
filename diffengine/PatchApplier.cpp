#include "diffengine/PatchApplier.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/PatchFiles.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include "common/Path.h"
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <set>

namespace diffengine {

using bsdwrapper::kLogCleanup;
using bsdwrapper::kLogError;

namespace {

int g_oldDataReadFaults = 0;

void report(bsdwrapper::IProgressNotify* progress, float percent)
{
    if (progress) progress->OnProgress(percent, 0);
}

// A buffer of `n` bytes that is not filled in advance; null when memory runs out.
std::unique_ptr<uint8_t[]> allocate(uint64_t n)
{
    if (n > SIZE_MAX) return nullptr;
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[n ? static_cast<size_t>(n) : 1]);
}

// The result's digest against the entry: 0, kPatchDigestFailed or kPatchResultMismatch.
int checkResultDigest(const std::wstring& target, const uint8_t* data, size_t size, const BlockDescription& b)
{
    Sha1Digest actual;
    if (!sha1(data, size, actual)) return kPatchDigestFailed;
    if (std::memcmp(actual.data(), b.resultSha1, kSha1Size) != 0) {
        logMessage(kLogError, L"%ls Verify Failed,Expected SHA1 is %ls,Real SHA1 is %ls", target.c_str(),
                   digestHex(b.resultSha1).c_str(), digestHex(actual).c_str());
        return kPatchResultMismatch;
    }
    return kPatchOk;
}

int applyWhole(const DiffPackage& pkg, uint32_t index, const BlockDescription& b, const std::wstring& target)
{
    std::unique_ptr<uint8_t[]> content = allocate(b.resultSize);
    if (!content) {
        logMessage(kLogError, L"Malloc memory for block %d failed ,the malloc size is %u", static_cast<int>(index),
                   b.resultSize);
        return kPatchOutOfMemory;
    }
    size_t length = 0;
    if (!pkg.readWholeBlock(index, content.get(), b.resultSize, length)) {
        logMessage(kLogError, L"the data of block %d can't be read,package name is %ls", static_cast<int>(index),
                   pkg.fileName().c_str());
        return kPatchWholeBlockUnreadable;
    }
    int rc = checkResultDigest(target, content.get(), length, b);
    if (rc != kPatchOk) return rc;
    return writeResultFile(target, content.get(), length);
}

int corruptDelta(const DiffPackage& pkg, uint32_t index, int code)
{
    logMessage(kLogError, L"the diff data of block %d is invalid,package name is %ls", static_cast<int>(index),
               pkg.fileName().c_str());
    return code;
}

int applyDelta(const DiffPackage& pkg, uint32_t index, const BlockDescription& b, const std::wstring& target)
{
    const uint64_t size = b.resultSize;
    // Each part may take up to its room (the result size; 12 bytes at least for the control
    // part), but needs no more than the length the package records for it: buffers of that
    // length give the same results with a fraction of the memory.
    DiffDescription dd;
    std::memcpy(&dd, pkg.data() + b.dataOffset, sizeof(dd));
    const bool stored = b.method == kMethodStored;
    const uint64_t rooms[3] = {size < 12 ? 12 : size, size, size};
    const uint64_t recorded[3] = {stored ? dd.controlStored : dd.controlLength, stored ? dd.diffStored : dd.diffLength,
                                  stored ? dd.extraStored : dd.extraLength};
    uint64_t want[3];
    for (int i = 0; i < 3; ++i) want[i] = recorded[i] < rooms[i] ? recorded[i] : rooms[i];
    // When the diff and extra parts together fit the result, the diff part is unpacked into the
    // end of the output buffer: the output written at position out = d + e never passes the
    // diff byte d still to be read there, because e never exceeds the extra length.
    const bool diffInOutput = want[1] + want[2] <= size;
    std::unique_ptr<uint8_t[]> output = allocate(size);
    std::unique_ptr<uint8_t[]> controlBuf, diffBuf, extraBuf;
    if (output) controlBuf = allocate(want[0]);
    if (controlBuf && !diffInOutput) diffBuf = allocate(want[1]);
    if (controlBuf && (diffInOutput || diffBuf)) extraBuf = allocate(want[2]);
    if (!extraBuf) {
        logMessage(kLogError, L"Malloc memory for block %d failed ,the malloc size is %u", static_cast<int>(index),
                   b.resultSize);
        return kPatchOutOfMemory;
    }
    DiffPackage::Part control{controlBuf.get(), static_cast<size_t>(want[0]), 0};
    uint8_t* diffRoom = diffInOutput ? output.get() + (size - want[1]) : diffBuf.get();
    DiffPackage::Part diff{diffRoom, static_cast<size_t>(want[1]), 0};
    DiffPackage::Part extra{extraBuf.get(), static_cast<size_t>(want[2]), 0};
    if (!pkg.readDeltaParts(index, control, diff, extra)) {
        logMessage(kLogError, L"the diff parts of block %d can't be read,package name is %ls", static_cast<int>(index),
                   pkg.fileName().c_str());
        return kPatchDeltaUnreadable;
    }

    std::vector<uint8_t> old;
    ReadResult read = ReadResult::OutOfMemory;
    if (g_oldDataReadFaults > 0)
        --g_oldDataReadFaults;
    else
        read = readWholeFile(target, old);
    if (read == ReadResult::OutOfMemory) {
        logMessage(kLogError, L"Malloc memory for reading %ls failed", target.c_str());
        return kPatchOutOfMemory;
    }
    if (read != ReadResult::Ok) {
        logMessage(kLogError, L"%ls can't be read", target.c_str());
        return kPatchReadFailed;
    }
    if (old.empty()) {
        logMessage(kLogError, L"%ls is empty", target.c_str());
        return kPatchEmptyBaseFile;
    }

    // Every length and position is checked in 64 bits, so no sum of package values can wrap.
    uint64_t out = 0, d = 0, e = 0;
    uint32_t oldPos = 0;
    const size_t triples = control.length / sizeof(ControlTriple);
    for (size_t t = 0; t < triples; ++t) {
        ControlTriple c;
        std::memcpy(&c, control.data + t * sizeof(ControlTriple), sizeof(c));
        if (out + c.x > size) return corruptDelta(pkg, index, kPatchCorruptData);
        if (c.x > 0 && uint64_t(oldPos) + c.x > old.size()) return corruptDelta(pkg, index, kPatchResultMismatch);
        // The diff and extra bytes must have been unpacked, not merely fit their buffers.
        if (d + c.x > diff.length) return corruptDelta(pkg, index, kPatchCorruptData);
        uint8_t* dst = output.get() + out;
        const uint8_t* add = diff.data + d;
        const uint8_t* src = old.data() + oldPos;
        for (uint32_t k = 0; k < c.x; ++k) dst[k] = static_cast<uint8_t>(add[k] + src[k]);
        d += c.x;
        out += c.x;
        oldPos += c.x;
        if (out + c.y > size || e + c.y > extra.length) return corruptDelta(pkg, index, kPatchCorruptData);
        if (c.y) std::memcpy(output.get() + out, extra.data + e, c.y);
        e += c.y;
        out += c.y;
        oldPos += c.z; // two's complement: a negative z moves back
    }
    if (out != size) return corruptDelta(pkg, index, kPatchCorruptData);

    int rc = checkResultDigest(target, output.get(), static_cast<size_t>(size), b);
    if (rc != kPatchOk) return rc;
    return writeResultFile(target, output.get(), static_cast<size_t>(size));
}

// Applies block `index` of the package to `target`.
int applyBlock(const DiffPackage& pkg, uint32_t index, const std::wstring& target)
{
    const BlockDescription* b = pkg.block(index);
    if (!b) return kPatchCorruptData;
    switch (b->type) {
    case kBlockDelta:
        return applyDelta(pkg, index, *b, target);
    case kBlockWhole:
        return applyWhole(pkg, index, *b, target);
    case kBlockNothing:
    case kBlockRemovedFolder:
        return kPatchOk;
    case kBlockAddFolder:
        if (createFolder(target, false)) return kPatchOk;
        logMessage(kLogError, L"the folder %ls can't be created", target.c_str());
        return kPatchFolderFailed;
    default:
        logMessage(kLogError, L"the type of block %d is %d ,which is unknown", static_cast<int>(index),
                   static_cast<int>(b->type));
        return kPatchBadBlockType;
    }
}

// The space needed: twice the larger of the padded result sizes and the padded base file sizes.
uint64_t spaceNeeded(const DiffPackage& pkg, uint64_t baseTotal)
{
    uint64_t blocks = 0;
    for (uint32_t i = 0; i < pkg.blockCount(); ++i) blocks += paddedSize(pkg.block(i)->resultSize);
    return 2 * (blocks > baseTotal ? blocks : baseTotal);
}

bool enoughSpace(const DiffPackage& pkg, uint64_t baseTotal, const std::wstring& place)
{
    const uint64_t need = spaceNeeded(pkg, baseTotal);
    const uint64_t avail = freeSpaceFor(place);
    if (avail >= need) return true;
    logMessage(kLogError, L"there is not enough disk space in %ls ,%llu bytes are needed and %llu are free",
               place.c_str(), static_cast<unsigned long long>(need), static_cast<unsigned long long>(avail));
    return false;
}

// Block paths become paths under the new folder (and, for deltas, under the base folder): one
// that could leave those folders is corrupt data, refused before anything is written. So is a
// second block that writes a path already written (compared as the system compares paths):
// every block would otherwise read, hash and write the same file again.
int checkBlockPaths(const DiffPackage& pkg, const std::wstring& newDir)
{
    std::set<std::wstring> written;
    for (uint32_t i = 0; i < pkg.blockCount(); ++i) {
        const uint8_t type = pkg.block(i)->type;
        if (type != kBlockDelta && type != kBlockWhole && type != kBlockAddFolder) continue;
        const std::wstring* path = pkg.blockPath(i);
        if (!path) {
            logMessage(kLogError, L"the block %d has no path,package name is %ls", static_cast<int>(i),
                       pkg.fileName().c_str());
            return kPatchCorruptData;
        }
        if (!isSafeRelativePath(*path)) {
            logMessage(kLogError, L"the path of block %d is unsafe,path is %ls,package name is %ls",
                       static_cast<int>(i), path->c_str(), pkg.fileName().c_str());
            return kPatchCorruptData;
        }
        if (!written.insert(comparablePath(joinPath(newDir, *path))).second) {
            logMessage(kLogError,
                       L"the path of block %d is written by an earlier block,path is %ls,package name is %ls",
                       static_cast<int>(i), path->c_str(), pkg.fileName().c_str());
            return kPatchCorruptData;
        }
    }
    return kPatchOk;
}

// Steps from the space check on; the caller removes the new folder when this fails.
int buildNewFolder(const DiffPackage& pkg, const FolderListing& listing, const std::wstring& base,
                   const std::wstring& newDir, bsdwrapper::IProgressNotify* progress)
{
    uint64_t baseTotal = 0;
    for (const auto& f : listing.files) baseTotal += paddedSize(fileSizeOrZero(joinPath(base, f.second)));
    if (!enoughSpace(pkg, baseTotal, newDir)) return kPatchNoSpace;

    const uint32_t n = pkg.blockCount();
    DigestCache digests;
    for (uint32_t i = 0; i < n; ++i) {
        const BlockDescription* b = pkg.block(i);
        if (b->type == kBlockDelta && !digests.matches(joinPath(base, *pkg.blockPath(i)), b->baseSha1))
            return kPatchBaseMismatch;
    }
    report(progress, 10);

    const std::set<std::wstring>& removed = pkg.removedFolders();
    for (const auto& folder : listing.folders) {
        if (removed.count(folder.first)) continue;
        const std::wstring path = joinPath(newDir, folder.second);
        if (!createFolder(path, false)) {
            logMessage(kLogError, L"the folder %ls can't be created", path.c_str());
            return kPatchFolderFailed;
        }
    }
    report(progress, 12);

    for (uint32_t i = 0; i < n; ++i) {
        if (pkg.block(i)->type != kBlockDelta) continue;
        const std::wstring source = joinPath(base, *pkg.blockPath(i));
        const std::wstring target = joinPath(newDir, *pkg.blockPath(i));
        const std::wstring parent = quelo::folderOf(target);
        bool ok = parent.empty() || createFolder(parent, true);
        ok = ok && ::CopyFileW(source.c_str(), target.c_str(), FALSE);
        if (!ok) {
            logMessage(kLogError, L"%ls can't be copied to %ls ,error code is %d", source.c_str(), target.c_str(),
                       static_cast<int>(::GetLastError()));
            return kPatchCopyFailed;
        }
    }
    report(progress, 22);

    for (uint32_t i = 0; i < n; ++i) {
        const std::wstring* path = pkg.blockPath(i);
        int rc = applyBlock(pkg, i, joinPath(newDir, path ? *path : std::wstring()));
        if (rc != kPatchOk) return rc;
        report(progress, static_cast<float>(22.0 + 77.0 * (i + 1) / n));
    }
    report(progress, 100);
    return kPatchOk;
}

int invalidArgument(int code, const wchar_t* format, const wchar_t* arg = L"")
{
    logMessage(kLogError, format, arg);
    return code;
}

int patchDir(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath,
             bsdwrapper::IProgressNotify* progress)
{
    if (!baseDir) return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the base folder is null");
    if (!newDir || !packagePath)
        return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the new folder or the package name is null");
    if (!quelo::folderExists(baseDir))
        return invalidArgument(kPatchMissingInput, L"the base folder %ls doesn't exist or isn't a folder", baseDir);
    if (!quelo::fileExists(packagePath))
        return invalidArgument(kPatchMissingInput, L"the package %ls doesn't exist or is a folder", packagePath);
    if (!*newDir || quelo::fileExists(newDir))
        return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the new folder %ls is empty or is a file",
                               newDir);
    if (std::wcscmp(baseDir, newDir) == 0)
        return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the new folder %ls is the base folder", newDir);

    const std::wstring base = workingFolder(baseDir);
    const std::wstring target = workingFolder(newDir);
    // Another spelling of the base folder, or one folder inside the other, would write into the
    // base folder and, on failure, delete it with the new one.
    if (const wchar_t* why = newFolderConflict(base, target)) {
        logMessage(kLogError, L"Invalid Parameter ,the new folder %ls %ls", newDir, why);
        return kPatchInvalidArgs;
    }

    DiffPackage pkg;
    int rc = pkg.Open(packagePath);
    if (rc != kPatchOk) return rc;
    if (!pkg.loaded() || pkg.blockCount() == 0) {
        logMessage(kLogError, L"%ls holds no block", packagePath);
        return kPatchNoBlocks;
    }
    rc = checkBlockPaths(pkg, target);
    if (rc != kPatchOk) return rc;

    FolderListing listing;
    if (!quelo::folderExists(base) || !listFolderTree(base, listing)) return kPatchBaseFolderUnlistable;

    if (!createFolder(target, false)) {
        logMessage(kLogError, L"the new folder %ls can't be created ,error code is %d", target.c_str(),
                   static_cast<int>(::GetLastError()));
        return kPatchNewFolderFailed;
    }

    try {
        rc = buildNewFolder(pkg, listing, base, target, progress);
    } catch (const std::bad_alloc&) {
        logMessage(kLogError, L"Malloc memory for building %ls failed", target.c_str());
        rc = kPatchOutOfMemory;
    }
    if (rc != kPatchOk) {
        DWORD error = 0;
        if (!deleteFolderTree(target, error))
            logMessage(kLogCleanup, L"DeleteDirectory Failed,Dir is %ls ,Error code is %d", target.c_str(),
                       static_cast<int>(error));
    }
    return rc;
}

int patchFile(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath,
              bsdwrapper::IProgressNotify* progress)
{
    if (!baseFile) return invalidArgument(kPatchEmptyFileName, L"Invalid Parameter ,the base file is null");
    if (!newFile || !packagePath)
        return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the new file or the package name is null");
    if (!quelo::fileExists(baseFile))
        return invalidArgument(kPatchMissingInput, L"the base file %ls doesn't exist or is a folder", baseFile);
    if (!quelo::fileExists(packagePath))
        return invalidArgument(kPatchMissingInput, L"the package %ls doesn't exist or is a folder", packagePath);
    if (!*newFile || quelo::folderExists(newFile))
        return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the new file %ls is empty or is a folder",
                               newFile);
    // Another spelling of the base file would copy it onto itself and delete it on a mismatch.
    FileIdentity baseId, newId;
    if (std::wcscmp(baseFile, newFile) == 0 || sameFilePath(baseFile, newFile) ||
        (fileIdentity(baseFile, baseId) && fileIdentity(newFile, newId) && baseId == newId))
        return invalidArgument(kPatchInvalidArgs, L"Invalid Parameter ,the new file %ls is the base file", newFile);

    DiffPackage pkg;
    int rc = pkg.Open(packagePath);
    if (rc != kPatchOk) return rc;
    if (!pkg.loaded() || pkg.blockCount() == 0) {
        logMessage(kLogError, L"%ls holds no block", packagePath);
        return kPatchNoBlocks;
    }
    if (pkg.blockCount() != 1) {
        logMessage(kLogError, L"%ls holds %d blocks ,a single file needs exactly one", packagePath,
                   static_cast<int>(pkg.blockCount()));
        return kPatchNotOneBlock;
    }
    const BlockDescription* b = pkg.block(0);
    if (!b) return kPatchNoBlockZero;

    const std::wstring target = newFile;
    const std::wstring folder = quelo::folderOf(target);
    if (folder.empty()) {
        logMessage(kLogError, L"Invalid Parameter ,the new file %ls has no folder", newFile);
        return kPatchNoSpace;
    }
    if (!enoughSpace(pkg, paddedSize(fileSizeOrZero(baseFile)), folder)) return kPatchNoSpace;

    if (!::CopyFileW(baseFile, newFile, FALSE)) {
        logMessage(kLogError, L"%ls can't be copied to %ls ,error code is %d", baseFile, newFile,
                   static_cast<int>(::GetLastError()));
        return kPatchCopyFailed;
    }
    if (!fileDigestMatches(target, b->baseSha1)) {
        clearProtectiveAttributes(target);
        ::DeleteFileW(newFile);
        return kPatchBaseMismatch;
    }
    rc = applyBlock(pkg, 0, target);
    if (rc == kPatchOk) report(progress, 100);
    return rc;
}

} // namespace

// No allocation failure leaves the engine as an exception: it ends as the out-of-memory code.
int PatchDir(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath,
             bsdwrapper::IProgressNotify* progress)
{
    try {
        return patchDir(baseDir, newDir, packagePath, progress);
    } catch (const std::bad_alloc&) {
        logMessage(kLogError, L"Malloc memory for patching failed");
        return kPatchOutOfMemory;
    }
}

int PatchFile(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath,
              bsdwrapper::IProgressNotify* progress)
{
    try {
        return patchFile(baseFile, newFile, packagePath, progress);
    } catch (const std::bad_alloc&) {
        logMessage(kLogError, L"Malloc memory for patching failed");
        return kPatchOutOfMemory;
    }
}

namespace testhooks {
void failOldDataReads(int count)
{
    g_oldDataReadFaults = count;
}
} // namespace testhooks

} // namespace diffengine
