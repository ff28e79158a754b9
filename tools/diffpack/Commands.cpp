/*
 * Runs the parsed commands: each hands its paths to the package writer or the diff engine, shows
 * progress where there is any, and turns the outcome into an exit code. Results go out through
 * printOut, failures through printErr. Apply and info keep an ErrorLog alive around the engine
 * calls so that the engine's own messages reach the user before the closing line with the code.
 * The paths are indexed directly, so parseCommandLine must have accepted the command line first.
 */
#include "tools/diffpack/Commands.h"

#include "diffengine/BaseReader.h"
#include "diffengine/BsdWrapper.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/Sha1.h"
#include "tools/diffpack/ConsoleOut.h"
#include "tools/diffpack/PackageWriter.h"

#include <windows.h>

#include <cwchar>

namespace diffpack {
namespace {

// Arguments pass through varargs unconverted, so each must match its specifier exactly; that is
// why callers cast 64-bit counts to unsigned long long and pass c_str() for %ls.
std::wstring format(const wchar_t* fmt, ...)
{
    wchar_t buf[1024];
    va_list args;
    va_start(args, fmt);
    vswprintf(buf, sizeof buf / sizeof buf[0], fmt, args);
    va_end(args);
    return buf;
}

// An unknown value gives "?" instead of an error, so a listing can still show the other blocks;
// typeName does the same.
const wchar_t* methodName(unsigned m)
{
    switch (m) {
    case diffengine::kMethodStored:
        return L"stored";
    case diffengine::kMethodBzip2:
        return L"bzip2";
    case diffengine::kMethodLzma:
        return L"lzma";
    default:
        return L"?";
    }
}

const wchar_t* typeName(unsigned t)
{
    switch (t) {
    case diffengine::kBlockDelta:
        return L"delta";
    case diffengine::kBlockWhole:
        return L"whole";
    case diffengine::kBlockNothing:
        return L"nothing";
    case diffengine::kBlockAddFolder:
        return L"add-folder";
    case diffengine::kBlockRemovedFolder:
        return L"remove-folder";
    case diffengine::kBlockDeltaFrom:
        return L"delta-from";
    default:
        return L"?";
    }
}

class MakeProgress final : public IWriterProgress {
public:
    void onProgress(uint64_t done, uint64_t total, const std::wstring& path) override
    {
        // With nothing to do, total is 0 and the division would be invalid, so that case shows as
        // 100 percent. Otherwise 1 of 4 gives 25.0.
        line_.update(total == 0 ? 100.0 : 100.0 * static_cast<double>(done) / static_cast<double>(total), path);
    }
    void finish() { line_.finish(); }

private:
    ConsoleProgress line_;
};

// Prints the engine's messages (errors of loading and applying) to standard error.
class ErrorLog final : public bsdwrapper::IPatchLog {
public:
    // Registers this object with the engine by address, and the destructor takes it out again; the
    // object must therefore stay in place for as long as it is registered.
    ErrorLog()
    {
        bsdwrapper::EnableLog(1);
        bsdwrapper::SetLogLevel(bsdwrapper::kLogCleanup);
        bsdwrapper::AddLogger(this);
    }
    ~ErrorLog() override { bsdwrapper::RemoveLogger(this); }
    void log(unsigned int, const wchar_t* text) override
    {
        // The progress line is finished before the message is printed, so finish() may run several
        // times in one apply, with updates in between.
        if (progress_) progress_->finish();
        printErr(std::wstring(L"quelodiff: ") + (text ? text : L"") + L"\n");
    }
    // Not owned. runApply points it at its progress line; in runInfo it stays null, as nothing
    // there reports progress.
    ConsoleProgress* progress_ = nullptr;
};

// `line` is public because runApply shares it with the ErrorLog and finishes it itself.
class ApplyProgress final : public bsdwrapper::IPatchProgress {
public:
    void OnProgress(float percent, int) override { line.update(percent, L"applying"); }
    ConsoleProgress line;
};

} // namespace

int runMake(const CommandLine& cmd)
{
    WriterOptions options;
    options.method = cmd.method;
    options.formatVersion = cmd.formatVersion;
    options.crossFile = cmd.crossFile;
    MakeProgress progress;
    options.progress = &progress;
    WriterStats stats;
    std::wstring error;
    // The tick count is 32-bit milliseconds and wraps; the unsigned subtraction below stays right
    // across one wrap. A start of 4,294,967,000 and an end of 704 give 1,000 ms, printed as 1.0 s.
    const DWORD start = ::GetTickCount();
    const bool ok = writePackage(cmd.paths[0], cmd.paths[1], cmd.paths[2], options, &stats, error);
    // Comes before the result is looked at, so that both the error and the summary follow a
    // finished progress line.
    progress.finish();
    if (!ok) {
        printErr(L"quelodiff: make failed: " + error + L"\n");
        return kExitFailed;
    }
    printOut(format(L"%ls: %u blocks (%u delta, %u of them from another file, %u whole, %u folders added, %u "
                    L"removed), %llu bytes of new files, package %llu bytes, %.1f s\n",
                    cmd.paths[2].c_str(), stats.blocks, stats.deltaBlocks, stats.crossFileBlocks, stats.wholeBlocks,
                    stats.addedFolders, stats.removedFolders, static_cast<unsigned long long>(stats.newBytes),
                    static_cast<unsigned long long>(stats.packageSize), (::GetTickCount() - start) / 1000.0));
    return kExitOk;
}

int runApply(const CommandLine& cmd)
{
    ErrorLog log;
    ApplyProgress progress;
    log.progress_ = &progress.line;
    bsdwrapper::CPatch* patch = nullptr;
    if (!bsdwrapper::CreatePatch(&patch, 0) || !patch) {
        printErr(L"quelodiff: apply failed: out of memory\n");
        return kExitFailed;
    }
    patch->m_pProgress = &progress;
    // The order differs from the command line's: PatchDir takes base, new folder, package, while
    // `paths` holds base, package, new folder, hence the indexes 0, 2, 1.
    const int code = patch->PatchDir(cmd.paths[0].c_str(), cmd.paths[2].c_str(), cmd.paths[1].c_str());
    // Released before the code is tested, so the success and failure paths both give the object
    // back, and while `progress`, which it points to, still exists.
    patch->Release();
    progress.line.finish();
    if (code != diffengine::kPatchOk) {
        printErr(format(L"quelodiff: apply failed with code %d\n", code));
        return kExitFailed;
    }
    printOut(L"applied " + cmd.paths[1] + L": " + cmd.paths[2] + L" built\n");
    printOut(
        format(L"base bytes read %llu\n", static_cast<unsigned long long>(diffengine::BaseReader::processBytesRead())));
    return kExitOk;
}

int runInfo(const CommandLine& cmd)
{
    ErrorLog log;
    diffengine::DiffPackage package;
    const int code = package.Open(cmd.paths[0]);
    if (code != diffengine::kPatchOk) {
        printErr(format(L"quelodiff: info failed: the package does not load (code %d)\n", code));
        return kExitFailed;
    }
    const diffengine::PackageHeader* h = package.header();
    std::wstring text = format(L"package  %ls\nsize     %u bytes\nversion  %u\nblocks   %u\nsha1     %ls\n",
                               cmd.paths[0].c_str(), static_cast<unsigned>(package.size()), h->version, h->blockCount,
                               diffengine::digestHex(h->bodySha1).c_str());
    // The spacing of these headings follows the field widths of the row format in the loop; change
    // the two together.
    text += L"   #  type           method  stored      result      path\n";
    uint64_t stored = 0, result = 0;
    for (uint32_t i = 0; i < package.blockCount(); ++i) {
        const diffengine::BlockDescription* b = package.block(i);
        const std::wstring* path = package.blockPath(i);
        uint32_t length = b->storedLength;
        // A delta's own data is its 36-byte description; show the parts it points at.
        if (diffengine::isDeltaBlock(b->type) && b->storedLength >= diffengine::kDiffDescriptionSize) {
            diffengine::DiffDescription dd;
            // Copied out rather than read through a cast pointer, since a data offset need not be
            // aligned for the structure. The length test above makes sure the block is long enough
            // to hold a description.
            memcpy(&dd, package.data() + b->dataOffset, sizeof dd);
            // With parts of 100, 2,000 and 50 bytes, a delta with a 36-byte description is listed
            // as 2,186 stored bytes, and that sum also enters the total.
            length += dd.controlStored + dd.diffStored + dd.extraStored;
        }
        stored += length;
        result += b->resultSize;
        text += format(L"%4u  %-13ls  %-6ls  %-10u  %-10u  %ls\n", i, typeName(b->type), methodName(b->method), length,
                       b->resultSize, path ? path->c_str() : L"(no path)");
        if (b->type == diffengine::kBlockDeltaFrom) {
            const std::wstring* source = package.sourcePath(i);
            text += format(L"      from %ls\n", source ? source->c_str() : L"(no path)");
        }
        // Long listings are printed in portions of a little over 65,536 characters, so the text
        // held in memory does not grow with the number of blocks. What is left goes out with the
        // totals.
        if (text.size() > 64 * 1024) {
            printOut(text);
            text.clear();
        }
    }
    text += format(L"total stored %llu bytes, results %llu bytes\n", static_cast<unsigned long long>(stored),
                   static_cast<unsigned long long>(result));
    printOut(text);
    return kExitOk;
}

} // namespace diffpack
