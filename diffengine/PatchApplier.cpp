#include "diffengine/PatchApplier.h"
#include "diffengine/BaseFiles.h"
#include "diffengine/DeltaBatch.h"
#include "diffengine/DeltaJob.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/PatchFiles.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include "common/FolderTree.h"
#include "common/Handle.h"
#include "common/Path.h"
#include "common/TextConvert.h"
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace diffengine {

using bsdwrapper::kLogCleanup;
using bsdwrapper::kLogError;

namespace {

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

// Applies block `index` of the package to `target`.
int applyBlock(const DiffPackage& pkg, uint32_t index, const std::wstring& target)
{
    const BlockDescription* b = pkg.block(index);
    if (!b) return kPatchCorruptData;
    switch (b->type) {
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
        if (!isDeltaBlock(type) && type != kBlockWhole && type != kBlockAddFolder) continue;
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
        // The base file a type-5 block starts from must lie in the base folder as well.
        const std::wstring* source = type == kBlockDeltaFrom ? pkg.sourcePath(i) : path;
        if (!source || !isSafeRelativePath(*source)) {
            logMessage(kLogError, L"the base path of block %d is unsafe,path is %ls,package name is %ls",
                       static_cast<int>(i), source ? source->c_str() : L"", pkg.fileName().c_str());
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

// The memory the deltas may take at once: one and a half times the largest result (the package
// itself is counted apart), less what the process needs besides them (its libraries, the
// service's state, the threads), which is about 3 MiB under Wine.
uint64_t deltaBudget(const DiffPackage& pkg)
{
    uint64_t largest = 0;
    for (uint32_t i = 0; i < pkg.blockCount(); ++i)
        if (pkg.block(i)->resultSize > largest) largest = pkg.block(i)->resultSize;
    const uint64_t budget = largest + largest / 2;
    const uint64_t reserve = 4u << 20;
    return budget > reserve + (1u << 20) ? budget - reserve : (1u << 20);
}

// The base digests of the deltas, checked in block order as one check after another would:
// the first file that cannot be read or does not match ends the run with 26. A file with
// several names had its digest taken once, by the job of its first name.
int checkBaseDigests(const DiffPackage& pkg, const std::vector<DeltaJob>& jobs, const std::vector<size_t>& owners)
{
    for (size_t j = 0; j < jobs.size(); ++j) {
        const DeltaJob& job = jobs[j];
        const DeltaJob& owner = jobs[owners[j]];
        const bool readable = owner.baseOpened && owner.baseRead;
        if (&owner == &job) {
            if (!readable) {
                logMessage(kLogError, L"%ls can't be read to generate the sha1 code", job.basePath.c_str());
                return kPatchBaseMismatch;
            }
            job.baseLog.replay();
        } else if (!readable || !owner.digestOk) {
            logMessage(kLogError, L"%ls can't be read to generate the sha1 code", job.basePath.c_str());
            return kPatchBaseMismatch;
        }
        if (!owner.digestOk) return kPatchBaseMismatch;
        const uint8_t* expected = pkg.block(job.index)->baseSha1;
        if (std::memcmp(owner.baseDigest.data(), expected, kSha1Size) != 0) {
            logMessage(kLogError, L"%ls Verify Failed,Expected SHA1 is %ls,Real SHA1 is %ls", job.basePath.c_str(),
                       digestHex(expected).c_str(), digestHex(owner.baseDigest).c_str());
            return kPatchBaseMismatch;
        }
    }
    return kPatchOk;
}

// A delta's turn: its code and messages (its output is in place already).
int finishDelta(const DeltaJob& job)
{
    if (job.code != kPatchOk) {
        job.applyLog.replay();
        return job.code;
    }
    return kPatchOk;
}

// The folder steps, done before the deltas so that each output is written where it belongs.
// Their failures are held and reported at the steps where one step after another meets them.
struct FolderSteps {
    bool folderFailed = false; // a base folder could not be re-created
    std::wstring failedFolder;
    std::vector<char> parentFailed; // per job: its target's folders could not be made
    std::vector<DWORD> parentError;
};

void makeFolders(const DiffPackage& pkg, const FolderListing& listing, const std::wstring& newDir,
                 const std::vector<DeltaJob>& jobs, FolderSteps& steps)
{
    const std::set<std::wstring>& removed = pkg.removedFolders();
    for (const auto& folder : listing.folders) {
        if (removed.count(folder.first)) continue;
        const std::wstring path = joinPath(newDir, folder.second);
        if (!createFolder(path, false)) {
            steps.folderFailed = true;
            steps.failedFolder = path;
            break;
        }
    }
    steps.parentFailed.assign(jobs.size(), 0);
    steps.parentError.assign(jobs.size(), 0);
    std::set<std::wstring> made; // folders seen to exist, so that each is asked for once
    for (size_t j = 0; j < jobs.size(); ++j) {
        const std::wstring parent = quelo::folderOf(jobs[j].target);
        if (parent.empty() || made.count(parent)) continue;
        if (createFolder(parent, true)) {
            made.insert(parent);
        } else {
            steps.parentFailed[j] = 1;
            steps.parentError[j] = ::GetLastError();
        }
    }
}

// Steps from the space check on; the caller removes the new folder when this fails.
//
// The deltas are applied while their base digests are checked: each base file is opened and read
// once, and each output is written to its place in the new folder. Their outcomes and messages
// are then reported at the steps where one step after another would meet them, so codes,
// progress and log are the same; on any failure the new folder goes as a whole.
int buildNewFolder(const DiffPackage& pkg, BaseScan& scan, const std::wstring& base, const std::wstring& newDir,
                   bsdwrapper::IProgressNotify* progress)
{
    const FolderListing& listing = scan.listing;
    const uint32_t n = pkg.blockCount();
    std::vector<DeltaJob> jobs;
    std::vector<size_t> jobOf(n, 0); // block -> job
    for (uint32_t i = 0; i < n; ++i) {
        if (!isDeltaBlock(pkg.block(i)->type)) continue;
        DeltaJob job;
        job.package = &pkg;
        job.index = i;
        job.basePath = joinPath(base, *pkg.sourcePath(i));
        job.target = joinPath(newDir, *pkg.blockPath(i));
        job.outputPath = job.target;
        jobOf[i] = jobs.size();
        jobs.push_back(std::move(job));
    }

    // Each delta base is a listed file, opened by the scan, or (named in another spelling, or
    // not there) opened now. The space check counts every listed file once.
    std::map<std::wstring, size_t> listedAt; // path -> its entry in the scan
    for (size_t e = 0; e < scan.paths.size(); ++e) listedAt.emplace(scan.paths[e], e);
    std::vector<BaseFileFacts> facts(jobs.size());
    std::vector<char> taken(scan.paths.size(), 0);
    std::vector<std::wstring> others;
    std::vector<size_t> otherJobs;
    for (size_t j = 0; j < jobs.size(); ++j) {
        auto found = listedAt.find(jobs[j].basePath);
        if (found != listedAt.end() && !taken[found->second]) {
            taken[found->second] = 1;
            facts[j] = std::move(scan.facts[found->second]); // its size stays for the space check
        } else {
            others.push_back(jobs[j].basePath);
            otherJobs.push_back(j);
        }
    }
    if (!others.empty()) {
        std::vector<BaseFileFacts> opened;
        openBaseFiles(others, std::vector<bool>(others.size(), true), opened);
        for (size_t k = 0; k < others.size(); ++k) facts[otherJobs[k]] = std::move(opened[k]);
    }
    for (size_t e = 0; e < scan.facts.size(); ++e)
        if (!taken[e]) scan.facts[e].file.reset(); // no delta reads it

    uint64_t baseTotal = 0;
    for (const BaseFileFacts& f : scan.facts) baseTotal += paddedSize(f.size);
    if (!enoughSpace(pkg, baseTotal, newDir)) return kPatchNoSpace;

    std::vector<size_t> owners; // job that takes the digest of each job's base file
    std::map<FileIdentity, size_t> linked;
    for (size_t j = 0; j < jobs.size(); ++j) {
        const BaseFileFacts& f = facts[j];
        size_t owner = j;
        if (f.linked) owner = linked.emplace(f.identity, j).first->second;
        jobs[j].hashBase = owner == j;
        jobs[j].outputAttributes = resultAttributesFrom(f.attributes);
        owners.push_back(owner);
    }

    FolderSteps steps;
    makeFolders(pkg, listing, newDir, jobs, steps);

    std::vector<DeltaJob*> batch;
    batch.reserve(jobs.size());
    for (size_t j = 0; j < jobs.size(); ++j) {
        if (facts[j].file) jobs[j].baseFile = std::move(facts[j].file); // the job closes it
        batch.push_back(&jobs[j]);
    }
    if (!batch.empty()) runDeltaJobs(batch, deltaBudget(pkg));

    int rc = checkBaseDigests(pkg, jobs, owners);
    if (rc != kPatchOk) return rc;
    report(progress, 10);

    if (steps.folderFailed) {
        logMessage(kLogError, L"the folder %ls can't be created", steps.failedFolder.c_str());
        return kPatchFolderFailed;
    }
    report(progress, 12);

    // Each target's folders, and each base file still open, as copying it would need.
    for (size_t j = 0; j < jobs.size(); ++j) {
        const DeltaJob& job = jobs[j];
        bool ok = true;
        DWORD error = 0;
        if (steps.parentFailed[j]) {
            ok = false;
            error = steps.parentError[j];
        } else if (!job.baseOpened) {
            ok = false;
            error = job.baseError;
        } else if ((job.code != kPatchOk || job.outputError != 0) && quelo::folderExists(job.target)) {
            // A folder of that name in an existing new folder cannot be overwritten by a copy.
            ok = false;
            error = ERROR_ACCESS_DENIED;
        }
        if (!ok) {
            logMessage(kLogError, L"%ls can't be copied to %ls ,error code is %d", job.basePath.c_str(),
                       job.target.c_str(), static_cast<int>(error));
            return kPatchCopyFailed;
        }
    }
    report(progress, 22);

    for (uint32_t i = 0; i < n; ++i) {
        const std::wstring* path = pkg.blockPath(i);
        if (isDeltaBlock(pkg.block(i)->type))
            rc = finishDelta(jobs[jobOf[i]]);
        else
            rc = applyBlock(pkg, i, joinPath(newDir, path ? *path : std::wstring()));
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
    // The base folder is listed and its files opened (only read) while the new folder is checked
    // and the package is read and checked: none of them needs another. The scan's messages wait
    // for the listing's turn, and are dropped when a check fails first.
    BaseScan scan;
    std::thread scanner;
    try {
        scanner = std::thread([&] { scanBase(base, scan); });
    } catch (...) {}
    struct Join {
        std::thread& t;
        ~Join()
        {
            if (t.joinable()) t.join();
        }
    } join{scanner};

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

    if (scanner.joinable())
        scanner.join();
    else
        scanBase(base, scan);
    if (scan.outOfMemory) throw std::bad_alloc();
    scan.log.replay();
    if (!scan.exists || !scan.listed) return kPatchBaseFolderUnlistable;

    if (!createFolder(target, false)) {
        logMessage(kLogError, L"the new folder %ls can't be created ,error code is %d", target.c_str(),
                   static_cast<int>(::GetLastError()));
        return kPatchNewFolderFailed;
    }

    try {
        rc = buildNewFolder(pkg, scan, base, target, progress);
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

// A single file from a delta, in one pass over the base file as for a folder. The new file is
// made where the copy of the base would have been, so the codes and messages are those of
// copying (27), of the copy's digest (26, the new file gone) and of the apply. A failed apply
// leaves no new file: it would hold a partial output.
int patchFileByDelta(const DiffPackage& pkg, const wchar_t* baseFile, const std::wstring& target,
                     bsdwrapper::IProgressNotify* progress)
{
    DeltaJob job;
    job.package = &pkg;
    job.index = 0;
    job.basePath = baseFile;
    job.target = target;
    job.outputPath = target;
    {
        quelo::ScopedHandle probe(::CreateFileW(baseFile, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe) {
            clearProtectiveAttributes(target);
            job.output.reset(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           resultAttributes(baseFile), nullptr));
        }
        if (!probe || !job.output) {
            logMessage(kLogError, L"%ls can't be copied to %ls ,error code is %d", baseFile, target.c_str(),
                       static_cast<int>(::GetLastError()));
            return kPatchCopyFailed;
        }
    }
    runDeltaJobs({&job}, deltaBudget(pkg));

    int rc = kPatchOk;
    if (!job.baseOpened || !job.baseRead) {
        logMessage(kLogError, L"%ls can't be read to generate the sha1 code", target.c_str());
        rc = kPatchBaseMismatch;
    } else {
        job.baseLog.replay();
        if (!job.digestOk) {
            rc = kPatchBaseMismatch;
        } else if (std::memcmp(job.baseDigest.data(), pkg.block(0)->baseSha1, kSha1Size) != 0) {
            logMessage(kLogError, L"%ls Verify Failed,Expected SHA1 is %ls,Real SHA1 is %ls", target.c_str(),
                       digestHex(pkg.block(0)->baseSha1).c_str(), digestHex(job.baseDigest).c_str());
            rc = kPatchBaseMismatch;
        } else if (job.code != kPatchOk) {
            job.applyLog.replay();
            rc = job.code;
        }
    }
    if (rc != kPatchOk) {
        clearProtectiveAttributes(target);
        ::DeleteFileW(target.c_str());
        return rc;
    }
    report(progress, 100);
    return kPatchOk;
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
        (fileIdentity(baseFile, baseId) && fileIdentity(newFile, newId) && baseId.maySame(newId)))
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

    if (b->type == kBlockDelta) return patchFileByDelta(pkg, baseFile, target, progress);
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

} // namespace diffengine
