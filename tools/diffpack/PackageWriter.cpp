/*
 * Builds the package on the calling thread while ParallelEncoder's threads do the encoding.
 * writePackage lists both trees, has planPackage choose the blocks, and reserves room for the
 * header and block table with placeholder bytes. The encoded data is then appended job by job,
 * each job filling its entry in the in-memory table. Offsets are known only once the data is
 * written, so the table goes to its reserved place afterwards. The closing order is fixed: table,
 * close, finishHeader (which hashes everything after the header), then the move to the final name.
 */
#include "tools/diffpack/PackageWriter.h"

#include "common/Handle.h"
#include "diffengine/Sha1.h"
#include "tools/diffpack/PackagePlan.h"
#include "tools/diffpack/CoreCount.h"
#include "tools/diffpack/ParallelEncoder.h"
#include "tools/diffpack/SimilarFiles.h"
#include "tools/diffpack/VersionTree.h"
#include "common/TextConvert.h"

#include <windows.h>

#include <cstring>
#include <algorithm>
#include <map>
#include <vector>

namespace diffpack {
namespace {

using diffengine::BlockDescription;
using diffengine::DiffDescription;
using diffengine::PackageHeader;

std::wstring systemMessage(DWORD err)
{
    return L"error " + std::to_wstring(err);
}

// The package file being written: appends data at the end and rewrites fixed places, never
// growing past the largest package the applier loads.
class PackageFile {
public:
    bool create(const std::wstring& path, std::wstring& error)
    {
        // Share mode 0 keeps the file closed to other opens while this handle lives, so close()
        // has to run before finishHeader opens the file again.
        file_.reset(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) {
            error = L"cannot create " + path + L" (" + systemMessage(::GetLastError()) + L")";
            return false;
        }
        path_ = path;
        return true;
    }

    uint64_t size() const { return size_; }

    // The size limit also keeps every offset handed out by size() within the 32-bit fields of the
    // format.
    bool append(const void* data, size_t n, std::wstring& error)
    {
        if (size_ + n > diffengine::kMaxPackageSize) {
            error = L"the package would exceed " + std::to_wstring(diffengine::kMaxPackageSize) +
                    L" bytes, the largest package the applier loads";
            return false;
        }
        // size_ moves only after a complete write, so a failed append leaves the recorded end
        // where it was.
        if (!writeAt(size_, data, n, error)) return false;
        size_ += n;
        return true;
    }

    // Leaves size_ alone: a caller filling a reserved place must stay within bytes already
    // appended. The file pointer is set on each call, so appends and rewrites can be mixed freely.
    bool writeAt(uint64_t offset, const void* data, size_t n, std::wstring& error)
    {
        LARGE_INTEGER pos;
        pos.QuadPart = static_cast<LONGLONG>(offset);
        if (!::SetFilePointerEx(file_.get(), pos, nullptr, FILE_BEGIN)) return fail(error);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            // WriteFile takes a 32-bit length, so data goes out in pieces of at most 16 MiB; 40
            // MiB becomes 16, 16 and 8. A short write counts as a failure.
            const DWORD chunk = static_cast<DWORD>(n > (1u << 24) ? (1u << 24) : n);
            DWORD written = 0;
            if (!::WriteFile(file_.get(), p, chunk, &written, nullptr) || written != chunk) return fail(error);
            p += chunk;
            n -= chunk;
        }
        return true;
    }

    // The flush comes first so that a late write error is still reported here, before the package
    // is hashed and moved.
    bool close(std::wstring& error)
    {
        if (file_ && !::FlushFileBuffers(file_.get())) return fail(error);
        file_.reset();
        return true;
    }

private:
    bool fail(std::wstring& error)
    {
        error = L"writing " + path_ + L" failed (" + systemMessage(::GetLastError()) + L")";
        return false;
    }

