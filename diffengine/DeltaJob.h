// One delta block applied in a single pass over its base file: the base is read once through a
// bounded cache, its digest taken on the way, the diff and extra parts decoded piece by piece and
// the output hashed and written as it is built. The job keeps its outcome and its messages apart
// (those of the base digest, those of the apply), so that the caller can report them at the steps
// where a one-step-after-another run would meet them.
#pragma once
#include "common/Handle.h"
#include "diffengine/DiffPackage.h"
#include "diffengine/PatchLog.h"
#include "diffengine/Sha1.h"
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

namespace diffengine {

struct DeltaJob {
    // What to do.
    const DiffPackage* package = nullptr;
    uint32_t index = 0;
    std::wstring basePath;
    bool hashBase = true;                   // false: another job takes the digest of this file (a second name)
    std::wstring target;                    // the result's name in messages
    std::wstring outputPath;                // where the output is written (created or replaced)
    quelo::ScopedHandle output;             // or a file opened by the caller, taken over
    quelo::ScopedHandle baseFile;           // the base opened by the caller, taken over; else opened by path
    DWORD outputAttributes = 0;             // the output's attributes; 0: taken from the base file by path
    uint64_t cacheBytes = 0;                // room for the base file's cache
    unsigned diffWorkers = 1;               // threads that may decode the diff part
    bool hashOnThread = false;              // the base's digest on a thread of its own
    uint64_t hashThreadBytes = 0;           // the memory planned for that thread
    // Asked, once the delta's uses are known, for this much more cache room when the planned room
    // would read parts of the base again, and whether the delta reaches back over most of its base
    // (the room to read it once is half the base or more); returns the bytes granted (none when
    // not set).
    std::function<uint64_t(uint64_t, bool)> moreCache;

    // The base file and its digest.
    bool baseOpened = false;
    DWORD baseError = 0;
    bool baseRead = false; // every byte was read
    bool digestOk = false; // the digest could be computed
    Sha1Digest baseDigest{};
    HeldLog baseLog; // level-0 messages of the base digest

    // The apply: 0 or its code, with its messages.
    int code = 0;
    HeldLog applyLog;
    DWORD outputError = 0; // why the output file could not be created (0: it was, or was given)
    bool identity = false; // the output was the base itself, not hashed again
    uint64_t baseBytesRead = 0;
};

// Runs the job; everything it logs is held in the job.
void runDelta(DeltaJob& job);

// The memory a job for block `index` needs besides its base cache: the control part, the
// decoders (the diff part's on `diffWorkers` threads) and the output pieces.
uint64_t deltaWorkMemory(const DiffPackage& pkg, uint32_t index, unsigned diffWorkers = 1);

// How many threads should decode the diff part of block `index` (1: the job's own thread), when
// the job may take `room` bytes besides its base cache: one for every few MiB the part unpacks
// to, up to `most`, as many as fit.
unsigned deltaDiffWorkers(const DiffPackage& pkg, uint32_t index, uint64_t room, unsigned most);

} // namespace diffengine
