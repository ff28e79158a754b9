// The base files of a run, each opened once before anything is written: the sizes that the space
// check counts, and for the delta bases the open handle with the facts that their jobs and the
// link check need. Opening is most of what a small file costs under some systems, so the files
// are opened on a few threads and no file is opened by path again for those facts.
#pragma once
#include "diffengine/PatchFiles.h"
#include "diffengine/PatchLog.h"
#include "common/Handle.h"
#include <windows.h>
#include <cstdint>
#include <string>
#include <vector>

namespace diffengine {

struct BaseFileFacts {
    quelo::ScopedHandle file;                   // open for reading, when kept
    DWORD error = 0;                            // why it could not be opened
    uint64_t size = 0;                          // 0 when it could not be opened
    bool linked = false;                        // the file has more than one name
    FileIdentity identity;                      // when linked
    DWORD attributes = INVALID_FILE_ATTRIBUTES; // when kept
};

// Opens each path for reading (shared for reading and writing, as the applier reads base files)
// and takes its size; a file that cannot be opened counts 0 bytes. Where `keep[i]` is true the
// link facts and attributes are taken too (the link facts by path, as linkedFileIdentity, when
// the file cannot be opened), and the handle stays open for the first kKeptOpen such paths; the
// others are opened again by their users, so a large folder holds no more handles than that.
// `out` gets one entry per path.
constexpr size_t kKeptOpen = 256;

// The base folder listed and its files opened (each with its facts), ahead of the steps that use
// them: the scan reads nothing that the package decides, so it can run while the package is read
// and checked. Its messages are held until the listing's turn.
struct BaseScan {
    bool exists = false;      // the base folder exists as a folder
    bool listed = false;      // and could be listed
    bool outOfMemory = false; // the scan ran out of memory (nothing else is valid then)
    FolderListing listing;
    std::vector<std::wstring> paths;  // the listed files under the base folder, in listing order
    std::vector<BaseFileFacts> facts; // one per path
    HeldLog log;
};
// Fills `scan` for the base folder (working form); everything it logs is held in scan.log.
void scanBase(const std::wstring& base, BaseScan& scan);
void openBaseFiles(const std::vector<std::wstring>& paths, const std::vector<bool>& keep,
                   std::vector<BaseFileFacts>& out);

} // namespace diffengine