    quelo::ScopedHandle file_;
    std::wstring path_;
    // End of the appended data, and so the offset of the next part.
    uint64_t size_ = 0;
};

// Deletes the temporary package unless the writer got to move it into place.
class TempFileGuard {
public:
    explicit TempFileGuard(std::wstring path) : path_(std::move(path)) {}
    ~TempFileGuard()
    {
        if (!path_.empty()) ::DeleteFileW(path_.c_str());
    }
    void release() { path_.clear(); }

private:
    std::wstring path_;
};

// Pairs each report with the fixed total and lets callers report without checking whether a sink
// was given.
class ProgressRelay {
public:
    ProgressRelay(IWriterProgress* sink, uint64_t total) : sink_(sink), total_(total) {}
    void report(uint64_t done, const std::wstring& path)
    {
        if (sink_) sink_->onProgress(done, total_, path);
    }

private:
    IWriterProgress* sink_;
    uint64_t total_;
};

// Appends a part and gives its offset. The format's structures are packed, so their fields are
// never bound to references.
bool writePart(PackageFile& out, const EncodedBlock::Part& part, uint32_t& offset, std::wstring& error)
{
    // The offset is taken before the append, when the end of the file is where the part will
    // start; it means something only if the append succeeds.
    offset = static_cast<uint32_t>(out.size());
    return out.append(part.data, part.size, error);
}

// Stores each character as two bytes, low byte first, and ends with a two-byte zero. "ab" becomes
// 61 00 62 00 00 00, which is 2 * (2 + 1) = 6 bytes, the same formula writePackage uses for
// otherExtra.
void appendString(std::vector<uint8_t>& strings, const std::wstring& text)
{
    for (wchar_t c : text) {
        strings.push_back(static_cast<uint8_t>(c));
        strings.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
    }
    strings.push_back(0);
    strings.push_back(0);
}

// `source`: the string index of the old file a type-5 block starts from, or none for the others.
constexpr uint32_t kOwnPath = UINT32_MAX;

// Appends one encoded file and fills its table entry. A whole-content block is a single part that
// the entry points at directly; a delta entry points at a DiffDescription, which in turn locates
// the control, diff and extra parts.
bool writeFileBlock(PackageFile& out, const EncodedBlock& block, uint32_t source, BlockDescription& desc,
                    std::wstring& error)
{
    // The encoder marks both kinds of delta alike; only here does one against another old file get
    // its own type. A whole block keeps its type whatever `source` is.
    desc.type = block.type == diffengine::kBlockDelta && source != kOwnPath ? diffengine::kBlockDeltaFrom : block.type;
    desc.method = block.method;
    desc.resultSize = block.resultSize;
    std::memcpy(desc.resultSha1, block.resultSha1.data(), diffengine::kSha1Size);
    if (block.type == diffengine::kBlockWhole) {
        desc.storedLength = static_cast<uint32_t>(block.parts[0].size);
        uint32_t offset = 0;
        if (!writePart(out, block.parts[0], offset, error)) return false;
        desc.dataOffset = offset;
        return true;
    }
    std::memcpy(desc.baseSha1, block.baseSha1.data(), diffengine::kSha1Size);
    const uint64_t descOffset = out.size();
    // A zeroed description reserves the place, since the part offsets are not known yet. With
    // parts of 10, 20 and 5 bytes and no source index, control starts right after it, diff 10
    // bytes later and extra 30 bytes later; a source index shifts all three by 4.
    DiffDescription dd{};
    if (!out.append(&dd, sizeof dd, error)) return false;
    if (source != kOwnPath && !out.append(&source, sizeof source, error)) return false;
    uint32_t offsets[3] = {};
    for (int i = 0; i < 3; ++i)
        if (!writePart(out, block.parts[i], offsets[i], error)) return false;
    dd.controlOffset = offsets[0];
    dd.diffOffset = offsets[1];
    dd.extraOffset = offsets[2];
    // The Stored fields are the packed sizes in the package, the Length fields the sizes after
    // unpacking.
    dd.controlStored = static_cast<uint32_t>(block.parts[0].size);
    dd.diffStored = static_cast<uint32_t>(block.parts[1].size);
    dd.extraStored = static_cast<uint32_t>(block.parts[2].size);
    dd.controlLength = static_cast<uint32_t>(block.parts[0].unpacked);
    dd.diffLength = static_cast<uint32_t>(block.parts[1].unpacked);
    dd.extraLength = static_cast<uint32_t>(block.parts[2].unpacked);
    desc.dataOffset = static_cast<uint32_t>(descOffset);
    // Counts the description and the optional source index only; the three parts have their own
    // sizes in `dd`.
    desc.storedLength = static_cast<uint32_t>(sizeof dd + (source != kOwnPath ? sizeof source : 0));
    return out.writeAt(descOffset, &dd, sizeof dd, error);
}

// SHA-1 of the body (everything after the header) of the finished file, then the header.
bool finishHeader(const std::wstring& path, PackageHeader& header, std::wstring& error)
{
    {
        // The inner scope ends the view before the file is reopened below: that open asks for
        // share mode 0, which fails while another handle to the file is open. The size check keeps
        // the subtraction for the body length from wrapping.
        quelo::ReadOnlyFileView view;
        if (!view.open(path) || view.size() < diffengine::kHeaderSize) {
            error = L"cannot read back " + path;
            return false;
        }
        diffengine::Sha1Digest digest;
        if (!diffengine::sha1(view.data() + diffengine::kHeaderSize, view.size() - diffengine::kHeaderSize, digest)) {
            error = L"the SHA-1 digest of the package body cannot be computed";
            return false;
        }
        std::memcpy(header.bodySha1, digest.data(), digest.size());
    }
    // OPEN_EXISTING keeps the body, and the write at offset 0 replaces just the blank header.
    quelo::ScopedHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file || !::WriteFile(file.get(), &header, sizeof header, &written, nullptr) || written != sizeof header ||
        !::FlushFileBuffers(file.get())) {
        error = L"writing the header of " + path + L" failed (" + systemMessage(::GetLastError()) + L")";
        return false;
    }
    return true;
}

} // namespace

