// The applier: builds a new version folder (or one file) from a base and a diff package.
// Reached through bsdwrapper::CPatch; messages go to the engine's log.
#pragma once
#include "diffengine/BsdWrapper.h"

namespace diffengine {

// Builds the folder newDir from baseDir and the package: checks space and base digests,
// re-creates the base tree minus removed folders, copies the delta bases and applies every block,
// checking each result's digest. On any failure after newDir is created it is deleted again.
// Progress: 10, 12, 22, 22 + 77 x (i + 1) / blocks after block i, 100. Returns a PatchCode.
int PatchDir(const wchar_t* baseDir, const wchar_t* newDir, const wchar_t* packagePath,
             bsdwrapper::IProgressNotify* progress);

// Builds newFile from baseFile and a package of exactly one block. Returns a PatchCode.
int PatchFile(const wchar_t* baseFile, const wchar_t* newFile, const wchar_t* packagePath,
              bsdwrapper::IProgressNotify* progress);

namespace testhooks {
// Makes the next `count` reads of a delta's old data fail as if memory ran out; 0 ends it.
void failOldDataReads(int count);
} // namespace testhooks

} // namespace diffengine
