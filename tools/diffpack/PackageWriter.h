// Makes a diff package that turns an old version folder into a new one.
#pragma once
#include "tools/diffpack/BlockEncoder.h"

#include <cstdint>
#include <string>

namespace diffpack {

// Receives the writer's progress: bytes of the new version handled so far, of the total. Called
// on the thread that runs writePackage.
class IWriterProgress {
public:
    virtual void onProgress(uint64_t doneBytes, uint64_t totalBytes, const std::wstring& currentPath) = 0;

protected:
    ~IWriterProgress() = default;
};

struct WriterOptions {
    MethodChoice method = MethodChoice::Smallest;
    // Written into the header as is; readers accept 0 to 2.
    uint32_t formatVersion = 2;
    IWriterProgress* progress = nullptr;
    // Files are encoded on this many threads (0: one a core, at most 8) within this estimate of
    // memory for everything encoded but not yet written; the package is the same either way.
    unsigned workers = 0;
    uint64_t memoryBudget = 640ull << 20;
    // A new file may start from another old file than its own path's (block type 5) where that
    // file holds more of it and the delta comes out smaller. Appliers before that type refuse
    // such a package, so it is off unless asked for; off, the package has types 0 to 4 only.
    bool crossFile = false;
};

struct WriterStats {
    uint32_t blocks = 0;
    uint32_t deltaBlocks = 0;
    uint32_t crossFileBlocks = 0; // of the deltas, those against another old file
    uint32_t wholeBlocks = 0;
    uint32_t addedFolders = 0;
    uint32_t removedFolders = 0;
    uint32_t methodBlocks[3] = {0, 0, 0}; // file blocks per compression method
    uint64_t newBytes = 0;                // total size of the new version's files
    uint64_t packageSize = 0;
};

// Writes the package for oldDir -> newDir to packagePath (replacing a file there). The package is
// written beside its destination under a temporary name and moved into place when complete, so a
// failure leaves no package behind. False with a message in `error` when a folder cannot be
// listed or read, a path does not fit the format, the package would exceed the 100 MiB the
// applier loads, or the output cannot be written.
bool writePackage(const std::wstring& oldDir, const std::wstring& newDir, const std::wstring& packagePath,
                  const WriterOptions& options, WriterStats* stats, std::wstring& error);

} // namespace diffpack
