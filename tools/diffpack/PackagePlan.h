// Which blocks a package needs, and in which order, to turn an old version folder into a new one.
//
// The applier re-creates every base folder whose key (lower-case path with a trailing backslash)
// is not listed as removed, spelled as in the base, then applies the blocks in order; it writes a
// whole-content file only into a folder that exists. So:
//  - a base folder is kept only when the new version has a folder of exactly the same path
//    (letter case included); every other base folder, and everything under it, is listed as
//    removed, in the key form the applier compares;
//  - every new folder that is not kept is created, parents first, before any file block;
//  - every new file gets a block (the new folder is built from scratch), with the old file of
//    the same path, compared ignoring case, as its delta base.
#pragma once
#include "tools/diffpack/VersionTree.h"

#include <cstdint>
#include <string>
#include <vector>

namespace diffpack {

struct PlannedBlock {
    enum Kind { RemovedFolder, AddedFolder, File, Nothing };
    Kind kind = Nothing;
    std::wstring path;    // the block's string: the new relative path, or the removed key form
    std::wstring oldPath; // File: the old version's relative path of the same file, empty when none
    uint64_t oldSize = 0;
    uint64_t newSize = 0;
};

struct PackagePlan {
    std::vector<PlannedBlock> blocks;
    uint64_t newBytes = 0; // total size of the new version's files
};

// False with a message when a path is too long for the package's string table, or when a folder
// holds two names that differ only in letter case (the applier's folders cannot tell them apart).
bool planPackage(const VersionTree& oldTree, const VersionTree& newTree, PackagePlan& plan, std::wstring& error);

} // namespace diffpack