bool writePackage(const std::wstring& oldDir, const std::wstring& newDir, const std::wstring& packagePath,
                  const WriterOptions& options, WriterStats* stats, std::wstring& error)
{
    WriterStats local;
    // With no stats wanted, the counters go to a local, so the code below need not test for null.
    // They are filled as work proceeds and may be partial after a failure.
    WriterStats& st = stats ? *stats : local;
    st = WriterStats{};
    if (oldDir.empty() || newDir.empty() || packagePath.empty()) {
        error = L"old folder, new folder and package path must not be empty";
        return false;
    }
    const std::wstring oldRoot = absoluteFolder(oldDir);
    const std::wstring newRoot = absoluteFolder(newDir);
    const std::wstring target = joinWin32Path(absoluteFolder(packagePath), L"");

    VersionTree oldTree, newTree;
    // Both listings are finished before the temporary file is created, so it cannot turn up in
    // them even when the package goes into one of the folders.
    if (!listVersionTree(oldRoot, oldTree, error) || !listVersionTree(newRoot, newTree, error)) return false;
    PackagePlan plan;
    if (!planPackage(oldTree, newTree, plan, error)) return false;
    // Checked before the long encoding, as the final move cannot replace a folder.
    const DWORD targetAttrs = ::GetFileAttributesW(target.c_str());
    if (targetAttrs != INVALID_FILE_ATTRIBUTES && (targetAttrs & FILE_ATTRIBUTE_DIRECTORY)) {
        error = L"the package path names a folder: " + packagePath;
        return false;
    }

    // Layout: header, string table (block i's path is string i), block table, block data. With
    // cross-file deltas the string table comes last, once it is known which old files the blocks
    // start from (their paths follow the blocks' own, unless a block's path is the same text).
    const uint32_t count = static_cast<uint32_t>(plan.blocks.size());
    std::vector<uint8_t> strings;
    for (const PlannedBlock& b : plan.blocks) appendString(strings, b.path);
    PackageHeader header{};
    header.fourcc = diffengine::kPackageFourcc;
    header.version = options.formatVersion;
    header.blockCount = count;
    header.stringCount = count;
    header.stringTableOffset = static_cast<uint32_t>(diffengine::kHeaderSize);
    // Without cross-file deltas the string table is already complete and stands before the block
    // table: a single path "ab" puts the block table 6 bytes past the header. With them the block
    // table follows the header directly.
    const uint64_t tableOffset = diffengine::kHeaderSize + (options.crossFile ? 0 : strings.size());
    header.blockTableOffset = static_cast<uint32_t>(tableOffset);
    std::vector<BlockDescription> table(count);
    // Compares exact text, so an old path that differs from a block's path in letter case gets a
    // string of its own.
    std::map<std::wstring, uint32_t> stringIndex; // text -> its first index
    for (uint32_t i = 0; i < count; ++i) stringIndex.emplace(plan.blocks[i].path, i);

    // Beside the target, so the final move stays on one volume; the process id keeps writers in
    // different processes apart.
    const std::wstring temp = target + L".tmp" + std::to_wstring(::GetCurrentProcessId());
    // Declared before `out`, so on an early return the file is closed first and can then be
    // deleted.
    TempFileGuard guard(temp);
    PackageFile out;
    if (!out.create(temp, error)) return false;
    const PackageHeader blank{};
    if (!out.append(&blank, sizeof blank, error) ||
        (!options.crossFile && !out.append(strings.data(), strings.size(), error)))
        return false;
    if (tableOffset + uint64_t(count) * sizeof(BlockDescription) > diffengine::kMaxPackageSize) {
        error = L"too many blocks for one package";
        return false;
    }
    // Reserves the table's bytes; the filled entries overwrite them after the last block.
    if (!out.append(table.data(), table.size() * sizeof(BlockDescription), error)) return false;

    // Folder blocks are complete as they are; file blocks go to the encoder.
    std::vector<FileJob> jobs;
    // Block index of each job. It must be reordered together with `jobs`, or data would be entered
    // under the wrong path.
    std::vector<uint32_t> jobBlock;
    std::vector<int> other; // per file block: the old file that may hold more of it, or -1
    if (options.crossFile) {
        std::vector<SimilarityInput> oldInputs, newInputs;
        std::map<std::wstring, int> oldByKey;
        for (const TreeFile& f : oldTree.files) {
            oldByKey.emplace(quelo::AsciiLower(f.path), static_cast<int>(oldInputs.size()));
            // Pushed in the order of oldTree.files, so the indexes that come back in `other` also
            // index that list.
            oldInputs.push_back({joinWin32Path(oldRoot, f.path), f.size});
        }
        std::vector<int> samePath;
        for (const PlannedBlock& pb : plan.blocks) {
            if (pb.kind != PlannedBlock::File) continue;
            newInputs.push_back({joinWin32Path(newRoot, pb.path), pb.newSize});
            auto own = pb.oldPath.empty() ? oldByKey.end() : oldByKey.find(quelo::AsciiLower(pb.oldPath));
            // -1 marks a new file without an old file of the same path; the entry is still needed
            // to keep samePath in step with newInputs.
            samePath.push_back(own == oldByKey.end() ? -1 : own->second);
        }
        const unsigned workers = options.workers ? options.workers : std::min(8u, coreCount());
        if (!findSimilarSources(oldInputs, newInputs, samePath, workers, other, error)) return false;
    }
    size_t fileIndex = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PlannedBlock& pb = plan.blocks[i];
        BlockDescription& desc = table[i];
        desc.pathIndex = i;
        switch (pb.kind) {
        case PlannedBlock::RemovedFolder:
            desc.type = diffengine::kBlockRemovedFolder;
            ++st.removedFolders;
            break;
        case PlannedBlock::AddedFolder:
            desc.type = diffengine::kBlockAddFolder;
            ++st.addedFolders;
            break;
        case PlannedBlock::Nothing:
            desc.type = diffengine::kBlockNothing;
            break;
        case PlannedBlock::File: {
            FileJob job;
            job.relativePath = pb.path;
            job.newPath = joinWin32Path(newRoot, pb.path);
            job.newSize = pb.newSize;
            if (!pb.oldPath.empty()) {
                job.oldPath = joinWin32Path(oldRoot, pb.oldPath);
                job.oldSize = pb.oldSize;
            }
            // `other` has entries for file blocks only, so it needs its own counter: after two
            // folder blocks, block 2 is file 0 and block 3 is file 1.
            const int o = options.crossFile ? other[fileIndex] : -1;
            ++fileIndex;
            if (o >= 0) {
                const TreeFile& f = oldTree.files[static_cast<size_t>(o)];
                job.otherPath = joinWin32Path(oldRoot, f.path);
                job.otherSize = f.size;
                // The cost set next makes the encoder demand a real saving: a 10-character path
                // not yet in the table costs 4 + 2 * 11 = 26 bytes, and the other file must win by
                // more than that. stringIndex does not grow until the encoding loop, so files
                // sharing a source each count its text in full, and the choice does not depend on
                // the order of encoding.
                job.otherSource = f.path;
                // The source's index, and its text unless a block's path is the same.
                job.otherExtra = sizeof(uint32_t) + (stringIndex.count(f.path) ? 0 : 2 * (f.path.size() + 1));
            }
            jobs.push_back(std::move(job));
            jobBlock.push_back(i);
            break;
        }
        }
    }

    // The largest files are encoded (and their data written) first: a large file late in the
    // listing would otherwise start last and alone, after the small ones. The data of the blocks
    // may stand in any order; sorting by size (ties in block order) keeps the package the same
    // whatever the threads' timing.
    {
        std::vector<size_t> order(jobs.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        // Compares combined new and old size. Totals of 5, 90 and 90 give the order 1, 2, 0.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return jobs[a].newSize + jobs[a].oldSize > jobs[b].newSize + jobs[b].oldSize;
        });
        std::vector<FileJob> sortedJobs;
        std::vector<uint32_t> sortedBlocks;
        // Jobs are moved out only after the sort, whose comparison still reads them.
        for (size_t k : order) {
            sortedJobs.push_back(std::move(jobs[k]));
            sortedBlocks.push_back(jobBlock[k]);
        }
        jobs.swap(sortedJobs);
        jobBlock.swap(sortedBlocks);
    }

    ProgressRelay progress(options.progress, plan.newBytes);
    progress.report(0, L"");
    // Copies of what the loop below needs, because `jobs` is moved into the encoder.
    std::vector<std::wstring> jobPaths, jobSources;
    for (const FileJob& j : jobs) {
        jobPaths.push_back(j.relativePath);
        jobSources.push_back(j.otherSource);
    }
    uint32_t stringCount = count;
    // Declared after `out` and `guard`, so an early return first stops and joins the worker
    // threads, then closes and deletes the temporary file.
    ParallelEncoder encoder(std::move(jobs), options.method, options.workers, options.memoryBudget);
    // Jobs are taken strictly in index order, the order in which the encoder admits them to its
    // memory budget. Each wait gives up after 200 ms so that progress keeps flowing during a long
    // file.
    for (size_t j = 0; j < jobBlock.size(); ++j) {
        EncodedFile* done;
        while (!(done = encoder.wait(j, 200))) progress.report(encoder.progressBytes(), jobPaths[j]);
        if (!done->ok) {
            error = jobPaths[j] + L": " + done->error;
            return false;
        }
        // Refers into the encoder's result and is valid only until release(j), so the writing and
        // counting below come first.
        const EncodedBlock& block = done->block;
        uint32_t source = kOwnPath;
        if (done->fromOther) {
            auto known = stringIndex.emplace(jobSources[j], stringCount);
            // A source seen for the first time takes the next free index: with 5 blocks the first
            // new one becomes string 5, another 6, and a repeat of the first reuses 5.
            if (known.second) {
                appendString(strings, jobSources[j]);
                ++stringCount;
            }
            source = known.first->second;
            ++st.crossFileBlocks;
        }
        // The data lands in job order, but the entry filled is the one at the block's planned
        // position, so the applier's block order is unaffected.
        if (!writeFileBlock(out, block, source, table[jobBlock[j]], error)) return false;
        // block.type is still the encoder's plain delta type for cross-file deltas, so they are
        // counted here as well as in crossFileBlocks.
        if (block.type == diffengine::kBlockDelta)
            ++st.deltaBlocks;
        else
            ++st.wholeBlocks;
        ++st.methodBlocks[block.method];
        // Gives the job's memory back to the budget. Without it later jobs might never be
        // admitted, and the wait for them would not end.
        encoder.release(j);
        progress.report(encoder.progressBytes(), jobPaths[j]);
    }

    if (options.crossFile) {
        // The end of the block data is where the strings start; stringCount now includes the
        // sources added during the loop.
        header.stringTableOffset = static_cast<uint32_t>(out.size());
        header.stringCount = stringCount;
        if (!out.append(strings.data(), strings.size(), error)) return false;
    }
    // Has to precede finishHeader, since the table is part of the hashed body.
    if (!out.writeAt(tableOffset, table.data(), table.size() * sizeof(BlockDescription), error)) return false;
    st.packageSize = out.size();
    if (!out.close(error) || !finishHeader(temp, header, error)) return false;
    // Replaces an earlier package in one step. If the move fails, that package stays as it was and
    // the guard deletes the temporary file.
    if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error =
            L"cannot move the package into place at " + packagePath + L" (" + systemMessage(::GetLastError()) + L")";
        return false;
    }
    guard.release();
    st.blocks = count;
    st.newBytes = plan.newBytes;
    return true;
}

} // namespace diffpack
