// Helpers of the writer's tests: applying a package through the engine's public face with its
// messages and progress collected. (Temporary folders, programs and their output come from the
// shared test support.)
#pragma once
#include <string>
#include <vector>

namespace diffpack::testing {

struct ApplyResult {
    int code = -1;
    std::vector<std::wstring> messages;
    std::vector<float> progress;
};

// bsdwrapper: CreatePatch, PatchDir(base, out, package), Release, with a log sink at level 0.
ApplyResult applyPackage(const std::wstring& base, const std::wstring& out, const std::wstring& package);

} // namespace diffpack::testing
