#include "tools/diffpack/PackagePlan.h"

#include "common/TextConvert.h"
#include "diffengine/DiffFormat.h"

#include <algorithm>
#include <map>
#include <set>

namespace diffpack {
namespace {

std::wstring folderKey(const std::wstring& path)
{
    return quelo::AsciiLower(path) + L"\\";
}

bool checkLength(const std::wstring& s, std::wstring& error)
{
    if (s.size() <= diffengine::kMaxStringChars) return true;
    error = L"path longer than " + std::to_wstring(diffengine::kMaxStringChars) + L" characters: " + s;
    return false;
}

// Keys of every file and folder of a tree; false on two names equal but for letter case.
bool uniqueKeys(const VersionTree& tree, const wchar_t* which, std::wstring& error)
{
    std::map<std::wstring, const std::wstring*> seen;
    auto add = [&](const std::wstring& path) {
        auto r = seen.emplace(quelo::AsciiLower(path), &path);
        if (r.second) return true;
        error = std::wstring(L"the ") + which + L" version holds names that differ only in letter case: " +
                *r.first->second + L" and " + path;
        return false;
    };
    for (const TreeFile& f : tree.files)
        if (!add(f.path)) return false;
    for (const std::wstring& d : tree.folders)
        if (!add(d)) return false;
    return true;
}

} // namespace

bool planPackage(const VersionTree& oldTree, const VersionTree& newTree, PackagePlan& plan, std::wstring& error)
{
    plan = PackagePlan{};
    if (!uniqueKeys(oldTree, L"old", error) || !uniqueKeys(newTree, L"new", error)) return false;

    const std::set<std::wstring> newFolders(newTree.folders.begin(), newTree.folders.end());
    std::set<std::wstring> kept;

    // Removed folders, in key order (a parent's key is a prefix of its children's keys).
    std::vector<std::wstring> removed;
    for (const std::wstring& folder : oldTree.folders) {
        if (newFolders.count(folder))
            kept.insert(folder);
        else
            removed.push_back(folderKey(folder));
    }
    std::sort(removed.begin(), removed.end());
    for (const std::wstring& key : removed) {
        if (!checkLength(key, error)) return false;
        PlannedBlock b;
        b.kind = PlannedBlock::RemovedFolder;
        b.path = key;
        plan.blocks.push_back(std::move(b));
    }

    // Added folders, parents first: sorting by key puts every folder after its parent.
    std::vector<std::pair<std::wstring, std::wstring>> added; // key, path
    for (const std::wstring& folder : newTree.folders) {
        if (!kept.count(folder)) added.emplace_back(folderKey(folder), folder);
    }
    std::sort(added.begin(), added.end());
    for (const auto& a : added) {
        if (!checkLength(a.second, error)) return false;
        PlannedBlock b;
        b.kind = PlannedBlock::AddedFolder;
        b.path = a.second;
        plan.blocks.push_back(std::move(b));
    }

    // Files, each with the old file of the same path (ignoring case) as its base.
    std::map<std::wstring, const TreeFile*> oldFiles;
    for (const TreeFile& f : oldTree.files) oldFiles.emplace(quelo::AsciiLower(f.path), &f);
    std::vector<std::pair<std::wstring, const TreeFile*>> files;
    for (const TreeFile& f : newTree.files) files.emplace_back(quelo::AsciiLower(f.path), &f);
    std::sort(files.begin(), files.end());
    for (const auto& entry : files) {
        const TreeFile& f = *entry.second;
        if (!checkLength(f.path, error)) return false;
        PlannedBlock b;
        b.kind = PlannedBlock::File;
        b.path = f.path;
        b.newSize = f.size;
        auto old = oldFiles.find(entry.first);
        if (old != oldFiles.end()) {
            b.oldPath = old->second->path;
            b.oldSize = old->second->size;
        }
        plan.newBytes += f.size;
        plan.blocks.push_back(std::move(b));
    }

    // The applier refuses a package without blocks; an empty new version made from a version
    // without folders still needs one.
    if (plan.blocks.empty()) plan.blocks.push_back(PlannedBlock{});
    return true;
}

} // namespace diffpack
